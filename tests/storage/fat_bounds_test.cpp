// The FAT module's checks at their boundaries, each on both sides: a file's
// chain against its size when it is opened for writing, the size against the
// volume, a directory's chain against its limit of 65536 entries; and
// directories moved on every FAT type, FAT32's root having a cluster of its
// own: the ".." a move writes, and the walk up ".." links that refuses a
// move below itself.
#include "tests/storage/fat_tools.h"

using namespace fat_tools;

namespace {

// The volume's layout read from its boot sector, to patch FAT entries and
// read directory entries in the image.
struct Geometry {
    std::string img;
    uint32_t fat = 0, fat_bytes = 0, nfats = 0, root = 0, data = 0, cluster = 0, bits = 0, root_clust = 0;
    explicit Geometry(const std::string &bytes) : img(bytes) {
        const uint32_t spc = u8(13), rsv = u16(14), nroot = u16(17);
        const uint32_t tot = u16(19) ? u16(19) : u32(32), fatsz = u16(22) ? u16(22) : u32(36);
        nfats = u8(16);
        fat = rsv * 512;
        fat_bytes = fatsz * 512;
        root = fat + nfats * fat_bytes;
        data = root + (nroot * 32 + 511) / 512 * 512;
        cluster = spc * 512;
        const uint32_t nclust = (tot - data / 512) / spc;
        bits = u16(22) == 0 ? 32 : nclust < 4085 ? 12 : 16;
        root_clust = bits == 32 ? u32(44) : 0;
    }
    uint32_t u8(uint32_t o) const { return uint8_t(img[o]); }
    uint32_t u16(uint32_t o) const { return u8(o) | u8(o + 1) << 8; }
    uint32_t u32(uint32_t o) const { return u16(o) | u16(o + 2) << 16; }
    void put16(uint32_t o, uint32_t v) {
        img[o] = char(v);
        img[o + 1] = char(v >> 8);
    }
    void put32(uint32_t o, uint32_t v) {
        put16(o, v & 0xFFFF);
        put16(o + 2, v >> 16);
    }
    uint32_t eoc() const { return bits == 16 ? 0xFFFF : 0x0FFFFFFF; }
    void set_fat(uint32_t c, uint32_t v) {  // FAT16 and FAT32, every copy
        for (uint32_t k = 0; k < nfats; k++) {
            if (bits == 16) put16(fat + k * fat_bytes + c * 2, v);
            else put32(fat + k * fat_bytes + c * 4, v);
        }
    }
    uint32_t clust_of(uint32_t entry) const { return u16(entry + 26) | (bits == 32 ? u16(entry + 20) << 16 : 0); }
    // The offset of the entry of NAME (8.3, as "F       TXT") in the FAT12/16 root.
    uint32_t root_entry(const char *name) const {
        for (uint32_t o = root; o < data; o += 32)
            if (img.compare(o, 11, name) == 0) return o;
        ADD_FAILURE() << "no entry " << name;
        return root;
    }
    // The offset of the ".." entry of the directory at cluster C.
    uint32_t dotdot_entry(uint32_t c) const { return data + (c - 2) * cluster + 32; }
    // The cluster that entry names (0: the root).
    uint32_t dotdot(uint32_t c) const {
        EXPECT_EQ(img.compare(dotdot_entry(c), 11, "..         "), 0);
        return clust_of(dotdot_entry(c));
    }
};

class FatBounds : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_FAT_TOOLS();
        img_ = make_image(Kind::Fat16);  // 2 KiB clusters
        mount(img_);
    }
    void TearDown() override { unmount(); }
    Image img_;
};

// A file is opened for writing only when its chain holds its size: a chain
// one cluster short of it, or a size one byte past the chain, is refused; a
// chain that holds the size exactly is written along.
TEST_F(FatBounds, ChainAgainstTheSizeOfAFileOpenedForWriting) {
    const size_t k = 2048;
    ASSERT_EQ(ff_write("/SHORT.TXT", std::string(5 * k + 100, 's')), FR_OK);  // six clusters
    ASSERT_EQ(ff_write("/EXACT.TXT", std::string(5 * k, 'e')), FR_OK);       // five
    ASSERT_EQ(ff_write("/OVER.TXT", std::string(5 * k, 'o')), FR_OK);        // five
    unmount();
    Geometry g(slurp(img_.path));
    g.set_fat(g.clust_of(g.root_entry("SHORT   TXT")) + 4, g.eoc());  // five clusters for six clusters' size
    g.put32(g.root_entry("OVER    TXT") + 28, uint32_t(5 * k + 1));
    spit(img_.path, g.img);
    mount(img_);
    FIL f;
    EXPECT_EQ(f_open(&f, "/SHORT.TXT", FA_WRITE), FR_INT_ERR);
    EXPECT_EQ(ff_append("/SHORT.TXT", "w"), FR_INT_ERR);
    EXPECT_EQ(ff_append("/OVER.TXT", "w"), FR_INT_ERR);
    EXPECT_EQ(ff_append("/EXACT.TXT", "w"), FR_OK);
    EXPECT_EQ(ff_read("/EXACT.TXT"), std::string(5 * k, 'e') + "w");
}

// A size that all the volume's clusters could hold is taken at opening (a
// read then meets the chain's end), one byte more is refused at once.
TEST_F(FatBounds, SizeAgainstTheVolume) {
    ASSERT_EQ(ff_write("/F.TXT", "f"), FR_OK);
    DWORD nfree;
    FATFS *fs;
    ASSERT_EQ(f_getfree("/", &nfree, &fs), FR_OK);
    const uint64_t most = uint64_t(fs->n_fatent - 2) * fs->csize * 512;
    unmount();
    Geometry g(slurp(img_.path));
    const uint32_t e = g.root_entry("F       TXT");
    for (uint64_t size : {most, most + 1}) {
        g.put32(e + 28, uint32_t(size));
        spit(img_.path, g.img);
        mount(img_);
        FIL f;
        EXPECT_EQ(f_open(&f, "/F.TXT", FA_READ), size == most ? FR_OK : FR_INT_ERR) << size;
        if (size == most) f_close(&f);
        unmount();
    }
    mount(img_);
}

