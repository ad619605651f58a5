// A micro-SD card in SPI mode on an SPI bus, backed by an image file.
//
// Protocol: after power-up the card ignores everything until CMD0 with a valid
// check byte while it is selected, then answers in SPI mode: CMD8 echoes the
// voltage range and check pattern, CMD55/ACMD41 leave the idle state after a
// few polls (a high-capacity card only when the host announces high-capacity
// support), CMD58 gives the OCR with the power-up and capacity bits, CMD16,
// CMD9/CMD10 (CSD/CID as data blocks), CMD17/CMD18 (data tokens, CMD12 stops
// the stream), CMD24/CMD25 (data responses, then busy; 0xFD ends a
// multi-block write), ACMD23 accepted. CRC checking is off except for CMD0
// and CMD8 unless CMD59 turns it on. A high-capacity card takes block
// addresses, a standard-capacity card byte addresses. Until ACMD41 has
// ended the idle state, commands clocked above 400 kHz go unheard.
//
// Every accepted block goes to the image with pwrite at once, so the file is
// what the card holds whenever the simulator stops.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "peripherals/gpio_model.h"
#include "peripherals/ssi_model.h"

struct SdCardConfig {
    bool high_capacity = true;    // SDHC (block addresses) or SDSC (byte addresses)
    // Fault knobs for tests.
    bool version1 = false;        // CMD8 is an illegal command (a version 1 card)
    bool bad_echo = false;        // CMD8 answers with a wrong check pattern
    bool never_ready = false;     // ACMD41 never ends the idle state
    int read_blocks_before_stall = -1;  // CMD18: after this many blocks no more data tokens
};

// The bytes the card sends next: appended at the back, taken from the front,
// stored flat so that a queued data block costs no allocation per byte.
class ByteQueue {
public:
    bool empty() const { return head_ == bytes_.size(); }
    size_t size() const { return bytes_.size() - head_; }
    uint8_t take() {
        const uint8_t b = bytes_[head_++];
        if (head_ == bytes_.size()) clear();
        return b;
    }
    void push_back(uint8_t b) { bytes_.push_back(b); }
    void append(const uint8_t *data, size_t n) { bytes_.insert(bytes_.end(), data, data + n); }
    void clear() {
        bytes_.clear();
        head_ = 0;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t head_ = 0;
};

class SdCardModel : public SpiDevice {
public:
    SdCardModel() = default;
    ~SdCardModel() override;
    SdCardModel(const SdCardModel &) = delete;
    SdCardModel &operator=(const SdCardModel &) = delete;

    // Makes a new image formatted FAT32 (kDefaultImageKiB, clusters of
    // kDefaultClusterSectors) with mkfs.fat unless the file exists. False with
    // a message on failure. The image is sparse: a new card takes about 1 MiB.
    static bool create_image(const std::string &path, std::string *error);
    // 2 GiB with 16 KiB clusters, as cards of this size are formatted: the
    // chain of a year-long data file stays short.
    static constexpr uint32_t kDefaultImageKiB = 2 * 1024 * 1024;
    static constexpr uint32_t kDefaultClusterSectors = 32;

    // Opens an image (size a multiple of 512 bytes); the card powers up.
    bool open(const std::string &path, std::string *error);
    void close();
    bool is_open() const { return fd_ >= 0; }

    SdCardConfig config;

    // Wires the card to a board: chip select on pin `cs_pin` of `port`, where
    // the SSI's frame signal or a GPIO output driven low selects it, and
    // the clock of `bus`. Every board is a fresh power-up of the card.
    void plug(GpioModel *port, int cs_pin, const SsiModel *bus);
    void unplug() {
        port_ = nullptr;
        bus_ = nullptr;
    }

    // Card in or out of the slot; an inserted card starts from power-up.
    void set_inserted(bool in);
    bool inserted() const { return inserted_; }

    bool selected() const override;
    uint8_t exchange(uint8_t mosi) override;
    // Taking a write: a block's token and data, then programming (busy).
    bool writing() const { return state_ == State::WriteToken || state_ == State::WriteData || busy_ > 0; }
    // Called when writing() changes with a byte exchanged.
    std::function<void()> on_writing;

    uint64_t sectors() const { return sectors_; }
    uint64_t block_reads = 0, block_writes = 0;  // data blocks fully sent, blocks stored
    // Until it is initialised (out of the idle state) the card takes its
    // clock from the identification range: a command with a byte clocked
    // faster is not heard (and counted here).
    static constexpr uint32_t kIdentMaxHz = 400000;
    uint64_t overclocked_commands = 0;

    // Check codes of the card protocol.
    static uint8_t crc7(const uint8_t *data, size_t n);
    static uint16_t crc16(const uint8_t *data, size_t n);

private:
    enum class State { Command, ReadStream, WriteToken, WriteData };

    void power_up();
    uint8_t next_out();
    void command_byte(uint8_t b);
    void command(uint8_t index, uint32_t arg, bool crc_ok);
    void write_byte(uint8_t b);
    bool block_of(uint32_t arg, uint32_t *block, uint8_t *r1);
    void queue_block(const uint8_t *data, size_t n);
    void queue_r1(uint8_t r1);
    void csd(uint8_t out[16]) const;
    void cid(uint8_t out[16]) const;

    int fd_ = -1;
    uint64_t sectors_ = 0;
    GpioModel *port_ = nullptr;
    const SsiModel *bus_ = nullptr;
    int cs_pin_ = 3;
    bool inserted_ = true;

    // Protocol state (lost at power-down).
    bool spi_mode_ = false;
    bool idle_ = true;
    bool app_ = false;
    bool crc_on_ = false;
    int init_polls_ = 0;
    State state_ = State::Command;
    bool multi_ = false;
    uint32_t block_ = 0;        // next block of a read stream or a write
    int stream_blocks_ = 0;     // blocks sent by the current read stream
    uint8_t frame_[6] = {};
    size_t frame_len_ = 0;
    bool frame_overclocked_ = false;
    std::vector<uint8_t> data_;  // block being received
    ByteQueue out_;              // bytes the card sends next
    int busy_ = 0;               // busy bytes (0x00) after out_ drains
    size_t read_left_ = 0;       // bytes of out_ until a data block is fully sent (0: none)
};
