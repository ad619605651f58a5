// A FAT32 volume whose boot sector names a root directory cluster that the
// volume contradicts is refused (FR_NO_FILESYSTEM) before anything is
// written: a root cluster that differs from a backup boot sector of the same
// geometry, or whose chain the FAT does not hold (free, bad, out of range,
// looping). A damaged or foreign backup is no reason to refuse. Volumes made
// by mkfs.fat, on the whole image and inside a partition; what was written
// (nothing) is checked byte for byte, then with fsck.fat and mtools once the
// damaged fields are put back.
#include "tests/storage/fat_tools.h"

using namespace fat_tools;

namespace {

// The image up to the end of the volume's FATs, with the volume's fields.
struct Fat32Volume {
    std::string img;
    size_t base;  // byte offset of the volume
    uint32_t rsv, fatsz, nfats, backup, root, clusters;
    uint32_t u32(size_t o) const {
        uint32_t v = 0;
        for (int i = 3; i >= 0; i--) v = v << 8 | uint8_t(img[base + o + size_t(i)]);
        return v;
    }
    void put32(size_t o, uint32_t v) {
        for (int i = 0; i < 4; i++) img[base + o + size_t(i)] = char(v >> (8 * i));
    }
    void put16(size_t o, uint32_t v) {
        img[base + o] = char(v);
        img[base + o + 1] = char(v >> 8);
    }
    Fat32Volume(const std::string &bytes, size_t offset) : img(bytes), base(offset) {
        rsv = u32(14) & 0xFFFF;
        nfats = uint8_t(img[base + 16]);
        fatsz = u32(36);
        backup = u32(50) & 0xFFFF;
        root = u32(44);
        const uint32_t spc = uint8_t(img[base + 13]);
        clusters = (u32(32) - rsv - nfats * fatsz) / spc;
    }
    size_t backup_at() const { return size_t(backup) * 512; }
    uint32_t fat(uint32_t c) const { return u32(size_t(rsv) * 512 + c * 4) & 0x0FFFFFFF; }
    void set_fat(uint32_t c, uint32_t v) {  // every copy
        for (uint32_t f = 0; f < nfats; f++) put32(size_t(rsv + f * fatsz) * 512 + c * 4, v);
    }
    void set_root(uint32_t c, bool in_backup) {
        put32(44, c);
        if (in_backup) put32(backup_at() + 44, c);
    }
};

// The first `n` bytes of the image file.
std::string head(const Image &img, size_t n) {
    std::ifstream f(img.path, std::ios::binary);
    std::string b(n, '\0');
    f.read(&b[0], std::streamsize(n));
    return b;
}

// The image's first bytes up to the end of its FATs.
std::string metadata(const Image &img) {
    const Fat32Volume v(head(img, size_t(img.offset) + 512), size_t(img.offset));
    return head(img, size_t(img.offset) + size_t(v.rsv + v.nfats * v.fatsz) * 512);
}

// Writes into the image file the sectors in which `to` differs from `from`
// (the file's present bytes at its start).
void write_changes(const Image &img, const std::string &from, const std::string &to) {
    std::vector<uint32_t> changed;
    for (size_t o = 0; o < to.size(); o += 512)
        if (from.compare(o, 512, to, o, 512) != 0) changed.push_back(uint32_t(o / 512));
    restore_sectors(img, to, changed);
}

class FatBootSector : public ::testing::TestWithParam<Kind> {};

TEST_P(FatBootSector, RootClusterTheVolumeContradictsIsRefusedBeforeAnyWrite) {
    SKIP_WITHOUT_FAT_TOOLS();
    Image img = make_image(GetParam(), "boot");
    const std::string data(5 * 512 + 100, 'd');  // six clusters of 512 bytes
    mount(img);
    ASSERT_EQ(ff_write("/DATA.TXT", data), FR_OK);
    ASSERT_EQ(f_mkdir("/SUB"), FR_OK);
    unmount();
    const std::string base_img = metadata(img);
    const std::string pristine = slurp(img.path);
    const Fat32Volume base(base_img, size_t(img.offset));
    ASSERT_EQ(base.backup, 6u);
    const std::vector<uint32_t> chain = scan_volume(img).entries.at("/DATA.TXT").chain;
    ASSERT_EQ(chain.size(), 6u);
    uint32_t free_clust = base.clusters;  // a free cluster near the end of the volume
    while (base.fat(free_clust) != 0) free_clust--;

    struct Case {
        const char *what;
        void (*patch)(Fat32Volume &v, const std::vector<uint32_t> &chain, uint32_t free_clust);
        FRESULT mount;
    };
    const Case cases[] = {
        {"root into the data file's last cluster",
         [](Fat32Volume &v, const std::vector<uint32_t> &c, uint32_t) { v.set_root(c.back(), false); },
         FR_NO_FILESYSTEM},
        {"root into the data file's first cluster",
         [](Fat32Volume &v, const std::vector<uint32_t> &c, uint32_t) { v.set_root(c.front(), false); },
         FR_NO_FILESYSTEM},
        {"root to a free cluster", [](Fat32Volume &v, const std::vector<uint32_t> &, uint32_t f) { v.set_root(f, false); },
         FR_NO_FILESYSTEM},
        {"root to a free cluster in both boot sectors",
         [](Fat32Volume &v, const std::vector<uint32_t> &, uint32_t f) { v.set_root(f, true); }, FR_NO_FILESYSTEM},
        {"root to a free cluster, no backup",
         [](Fat32Volume &v, const std::vector<uint32_t> &, uint32_t f) {
             v.set_root(f, false);
             v.put16(50, 0);
         },
         FR_NO_FILESYSTEM},
        {"root to a bad cluster in both boot sectors",
         [](Fat32Volume &v, const std::vector<uint32_t> &, uint32_t f) {
             v.set_fat(f, 0x0FFFFFF7);
             v.set_root(f, true);
         },
         FR_NO_FILESYSTEM},
        {"root beyond the last cluster in both boot sectors",
         [](Fat32Volume &v, const std::vector<uint32_t> &, uint32_t) { v.set_root(v.clusters + 2, true); },
         FR_NO_FILESYSTEM},
        {"root cluster 1 in both boot sectors",
         [](Fat32Volume &v, const std::vector<uint32_t> &, uint32_t) { v.set_root(1, true); }, FR_NO_FILESYSTEM},
        {"root's chain runs into a free cluster",
         [](Fat32Volume &v, const std::vector<uint32_t> &, uint32_t f) { v.set_fat(v.root, f); }, FR_NO_FILESYSTEM},
        {"root's chain comes back to itself",
         [](Fat32Volume &v, const std::vector<uint32_t> &, uint32_t) { v.set_fat(v.root, v.root); },
         FR_NO_FILESYSTEM},
        {"backup names another root",
         [](Fat32Volume &v, const std::vector<uint32_t> &c, uint32_t) { v.put32(v.backup_at() + 44, c.back()); },
         FR_NO_FILESYSTEM},
        {"backup blank",
         [](Fat32Volume &v, const std::vector<uint32_t> &, uint32_t) {
             v.img.replace(v.base + v.backup_at(), 512, std::string(512, '\0'));
         },
         FR_OK},
        {"backup of another size naming another root",
         [](Fat32Volume &v, const std::vector<uint32_t> &c, uint32_t) {
             v.put32(v.backup_at() + 32, v.u32(32) - 8);
             v.put32(v.backup_at() + 44, c.back());
         },
         FR_OK},
    };
    // What fsck.fat says of a backup boot sector that is not the primary's copy.
    const std::vector<std::regex> backup_notes = {
        std::regex(R"(There are differences between boot sector and its backup\.)"),
        std::regex(R"(This is mostly harmless\. Differences: \(offset:original/backup\))"),
        std::regex(R"(  (, )?[0-9a-f]+:[0-9a-f]+/[0-9a-f]+(, [0-9a-f]+:[0-9a-f]+/[0-9a-f]+)*)"),
        std::regex(R"(  Not automatically fixing this\.)"),
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fat32Volume v = base;
        c.patch(v, chain, free_clust);
        write_changes(img, base_img, v.img);
        mount(img);
        DIR d;
        EXPECT_EQ(f_opendir(&d, "/"), c.mount);
        // What the unit does with a card: append to the data file, log an
        // error, make a directory.
        const std::string more = record(1, 60);
        EXPECT_EQ(ff_append("/DATA.TXT", more), c.mount);
        EXPECT_EQ(ff_append("/ERROR.TXT", "error"), c.mount);
        EXPECT_EQ(f_mkdir("/NEW"), c.mount);
        if (c.mount != FR_OK) {
            EXPECT_EQ(file_disk::stats().writes, 0u);
        }
        const std::vector<uint32_t> written = file_disk::write_log();
        unmount();
        const std::string after = metadata(img);
        if (c.mount != FR_OK) {
            EXPECT_TRUE(after == v.img) << "the refused volume's boot sectors or FAT were written";
            // With its damaged fields put back, the peers find it as it was.
            write_changes(img, after, base_img);
            std::string out;
            EXPECT_EQ(fsck(img, &out), 0) << out;
            EXPECT_EQ(mtools_read(img, "/DATA.TXT"), data);
            const std::string listing = sh("mdir -b " + img.mt() + " ::/");
            EXPECT_EQ(listing, "::/DATA.TXT\n::/SUB/\n");
        } else {
            std::string out;
            fsck(img, &out);
            EXPECT_EQ(fsck_complaints(out, backup_notes), std::vector<std::string>{}) << out;
            EXPECT_EQ(mtools_read(img, "/DATA.TXT"), data + more);
            EXPECT_EQ(mtools_read(img, "/ERROR.TXT"), "error");
        }
        restore_sectors(img, pristine, written);
        write_changes(img, metadata(img), base_img);
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatBootSector, ::testing::Values(Kind::Fat32, Kind::Fat32Mbr),
                         [](const ::testing::TestParamInfo<Kind> &i) { return kind_name(i.param); });

}  // namespace
