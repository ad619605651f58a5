// Behaviour of the FAT module's operations on a freshly made volume: names,
// open modes, result codes, and corrupted or hostile volumes.
#include <string.h>

#include "tests/storage/fat_tools.h"

using namespace fat_tools;

namespace {

// Gives each test a new FAT16 image, already mounted. A test that hands the image file to mtools,
// or reads or patches its bytes, unmounts first and mounts again afterwards if it still needs the
// module, so that the two sides do not work on the file at once.
class FatApi : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_FAT_TOOLS();
        img_ = make_image(Kind::Fat16);
        mount(img_);
    }
    void TearDown() override {
        unmount();
        // The fault switches belong to file_disk and not to the fixture, so one left on would
        // carry over into the next test.
        file_disk::set_not_ready(false);
        file_disk::set_protected(false);
    }
    Image img_;
};

TEST_F(FatApi, NamesBreakingTheShortNameRulesAreRefused) {
    const char *bad[] = {"/TOOLONGNAME.TXT", "/NAME.TEXT", "/A.B.C", "/.HIDDEN", "/A B",
                         "/A\"B",            "/A*B",       "/A+B",  "/A,B",     "/A:B",
                         "/A;B",             "/A<B",       "/A=B",  "/A>B",     "/A?B",
                         "/A[B",             "/A]B",       "/A|B",  "/A\\B",    "/A\tB",
                         "/TOOLONGDIR/X.TXT"};
    // Creating is tried with FA_CREATE_ALWAYS, so a name wrongly let through would leave an entry
    // for the empty-root check at the end to find. The last name has a valid file part: a bad
    // directory part must be refused for its form, before the lookup could report FR_NO_PATH.
    for (const char *name : bad) {
        FIL f;
        EXPECT_EQ(f_open(&f, name, FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME) << name;
        EXPECT_EQ(f_mkdir(name), FR_INVALID_NAME) << name;
        EXPECT_EQ(f_unlink(name), FR_INVALID_NAME) << name;
    }
    // These paths end at the root or in a dot name, so there is no entry to make or remove. Only
    // "/DIR/.." gives FR_NO_PATH, since DIR does not exist and the walk stops there. The length
    // test comes first because name[1] would lie outside the empty string.
    for (const char *name : {"/", "", "/.", "/..", "/DIR/.."}) {
        EXPECT_EQ(f_mkdir(name), strlen(name) > 2 && name[1] == 'D' ? FR_NO_PATH : FR_INVALID_NAME) << name;
        EXPECT_EQ(f_unlink(name), strlen(name) > 2 && name[1] == 'D' ? FR_NO_PATH : FR_INVALID_NAME)
            << "unlink " << name;
    }
    EXPECT_EQ(ff_list("/").size(), 0u);
}

TEST_F(FatApi, NamesAreCaseInsensitiveAndPathsForgiving) {
    ASSERT_EQ(f_mkdir("Data"), FR_OK);
    ASSERT_EQ(ff_write("/data/MixEd.TxT", "abc"), FR_OK);
    EXPECT_EQ(ff_read("DATA/MIXED.TXT"), "abc");
    EXPECT_EQ(ff_read("//data//mixed.txt"), "abc");
    // The ".." steps from DATA back to the root, so the path enters DATA twice and still reaches
    // the same file.
    EXPECT_EQ(ff_read("/DATA/../DATA/./MIXED.TXT"), "abc");
    EXPECT_EQ(ff_list("/DATA/"), std::vector<std::string>{"MIXED.TXT"});
    // An empty path lists the root, and the listing marks a directory with a trailing slash. Names
    // come back in upper case whatever case they were created with.
    EXPECT_EQ(ff_list(""), std::vector<std::string>{"DATA/"});
    ASSERT_EQ(ff_write("/NOEXT", "x"), FR_OK);
    ASSERT_EQ(ff_write("/TRAIL.", "y"), FR_OK);  // a trailing dot is no extension
    EXPECT_EQ(ff_read("/TRAIL"), "y");
    EXPECT_EQ(ff_list("/"), (std::vector<std::string>{"DATA/", "NOEXT", "TRAIL"}));
}

// The six open modes: what they create, empty, allow, and where they start.
TEST_F(FatApi, OpenModes) {
    struct Case {
        BYTE mode;
        bool creates, empties, reads, writes;
    } cases[] = {
        {FA_READ, false, false, true, false},
        {FA_READ | FA_OPEN_ALWAYS, true, false, true, false},
        {FA_WRITE | FA_OPEN_ALWAYS, true, false, false, true},
        {FA_READ | FA_WRITE | FA_OPEN_ALWAYS, true, false, true, true},
        {FA_WRITE | FA_CREATE_ALWAYS, true, true, false, true},
        {FA_READ | FA_WRITE | FA_CREATE_ALWAYS, true, true, true, true},
    };
    // Each mode is opened twice: first with no file there, to see whether it creates one, then on
    // ten known bytes, to see what it empties and allows.
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode 0x" << std::hex << int(c.mode));
        // The result is not checked, because in the first round there is no file to remove.
        f_unlink("/M.TXT");
        FIL f;
        EXPECT_EQ(f_open(&f, "/M.TXT", c.mode), c.creates ? FR_OK : FR_NO_FILE);
        if (c.creates) {
            EXPECT_EQ(f.fsize, 0u);
            ASSERT_EQ(f_close(&f), FR_OK);
        }
        ASSERT_EQ(ff_write("/M.TXT", "0123456789"), FR_OK);
        ASSERT_EQ(f_open(&f, "/M.TXT", c.mode), FR_OK);
        EXPECT_EQ(f.fptr, 0u);
        EXPECT_EQ(f.fsize, c.empties ? 0u : 10u);
        char buf[4];
        UINT n = 0;
        // An allowed read moves the pointer to 4, which decides where the write lands. Reading and
        // writing gives "0123", then "AB" at 4, then a cut at 6: "0123AB". Write-only starts at 0
        // and is cut at 2: "AB". After emptying, the read succeeds with 0 bytes and the pointer
        // stays at 0.
        EXPECT_EQ(f_read(&f, buf, 4, &n), c.reads ? FR_OK : FR_DENIED);
        EXPECT_EQ(n, c.reads && !c.empties ? 4u : 0u);
        EXPECT_EQ(f_write(&f, "AB", 2, &n), c.writes ? FR_OK : FR_DENIED);
        EXPECT_EQ(f_truncate(&f), c.writes ? FR_OK : FR_DENIED);
        ASSERT_EQ(f_close(&f), FR_OK);
        std::string want = "0123456789";
        if (c.empties) want = c.writes ? "AB" : "";
        else if (c.writes) want = c.reads ? "0123AB" : "AB";  // truncated at the pointer
        EXPECT_EQ(ff_read("/M.TXT"), want);
    }
    FIL f;
    // The first two modes ask for neither reading nor writing, and the others carry bits outside
    // the six modes above. The file exists from the last round, so the refusal is about the mode
    // and not a missing file.
    for (BYTE bad : {BYTE(0), BYTE(FA_OPEN_ALWAYS), BYTE(0x04 | FA_WRITE), BYTE(0x18 | FA_WRITE)})
        EXPECT_EQ(f_open(&f, "/M.TXT", bad), FR_INVALID_PARAMETER) << int(bad);
}

