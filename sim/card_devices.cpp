// The SD card on SSI0, chip select PA3, backed by an image in the board
// directory (a new board gets a 2 GiB FAT32 card with 16 KiB clusters).
#include <ostream>
#include <string>

#include "board.h"
#include "card_devices.h"
#include "device_group.h"
#include "scenario.h"
#include "sim_setup.h"
#include "world.h"

namespace {

// Options; they apply to the next setup, which resets them to the defaults.
struct CardOptions {
    bool no_card = false;
    bool sdsc = false;
    std::string image;
};
CardOptions g_options;

SdCardModel g_card;
std::string g_image_path;

bool open_image(std::string *error) {
    if (g_card.is_open()) return true;
    return SdCardModel::create_image(g_image_path, error) && g_card.open(g_image_path, error);
}

bool option(int argc, char **argv, int *i) {
    const std::string a = argv[*i];
    if (a == "--no-card") g_options.no_card = true;
    else if (a == "--sdsc") g_options.sdsc = true;
    else if (a == "--card-image" && *i + 1 < argc) g_options.image = argv[++*i];
    else return false;
    return true;
}

void register_verbs() {
    auto no_args = [](const ScenarioLine &line, std::string *error) {
        if (line.args.empty()) return true;
        *error = line.verb + " takes no arguments";
        return false;
    };
    scenario_verbs()["card-remove"] = [no_args](World &w, const ScenarioLine &line, bool run, std::string *error) {
        if (!no_args(line, error)) return false;
        if (run) {
            g_card.set_inserted(false);
            w.log("SD card removed");
        }
        return true;
    };
    scenario_verbs()["card-insert"] = [no_args](World &w, const ScenarioLine &line, bool run, std::string *error) {
        if (!no_args(line, error)) return false;
        if (run) {
            if (!open_image(error)) return false;
            g_card.set_inserted(true);
            w.log("SD card inserted");
        }
        return true;
    };
}

bool setup(World &, const SimOptions &opt, bool, std::string *error) {
    const CardOptions o = g_options;
    g_options = CardOptions();
    g_card.close();
    g_card.config = SdCardConfig();
    g_card.config.high_capacity = !o.sdsc;
    g_card.block_reads = g_card.block_writes = 0;
    g_image_path = o.image.empty() ? opt.board_dir + "/sdcard.img" : o.image;
    // Without a card the image is made or opened only when one is inserted.
    g_card.set_inserted(!o.no_card);
    return o.no_card || open_image(error);
}

void attach(World &, Board &b) {
    g_card.plug(&b.gpio('A'), 3);
    b.ssi(0).attach(&g_card);
}

// Every accepted block is in the image file already.
void save(World &, const SimOptions &) {}

void stats(World &, std::ostream &out) {
    out << "  \"sd_block_reads\": " << g_card.block_reads << ",\n"
        << "  \"sd_block_writes\": " << g_card.block_writes << ",\n";
}

}  // namespace

SdCardModel &sim_card() { return g_card; }

const DeviceGroup &card_devices() {
    static const DeviceGroup group = {
        "  --no-card            start with the SD card slot empty (card-insert puts it in)\n"
        "  --sdsc               a standard-capacity card (byte addresses) instead of high-capacity\n"
        "  --card-image PATH    SD card image (default BOARD/sdcard.img; a missing one is made,\n"
        "                       2 GiB FAT32, 16 KiB clusters, with mkfs.fat)\n",
        option, register_verbs, setup, attach, save, stats};
    return group;
}
