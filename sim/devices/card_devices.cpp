/*
 * Puts an image-backed SD card model on the board's first SSI port and keeps the charge accounting
 * in step with it. Options are only recorded until setup turns them into a card configuration and
 * an open image; attach then wires the card to a board and detach takes it off again. Chip select
 * edges, write activity and the scenario verbs lead to update_current, which picks the matching
 * consumer. Block counts noted at attach let detach work out what that boot transferred.
 */
#include "devices/card_devices.h"

#include <ostream>

#include "board/board.h"
#include "chip/board_pins.h"
#include "runtime/cli.h"
#include "devices/energy.h"
#include "board/device_group.h"
#include "board/world.h"

const char *CardDevices::usage() const {
    return "  --no-card            start with the SD card slot empty (card-insert puts it in)\n"
           "  --sdsc               a standard-capacity card (byte addresses) instead of high-capacity\n"
           "  --card-image PATH    SD card image (default BOARD/sdcard.img; a missing one is made,\n"
           "                       2 GiB FAT32, 16 KiB clusters, with mkfs.fat)\n";
}

bool CardDevices::open_image(std::string *error) {
    // An open image is kept, so a card taken out and put back has the same contents. Otherwise
    // creation comes first, and a failure there leaves its message in error without trying to
    // open.
    if (card.is_open()) return true;
    return SdCardModel::create_image(image_path_, error) && card.open(image_path_, error);
}

bool CardDevices::option(int argc, char **argv, int *i, std::string *error) {
    const std::string a = argv[*i];
    // True means the word belongs to this group, not that it was valid: a missing PATH is reported
    // through error alone.
    if (a == "--no-card") no_card_ = true;
    else if (a == "--sdsc") sdsc_ = true;
    else if (a == "--card-image") option_value(argc, argv, i, "PATH", &image_option_, error);
    else return false;
    return true;
}

void CardDevices::add_verbs(World &world, std::vector<ScenarioVerb> &verbs) {
    // Takes the card out or puts it back; the firmware notices at its next reset.
    auto slot = [this](bool insert) {
        return [this, insert](World &w, const ScenarioLine &line, bool run, std::string *error) {
            if (!line.args.empty()) {
                *error = line.verb + " takes no arguments";
                return false;
            }
            // The checking pass ends here, so reading a scenario neither creates an image nor
            // moves the card.
            if (!run) return true;
            if (insert && !open_image(error)) return false;
            card.set_inserted(insert);
            update_current();
            w.log(insert ? "SD card inserted" : "SD card removed");
            return true;
        };
    };
    verbs.push_back(word_verb(world, "card-remove", "",
                              "takes the SD card out (the firmware notices at its next reset, as on the instrument)",
                              slot(false)));
    verbs.push_back(word_verb(world, "card-insert", "",
                              "puts the SD card back (the firmware notices at its next reset, as on the instrument)",
                              slot(true)));
}

bool CardDevices::setup(const SimOptions &opt, bool, std::string *error) {
    // Without this close, open_image would take the image of an earlier setup as already open and
    // ignore a changed path.
    card.close();
    card.config = SdCardConfig();
    card.config.high_capacity = !sdsc_;
    card.block_reads = card.block_writes = 0;
    sample_reads_ = sample_writes_ = 0;
    image_path_ = image_option_.empty() ? opt.board_dir + "/sdcard.img" : image_option_;
    // Without a card the image is made or opened only when one is inserted.
    card.set_inserted(!no_card_);
    return no_card_ || open_image(error);
}

void CardDevices::update_current() {
    // At most one of the three consumers is on, and none without a board, an inserted card and an
    // open image. A selected card that is writing counts as kCardWrite only.
    if (!world_) return;
    const bool powered = board_ && card.inserted() && card.is_open();
    const bool selected = powered && card.selected();
    EnergyDevices &e = energy_;
    e.set(elec::kCardStandby, powered && !selected);
    e.set(elec::kCardRead, selected && !card.writing());
    e.set(elec::kCardWrite, selected && card.writing());
}

void CardDevices::attach(Board &b) {
    card.plug(&b.gpio(board_pin_port(BOARD_CARD_CS)), board_pin_number(BOARD_CARD_CS), &b.ssi(0));
    b.ssi(0).attach(&card);
    world_ = &b.world;
    board_ = &b;
    b.gpio(board_pin_port(BOARD_CARD_CS)).on_change([this](uint8_t, uint8_t) { update_current(); });
    card.on_writing = [this] { update_current(); };
    update_current();
    reads_at_boot_ = card.block_reads;
    writes_at_boot_ = card.block_writes;
}

void CardDevices::detach() {
    card.unplug();
    board_ = nullptr;
    // Runs with board_ already null, which switches the card's consumers off, but before world_ is
    // cleared, since update_current returns early without it.
    update_current();
    card.on_writing = nullptr;
    if (world_ && world_->stats.last_wake == 0x01) {
        // The card's counters run on across boots, so the boot's share is a difference: 120 reads
        // at attach and 150 now add 30.
        sample_reads_ += card.block_reads - reads_at_boot_;
        sample_writes_ += card.block_writes - writes_at_boot_;
    }
    world_ = nullptr;
}

void CardDevices::stats(std::ostream &out) const {
    out << "  \"sd_block_reads\": " << card.block_reads << ",\n"
        << "  \"sd_block_writes\": " << card.block_writes << ",\n"
        << "  \"sd_sample_block_reads\": " << sample_reads_ << ",\n"
        << "  \"sd_sample_block_writes\": " << sample_writes_ << ",\n";
}