TEST_F(FatApi, ResultCodes) {
    FIL f;
    DIR d;
    ASSERT_EQ(f_mkdir("/D"), FR_OK);
    ASSERT_EQ(ff_write("/D/F.TXT", "f"), FR_OK);
    EXPECT_EQ(f_open(&f, "/NONE.TXT", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&f, "/NODIR/F.TXT", FA_READ), FR_NO_PATH);
    // A file used as a directory on the way counts as a missing path, not a missing file.
    EXPECT_EQ(f_open(&f, "/D/F.TXT/X", FA_READ), FR_NO_PATH);
    // Opening a directory just to read says there is no such file, while a mode that could create
    // one is denied, because the name is taken.
    EXPECT_EQ(f_open(&f, "/D", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&f, "/D", FA_WRITE | FA_OPEN_ALWAYS), FR_DENIED);
    EXPECT_EQ(f_opendir(&d, "/D/F.TXT"), FR_NO_PATH);
    EXPECT_EQ(f_opendir(&d, "/NONE"), FR_NO_PATH);
    EXPECT_EQ(f_mkdir("/D"), FR_EXIST);
    EXPECT_EQ(f_mkdir("/D/F.TXT"), FR_EXIST);
    EXPECT_EQ(f_rename("/D/F.TXT", "/D"), FR_EXIST);
    EXPECT_EQ(f_rename("/NONE", "/X"), FR_NO_FILE);
    EXPECT_EQ(f_rename("/D", "/NODIR/X"), FR_NO_PATH);
    EXPECT_EQ(f_mkdir("/D/SUB"), FR_OK);
    EXPECT_EQ(f_rename("/D", "/D/SUB/D"), FR_DENIED);  // below itself
    EXPECT_EQ(f_unlink("/D"), FR_DENIED);               // not empty
    EXPECT_EQ(f_unlink("/NONE"), FR_NO_FILE);

    // Objects that are not open; an f_open failure leaves the object unusable.
    memset(&f, 0xA5, sizeof f);
    // The object was filled with 0xA5 rather than zeros, so the refusals below show that the
    // failed open itself marked it invalid and do not depend on memory that happened to be clear.
    EXPECT_EQ(f_open(&f, "/NONE.TXT", FA_READ), FR_NO_FILE);
    UINT n;
    char buf[4];
    EXPECT_EQ(f_lseek(&f, 0), FR_INVALID_OBJECT);
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_INVALID_OBJECT);
    EXPECT_EQ(f_read(&f, buf, 1, &n), FR_INVALID_OBJECT);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
    ASSERT_EQ(f_open(&f, "/D/F.TXT", FA_READ), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
    ASSERT_EQ(f_open(&f, "/D/F.TXT", FA_READ), FR_OK);
    FATFS again;
    ASSERT_EQ(f_mount(&again, "", 0), FR_OK);  // a new mount retires open objects
    EXPECT_EQ(f_read(&f, buf, 1, &n), FR_INVALID_OBJECT);
    EXPECT_EQ(f_mount(&again, "1:", 0), FR_INVALID_DRIVE);

    // No work area; a card that does not initialise; a protected card.
    f_mount(nullptr, "", 0);
    FILINFO fi;
    EXPECT_EQ(f_open(&f, "/D/F.TXT", FA_READ), FR_NOT_ENABLED);
    EXPECT_EQ(f_stat("/D/F.TXT", &fi), FR_NOT_ENABLED);
    file_disk::set_not_ready(true);
    ASSERT_TRUE(file_disk::attach(img_.path));
    // Option 0 puts off the volume's initialisation, so the mount succeeds even with the card not
    // ready, and the first real access reports it.
    ASSERT_EQ(f_mount(&again, "", 0), FR_OK);
    EXPECT_EQ(f_open(&f, "/D/F.TXT", FA_READ), FR_NOT_READY);
    EXPECT_EQ(f_opendir(&d, "/"), FR_NOT_READY);
    EXPECT_EQ(f_stat("/D/F.TXT", &fi), FR_NOT_READY);
    file_disk::set_not_ready(false);  // initialisation is retried by the next access
    file_disk::set_protected(true);
    // Protection alone does not stop mounting or reading; it shows only when a file is opened for
    // writing or a directory is made.
    EXPECT_EQ(f_open(&f, "/D/F.TXT", FA_READ), FR_OK);
    EXPECT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(f_open(&f, "/D/F.TXT", FA_WRITE), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir("/E"), FR_WRITE_PROTECTED);
}

