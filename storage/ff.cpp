// FAT file system module (see ff.h).
//
// On-disk fields are read and written by byte offset, little-endian. Every
// sector access goes through the window of the FATFS work area: a sector is
// written back only when it was changed, and only when another sector is
// needed or an operation completes. That single window also orders the writes:
// an operation touches data sectors first, then the FAT, then the directory
// entry, so a power cut loses at most the data of the operation in flight and
// leaves, at worst, clusters that are allocated but not yet used by the entry.
// A cluster that a file enters while appending is only reserved in RAM and
// linked into the FAT when the file is synchronised, after its data.
//
// Hostile volumes: every cluster number is range-checked before use, every
// sector is checked to lie inside the volume, chain walks are bounded by the
// file size, the volume's cluster count or the 65536-entry directory limit,
// so a corrupt image gives a result code rather than a hang or an access
// outside the volume. A chain is checked to its end before anything is
// written along it or a directory is listed: one that comes back to a
// cluster is refused before a byte is written or an entry shown.
#include "storage/ff.h"

#include <string.h>

#include "storage/move_intent.h"

namespace {

constexpr DWORD kSectorSize = 512;
constexpr DWORD kNoSector = 0xFFFFFFFF;
constexpr DWORD kUnknown = 0xFFFFFFFF;
constexpr DWORD kEoc = 0x0FFFFFFF;        // end of chain, whatever the FAT type
constexpr DWORD kBadClust = 0x0FFFFFF7;   // bad cluster mark, normalised
constexpr DWORD kMaxDirEntries = 65536;   // directories are at most 2 MiB
constexpr BYTE kMaxDepth = 128;           // bound for walking up ".." links

constexpr BYTE FS_FAT12 = 12;
constexpr BYTE FS_FAT16 = 16;
constexpr BYTE FS_FAT32 = 32;

// FIL::flag bits beyond FA_READ / FA_WRITE.
constexpr BYTE FA_MODIFIED = 0x40;  // size, data or chain changed since the last sync

// Directory entry layout.
constexpr UINT DIR_Name = 0;
constexpr UINT DIR_Attr = 11;
constexpr UINT DIR_NTRes = 12;
constexpr UINT DIR_CrtTime = 14;
constexpr UINT DIR_CrtDate = 16;
constexpr UINT DIR_LstAccDate = 18;
constexpr UINT DIR_FstClusHI = 20;
constexpr UINT DIR_WrtTime = 22;
constexpr UINT DIR_WrtDate = 24;
constexpr UINT DIR_FstClusLO = 26;
constexpr UINT DIR_FileSize = 28;
constexpr UINT kDirEntrySize = 32;
constexpr BYTE kDeleted = 0xE5;
constexpr BYTE AM_VOL = 0x08;
constexpr BYTE AM_LFN = 0x0F;  // all of read-only, hidden, system, volume
constexpr BYTE AM_MASK = 0x3F;

// Boot sector and FSInfo layout.
constexpr UINT BPB_BytsPerSec = 11;
constexpr UINT BPB_SecPerClus = 13;
constexpr UINT BPB_RsvdSecCnt = 14;
constexpr UINT BPB_NumFATs = 16;
constexpr UINT BPB_RootEntCnt = 17;
constexpr UINT BPB_TotSec16 = 19;
constexpr UINT BPB_FATSz16 = 22;
constexpr UINT BPB_TotSec32 = 32;
constexpr UINT BPB_FATSz32 = 36;
constexpr UINT BPB_ExtFlags = 40;
constexpr UINT BPB_FSVer = 42;
constexpr UINT BPB_RootClus = 44;
constexpr UINT BPB_FSInfo = 48;
constexpr UINT BPB_BkBootSec = 50;
constexpr UINT BS_BootSig = 38;    // FAT12/16; 66 on FAT32
constexpr UINT BS_BootSig32 = 66;
constexpr UINT BS_Signature = 510;
constexpr UINT MBR_Table = 446;
constexpr UINT FSI_LeadSig = 0;
constexpr UINT FSI_StrucSig = 484;
constexpr UINT FSI_Free_Count = 488;
constexpr UINT FSI_Nxt_Free = 492;
constexpr UINT FSI_TrailSig = 508;

FATFS *g_fs;       // the registered work area
WORD g_mount_id;   // generation counter of mounts

// ---------------------------------------------------------------------------
// Little-endian field access.

WORD ld16(const BYTE *p) { return WORD(p[0] | (p[1] << 8)); }
DWORD ld32(const BYTE *p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}
void st16(BYTE *p, WORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
void st32(BYTE *p, DWORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

// ---------------------------------------------------------------------------
// Sector window.

bool in_volume(const FATFS *fs, DWORD sect) { return sect - fs->volbase < fs->volsize; }

// Writes the window back if it was changed; a FAT sector goes to every copy.
FRESULT sync_window(FATFS *fs) {
    if (!fs->wflag) return FR_OK;
    DWORD sect = fs->winsect;
    if (disk_write(0, fs->win, sect, 1) != RES_OK) return FR_DISK_ERR;
    if (sect - fs->fatbase < fs->fsize) {
        for (BYTE i = 1; i < fs->n_fats; i++) {
            sect += fs->fsize;
            if (disk_write(0, fs->win, sect, 1) != RES_OK) return FR_DISK_ERR;
        }
    }
    fs->wflag = 0;
    return FR_OK;
}

// Forgets every sector held: at a mount, the card may have changed.
void forget_windows(FATFS *fs) {
    fs->wflag = 0;
    fs->winsect = kNoSector;
    fs->spare_sect[0] = fs->spare_sect[1] = kNoSector;
    fs->spare_next = 0;
}

// Keeps the (written back, so unchanged) window in a spare before the window
// takes another sector.
void keep_window(FATFS *fs) {
    if (fs->winsect == kNoSector) return;
    const BYTE i = fs->spare_next & 1;
    memcpy(fs->spare[i], fs->win, kSectorSize);
    fs->spare_sect[i] = fs->winsect;
    fs->spare_next = BYTE(i ^ 1);
}

// Brings a sector into the window: from a spare when one holds it, else from
// the card.
FRESULT move_window(FATFS *fs, DWORD sect) {
    if (sect == fs->winsect) return FR_OK;
    if (!in_volume(fs, sect)) return FR_INT_ERR;
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
    for (BYTE i = 0; i < 2; i++) {
        if (fs->spare_sect[i] != sect) continue;
        // Swap the window and the spare: the old window becomes the newer spare.
        for (UINT k = 0; k < kSectorSize; k++) {
            const BYTE t = fs->win[k];
            fs->win[k] = fs->spare[i][k];
            fs->spare[i][k] = t;
        }
        fs->spare_sect[i] = fs->winsect;
        fs->spare_next = BYTE(i ^ 1);
        fs->winsect = sect;
        return FR_OK;
    }
    // A walk along the FAT (a long cluster chain, a search for a free
    // cluster) passes each FAT sector once: keeping them would push the
    // directory entry out of the spares.
    const bool fat_walk = fs->winsect >= fs->fatbase && fs->winsect < fs->fatbase + fs->fsize &&
                          sect == fs->winsect + 1;
    if (!fat_walk) keep_window(fs);
    if (disk_read(0, fs->win, sect, 1) != RES_OK) {
        fs->winsect = kNoSector;
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

// Takes the window for a sector whose old contents do not matter (it will be
// overwritten or lies beyond the end of the data): no read, zero-filled.
FRESULT claim_window(FATFS *fs, DWORD sect) {
    if (!in_volume(fs, sect)) return FR_INT_ERR;
    if (sect != fs->winsect) {
        FRESULT res = sync_window(fs);
        if (res != FR_OK) return res;
        // The old window is not kept: a claimed sector follows one just
        // written (a file or directory growing), which is seldom read again,
        // while the spares likely hold the entry and the FAT sector.
        for (BYTE i = 0; i < 2; i++)
            if (fs->spare_sect[i] == sect) fs->spare_sect[i] = kNoSector;
        fs->winsect = sect;
    }
    memset(fs->win, 0, kSectorSize);
    fs->wflag = 1;
    return FR_OK;
}

// ---------------------------------------------------------------------------
// Clusters and the FAT.

bool valid_clust(const FATFS *fs, DWORD c) { return c >= 2 && c < fs->n_fatent; }

DWORD clust2sect(const FATFS *fs, DWORD c) { return fs->database + (c - 2) * fs->csize; }

DWORD bytes_per_clust(const FATFS *fs) { return DWORD(fs->csize) * kSectorSize; }

// First cluster of an entry (high word only on FAT32).
DWORD entry_clust(const FATFS *fs, const BYTE *e) {
    DWORD c = ld16(e + DIR_FstClusLO);
    if (fs->fs_type == FS_FAT32) c |= DWORD(ld16(e + DIR_FstClusHI)) << 16;
    return c;
}

void set_entry_clust(BYTE *e, DWORD c) {
    st16(e + DIR_FstClusLO, WORD(c));
    st16(e + DIR_FstClusHI, WORD(c >> 16));
}

// Reads the FAT entry of cluster c: 0 (free), a cluster number, kEoc or kBadClust.
FRESULT get_fat(FATFS *fs, DWORD c, DWORD *val) {
    if (!valid_clust(fs, c)) return FR_INT_ERR;
    FRESULT res;
    DWORD v;
    switch (fs->fs_type) {
    case FS_FAT12: {
        DWORD bo = c + c / 2;
        if ((res = move_window(fs, fs->fatbase + bo / kSectorSize)) != FR_OK) return res;
        DWORD lo = fs->win[bo % kSectorSize];
        bo++;
        if ((res = move_window(fs, fs->fatbase + bo / kSectorSize)) != FR_OK) return res;
        v = lo | (DWORD(fs->win[bo % kSectorSize]) << 8);
        v = (c & 1) ? v >> 4 : v & 0xFFF;
        if (v >= 0xFF8) v = kEoc;
        else if (v == 0xFF7) v = kBadClust;
        break;
    }
    case FS_FAT16:
        if ((res = move_window(fs, fs->fatbase + c / 256)) != FR_OK) return res;
        v = ld16(fs->win + (c % 256) * 2);
        if (v >= 0xFFF8) v = kEoc;
        else if (v == 0xFFF7) v = kBadClust;
        break;
    default:
        if ((res = move_window(fs, fs->fatbase + c / 128)) != FR_OK) return res;
        v = ld32(fs->win + (c % 128) * 4) & 0x0FFFFFFF;
        if (v >= 0x0FFFFFF8) v = kEoc;
        break;
    }
    *val = v;
    return FR_OK;
}

// Stores a byte of the window, marking it changed only if it differs.
void put_byte(FATFS *fs, UINT ofs, BYTE v) {
    if (fs->win[ofs] != v) {
        fs->win[ofs] = v;
        fs->wflag = 1;
    }
}

// Reads FSInfo if it has not been read since the mount: the free count and
// the hint where free clusters start.
FRESULT load_fsinfo(FATFS *fs) {
    if (fs->fsi_state != 3) return FR_OK;
    FRESULT res = move_window(fs, fs->fsi_sect);
    if (res != FR_OK) return res;
    const BYTE *f = fs->win;
    fs->fsi_state = 0;
    if (ld32(f + FSI_LeadSig) == 0x41615252 && ld32(f + FSI_StrucSig) == 0x61417272 &&
        ld32(f + FSI_TrailSig) == 0xAA550000) {
        const DWORD count = ld32(f + FSI_Free_Count);
        const DWORD next = ld32(f + FSI_Nxt_Free);
        if (count <= fs->n_fatent - 2) {
            fs->free_clust = count;
            fs->fsi_state = 2;
        } else {
            fs->fsi_state = 1;
        }
        if (valid_clust(fs, next)) fs->next_free = next;
    }
    return FR_OK;
}

// Writes FSInfo now: free count (kUnknown to invalidate it) and search hint.
FRESULT write_fsinfo(FATFS *fs, DWORD count) {
    FRESULT res = move_window(fs, fs->fsi_sect);
    if (res != FR_OK) return res;
    put_byte(fs, FSI_Free_Count + 0, BYTE(count));
    put_byte(fs, FSI_Free_Count + 1, BYTE(count >> 8));
    put_byte(fs, FSI_Free_Count + 2, BYTE(count >> 16));
    put_byte(fs, FSI_Free_Count + 3, BYTE(count >> 24));
    for (UINT i = 0; i < 4; i++) put_byte(fs, FSI_Nxt_Free + i, BYTE(fs->next_free >> (8 * i)));
    res = sync_window(fs);
    if (res == FR_OK) fs->fsi_state = (count == kUnknown) ? 1 : 2;
    return res;
}

// Sets the FAT entry of cluster c (0, a cluster number or kEoc).
FRESULT put_fat(FATFS *fs, DWORD c, DWORD val) {
    if (!valid_clust(fs, c)) return FR_INT_ERR;
    FRESULT res = load_fsinfo(fs);
    if (res != FR_OK) return res;
    // The free count in FSInfo stops being true with the first FAT change:
    // mark it unknown on the card before touching the FAT.
    if (fs->fsi_state == 2 && (res = write_fsinfo(fs, kUnknown)) != FR_OK) return res;
    switch (fs->fs_type) {
    case FS_FAT12: {
        DWORD v = (val == kEoc) ? 0xFFF : val & 0xFFF;
        DWORD bo = c + c / 2;
        if ((res = move_window(fs, fs->fatbase + bo / kSectorSize)) != FR_OK) return res;
        UINT o = bo % kSectorSize;
        put_byte(fs, o, (c & 1) ? BYTE((fs->win[o] & 0x0F) | ((v << 4) & 0xF0)) : BYTE(v));
        bo++;
        if ((res = move_window(fs, fs->fatbase + bo / kSectorSize)) != FR_OK) return res;
        o = bo % kSectorSize;
        put_byte(fs, o, (c & 1) ? BYTE(v >> 4) : BYTE((fs->win[o] & 0xF0) | ((v >> 8) & 0x0F)));
        break;
    }
    case FS_FAT16: {
        DWORD v = (val == kEoc) ? 0xFFFF : val;
        if ((res = move_window(fs, fs->fatbase + c / 256)) != FR_OK) return res;
        UINT o = (c % 256) * 2;
        put_byte(fs, o, BYTE(v));
        put_byte(fs, o + 1, BYTE(v >> 8));
        break;
    }
    default: {
        if ((res = move_window(fs, fs->fatbase + c / 128)) != FR_OK) return res;
        UINT o = (c % 128) * 4;
        DWORD v = (ld32(fs->win + o) & 0xF0000000) | (val & 0x0FFFFFFF);
        for (UINT i = 0; i < 4; i++) put_byte(fs, o + i, BYTE(v >> (8 * i)));
        break;
    }
    }
    return FR_OK;
}

// A FAT12 entry whose two bytes lie in different FAT sectors cannot be
// changed in one sector write; a cut between the two would leave a torn value.
bool straddles(const FATFS *fs, DWORD c) {
    return fs->fs_type == FS_FAT12 && (c + c / 2) % kSectorSize == kSectorSize - 1;
}

// Finds a free cluster, searching upwards from `start` and wrapping; never
// returns the cluster reserved by an open file, nor one whose FAT12 entry
// straddles two sectors (about one in 341 stays unused). FR_DENIED when full.
FRESULT find_free(FATFS *fs, DWORD start, DWORD *out) {
    if (!valid_clust(fs, start)) start = 2;
    DWORD c = start;
    for (DWORD n = fs->n_fatent - 2; n; n--) {
        if (c != fs->resv_clust && !straddles(fs, c)) {
            DWORD v;
            FRESULT res = get_fat(fs, c, &v);
            if (res != FR_OK) return res;
            if (v == 0) {
                *out = c;
                return FR_OK;
            }
        }
        if (++c >= fs->n_fatent) c = 2;
    }
    return FR_DENIED;
}

// Puts a free cluster into the FAT as the new end of a chain: first the new
// end mark, then the link from the previous end (0: a new chain), so a cut in
// between leaves an unused cluster, never a chain into a free one.
FRESULT link_clust(FATFS *fs, DWORD prev, DWORD c) {
    FRESULT res = put_fat(fs, c, kEoc);
    if (res == FR_OK && prev) res = put_fat(fs, prev, c);
    if (res != FR_OK) return res;
    if (fs->free_clust != kUnknown && fs->free_clust) fs->free_clust--;
    fs->next_free = c + 1 < fs->n_fatent ? c + 1 : 2;
    return FR_OK;
}

// Frees a chain from cluster c to its end.
FRESULT remove_chain(FATFS *fs, DWORD c) {
    fs->pos_sclust = 0;  // remembered positions may point into freed clusters
    while (true) {
        DWORD next;
        FRESULT res = get_fat(fs, c, &next);
        if (res == FR_OK) res = put_fat(fs, c, 0);
        if (res != FR_OK) return res;
        if (fs->free_clust != kUnknown && fs->free_clust < fs->n_fatent - 2) fs->free_clust++;
        if (c < fs->next_free) fs->next_free = c;
        if (next == kEoc) return FR_OK;
        if (!valid_clust(fs, next)) return FR_INT_ERR;  // free, bad or out of range: broken chain
        c = next;
    }
}

// Follows a chain to its end mark from cluster c, at index `pos` of the
// chain: every link a cluster in range (not free, not bad), at most `limit`
// clusters in all. A chain that comes back to a cluster never ends, so it
// runs past any limit of the volume's cluster count; comparing each cluster
// with one remembered at power-of-two steps (Brent's method) finds such a
// loop long before that, with no other memory. As a chain that reaches its
// end mark cannot have come back to a cluster, the walk may start at any
// cluster known to be on it. Reads only. *length gets the number of
// clusters; with `at`, *at gets the cluster at `index` (when walked past).
FRESULT check_chain(FATFS *fs, DWORD c, DWORD pos, DWORD limit, DWORD *length, DWORD index = 0,
                    DWORD *at = nullptr) {
    if (!valid_clust(fs, c)) return FR_INT_ERR;
    DWORD mark = c;
    for (DWORD steps = 1;; steps++, pos++) {
        if (at && pos == index) *at = c;
        DWORD next;
        FRESULT res = get_fat(fs, c, &next);
        if (res != FR_OK) return res;
        if (next == kEoc) {
            *length = pos + 1;
            return FR_OK;
        }
        if (!valid_clust(fs, next) || next == mark || pos + 1 >= limit) return FR_INT_ERR;
        if ((steps & (steps - 1)) == 0) mark = next;
        c = next;
    }
}

// The longest chain a file may have: every cluster of the volume.
DWORD file_clust_limit(const FATFS *fs) { return fs->n_fatent - 2; }

DWORD dir_clust_limit(const FATFS *fs);

// ---------------------------------------------------------------------------
// Mounting.

// Checks the volume is registered and mounted, mounting it if needed.
FRESULT mount_volume(FATFS **out, bool write);

FRESULT finish_move(FATFS *fs);

enum BootKind { kBootFat, kBootOther, kBootNone, kBootError };

BootKind check_boot(FATFS *fs, DWORD sect) {
    forget_windows(fs);
    if (move_window(fs, sect) != FR_OK) return kBootError;
    if (ld16(fs->win + BS_Signature) != 0xAA55) return kBootNone;
    const BYTE j = fs->win[0];
    if ((j == 0xEB || j == 0xE9 || j == 0xE8) && ld16(fs->win + BPB_BytsPerSec) == kSectorSize)
        return kBootFat;
    return kBootOther;
}

// A FAT32 root directory is a cluster chain that only the boot sector
// names: a damaged field would send new entries into another file's clusters.
// Where a backup boot sector of the same geometry exists (BPB_BkBootSec), it
// must name the same root cluster; and the root's chain must be one the FAT
// holds: every link in range, none free or bad, ending without a loop. A
// volume that fails is refused before anything is written. Called with the
// boot sector in the window.
FRESULT check_root_clust(FATFS *fs) {
    BYTE primary[BPB_BkBootSec + 2];
    memcpy(primary, fs->win, sizeof primary);
    const DWORD bk = ld16(primary + BPB_BkBootSec);
    if (bk != 0 && bk < ld16(primary + BPB_RsvdSecCnt)) {
        if (move_window(fs, fs->volbase + bk) != FR_OK) return FR_DISK_ERR;
        const BYTE *k = fs->win;
        // Bytes per sector to the 16-bit FAT size, and the total and FAT sizes.
        const bool same_volume = ld16(k + BS_Signature) == 0xAA55 &&
                                 memcmp(k + BPB_BytsPerSec, primary + BPB_BytsPerSec, 24 - BPB_BytsPerSec) == 0 &&
                                 memcmp(k + BPB_TotSec32, primary + BPB_TotSec32, 8) == 0;
        if (same_volume && ld32(k + BPB_RootClus) != fs->dirbase) return FR_NO_FILESYSTEM;
    }
    DWORD length;
    const FRESULT res = check_chain(fs, fs->dirbase, 0, dir_clust_limit(fs), &length);
    return res == FR_INT_ERR ? FR_NO_FILESYSTEM : res;
}

FRESULT parse_volume(FATFS *fs) {
    fs->volbase = 0;
    fs->volsize = 0xFFFFFFFF;  // any sector may be read while looking for the volume
    DWORD bsect = 0;
    BootKind kind = check_boot(fs, 0);
    if (kind == kBootOther) {  // a partition table: take the first FAT partition
        DWORD start[4];
        for (UINT i = 0; i < 4; i++) {
            const BYTE *pe = fs->win + MBR_Table + 16 * i;
            start[i] = pe[4] ? ld32(pe + 8) : 0;
        }
        for (UINT i = 0; i < 4 && kind != kBootFat; i++) {
            if (!start[i]) continue;
            kind = check_boot(fs, start[i]);
            bsect = start[i];
            if (kind == kBootError) return FR_DISK_ERR;
        }
    }
    if (kind == kBootError) return FR_DISK_ERR;
    if (kind != kBootFat) return FR_NO_FILESYSTEM;

    const BYTE *b = fs->win;
    const DWORD spc = b[BPB_SecPerClus];
    const DWORD rsv = ld16(b + BPB_RsvdSecCnt);
    const DWORD nfats = b[BPB_NumFATs];
    const DWORD nroot = ld16(b + BPB_RootEntCnt);
    const DWORD tot = ld16(b + BPB_TotSec16) ? ld16(b + BPB_TotSec16) : ld32(b + BPB_TotSec32);
    const bool fat32 = ld16(b + BPB_FATSz16) == 0;
    const DWORD fatsz = fat32 ? ld32(b + BPB_FATSz32) : ld16(b + BPB_FATSz16);
    if (spc == 0 || (spc & (spc - 1)) || rsv == 0 || nfats < 1 || nfats > 2 || fatsz == 0)
        return FR_NO_FILESYSTEM;
    if (fat32 ? (nroot != 0 || ld16(b + BPB_FSVer) != 0) : (nroot == 0 || nroot % 16))
        return FR_NO_FILESYSTEM;
    const uint64_t meta = uint64_t(rsv) + uint64_t(nfats) * fatsz + nroot / 16;
    if (uint64_t(bsect) + tot > 0xFFFFFFFFu || tot <= meta) return FR_NO_FILESYSTEM;
    const DWORD nclst = DWORD(tot - meta) / spc;  // tot > meta, so the difference fits 32 bits
    BYTE type;
    uint64_t fat_bytes;
    if (fat32) {
        type = FS_FAT32;
        fat_bytes = (uint64_t(nclst) + 2) * 4;
        if (nclst > 0x0FFFFFF5) return FR_NO_FILESYSTEM;
    } else if (nclst < 4085) {
        type = FS_FAT12;
        fat_bytes = ((uint64_t(nclst) + 2) * 3 + 1) / 2;
    } else {
        type = FS_FAT16;
        fat_bytes = (uint64_t(nclst) + 2) * 2;
        if (nclst > 65524) return FR_NO_FILESYSTEM;
    }
    if (nclst == 0 || uint64_t(fatsz) * kSectorSize < fat_bytes) return FR_NO_FILESYSTEM;

    fs->csize = BYTE(spc);
    fs->n_fats = BYTE(nfats);
    fs->n_rootdir = WORD(nroot);
    fs->n_fatent = nclst + 2;
    fs->fsize = fatsz;
    fs->volbase = bsect;
    fs->volsize = tot;
    fs->fatbase = bsect + rsv;
    fs->database = bsect + DWORD(meta);
    fs->fs_type = type;
    if (fat32) {
        const WORD ext = ld16(b + BPB_ExtFlags);
        if (ext & 0x80) {  // mirroring off: only the active FAT is used
            if ((ext & 0x0F) >= nfats) return FR_NO_FILESYSTEM;
            fs->fatbase += (ext & 0x0F) * fatsz;
            fs->n_fats = 1;
        }
        fs->dirbase = ld32(b + BPB_RootClus);
        if (!valid_clust(fs, fs->dirbase)) return FR_NO_FILESYSTEM;
    } else {
        fs->dirbase = bsect + rsv + nfats * fatsz;
    }
    // The serial number, when the boot sector has the extended fields (0x29;
    // 0x28 has the serial alone).
    const BYTE *sig = b + (fat32 ? BS_BootSig32 : BS_BootSig);
    fs->volid = (sig[0] == 0x29 || sig[0] == 0x28) ? ld32(sig + 1) : 0;
    fs->free_clust = kUnknown;
    fs->next_free = 2;
    fs->resv_clust = 0;
    fs->pos_sclust = 0;
    // FSInfo is read when an allocation or a free count first needs it: an
    // append within the last cluster never does.
    fs->fsi_state = 0;
    const DWORD fsi = fat32 ? ld16(b + BPB_FSInfo) : 0;
    if (fsi >= 1 && fsi < rsv) {
        fs->fsi_sect = bsect + fsi;
        fs->fsi_state = 3;
    }
    return fat32 ? check_root_clust(fs) : FR_OK;
}

FRESULT mount_volume(FATFS **out, bool write) {
    FATFS *fs = g_fs;
    if (!fs) return FR_NOT_ENABLED;
    *out = fs;
    if (fs->fs_type) {
        const DSTATUS st = disk_status(0);
        if (!(st & STA_NOINIT)) {
            if (write && (st & STA_PROTECT)) return FR_WRITE_PROTECTED;
            return FR_OK;
        }
    }
    fs->fs_type = 0;
    const DSTATUS st = disk_initialize(0);
    if (st & STA_NOINIT) return FR_NOT_READY;
    if (write && (st & STA_PROTECT)) return FR_WRITE_PROTECTED;
    FRESULT res = parse_volume(fs);
    // A move that a power cut interrupted is finished before anything else
    // sees the volume; on a write-protected card it stays pending.
    if (res == FR_OK && !(st & STA_PROTECT)) res = finish_move(fs);
    if (res != FR_OK) {
        fs->fs_type = 0;
        forget_windows(fs);
        return res;
    }
    fs->id = ++g_mount_id;
    return FR_OK;
}

// ---------------------------------------------------------------------------
// Directories.

DWORD root_clust(const FATFS *fs) { return fs->fs_type == FS_FAT32 ? fs->dirbase : 0; }

// Positions a directory object at its first entry. sclust 0 means the root.
FRESULT dir_start(DIR *dp, DWORD sclust) {
    FATFS *fs = dp->fs;
    if (sclust == 0) sclust = root_clust(fs);
    if (sclust && !valid_clust(fs, sclust)) return FR_INT_ERR;
    dp->sclust = dp->clust = dp->mark = sclust;
    dp->sect = sclust ? clust2sect(fs, sclust) : fs->dirbase;
    dp->index = 0;
    return FR_OK;
}

// The longest chain a directory may have: 65536 entries, and no more
// clusters than the volume has.
DWORD dir_clust_limit(const FATFS *fs) {
    const DWORD by_entries = kMaxDirEntries * kDirEntrySize / bytes_per_clust(fs);
    return by_entries < file_clust_limit(fs) ? by_entries : file_clust_limit(fs);
}

// Checks a directory's whole chain before it is listed or written into, so
// that a loop neither shows the same entries again and again nor takes a
// new entry. The FAT12/16 root is a fixed area.
FRESULT check_dir_chain(const DIR *dp) {
    if (!dp->sclust) return FR_OK;
    DWORD length;
    return check_chain(dp->fs, dp->sclust, 0, dir_clust_limit(dp->fs), &length);
}

// Fills one zeroed cluster through the window, the first sector prepared by
// the caller through `first` (may be null), and writes it all.
FRESULT write_new_cluster(FATFS *fs, DWORD c, const BYTE *first) {
    const DWORD sect = clust2sect(fs, c);
    for (DWORD i = 0; i < fs->csize; i++) {
        FRESULT res = claim_window(fs, sect + i);
        if (res != FR_OK) return res;
        if (i == 0 && first) memcpy(fs->win, first, 2 * kDirEntrySize);
    }
    return sync_window(fs);
}

// Moves to the next entry. FR_NO_FILE at the end; with `stretch`, a full
// directory grows by a zeroed cluster (FR_DENIED when it cannot).
FRESULT dir_next(DIR *dp, bool stretch) {
    FATFS *fs = dp->fs;
    const DWORD i = dp->index + 1;
    if (i % (kSectorSize / kDirEntrySize) == 0) {
        if (dp->clust == 0) {  // FAT12/16 root: fixed size
            if (i >= fs->n_rootdir) return stretch ? FR_DENIED : FR_NO_FILE;
            dp->sect++;
        } else if ((i / (kSectorSize / kDirEntrySize)) % fs->csize == 0) {
            DWORD next;
            FRESULT res = get_fat(fs, dp->clust, &next);
            if (res != FR_OK) return res;
            if (next == kEoc) {
                if (!stretch) return FR_NO_FILE;
                if (i >= kMaxDirEntries) return FR_DENIED;
                if ((res = find_free(fs, dp->clust + 1, &next)) != FR_OK) return res;
                if ((res = write_new_cluster(fs, next, nullptr)) != FR_OK) return res;
                if ((res = link_clust(fs, dp->clust, next)) != FR_OK) return res;
            } else {
                // A broken chain, a cluster seen before (the first one, or one
                // remembered at power-of-two steps), or longer than a
                // directory may be.
                const DWORD walked = i / (kSectorSize / kDirEntrySize) / fs->csize;
                if (!valid_clust(fs, next) || next == dp->mark || walked >= dir_clust_limit(fs))
                    return FR_INT_ERR;
                if ((walked & (walked - 1)) == 0) dp->mark = next;
            }
            dp->clust = next;
            dp->sect = clust2sect(fs, next);
        } else {
            dp->sect++;
        }
    }
    dp->index = i;
    return FR_OK;
}

// Loads the sector of the current entry and returns the entry.
FRESULT dir_entry(DIR *dp, BYTE **e) {
    FRESULT res = move_window(dp->fs, dp->sect);
    *e = dp->fs->win + (dp->index % (kSectorSize / kDirEntrySize)) * kDirEntrySize;
    return res;
}

BYTE lfn_checksum(const BYTE *name) {
    BYTE sum = 0;
    for (UINT i = 0; i < 11; i++) sum = BYTE(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

BYTE upper(BYTE c) { return (c >= 'a' && c <= 'z') ? BYTE(c - 0x20) : c; }

bool name_matches(const BYTE *e, const BYTE *name) {
    for (UINT i = 0; i < 11; i++) {
        BYTE c = e[i];
        if (i == 0 && c == 0x05) c = kDeleted;
        if (upper(c) != name[i]) return false;
    }
    return true;
}

// A directory entry found by name, with where its long-name entries begin.
struct Found {
    DIR dir;        // the parent directory, positioned at the entry
    DIR lfn;        // first long-name entry belonging to it
    bool has_lfn;
    bool root;      // the path names the root directory itself
    BYTE name[11];  // last path component in directory form
};

// Searches dp (from its start) for `name`.
FRESULT dir_find(Found *f) {
    DIR *dp = &f->dir;
    FRESULT res = dir_start(dp, dp->sclust);
    f->has_lfn = false;
    BYTE sum = 0;
    while (res == FR_OK) {
        BYTE *e;
        if ((res = dir_entry(dp, &e)) != FR_OK) return res;
        const BYTE c = e[DIR_Name];
        if (c == 0) return FR_NO_FILE;
        const BYTE a = e[DIR_Attr] & AM_MASK;
        if (c == kDeleted) {
            f->has_lfn = false;
        } else if (a == AM_LFN) {
            if ((c & 0x40) || !f->has_lfn || e[13] != sum) {  // a run starts at its last part
                f->lfn = *dp;
                f->has_lfn = true;
                sum = e[13];
            }
        } else {
            if (!(a & AM_VOL) && name_matches(e, f->name)) {
                f->has_lfn = f->has_lfn && lfn_checksum(e) == sum;
                return FR_OK;
            }
            f->has_lfn = false;
        }
        res = dir_next(dp, false);
    }
    return res;
}

// Converts the next path component to directory form and advances the path
// past it and its separators. Sets *last when no component follows.
FRESULT make_name(const char **path, BYTE *name, bool *last) {
    const char *p = *path;
    memset(name, ' ', 11);
    if (p[0] == '.') {  // "." and ".." follow the entries of that name
        UINT n = (p[1] == '.') ? 2 : 1;
        if (p[n] != '/' && p[n] != 0) return FR_INVALID_NAME;
        memset(name, '.', n);
        p += n;
    } else {
        UINT i = 0, limit = 8;
        bool ext = false;
        for (;;) {
            const BYTE c = BYTE(*p);
            if (c == 0 || c == '/') break;
            p++;
            if (c == '.') {
                if (ext) return FR_INVALID_NAME;
                ext = true;
                i = 8;
                limit = 11;
                continue;
            }
            // Control bytes (DEL among them, which terminals send for
            // Backspace), the space and the symbols a short name may not hold.
            if (c <= ' ' || c == 0x7F || strchr("\"*+,:;<=>?[]|\\", c)) return FR_INVALID_NAME;
            if (i >= limit) return FR_INVALID_NAME;
            name[i++] = upper(c);
        }
        if (name[0] == ' ') return FR_INVALID_NAME;
        if (name[0] == kDeleted) name[0] = 0x05;
    }
    while (*p == '/') p++;
    *last = (*p == 0);
    *path = p;
    return FR_OK;
}

bool is_dot_name(const BYTE *name) { return name[0] == '.'; }

// Follows a path from the root. On FR_OK the entry was found (or f->root is
// set); FR_NO_FILE means only the last component is missing and f->dir is
// the directory it would go into.
FRESULT follow_path(FATFS *fs, const char *path, Found *f) {
    if (!path) return FR_INVALID_PARAMETER;
    f->dir.fs = fs;
    f->root = false;
    f->has_lfn = false;
    FRESULT res = dir_start(&f->dir, 0);
    if (res != FR_OK) return res;
    while (*path == '/') path++;
    if (*path == 0) {
        f->root = true;
        return FR_OK;
    }
    for (;;) {
        bool last;
        if ((res = make_name(&path, f->name, &last)) != FR_OK) return res;
        res = dir_find(f);
        if (res == FR_NO_FILE) return last ? FR_NO_FILE : FR_NO_PATH;
        if (res != FR_OK || last) return res;
        BYTE *e;
        if ((res = dir_entry(&f->dir, &e)) != FR_OK) return res;
        if (!(e[DIR_Attr] & AM_DIR)) return FR_NO_PATH;
        if ((res = dir_start(&f->dir, entry_clust(fs, e))) != FR_OK) return res;
    }
}

// Copies the found entry.
FRESULT load_entry(Found *f, BYTE *out) {
    BYTE *e;
    FRESULT res = dir_entry(&f->dir, &e);
    if (res == FR_OK) memcpy(out, e, kDirEntrySize);
    return res;
}

// What f_readdir and f_stat tell of an entry: its name as "NAME.EXT",
// attributes, size and time stamp.
void entry_info(const BYTE *e, FILINFO *fno) {
    UINT n = 0;
    for (UINT i = 0; i < 11; i++) {
        BYTE ch = e[i];
        if (ch == ' ') continue;
        if (i == 8) fno->fname[n++] = '.';
        if (i == 0 && ch == 0x05) ch = kDeleted;
        fno->fname[n++] = char(ch);
    }
    fno->fname[n] = 0;
    fno->fattrib = e[DIR_Attr] & AM_MASK;
    fno->fsize = ld32(e + DIR_FileSize);
    fno->fdate = ld16(e + DIR_WrtDate);
    fno->ftime = ld16(e + DIR_WrtTime);
}

// Finds a free entry in directory dp, growing the directory by a zeroed
// cluster if it must, and leaves dp there. The chain is checked first.
FRESULT dir_alloc(DIR *dp) {
    FRESULT res = dir_start(dp, dp->sclust);
    if (res == FR_OK) res = check_dir_chain(dp);
    while (res == FR_OK) {
        BYTE *e;
        if ((res = dir_entry(dp, &e)) != FR_OK) return res;
        if (e[DIR_Name] == 0 || e[DIR_Name] == kDeleted) return FR_OK;
        res = dir_next(dp, true);
    }
    return res;
}

// Stores `entry` at dp's entry, changed in the window.
FRESULT dir_put(DIR *dp, const BYTE *entry) {
    BYTE *e;
    const FRESULT res = dir_entry(dp, &e);
    if (res != FR_OK) return res;
    memcpy(e, entry, kDirEntrySize);
    dp->fs->wflag = 1;
    return FR_OK;
}

// Adds an entry to directory dp, growing it if needed. Leaves dp at the new
// entry, changed in the window.
FRESULT dir_register(DIR *dp, const BYTE *entry) {
    const FRESULT res = dir_alloc(dp);
    return res == FR_OK ? dir_put(dp, entry) : res;
}

// Marks the found entry's long-name entries deleted, and the entry itself
// unless `keep_entry`.
FRESULT dir_remove(Found *f, bool keep_entry = false) {
    DIR d = f->has_lfn ? f->lfn : f->dir;
    for (;;) {
        const bool last = d.index == f->dir.index;
        if (last && keep_entry) return FR_OK;
        BYTE *e;
        FRESULT res = dir_entry(&d, &e);
        if (res != FR_OK) return res;
        e[DIR_Name] = kDeleted;
        d.fs->wflag = 1;
        if (last) return FR_OK;
        if ((res = dir_next(&d, false)) != FR_OK) return res == FR_NO_FILE ? FR_INT_ERR : res;
    }
}

// A fresh directory entry.
void make_entry(BYTE *e, const BYTE *name, BYTE attr, DWORD clust, DWORD tm) {
    memset(e, 0, kDirEntrySize);
    memcpy(e + DIR_Name, name, 11);
    e[DIR_Attr] = attr;
    st16(e + DIR_CrtTime, WORD(tm));
    st16(e + DIR_CrtDate, WORD(tm >> 16));
    st16(e + DIR_LstAccDate, WORD(tm >> 16));
    st16(e + DIR_WrtTime, WORD(tm));
    st16(e + DIR_WrtDate, WORD(tm >> 16));
    set_entry_clust(e, clust);
}

// ---------------------------------------------------------------------------
// Moves between directories.
//
// The old entry and the new one lie in different sectors, so no single write
// hands the clusters from one directory to the other. Two entries on the same
// clusters are never left (a later change through either would damage the
// other): the old entry goes first, then the new one is written, then a moved
// directory's "..". Before the first of those writes, the move journal
// (storage/move_intent.h, in the EEPROM) holds what they do; a cut among them
// leaves it pending, and the next mount of the volume does them again.

constexpr UINT kEntriesPerSector = kSectorSize / kDirEntrySize;

// Whether a journal's move was made on this volume and names places inside it.
bool move_fits(const FATFS *fs, const MoveIntent &mi) {
    return mi.volume_serial == fs->volid && mi.volume_base == fs->volbase && mi.volume_sectors == fs->volsize &&
           in_volume(fs, mi.old_sect) && in_volume(fs, mi.new_sect) && mi.old_sect != mi.new_sect &&
           mi.old_index < kEntriesPerSector && mi.new_index < kEntriesPerSector &&
           (mi.dotdot_sect == 0 || in_volume(fs, mi.dotdot_sect));
}

// The move's writes, in order, each left out when the card holds its result
// already, so that doing them again after a cut among them changes nothing
// that was done: the old entry marked deleted (while it is still the moved
// one), the new entry written, a moved directory's ".." set to its new parent.
FRESULT apply_move(FATFS *fs, const MoveIntent &mi) {
    FRESULT res = move_window(fs, mi.old_sect);
    if (res != FR_OK) return res;
    BYTE *e = fs->win + mi.old_index * kDirEntrySize;
    if (memcmp(e + DIR_Name, mi.old_name, 11) == 0 && entry_clust(fs, e) == entry_clust(fs, mi.entry)) {
        e[DIR_Name] = kDeleted;
        fs->wflag = 1;
    }
    if ((res = sync_window(fs)) != FR_OK || (res = move_window(fs, mi.new_sect)) != FR_OK) return res;
    e = fs->win + mi.new_index * kDirEntrySize;
    if (memcmp(e, mi.entry, kDirEntrySize) != 0) {
        memcpy(e, mi.entry, kDirEntrySize);
        fs->wflag = 1;
    }
    if (mi.dotdot_sect) {
        if ((res = sync_window(fs)) != FR_OK || (res = move_window(fs, mi.dotdot_sect)) != FR_OK) return res;
        BYTE *dd = fs->win + kDirEntrySize;
        if (dd[0] == '.' && dd[1] == '.' && entry_clust(fs, dd) != mi.new_parent) {
            set_entry_clust(dd, mi.new_parent);
            fs->wflag = 1;
        }
    }
    return sync_window(fs);
}

// At a mount: finishes the journal's pending move and empties the journal.
// The move is dropped, nothing written, when the volume is another one, or
// when the new entry's slot holds neither a free entry nor the new entry
// (the card was changed elsewhere since).
FRESULT finish_move(FATFS *fs) {
    MoveIntent mi;
    if (!move_intent_load(&mi)) return FR_OK;
    bool redo = move_fits(fs, mi);
    if (redo) {
        const FRESULT res = move_window(fs, mi.new_sect);
        if (res != FR_OK) return res;
        const BYTE *e = fs->win + mi.new_index * kDirEntrySize;
        redo = e[DIR_Name] == 0 || e[DIR_Name] == kDeleted || memcmp(e, mi.entry, kDirEntrySize) == 0;
    }
    if (redo) {
        const FRESULT res = apply_move(fs, mi);
        if (res != FR_OK) return res;  // still pending: the next mount tries again
    }
    // Should the EEPROM refuse, the next mount finds the move done and tries again.
    (void)move_intent_clear();
    return FR_OK;
}

// ---------------------------------------------------------------------------
// Files.

FRESULT validate(const FIL *fp) {
    if (!fp || !fp->fs || !fp->fs->fs_type || fp->id != fp->fs->id) return FR_INVALID_OBJECT;
    if (disk_status(0) & STA_NOINIT) return FR_INVALID_OBJECT;
    return FR_OK;
}

// Checks the next cluster of a file's chain walk for a loop: coming back to
// the first cluster, or (Brent's method) to the cluster remembered after each
// power-of-two number of steps. A loop that closes beyond the clusters the
// file's size needs is never walked into, so it does no harm.
bool walk_loops(FIL *fp, DWORD c) {
    if (c == fp->walk_mark || (fp->walk_count && c == fp->sclust)) return true;
    fp->walk_count++;
    if ((fp->walk_count & (fp->walk_count - 1)) == 0) fp->walk_mark = c;
    return false;
}

void walk_restart(FIL *fp) {
    fp->walk_mark = 0;
    fp->walk_count = 0;
}

FRESULT fail(FIL *fp, FRESULT res) {
    fp->err = BYTE(res);
    return res;
}

// Links the reserved cluster of an appending file into the FAT.
FRESULT commit(FIL *fp) {
    if (!fp->pend_clust) return FR_OK;
    FATFS *fs = fp->fs;
    const FRESULT res = link_clust(fs, fp->pend_prev, fp->pend_clust);
    if (res != FR_OK) return res;
    if (fs->resv_clust == fp->pend_clust) fs->resv_clust = 0;
    fp->pend_clust = 0;
    return FR_OK;
}

// Writes the file's state to the card: data, then FAT, then directory entry.
FRESULT sync_file(FIL *fp) {
    if (!(fp->flag & FA_MODIFIED)) return FR_OK;
    FATFS *fs = fp->fs;
    FRESULT res = commit(fp);
    if (res != FR_OK) return res;
    if ((res = move_window(fs, fp->dir_sect)) != FR_OK) return res;
    BYTE *e = fs->win + fp->dir_ofs;
    BYTE upd[kDirEntrySize];
    memcpy(upd, e, kDirEntrySize);
    const DWORD tm = get_fattime();
    upd[DIR_Attr] |= AM_ARC;
    set_entry_clust(upd, fp->sclust);
    st32(upd + DIR_FileSize, fp->fsize);
    st16(upd + DIR_WrtTime, WORD(tm));
    st16(upd + DIR_WrtDate, WORD(tm >> 16));
    st16(upd + DIR_LstAccDate, WORD(tm >> 16));
    if (memcmp(upd, e, kDirEntrySize) != 0) {
        memcpy(e, upd, kDirEntrySize);
        fs->wflag = 1;
    }
    if ((res = sync_window(fs)) != FR_OK) return res;
    fp->flag &= BYTE(~FA_MODIFIED);
    return disk_ioctl(0, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// The cluster a write enters at a cluster boundary: the next one in the chain
// or, at its end, a newly reserved one.
FRESULT cluster_for_write(FIL *fp, DWORD *out) {
    FATFS *fs = fp->fs;
    DWORD prev = 0;
    if (fp->fptr == 0) {
        if (fp->sclust) {
            *out = fp->sclust;
            return FR_OK;
        }
    } else {
        FRESULT res = commit(fp);
        if (res != FR_OK) return res;
        prev = fp->clust;
        DWORD next;
        if ((res = get_fat(fs, prev, &next)) != FR_OK) return res;
        if (next != kEoc) {  // clusters left over beyond the end are reused
            if (!valid_clust(fs, next)) return FR_INT_ERR;
            *out = next;
            return FR_OK;
        }
    }
    DWORD c;
    FRESULT res = load_fsinfo(fs);
    if (res != FR_OK) return res;
    res = find_free(fs, prev ? prev + 1 : fs->next_free, &c);
    if (res != FR_OK) return res;
    if (fs->resv_clust == 0) {  // hold it in RAM until the data is written
        fs->resv_clust = c;
        fp->pend_clust = c;
        fp->pend_prev = prev;
        fs->next_free = c + 1 < fs->n_fatent ? c + 1 : 2;
    } else if ((res = link_clust(fs, prev, c)) != FR_OK) {
        return res;
    }
    if (prev == 0) fp->sclust = c;
    *out = c;
    return FR_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public operations.

FRESULT f_mount(FATFS *fs, const char *path, BYTE opt) {
    if (path && path[0] && !(path[0] == '0' && path[1] == ':' && path[2] == 0))
        return FR_INVALID_DRIVE;
    if (g_fs) g_fs->fs_type = 0;
    g_fs = fs;
    if (!fs) return FR_OK;
    fs->fs_type = 0;
    forget_windows(fs);
    if (opt != 1) return FR_OK;
    FATFS *m;
    return mount_volume(&m, false);
}

FRESULT f_open(FIL *fp, const char *path, BYTE mode) {
    if (!fp) return FR_INVALID_OBJECT;
    fp->fs = nullptr;
    constexpr BYTE known = FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_OPEN_ALWAYS;
    if ((mode & ~known) || !(mode & (FA_READ | FA_WRITE)) ||
        ((mode & FA_CREATE_ALWAYS) && (mode & FA_OPEN_ALWAYS)))
        return FR_INVALID_PARAMETER;
    const bool create = mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS);
    FATFS *fs;
    FRESULT res = mount_volume(&fs, create || (mode & FA_WRITE));
    if (res != FR_OK) return res;
    Found f;
    res = follow_path(fs, path, &f);
    if (res == FR_OK && f.root) return FR_INVALID_NAME;
    BYTE e[kDirEntrySize];
    if (res == FR_OK && (res = load_entry(&f, e)) != FR_OK) return res;
    if (create) {
        if (res == FR_NO_FILE) {  // new file, time-stamped
            if (is_dot_name(f.name)) return FR_INVALID_NAME;
            make_entry(e, f.name, AM_ARC, 0, get_fattime());
            if ((res = dir_register(&f.dir, e)) == FR_OK) res = sync_window(fs);
            if (res != FR_OK) return res;
        } else if (res != FR_OK) {
            return res;
        } else if (e[DIR_Attr] & (AM_RDO | AM_DIR)) {
            return FR_DENIED;
        } else if (mode & FA_CREATE_ALWAYS) {  // empty it: entry first, then free the chain
            const DWORD old = entry_clust(fs, e);
            DWORD length;
            if (old && (res = check_chain(fs, old, 0, file_clust_limit(fs), &length)) != FR_OK) return res;
            BYTE name[11];
            memcpy(name, e + DIR_Name, 11);
            make_entry(e, name, AM_ARC, 0, get_fattime());
            BYTE *de;
            if ((res = dir_entry(&f.dir, &de)) != FR_OK) return res;
            memcpy(de, e, kDirEntrySize);
            fs->wflag = 1;
            if ((res = sync_window(fs)) != FR_OK) return res;
            if (old) {
                if ((res = remove_chain(fs, old)) == FR_OK) res = sync_window(fs);
                if (res != FR_OK) return res;
            }
        }
    } else {
        if (res != FR_OK) return res;
        if (e[DIR_Attr] & AM_DIR) return FR_NO_FILE;
        if ((mode & FA_WRITE) && (e[DIR_Attr] & AM_RDO)) return FR_DENIED;
    }
    const DWORD sclust = entry_clust(fs, e);
    const DWORD size = ld32(e + DIR_FileSize);
    // An entry whose size cannot be held by its chain or by the volume.
    if ((sclust && !valid_clust(fs, sclust)) || (size && !sclust) ||
        uint64_t(size) > uint64_t(fs->n_fatent - 2) * bytes_per_clust(fs))
        return FR_INT_ERR;
    if ((mode & FA_WRITE) && sclust) {
        // A file is written only along a chain that ends and holds its size:
        // one that came back to a cluster would take new bytes into clusters
        // it holds already. The walk starts where this file's chain was last
        // followed to, and leaves the position of the size's last cluster
        // remembered, so the seek to the end does not walk again.
        const DWORD last = size ? (size - 1) / bytes_per_clust(fs) : 0;
        DWORD from = 0, start = sclust;
        if (fs->pos_sclust == sclust && fs->pos_index <= last) {
            from = fs->pos_index;
            start = fs->pos_clust;
        }
        DWORD length, at = sclust;
        if ((res = check_chain(fs, start, from, file_clust_limit(fs), &length, last, &at)) != FR_OK) return res;
        if (length <= last) return FR_INT_ERR;
        fs->pos_sclust = sclust;
        fs->pos_index = last;
        fs->pos_clust = at;
    }
    fp->id = fs->id;
    fp->flag = mode & (FA_READ | FA_WRITE);
    fp->err = 0;
    fp->fptr = 0;
    fp->fsize = size;
    fp->sclust = sclust;
    fp->clust = 0;
    fp->pend_clust = 0;
    fp->pend_prev = 0;
    walk_restart(fp);
    fp->dir_sect = f.dir.sect;
    fp->dir_ofs = WORD((f.dir.index % (kSectorSize / kDirEntrySize)) * kDirEntrySize);
    fp->fs = fs;
    return FR_OK;
}

FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br) {
    if (br) *br = 0;
    FRESULT res = validate(fp);
    if (res != FR_OK) return res;
    if (fp->err) return FRESULT(fp->err);
    if (!buff || !br) return FR_INVALID_PARAMETER;
    if (!(fp->flag & FA_READ)) return FR_DENIED;
    FATFS *fs = fp->fs;
    BYTE *dst = static_cast<BYTE *>(buff);
    if (btr > fp->fsize - fp->fptr) btr = fp->fsize - fp->fptr;
    while (btr) {
        const DWORD ofs = fp->fptr % kSectorSize;
        const DWORD csect = (fp->fptr / kSectorSize) & (fs->csize - 1u);
        if (ofs == 0 && csect == 0) {  // entering a cluster
            DWORD c = fp->sclust;
            if (fp->fptr != 0 && (res = get_fat(fs, fp->clust, &c)) != FR_OK) return fail(fp, res);
            if (!valid_clust(fs, c) || walk_loops(fp, c)) return fail(fp, FR_INT_ERR);
            fp->clust = c;
        }
        if ((res = move_window(fs, clust2sect(fs, fp->clust) + csect)) != FR_OK) return fail(fp, res);
        UINT n = kSectorSize - ofs;
        if (n > btr) n = btr;
        memcpy(dst, fs->win + ofs, n);
        dst += n;
        fp->fptr += n;
        *br += n;
        btr -= n;
    }
    return FR_OK;
}

FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw) {
    if (bw) *bw = 0;
    FRESULT res = validate(fp);
    if (res != FR_OK) return res;
    if (fp->err) return FRESULT(fp->err);
    if (!buff || !bw) return FR_INVALID_PARAMETER;
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    FATFS *fs = fp->fs;
    const BYTE *src = static_cast<const BYTE *>(buff);
    if (btw > 0xFFFFFFFF - fp->fptr) btw = 0xFFFFFFFF - fp->fptr;  // 4 GiB - 1 at most
    while (btw) {
        const DWORD ofs = fp->fptr % kSectorSize;
        const DWORD csect = (fp->fptr / kSectorSize) & (fs->csize - 1u);
        if (ofs == 0 && csect == 0) {  // entering a cluster
            DWORD c;
            res = cluster_for_write(fp, &c);
            if (res == FR_DENIED) return res;  // volume full: what was written stays valid
            if (res != FR_OK) return fail(fp, res);
            if (walk_loops(fp, c)) return fail(fp, FR_INT_ERR);
            fp->clust = c;
        }
        UINT n = kSectorSize - ofs;
        if (n > btw) n = btw;
        const DWORD sect = clust2sect(fs, fp->clust) + csect;
        // A sector wholly rewritten, or wholly beyond the end, is not read first.
        if (n == kSectorSize || (ofs == 0 && fp->fptr >= fp->fsize)) res = claim_window(fs, sect);
        else res = move_window(fs, sect);
        if (res != FR_OK) return fail(fp, res);
        memcpy(fs->win + ofs, src, n);
        fs->wflag = 1;
        src += n;
        fp->fptr += n;
        *bw += n;
        btw -= n;
        if (fp->fptr > fp->fsize) fp->fsize = fp->fptr;
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

FRESULT f_lseek(FIL *fp, DWORD ofs) {
    FRESULT res = validate(fp);
    if (res != FR_OK) return res;
    if (fp->err) return FRESULT(fp->err);
    FATFS *fs = fp->fs;
    if ((res = commit(fp)) != FR_OK) return fail(fp, res);
    if (ofs > fp->fsize) ofs = fp->fsize;  // no growing by seeking
    if (ofs == 0) {
        fp->fptr = 0;
        fp->clust = 0;
        walk_restart(fp);
        return FR_OK;
    }
    const DWORD bpc = bytes_per_clust(fs);
    const DWORD target = (ofs - 1) / bpc;  // index of the cluster holding byte ofs - 1
    DWORD idx = 0, c = fp->sclust;
    if (fp->fptr && (fp->fptr - 1) / bpc <= target) {
        idx = (fp->fptr - 1) / bpc;
        c = fp->clust;
    } else {
        walk_restart(fp);
        if (fs->pos_sclust && fs->pos_sclust == fp->sclust && fs->pos_index <= target) {
            idx = fs->pos_index;
            c = fs->pos_clust;
        }
    }
    if (!valid_clust(fs, c)) return fail(fp, FR_INT_ERR);
    for (; idx < target; idx++) {
        if ((res = get_fat(fs, c, &c)) != FR_OK) return fail(fp, res);
        if (!valid_clust(fs, c) || walk_loops(fp, c)) return fail(fp, FR_INT_ERR);
    }
    fp->clust = c;
    fp->fptr = ofs;
    // Remember where this file's chain was followed to, for the next open.
    fs->pos_sclust = fp->sclust;
    fs->pos_index = target;
    fs->pos_clust = c;
    return FR_OK;
}

FRESULT f_truncate(FIL *fp) {
    FRESULT res = validate(fp);
    if (res != FR_OK) return res;
    if (fp->err) return FRESULT(fp->err);
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    if (fp->fptr >= fp->fsize) return FR_OK;
    FATFS *fs = fp->fs;
    if ((res = commit(fp)) != FR_OK) return fail(fp, res);
    DWORD tail;  // first cluster to free
    if (fp->fptr == 0) {
        tail = fp->sclust;
        fp->sclust = 0;
    } else if ((res = get_fat(fs, fp->clust, &tail)) != FR_OK) {
        return fail(fp, res);
    }
    // The shorter size reaches the directory before clusters are freed.
    fp->fsize = fp->fptr;
    fp->flag |= FA_MODIFIED;
    if ((res = sync_file(fp)) != FR_OK) return fail(fp, res);
    if (tail != kEoc && tail != 0) {
        if (!valid_clust(fs, tail)) return fail(fp, FR_INT_ERR);
        if (fp->fptr && (res = put_fat(fs, fp->clust, kEoc)) != FR_OK) return fail(fp, res);
        if ((res = remove_chain(fs, tail)) != FR_OK) return fail(fp, res);
    }
    if ((res = sync_window(fs)) != FR_OK) return fail(fp, res);
    return FR_OK;
}

FRESULT f_close(FIL *fp) {
    FRESULT res = validate(fp);
    if (res != FR_OK) return res;
    res = fp->err ? FRESULT(fp->err) : sync_file(fp);
    FATFS *fs = fp->fs;
    if (fp->pend_clust && fs->resv_clust == fp->pend_clust) fs->resv_clust = 0;
    if (res == FR_OK && fp->fptr && !fp->pend_clust) {
        fs->pos_sclust = fp->sclust;
        fs->pos_index = (fp->fptr - 1) / bytes_per_clust(fs);
        fs->pos_clust = fp->clust;
    }
    fp->fs = nullptr;
    return res;
}

FRESULT f_sync(FIL *fp) {
    FRESULT res = validate(fp);
    if (res != FR_OK) return res;
    if (fp->err) return FRESULT(fp->err);
    if ((res = sync_file(fp)) != FR_OK) return fail(fp, res);
    return FR_OK;
}

FRESULT f_opendir(DIR *dp, const char *path) {
    if (!dp) return FR_INVALID_OBJECT;
    dp->fs = nullptr;
    FATFS *fs;
    FRESULT res = mount_volume(&fs, false);
    if (res != FR_OK) return res;
    Found f;
    res = follow_path(fs, path, &f);
    if (res == FR_NO_FILE) return FR_NO_PATH;
    if (res != FR_OK) return res;
    DWORD c = 0;
    if (!f.root) {
        BYTE e[kDirEntrySize];
        if ((res = load_entry(&f, e)) != FR_OK) return res;
        if (!(e[DIR_Attr] & AM_DIR)) return FR_NO_PATH;
        c = entry_clust(fs, e);
    }
    dp->fs = fs;
    if ((res = dir_start(dp, c)) != FR_OK) {
        dp->fs = nullptr;
        return res;
    }
    dp->id = fs->id;
    return FR_OK;
}

FRESULT f_stat(const char *path, FILINFO *fno) {
    if (!fno) return FR_INVALID_PARAMETER;
    FATFS *fs;
    FRESULT res = mount_volume(&fs, false);
    if (res != FR_OK) return res;
    Found f;
    res = follow_path(fs, path, &f);
    if (res != FR_OK) return res;
    if (f.root) return FR_INVALID_NAME;
    BYTE e[kDirEntrySize];
    if ((res = load_entry(&f, e)) != FR_OK) return res;
    entry_info(e, fno);
    return FR_OK;
}

FRESULT f_readdir(DIR *dp, FILINFO *fno) {
    if (!dp || !dp->fs || !dp->fs->fs_type || dp->id != dp->fs->id ||
        (disk_status(0) & STA_NOINIT))
        return FR_INVALID_OBJECT;
    if (!fno) return dir_start(dp, dp->sclust);  // rewind
    fno->fname[0] = 0;
    if (dp->index == 0 && dp->sect) {  // the first entry: the chain is checked before any is shown
        const FRESULT res = check_dir_chain(dp);
        if (res != FR_OK) return res;
    }
    while (dp->sect) {
        BYTE *e;
        FRESULT res = dir_entry(dp, &e);
        if (res != FR_OK) return res;
        const BYTE c = e[DIR_Name];
        if (c == 0) {
            dp->sect = 0;
            break;
        }
        const BYTE a = e[DIR_Attr] & AM_MASK;
        const bool show = c != kDeleted && c != '.' && a != AM_LFN && !(a & AM_VOL);
        if (show) entry_info(e, fno);
        res = dir_next(dp, false);
        if (res == FR_NO_FILE) dp->sect = 0;
        else if (res != FR_OK) return res;
        if (show) return FR_OK;
    }
    return FR_OK;
}

FRESULT f_getfree(const char *path, DWORD *nclst, FATFS **fatfs) {
    (void)path;  // one volume
    if (!nclst || !fatfs) return FR_INVALID_PARAMETER;
    FATFS *fs;
    FRESULT res = mount_volume(&fs, false);
    if (res == FR_OK) res = load_fsinfo(fs);
    if (res != FR_OK) return res;
    if (fs->free_clust > fs->n_fatent - 2) {
        DWORD n = 0;
        for (DWORD c = 2; c < fs->n_fatent; c++) {
            DWORD v;
            if ((res = get_fat(fs, c, &v)) != FR_OK) return res;
            if (v == 0) n++;
        }
        fs->free_clust = n;
    }
    // A count just established is worth keeping in FSInfo for other systems.
    if (fs->fsi_state == 1 && !(disk_status(0) & STA_PROTECT) &&
        (res = write_fsinfo(fs, fs->free_clust)) != FR_OK)
        return res;
    *nclst = fs->free_clust;
    *fatfs = fs;
    return FR_OK;
}

FRESULT f_unlink(const char *path) {
    FATFS *fs;
    FRESULT res = mount_volume(&fs, true);
    if (res != FR_OK) return res;
    Found f;
    res = follow_path(fs, path, &f);
    if ((res == FR_OK || res == FR_NO_FILE) && (f.root || is_dot_name(f.name))) return FR_INVALID_NAME;
    if (res != FR_OK) return res;
    BYTE e[kDirEntrySize];
    if ((res = check_dir_chain(&f.dir)) != FR_OK || (res = load_entry(&f, e)) != FR_OK) return res;
    if (e[DIR_Attr] & AM_RDO) return FR_DENIED;
    const DWORD c = entry_clust(fs, e);
    if (e[DIR_Attr] & AM_DIR) {  // only an empty directory goes
        if (!c) return FR_INT_ERR;
        DIR sub;
        sub.fs = fs;
        res = dir_start(&sub, c);
        while (res == FR_OK) {
            BYTE *s;
            if ((res = dir_entry(&sub, &s)) != FR_OK) return res;
            if (s[DIR_Name] == 0) break;
            if (s[DIR_Name] != kDeleted && s[DIR_Name] != '.') return FR_DENIED;
            res = dir_next(&sub, false);
        }
        if (res != FR_OK && res != FR_NO_FILE) return res;
    }
    // Only a chain that ends is freed; one that loops or breaks is refused
    // before anything is written.
    DWORD length;
    if (c && (res = check_chain(fs, c, 0, (e[DIR_Attr] & AM_DIR) ? dir_clust_limit(fs) : file_clust_limit(fs),
                                &length)) != FR_OK)
        return res;
    // Entry first, then the clusters: a cut in between only leaks them.
    if ((res = dir_remove(&f)) == FR_OK) res = sync_window(fs);
    if (res == FR_OK && c && (res = remove_chain(fs, c)) == FR_OK) res = sync_window(fs);
    return res;
}

FRESULT f_mkdir(const char *path) {
    FATFS *fs;
    FRESULT res = mount_volume(&fs, true);
    if (res != FR_OK) return res;
    Found f;
    res = follow_path(fs, path, &f);
    if (res == FR_OK) return f.root ? FR_INVALID_NAME : FR_EXIST;
    if (res != FR_NO_FILE) return res;
    if (is_dot_name(f.name)) return FR_INVALID_NAME;
    if ((res = check_dir_chain(&f.dir)) != FR_OK) return res;  // before the new cluster is written
    const DWORD tm = get_fattime();
    DWORD c;
    if ((res = load_fsinfo(fs)) != FR_OK) return res;
    if ((res = find_free(fs, fs->next_free, &c)) != FR_OK) return res;
    // The new cluster with "." and "..", then its FAT entry, then the entry.
    BYTE dots[2 * kDirEntrySize];
    BYTE dotname[11];
    memset(dotname, ' ', 11);
    dotname[0] = '.';
    make_entry(dots, dotname, AM_DIR, c, tm);
    dotname[1] = '.';
    const DWORD parent = f.dir.sclust == root_clust(fs) ? 0 : f.dir.sclust;
    make_entry(dots + kDirEntrySize, dotname, AM_DIR, parent, tm);
    if ((res = write_new_cluster(fs, c, dots)) != FR_OK) return res;
    if ((res = link_clust(fs, 0, c)) != FR_OK) return res;
    BYTE e[kDirEntrySize];
    make_entry(e, f.name, AM_DIR, c, tm);
    res = dir_register(&f.dir, e);
    if (res != FR_OK) {  // give the cluster back
        if (remove_chain(fs, c) == FR_OK) (void)sync_window(fs);
        return res;
    }
    return sync_window(fs);
}

FRESULT f_rename(const char *path_old, const char *path_new) {
    FATFS *fs;
    FRESULT res = mount_volume(&fs, true);
    if (res != FR_OK) return res;
    Found fo;
    if ((res = follow_path(fs, path_old, &fo)) != FR_OK) return res;
    if (fo.root || is_dot_name(fo.name)) return FR_INVALID_NAME;
    BYTE e[kDirEntrySize];
    if ((res = check_dir_chain(&fo.dir)) != FR_OK || (res = load_entry(&fo, e)) != FR_OK) return res;
    Found fn;
    res = follow_path(fs, path_new, &fn);
    if (res == FR_OK) return fn.root ? FR_INVALID_NAME : FR_EXIST;
    if (res != FR_NO_FILE) return res;
    if (is_dot_name(fn.name)) return FR_INVALID_NAME;
    const bool is_dir = e[DIR_Attr] & AM_DIR;
    const DWORD c = entry_clust(fs, e);
    const bool moved = fn.dir.sclust != fo.dir.sclust;
    if (is_dir && moved) {
        // A directory may not move below itself: walk up from the new parent.
        if (!valid_clust(fs, c)) return FR_INT_ERR;
        DWORD up = fn.dir.sclust;
        for (BYTE depth = 0; up && up != root_clust(fs); depth++) {
            if (up == c) return FR_DENIED;
            if (depth >= kMaxDepth || !valid_clust(fs, up)) return FR_INT_ERR;
            if ((res = move_window(fs, clust2sect(fs, up))) != FR_OK) return res;
            const BYTE *dd = fs->win + kDirEntrySize;
            if (dd[0] != '.' || dd[1] != '.') return FR_INT_ERR;
            up = entry_clust(fs, dd);
        }
    }
    BYTE old_name[11];
    memcpy(old_name, e + DIR_Name, 11);
    memcpy(e + DIR_Name, fn.name, 11);
    e[DIR_NTRes] = 0;
    if (!is_dir) e[DIR_Attr] |= AM_ARC;
    if (!moved) {
        // Within one directory the entry is renamed where it stands, after
        // its long-name entries are gone: one entry owns the clusters at
        // every moment. The rename is one write of the entry's sector, which
        // the card takes whole or not at all (a 512-byte block is its unit of
        // writing, as every FAT and entry update of this module assumes), so
        // it needs no journal; a moved directory's ".." is unchanged.
        if ((res = dir_remove(&fo, true)) != FR_OK || (res = dir_put(&fo.dir, e)) != FR_OK) return res;
        return sync_window(fs);
    }
    // Between directories: the new directory's slot is made ready (the
    // directory grown by a zeroed cluster if it must), and the old entry's
    // long-name entries go, which leaves the object under its short name;
    // neither write concerns the moved clusters. Then the journal, and the
    // move's own writes (see apply_move).
    if ((res = dir_alloc(&fn.dir)) != FR_OK || (res = sync_window(fs)) != FR_OK) return res;
    if ((res = dir_remove(&fo, true)) != FR_OK || (res = sync_window(fs)) != FR_OK) return res;
    MoveIntent mi = {};
    mi.pending = MOVE_PENDING;
    mi.volume_serial = fs->volid;
    mi.volume_base = fs->volbase;
    mi.volume_sectors = fs->volsize;
    mi.old_sect = fo.dir.sect;
    mi.old_index = BYTE(fo.dir.index % kEntriesPerSector);
    mi.new_sect = fn.dir.sect;
    mi.new_index = BYTE(fn.dir.index % kEntriesPerSector);
    if (is_dir) {
        mi.dotdot_sect = clust2sect(fs, c);
        mi.new_parent = fn.dir.sclust == root_clust(fs) ? 0 : fn.dir.sclust;
    }
    memcpy(mi.old_name, old_name, 11);
    memcpy(mi.entry, e, kDirEntrySize);
    // Without the journal stored the move is not begun: the EEPROM refused.
    if (move_intent_store(mi) != 0) return FR_DENIED;
    if ((res = apply_move(fs, mi)) != FR_OK) return res;  // pending: the next mount finishes it
    // Should the EEPROM refuse, the next mount finds the move done and empties the journal.
    (void)move_intent_clear();
    return FR_OK;
}
