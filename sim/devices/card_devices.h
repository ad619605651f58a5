// The SD card on SSI0, chip select PA3, backed by an image in the board
// directory (a new board gets a 2 GiB FAT32 card with 16 KiB clusters).
#pragma once
#include <string>

#include "board/device_group.h"
#include "devices/sdcard_model.h"

class EnergyDevices;

class CardDevices : public DeviceGroup {
public:
    explicit CardDevices(EnergyDevices &energy) : energy_(energy) {}
    const char *usage() const override;
    bool option(int argc, char **argv, int *i, std::string *error) override;
    void add_verbs(World &w, std::vector<ScenarioVerb> &verbs) override;
    bool setup(const SimOptions &opt, bool realtime, std::string *error) override;
    void attach(Board &b) override;
    void detach() override;
    void stats(std::ostream &out) const override;

    SdCardModel card;

private:
    bool open_image(std::string *error);
    // The card's consumer for the charge accounting: unpowered, idle,
    // selected (commands and reads) or taking a write.
    void update_current();

    // Options for the next setup.
    bool no_card_ = false;
    bool sdsc_ = false;
    std::string image_option_;
    std::string image_path_;
    // Blocks in the boots an RTC match woke (the scheduled samples).
    EnergyDevices &energy_;
    World *world_ = nullptr;
    Board *board_ = nullptr;
    uint64_t reads_at_boot_ = 0, writes_at_boot_ = 0, sample_reads_ = 0, sample_writes_ = 0;
};
