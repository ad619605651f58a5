// FAT file system module: FAT12, FAT16 and FAT32 on one volume of the block
// device (drive 0), 512-byte sectors, 8.3 names (case-insensitive), absolute
// paths with "/" as separator (the leading "/" is optional, "" is the root).
//
// The volume is mounted lazily: f_mount only registers the work area; the
// first operation that touches the volume initialises the card and reads the
// boot record (and finishes a move that a power cut interrupted, from the
// move journal, storage/move_intent.h). All sector traffic goes through the
// one-sector window inside FATFS. Writes reach the card in the order data,
// FAT, directory entry.
#pragma once
#include <stdint.h>

#include "storage/diskio.h"

enum FRESULT {
    FR_OK = 0,
    FR_DISK_ERR = 1,              // the block device reported an error
    FR_INT_ERR = 2,               // inconsistent volume structure
    FR_NOT_READY = 3,             // the card could not be initialised
    FR_NO_FILE = 4,               // no such file
    FR_NO_PATH = 5,               // no such directory on the path
    FR_INVALID_NAME = 6,          // not a valid 8.3 name
    FR_DENIED = 7,                // refused: read-only, not empty, full, wrong mode
    FR_EXIST = 8,                 // the name exists already
    FR_INVALID_OBJECT = 9,        // file or directory object not open/valid
    FR_WRITE_PROTECTED = 10,      // the card is write-protected
    FR_INVALID_DRIVE = 11,        // bad drive in the mount path
    FR_NOT_ENABLED = 12,          // no work area registered
    FR_NO_FILESYSTEM = 13,        // no valid FAT volume
    FR_MKFS_ABORTED = 14,         // not used
    FR_TIMEOUT = 15,              // not used
    FR_LOCKED = 16,               // not used
    FR_NOT_ENOUGH_CORE = 17,      // not used
    FR_TOO_MANY_OPEN_FILES = 18,  // not used
    FR_INVALID_PARAMETER = 19,    // bad argument
};

// f_open mode bits. The modes in use are 0x01 (read existing), 0x11 (read,
// open or create), 0x12 (write, open or create), 0x13 (read/write, open or
// create), 0x0A (write, create or empty), 0x0B (read/write, create or empty).
constexpr BYTE FA_READ = 0x01;
constexpr BYTE FA_WRITE = 0x02;
constexpr BYTE FA_OPEN_EXISTING = 0x00;
constexpr BYTE FA_CREATE_ALWAYS = 0x08;
constexpr BYTE FA_OPEN_ALWAYS = 0x10;

// Attribute bits of FILINFO::fattrib.
constexpr BYTE AM_RDO = 0x01;
constexpr BYTE AM_HID = 0x02;
constexpr BYTE AM_SYS = 0x04;
constexpr BYTE AM_DIR = 0x10;
constexpr BYTE AM_ARC = 0x20;

// Work area of the mounted volume.
struct FATFS {
    BYTE fs_type;       // 0 not mounted, 12, 16 or 32
    BYTE csize;         // sectors per cluster
    BYTE n_fats;        // FAT copies kept in step (1 or 2)
    BYTE wflag;         // window holds changes not yet written
    BYTE fsi_state;     // FSInfo: 0 none, 1 count invalid on disk, 2 count valid on disk, 3 not read yet
    WORD id;            // mount generation; open objects must match it
    WORD n_rootdir;     // root directory entries (FAT12/16)
    DWORD free_clust;   // free clusters, 0xFFFFFFFF when unknown
    DWORD next_free;    // where the search for a free cluster starts
    DWORD resv_clust;   // cluster reserved by a file, not yet in the FAT
    DWORD n_fatent;     // number of clusters + 2
    DWORD fsize;        // sectors per FAT
    DWORD volbase;      // first sector of the volume
    DWORD volsize;      // sectors in the volume
    DWORD volid;        // the volume's serial number (0 when the boot sector has none)
    DWORD fatbase;      // first sector of the (first used) FAT
    DWORD dirbase;      // root directory: sector (FAT12/16) or cluster (FAT32)
    DWORD database;     // first sector of cluster 2
    DWORD fsi_sect;     // FSInfo sector
    DWORD pos_sclust;   // remembered position of a file: its first cluster,
    DWORD pos_index;    //   a cluster index in its chain,
    DWORD pos_clust;    //   and the cluster at that index
    DWORD winsect;      // sector held in win
    BYTE win[512];      // the sector window
    // The last two sectors the window held, unchanged copies of the card's
    // blocks: an append walks directory, FAT and data sectors and comes back
    // to the directory entry without reading it again.
    DWORD spare_sect[2];  // kNoSector when empty
    BYTE spare_next;      // the spare to reuse next
    BYTE spare[2][512];
};

// Open file.
struct FIL {
    FATFS *fs;          // volume, null when not open
    WORD id;            // mount generation at open time
    BYTE flag;          // access mode and state bits
    BYTE err;           // sticky error (an FRESULT)
    DWORD fptr;         // file pointer
    DWORD fsize;        // file size
    DWORD sclust;       // first cluster (0: none)
    DWORD clust;        // cluster of byte fptr - 1 (of fptr when fptr == 0)
    DWORD pend_clust;   // reserved cluster not yet linked in the FAT (0: none)
    DWORD pend_prev;    // cluster it will follow (0: it is the first one)
    DWORD walk_mark;    // loop check of the chain walk: a cluster seen
    DWORD walk_count;   //   and the number of clusters walked
    DWORD dir_sect;     // sector holding the directory entry
    WORD dir_ofs;       // byte offset of the entry in that sector
};

// Open directory.
struct DIR {
    FATFS *fs;
    WORD id;
    DWORD sclust;       // first cluster; 0 for the FAT12/16 root
    DWORD clust;        // current cluster; 0 for the FAT12/16 root
    DWORD sect;         // current sector; 0 at the end
    DWORD index;        // current entry index
    DWORD mark;         // loop check of the chain walk: a cluster seen
};

// Directory entry as returned by f_readdir.
struct FILINFO {
    DWORD fsize;        // size in bytes
    WORD fdate;         // year - 1980 (15-9), month (8-5), day (4-0)
    WORD ftime;         // hour (15-11), minute (10-5), seconds / 2 (4-0)
    BYTE fattrib;       // AM_* bits
    char fname[13];     // "NAME.EXT", zero-terminated; empty at the end
};

FRESULT f_mount(FATFS *fs, const char *path, BYTE opt);
FRESULT f_open(FIL *fp, const char *path, BYTE mode);
FRESULT f_close(FIL *fp);
// Brings an open file's data, chain and directory entry to the card, as
// f_close does, and keeps it open.
FRESULT f_sync(FIL *fp);
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br);
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw);
FRESULT f_lseek(FIL *fp, DWORD ofs);
FRESULT f_truncate(FIL *fp);
FRESULT f_opendir(DIR *dp, const char *path);
FRESULT f_readdir(DIR *dp, FILINFO *fno);
// The entry that `path` names (a file or a directory), as f_readdir gives
// it; FR_NO_FILE when there is none, FR_INVALID_NAME for the root.
FRESULT f_stat(const char *path, FILINFO *fno);
FRESULT f_getfree(const char *path, DWORD *nclst, FATFS **fatfs);
FRESULT f_unlink(const char *path);
FRESULT f_rename(const char *path_old, const char *path_new);
FRESULT f_mkdir(const char *path);

// Size of an open file and its read/write position.
static inline DWORD f_size(const FIL *fp) { return fp->fsize; }
static inline DWORD f_tell(const FIL *fp) { return fp->fptr; }