// f_stat finds an entry by f_open's name rules and tells of it what the
// listing does; the entries and their attributes made by mtools.
TEST_F(FatApi, StatTellsOfAnEntryWhatTheListingDoes) {
    unmount();
    const std::string src = img_.path + ".src";
    spit(src, "abc");
    const std::string mt = img_.mt();
    int rc = -1;
    // The commands are joined with &&, so the one exit status checked below covers them all.
    const std::string out =
        sh("mmd " + mt + " ::SUB ::SUB/IN && mcopy " + mt + " '" + src + "' ::PLAIN.TXT && mcopy " + mt + " '" +
               src + "' ::RO.TXT && mcopy " + mt + " '" + src + "' ::SYS.BIN && mcopy " + mt + " '" + src +
               "' ::SUB/F.TXT && mattrib " + mt + " +r ::RO.TXT && mattrib " + mt + " +s +h ::SYS.BIN && mattrib " +
               mt + " +r ::SUB/IN",
           &rc);
    ASSERT_EQ(rc, 0) << out;
    mount(img_);

    // The name, attributes and size are compared only when res is FR_OK; in the other rows they
    // are fillers. The files show AM_ARC because mcopy sets the archive bit. The root gives
    // FR_INVALID_NAME since it has no directory entry to describe.
    struct Case {
        const char *path;
        FRESULT res;
        const char *name;
        BYTE attrib;
        DWORD size;
    } cases[] = {
        {"/PLAIN.TXT", FR_OK, "PLAIN.TXT", AM_ARC, 3},
        {"plain.txt", FR_OK, "PLAIN.TXT", AM_ARC, 3},
        {"/RO.TXT", FR_OK, "RO.TXT", AM_ARC | AM_RDO, 3},
        {"/SYS.BIN", FR_OK, "SYS.BIN", AM_ARC | AM_SYS | AM_HID, 3},
        {"/SUB", FR_OK, "SUB", AM_DIR, 0},
        {"sub/in/", FR_OK, "IN", AM_DIR | AM_RDO, 0},
        {"/SUB/F.TXT", FR_OK, "F.TXT", AM_ARC, 3},
        {"/NONE.TXT", FR_NO_FILE, "", 0, 0},
        {"/NODIR/F.TXT", FR_NO_PATH, "", 0, 0},
        {"/PLAIN.TXT/X", FR_NO_PATH, "", 0, 0},
        {"/", FR_INVALID_NAME, "", 0, 0},
        {"", FR_INVALID_NAME, "", 0, 0},
        {"/A*B", FR_INVALID_NAME, "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        FILINFO fi = {};
        ASSERT_EQ(f_stat(c.path, &fi), c.res);
        if (c.res != FR_OK) continue;
        EXPECT_STREQ(fi.fname, c.name);
        EXPECT_EQ(fi.fattrib, c.attrib);
        EXPECT_EQ(fi.fsize, c.size);
    }
    // Each entry of a directory, time stamp included, as the listing gives it.
    for (const char *dir : {"/", "/SUB"}) {
        DIR d;
        ASSERT_EQ(f_opendir(&d, dir), FR_OK);
        FILINFO listed;
        int entries = 0;
        // An empty name marks the end of the directory. A read error ends the loop as well, and
        // the count below then comes out short.
        while (f_readdir(&d, &listed) == FR_OK && listed.fname[0]) {
            SCOPED_TRACE(listed.fname);
            entries++;
            FILINFO fi = {};
            // For the root this builds a path such as "//PLAIN.TXT", which the module takes like a
            // single slash.
            ASSERT_EQ(f_stat((std::string(dir) + "/" + listed.fname).c_str(), &fi), FR_OK);
            EXPECT_STREQ(fi.fname, listed.fname);
            EXPECT_EQ(fi.fattrib, listed.fattrib);
            EXPECT_EQ(fi.fsize, listed.fsize);
            EXPECT_EQ(fi.fdate, listed.fdate);
            EXPECT_EQ(fi.ftime, listed.ftime);
            // Without this, two stamps that were both left at zero would pass as equal.
            EXPECT_NE(fi.fdate, 0);
        }
        // dir[1] is the terminator only for "/". The root holds SUB and three files, the hidden
        // system file included; SUB holds IN and F.TXT.
        EXPECT_EQ(entries, dir[1] ? 2 : 4);
    }
    EXPECT_EQ(f_stat("/PLAIN.TXT", nullptr), FR_INVALID_PARAMETER);
}

TEST_F(FatApi, ErrorsStickToTheFileAndAFullVolumeIsReported) {
    FIL f;
    UINT n;
    ASSERT_EQ(f_open(&f, "/S.BIN", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // 3000 bytes span several 512-byte sectors, so the write has to reach the disk within the call
    // instead of staying in a sector buffer, and the power cut is seen at once.
    const std::string chunk(3000, 's');
    file_disk::cut_power_after(0);
    EXPECT_EQ(f_write(&f, chunk.data(), UINT(chunk.size()), &n), FR_DISK_ERR);
    file_disk::cut_power_after(-1);
    // The disk works again here, but the file keeps its error. Only closing ends that: the first
    // close reports the error and gives up the object, and the second finds nothing open.
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_DISK_ERR);
    EXPECT_EQ(f_lseek(&f, 0), FR_DISK_ERR);
    EXPECT_EQ(f_close(&f), FR_DISK_ERR);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);

    // Fill the volume: the write stops short with FR_DENIED, the file stays consistent.
    DWORD nfree;
    FATFS *fs;
    ASSERT_EQ(f_getfree("", &nfree, &fs), FR_OK);
    ASSERT_EQ(f_open(&f, "/FULL.BIN", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    const std::string big(64 * 1024, 'f');
    FRESULT r = FR_OK;
    DWORD total = 0;
    while (r == FR_OK) {
        r = f_write(&f, big.data(), UINT(big.size()), &n);
        // The failing write is counted too, since n then holds the part that still fitted.
        total += n;
    }
    EXPECT_EQ(r, FR_DENIED);
    EXPECT_EQ(f_close(&f), FR_OK);
    // Every free cluster goes to the file's data: the root directory of a FAT16 volume has a fixed
    // place of its own, so the new entry costs no cluster.
    EXPECT_EQ(total, nfree * fs->csize * 512u);
    ASSERT_EQ(f_getfree("", &nfree, &fs), FR_OK);
    EXPECT_EQ(nfree, 0u);
    // The root still has room for an entry, but a directory needs a cluster for its own contents.
    EXPECT_EQ(f_mkdir("/NOROOM"), FR_DENIED);
    ASSERT_EQ(f_unlink("/FULL.BIN"), FR_OK);
    unmount();
    std::string out;
    EXPECT_EQ(fsck(img_, &out), 0) << out;
}

// ---------------------------------------------------------------------------
// Corrupted and hostile volumes.

// Byte-level view of a FAT16 image made by the fixture, for patching.
struct Layout {
    std::string img;
    // The first three are byte offsets into img, for the first FAT, the root directory and cluster
    // 2; spc is sectors per cluster. They are worked out once, so a patch to the boot sector does
    // not move them.
    uint32_t fat, root, data, spc;
    // The casts keep a byte of 0x80 or more from being sign-extended where char is signed.
    uint32_t u16(uint32_t o) const { return uint8_t(img[o]) | uint8_t(img[o + 1]) << 8; }
    // Stores the low 16 bits of v, low byte first as FAT does; higher bits are dropped.
    void put16(uint32_t o, uint32_t v) {
        img[o] = char(v);
        img[o + 1] = char(v >> 8);
    }
    void put32(uint32_t o, uint32_t v) {
        put16(o, v & 0xFFFF);
        put16(o + 2, v >> 16);
    }
    // Expects the boot sector at byte 0, with no partition table before it, and 512-byte sectors.
    // With 1 reserved sector, 2 FATs of 32 sectors and 512 root entries, for example, fat is 512,
    // root is 512 + 2 * 32 * 512 = 33280 and data is 33280 + 512 * 32 = 49664.
    explicit Layout(const std::string &bytes) : img(bytes) {
        spc = uint8_t(img[13]);
        fat = u16(14) * 512;
        root = fat + img[16] * u16(22) * 512;
        data = root + u16(17) * 32;
    }
    // Root entry by 8.3 directory name, e.g. "FILE    BIN".
    uint32_t entry(const char *name) const {
        // The name must be the 11 padded bytes as stored, without a dot. In the entry found,
        // callers use offset 26 for the first cluster and 28 for the size. A missing name fails
        // the test but still returns an offset inside the image, so the caller can go on.
        for (uint32_t o = root; o < data; o += 32)
            if (img.compare(o, 11, name) == 0) return o;
        ADD_FAILURE() << "no entry " << name;
        return root;
    }
    void set_fat(uint32_t clust, uint32_t v) {  // both copies
        // A FAT16 entry is two bytes, and the second copy starts one FAT length after the first.
        // Keeping the copies alike makes the damage the same whichever one is read.
        put16(fat + clust * 2, v);
        put16(fat + u16(22) * 512 + clust * 2, v);
    }
};

// An append after a fresh mount reads the boot sector, the directory
// sector, the file's last data sector and each FAT sector of its chain once:
// walking a long chain must not push the directory sector out of the spare
// windows, to be read again when the entry is updated.
TEST_F(FatApi, AppendReadsEachSectorOnce) {
    unmount();
    // 600 clusters of 2 KiB written by mtools, contiguous from cluster 2: the
    // chain's entries fill three FAT16 sectors; the last sector is part-used.
    const std::string src = img_.path + ".src";
    // Clusters 2 to 601 at 256 entries a sector touch FAT sectors 0, 1 and 2. The 1227800 bytes
    // leave 24 in the last sector and 1000 free in the last cluster, so the append needs no new
    // cluster and no FAT write.
    spit(src, std::string(600 * 2048 - 1000, 'd'));
    int rc;
    const std::string out = sh("mcopy " + img_.mt() + " '" + src + "' ::DATA.TXT", &rc);
    ASSERT_EQ(rc, 0) << out;
    mount(img_);
    file_disk::reset_stats();
    ASSERT_EQ(ff_append("/DATA.TXT", record(1, 230)), FR_OK);
    // In order: boot sector, directory sector, data sector and three FAT sectors. The boot sector
    // is counted although the reset follows the mount, because the volume is only initialised by
    // the first access.
    EXPECT_EQ(file_disk::stats().reads, 1u + 1u + 1u + 3u);
    EXPECT_EQ(file_disk::stats().writes, 1u + 1u);  // the data sector and the entry
}

TEST_F(FatApi, HostileVolumesGiveResultCodes) {
    // Written first on an empty volume, the file is expected in six adjacent clusters, c0 to c0 +
    // 5. The chain patches rely on that when they address c + 1, c + 2 or c + 3.
    const std::string content(5 * 2048 + 100, 'c');  // six clusters
    ASSERT_EQ(ff_write("/FILE.BIN", content), FR_OK);
    ASSERT_EQ(f_mkdir("/SUB"), FR_OK);
    ASSERT_EQ(ff_write("/SUB/IN.TXT", "in"), FR_OK);
    unmount();
    const Layout base(slurp(img_.path));
    const uint32_t fe = base.entry("FILE    BIN"), se = base.entry("SUB        ");
    const uint32_t c0 = base.u16(fe + 26), sc = base.u16(se + 26);

    struct Case {
        const char *what;
        // A plain function pointer is enough because the lambdas capture nothing: the offsets of
        // the two entries and their first clusters come in as arguments.
        void (*patch)(Layout &, uint32_t fe, uint32_t se, uint32_t c0, uint32_t sc);
        FRESULT mount, file, dir;  // f_opendir("/"), reading FILE.BIN, listing /SUB
    };
    // Boot sector damage fails all three operations, file damage leaves /SUB readable, and
    // directory damage leaves FILE.BIN readable. In the first loop, c + 2 points back to c + 1; a
    // reader that counted only the 10340 bytes of the size would return repeated data with FR_OK,
    // so FR_INT_ERR is required.
    const Case cases[] = {
        {"sector size 1024", [](Layout &l, uint32_t, uint32_t, uint32_t, uint32_t) { l.put16(11, 1024); },
         FR_NO_FILESYSTEM, FR_NO_FILESYSTEM, FR_NO_FILESYSTEM},
        {"3 sectors per cluster", [](Layout &l, uint32_t, uint32_t, uint32_t, uint32_t) { l.img[13] = 3; },
         FR_NO_FILESYSTEM, FR_NO_FILESYSTEM, FR_NO_FILESYSTEM},
        {"no FATs", [](Layout &l, uint32_t, uint32_t, uint32_t, uint32_t) { l.img[16] = 0; },
         FR_NO_FILESYSTEM, FR_NO_FILESYSTEM, FR_NO_FILESYSTEM},
        {"FAT too small", [](Layout &l, uint32_t, uint32_t, uint32_t, uint32_t) { l.put16(22, 2); },
         FR_NO_FILESYSTEM, FR_NO_FILESYSTEM, FR_NO_FILESYSTEM},
        {"volume smaller than its FATs",
         [](Layout &l, uint32_t, uint32_t, uint32_t, uint32_t) { l.put16(19, 40); l.put32(32, 0); },
         FR_NO_FILESYSTEM, FR_NO_FILESYSTEM, FR_NO_FILESYSTEM},
        {"no boot signature", [](Layout &l, uint32_t, uint32_t, uint32_t, uint32_t) { l.put16(510, 0); },
         FR_NO_FILESYSTEM, FR_NO_FILESYSTEM, FR_NO_FILESYSTEM},
        {"partition beyond the disk",
         [](Layout &l, uint32_t, uint32_t, uint32_t, uint32_t) {
             // Replaces the boot sector with a partition table whose first entry, at byte 446,
             // starts far past the end of the image. The signature is put back so that the table
             // is followed, and the failure then comes from the disk read, not from the format
             // check.
             l.img.replace(0, 512, std::string(512, '\0'));
             l.img[446 + 4] = 0x06;
             l.put32(446 + 8, 0x7FFFFFF0);
             l.put16(510, 0xAA55);
         },
         FR_DISK_ERR, FR_DISK_ERR, FR_DISK_ERR},
        {"file chain loops in the middle",
         [](Layout &l, uint32_t, uint32_t, uint32_t c, uint32_t) { l.set_fat(c + 2, c + 1); },
         FR_OK, FR_INT_ERR, FR_OK},
        {"file chain loops to its start",
         [](Layout &l, uint32_t, uint32_t, uint32_t c, uint32_t) { l.set_fat(c + 3, c); },
         FR_OK, FR_INT_ERR, FR_OK},
        {"file chain leaves the volume",
         [](Layout &l, uint32_t, uint32_t, uint32_t c, uint32_t) { l.set_fat(c + 1, 0xFFF0); },
         FR_OK, FR_INT_ERR, FR_OK},
        {"file chain ends before its size",
         [](Layout &l, uint32_t, uint32_t, uint32_t c, uint32_t) { l.set_fat(c + 2, 0xFFFF); },
         FR_OK, FR_INT_ERR, FR_OK},
        {"file chain runs into a free cluster",
         [](Layout &l, uint32_t, uint32_t, uint32_t c, uint32_t) { l.set_fat(c + 2, 0); },
         FR_OK, FR_INT_ERR, FR_OK},
        {"file size beyond the volume",
         [](Layout &l, uint32_t e, uint32_t, uint32_t, uint32_t) { l.put32(e + 28, 0xFFFFFFF0); },
         FR_OK, FR_INT_ERR, FR_OK},
        {"file starts at cluster 1",
         [](Layout &l, uint32_t e, uint32_t, uint32_t, uint32_t) { l.put16(e + 26, 1); },
         FR_OK, FR_INT_ERR, FR_OK},
        {"directory chain loops onto itself",
         [](Layout &l, uint32_t, uint32_t, uint32_t, uint32_t s) {
             l.set_fat(s, s);
             // Cluster numbers start at 2, so cluster s lies s - 2 clusters into the data area.
             const uint32_t first = l.data + (s - 2) * l.spc * 512;
             // The first three entries are ".", ".." and IN.TXT. Marking the rest as deleted
             // removes the zero entry that would end the listing inside this cluster, so the
             // reader has to follow the chain and meet the loop.
             for (uint32_t o = first + 3 * 32; o < first + l.spc * 512; o += 32) l.img[o] = '\xE5';
         },
         FR_OK, FR_OK, FR_INT_ERR},
        {"directory starts outside the volume",
         [](Layout &l, uint32_t, uint32_t e, uint32_t, uint32_t) { l.put16(e + 26, 0xFFF0); },
         FR_OK, FR_OK, FR_INT_ERR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Layout l = base;
        c.patch(l, fe, se, c0, sc);
        // The whole image is written anew, so whatever an earlier case changed is gone, and the
        // mount comes afterwards so that no sector of the old image is still held.
        spit(img_.path, l.img);
        mount(img_);
        DIR d;
        EXPECT_EQ(f_opendir(&d, "/"), c.mount);
        FRESULT r;
        const std::string got = ff_read("/FILE.BIN", &r);
        EXPECT_EQ(r, c.file);
        if (r == FR_OK) {
            EXPECT_EQ(got, content);
        }
        std::vector<std::string> names = ff_list("/SUB", &r);
        EXPECT_EQ(r, c.dir);
        // 65536 entries is the most a FAT directory can hold, so a listing that went round the
        // loop without end would show here.
        EXPECT_LE(names.size(), 65536u);
        // Writing into the damaged structures fails cleanly too.
        if (c.file == FR_INT_ERR) {
            // Any failure will do, since the damage met first, and so the code, differs between
            // cases.
            EXPECT_NE(ff_append("/FILE.BIN", std::string(5000, 'w')), FR_OK);
        }
        if (c.dir == FR_INT_ERR) {
            EXPECT_NE(ff_write("/SUB/NEW.TXT", "n"), FR_OK);
        }
        unmount();
    }
}

}  // namespace

namespace {

// Chains that come back to a cluster, beyond what the file's size or the
// directory's entries reach: reading a file up to its size still works, but
// nothing is written along such a chain (no append, no emptying, no removal,
// no new entry) and a directory listing shows nothing; the volume stays
// byte for byte as it was.
TEST_F(FatApi, LoopingChainsAreRefusedBeforeAnythingIsWritten) {
    // DATA.TXT (3 clusters of 2 KiB, 5000 bytes), ONE.TXT (one cluster),
    // FULL.TXT (exactly 2 clusters) and SUB, grown to 3 clusters by 130 files.
    const std::string data(5000, 'd'), one(300, 'o'), full(4096, 'f');
    // The three files are written one after another on an empty volume, so their clusters are
    // adjacent, and dc + 2 and fc + 1 below are the last clusters of their chains.
    ASSERT_EQ(ff_write("/DATA.TXT", data), FR_OK);
    ASSERT_EQ(ff_write("/ONE.TXT", one), FR_OK);
    ASSERT_EQ(ff_write("/FULL.TXT", full), FR_OK);
    ASSERT_EQ(f_mkdir("/SUB"), FR_OK);
    // With "." and ".." that makes 132 entries of 32 bytes, 4224 in all, just over two clusters of
    // 2048.
    for (int i = 0; i < 130; i++) ASSERT_EQ(ff_write("/SUB/F" + std::to_string(i) + ".TXT", "x"), FR_OK);
    unmount();
    const Layout base(slurp(img_.path));
    const uint32_t dc = base.u16(base.entry("DATA    TXT") + 26), oc = base.u16(base.entry("ONE     TXT") + 26),
                   fc = base.u16(base.entry("FULL    TXT") + 26), sc = base.u16(base.entry("SUB        ") + 26);

    struct Case {
        const char *what;
        uint32_t clust, to;  // the FAT entry changed, and its new value
        const char *file;    // the file damaged (null: the directory)
    };
    const Case cases[] = {
        {"data file's last cluster back to its first", dc + 2, dc, "/DATA.TXT"},
        {"data file's last cluster to itself", dc + 2, dc + 2, "/DATA.TXT"},
        {"data file's last cluster into its middle", dc + 2, dc + 1, "/DATA.TXT"},
        {"one-cluster file to itself", oc, oc, "/ONE.TXT"},
        {"file that fills its clusters, last back to its first", fc + 1, fc, "/FULL.TXT"},
        {"directory's first cluster to itself", sc, sc, nullptr},
        {"directory's last cluster back to its second", 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Layout l = base;
        // Cluster 0 is never a data cluster, so it serves here to mark the case whose entries must
        // be looked up.
        if (c.clust) {
            l.set_fat(c.clust, c.to);
        } else {  // SUB's chain: sc, s2, s3; s3 goes back to s2
            // The files put into SUB take clusters while it grows, so its own clusters are not
            // adjacent and have to be followed through the FAT.
            const uint32_t s2 = l.u16(l.fat + sc * 2), s3 = l.u16(l.fat + s2 * 2);
            l.set_fat(s3, s2);
        }
        spit(img_.path, l.img);
        mount(img_);
        if (c.file) {
            FRESULT r;
            // Reading stops at the file's size, before the bad link would be needed. FULL.TXT is
            // the edge case: its 4096 bytes end exactly where the link is.
            EXPECT_EQ(ff_read(c.file, &r).size(), std::string(c.file) == "/DATA.TXT" ? data.size()
                                                  : std::string(c.file) == "/ONE.TXT" ? one.size()
                                                                                      : full.size());
            EXPECT_EQ(r, FR_OK);
            EXPECT_EQ(ff_append(c.file, std::string(3000, 'w')), FR_INT_ERR);
            // One byte fits in the last cluster of DATA.TXT and ONE.TXT without a new one being
            // linked, yet the append must still find the loop and refuse.
            EXPECT_EQ(ff_append(c.file, "w"), FR_INT_ERR);
            // Emptying and removing free the chain cluster by cluster; on a loop, that would come
            // back to a cluster already freed.
            EXPECT_EQ(ff_write(c.file, "new"), FR_INT_ERR);  // emptying
            EXPECT_EQ(f_unlink(c.file), FR_INT_ERR);
        } else {
            FRESULT r;
            // No names at all may come back, although the first entries lie ahead of the bad link.
            EXPECT_EQ(ff_list("/SUB", &r).size(), 0u);
            EXPECT_EQ(r, FR_INT_ERR);
            EXPECT_EQ(ff_write("/SUB/NEW.TXT", "n"), FR_INT_ERR);
            EXPECT_EQ(f_mkdir("/SUB/NEWDIR"), FR_INT_ERR);
            EXPECT_EQ(f_rename("/DATA.TXT", "/SUB/MOVED.TXT"), FR_INT_ERR);
            // SUB is also not empty, so which refusal comes first is left open.
            EXPECT_NE(f_unlink("/SUB"), FR_OK);
            // F1.TXT is the fourth entry of the first cluster and could be found without reaching
            // the loop; the change must be refused all the same.
            EXPECT_EQ(f_unlink("/SUB/F1.TXT"), FR_INT_ERR);
            EXPECT_EQ(f_rename("/SUB/F1.TXT", "/SUB/G1.TXT"), FR_INT_ERR);
            EXPECT_EQ(f_rename("/SUB/F1.TXT", "/G1.TXT"), FR_INT_ERR);
        }
        unmount();
        // Compared with the patched image, not with base, since the damage itself is expected. One
        // comparison after the unmount covers all the attempts of the case, and the sector numbers
        // gathered tell where a stray write landed.
        const std::string now = slurp(img_.path);
        std::string changed;  // sectors written
        for (size_t o = 0; o < now.size(); o += 512)
            if (now.compare(o, 512, l.img, o, 512) != 0) changed += " " + std::to_string(o / 512);
        EXPECT_EQ(changed, "");
    }
}

}  // namespace