// 1024 clusters of 2 KiB are the 65536 entries a directory may have: a
// chain that long is listed and written into, one cluster more is refused.
TEST_F(FatBounds, DirectoryChainAtItsLimitAndOnePast) {
    ASSERT_EQ(f_mkdir("/SUB"), FR_OK);
    unmount();
    const Geometry base(slurp(img_.path));
    const uint32_t sc = base.clust_of(base.root_entry("SUB        "));
    for (uint32_t clusters : {1024u, 1025u}) {
        Geometry g = base;
        for (uint32_t i = 0; i + 1 < clusters; i++) g.set_fat(sc + i, sc + i + 1);  // free clusters, zeroed
        g.set_fat(sc + clusters - 1, g.eoc());
        spit(img_.path, g.img);
        mount(img_);
        const FRESULT want = clusters == 1024 ? FR_OK : FR_INT_ERR;
        FRESULT r;
        EXPECT_EQ(ff_list("/SUB", &r).size(), 0u);
        EXPECT_EQ(r, want) << clusters << " clusters";
        EXPECT_EQ(ff_write("/SUB/NEW.TXT", "n"), want) << clusters << " clusters";
        unmount();
    }
    mount(img_);
}

class FatMoves : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_FAT_TOOLS();
        img_ = make_image(GetParam());
        mount(img_);
    }
    void TearDown() override { unmount(); }
    Image img_;
};

// Directories moved up to the root, down two levels and across: each ".."
// names its new parent (0 for the root, whatever the root's cluster), fsck.fat
// finds nothing to mend, and a move below itself is refused at any depth.
TEST_P(FatMoves, DirectoryMovesKeepDotDotAndRefuseMovesBelowThemselves) {
    ASSERT_EQ(f_mkdir("/A"), FR_OK);
    ASSERT_EQ(f_mkdir("/A/B"), FR_OK);
    ASSERT_EQ(f_mkdir("/C"), FR_OK);
    ASSERT_EQ(f_mkdir("/C/D"), FR_OK);
    ASSERT_EQ(ff_write("/A/B/IN.TXT", "in"), FR_OK);
    ASSERT_EQ(f_rename("/A/B", "/B"), FR_OK);            // up to the root
    ASSERT_EQ(f_rename("/A", "/C/D/A"), FR_OK);          // down two levels
    EXPECT_EQ(f_rename("/C", "/C/D/A/C"), FR_DENIED);    // below itself
    EXPECT_EQ(f_rename("/C/D", "/C/D/A/D"), FR_DENIED);
    ASSERT_EQ(f_rename("/B", "/C/D/A/B"), FR_OK);        // back under A
    ASSERT_EQ(f_rename("/C/D/A/B", "/C/B"), FR_OK);      // across
    EXPECT_EQ(ff_read("/C/B/IN.TXT"), "in");
    EXPECT_EQ(ff_list("/"), (std::vector<std::string>{"C/"}));
    ASSERT_EQ(f_rename("/C/D/A", "/A"), FR_OK);          // to the root again
    unmount();
    std::string out;
    EXPECT_EQ(fsck(img_, &out), 0) << out;
    const VolumeScan v = scan_volume(img_);
    ASSERT_EQ(v.error, "");
    const Geometry g(slurp(img_.path).substr(img_.offset));
    auto first = [&](const char *path) { return v.entries.at(path).chain.at(0); };
    EXPECT_EQ(g.dotdot(first("/A")), 0u) << "the root is 0 in \"..\", on FAT32 too";
    EXPECT_EQ(g.dotdot(first("/C")), 0u);
    EXPECT_EQ(g.dotdot(first("/C/B")), first("/C"));
    EXPECT_EQ(g.dotdot(first("/C/D")), first("/C"));
    mount(img_);
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatMoves, ::testing::Values(Kind::Fat12, Kind::Fat16, Kind::Fat32, Kind::Fat32Mbr),
                         [](const ::testing::TestParamInfo<Kind> &i) { return std::string(kind_name(i.param)); });

// Some systems write FAT32's root cluster into a ".." instead of 0: the walk
// up from a new parent ends there as at 0, and the move goes ahead.
class FatMoves32 : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_FAT_TOOLS();
        img_ = make_image(Kind::Fat32);
        mount(img_);
    }
    void TearDown() override { unmount(); }
    Image img_;
};

TEST_F(FatMoves32, DotDotNamingTheRootClusterEndsTheWalkUp) {
    ASSERT_EQ(f_mkdir("/C"), FR_OK);
    ASSERT_EQ(f_mkdir("/C/D"), FR_OK);
    ASSERT_EQ(f_mkdir("/E"), FR_OK);
    unmount();
    Geometry g(slurp(img_.path));
    const uint32_t c = scan_volume(img_).entries.at("/C").chain.at(0);
    g.put16(g.dotdot_entry(c) + 26, g.root_clust & 0xFFFF);
    g.put16(g.dotdot_entry(c) + 20, g.root_clust >> 16);
    spit(img_.path, g.img);
    mount(img_);
    EXPECT_EQ(f_rename("/E", "/C/D/E"), FR_OK);
    EXPECT_EQ(f_rename("/C", "/C/D/E/C"), FR_DENIED);
}

}  // namespace
