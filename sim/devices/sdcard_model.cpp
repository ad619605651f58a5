/*
 * Plays the card's side of an SPI bus one byte at a time. Each exchange first takes the outgoing
 * byte from the reply queue, the read stream or the busy count, then hands the incoming byte
 * either to the command frame or to the block being written. A full frame of six bytes is checked
 * and dispatched, and its answers are queued in out_ for later exchanges. The protocol state lives
 * in state_ and a few flags that a power-up or CMD0 resets, while blocks go directly between the
 * bus and the image file. The card counts as selected only once an image is open and a port is
 * plugged.
 */
#include "devices/sdcard_model.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace {
constexpr uint8_t R1_IDLE = 0x01;
constexpr uint8_t R1_ILLEGAL = 0x04;
constexpr uint8_t R1_CRC = 0x08;
constexpr uint8_t R1_ADDRESS = 0x20;
constexpr uint8_t R1_PARAMETER = 0x40;
constexpr int kInitPolls = 3;       // ACMD41 polls until the card is ready
constexpr int kWriteBusyBytes = 16;  // busy after a block is programmed
constexpr uint8_t kDataAccepted = 0xE5, kDataWriteError = 0xED;
constexpr uint8_t kErrorOutOfRange = 0x08;  // data error token

// Tries the directories in PATH order and then the two added ones, so a program on the user's PATH
// wins. The result is an empty string when no candidate is executable.
std::string find_program(const char *name) {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin";  // where Debian puts mkfs.fat, often not on a user's PATH
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        // An empty entry, as between the colons of "/bin::/usr/bin", is skipped; otherwise it
        // would turn into a lookup in the root directory.
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}
}  // namespace

// Works from the top bit down with the polynomial x^7 + x^3 + 1 (0x09). The five bytes 40 00 00 00
// 00 of CMD0 give 0x4A, which goes on the wire as 0x4A << 1 | 1 = 0x95.
uint8_t SdCardModel::crc7(const uint8_t *data, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t b = data[i];
        for (int bit = 0; bit < 8; bit++, b <<= 1) {
            crc <<= 1;
            if ((b ^ crc) & 0x80) crc ^= 0x09;
        }
    }
    // Bit 7 can still hold the bit that was last shifted out, so it is masked off.
    return crc & 0x7F;
}

namespace {
// The CCITT polynomial x^16 + x^12 + x^5 + 1 one byte at a time.
struct Crc16Table {
    // Entry b is the remainder of byte b after eight shifts. For b = 1 the register reaches 0x8000
    // after seven shifts, and the eighth leaves 0x1021.
    uint16_t v[256];
    Crc16Table() {
        for (int b = 0; b < 256; b++) {
            uint16_t crc = uint16_t(b << 8);
            for (int bit = 0; bit < 8; bit++) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
            v[b] = crc;
        }
    }
};
}  // namespace

// Starts from zero, as the card protocol does, so a block of zeros has the check code 0. The table
// is built on the first call and shared by later ones.
uint16_t SdCardModel::crc16(const uint8_t *data, size_t n) {
    static const Crc16Table table;
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) crc = uint16_t((crc << 8) ^ table.v[(crc >> 8) ^ data[i]]);
    return crc;
}

// Whatever already exists at the path is accepted without a look at its contents; open() checks
// the size later. The error string is written only on failure.
bool SdCardModel::create_image(const std::string &path, std::string *error) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return true;
    const std::string mkfs = find_program("mkfs.fat");
    if (mkfs.empty()) {
        *error = "cannot create the SD card image " + path +
                 ": mkfs.fat not found (install dosfstools, or give an image with --card-image)";
        return false;
    }
    // Formatted under a temporary name, so an interrupted run leaves no half-made card.
    const std::string tmp = path + ".new";
    // A leftover from an interrupted run is removed first, so the format starts without a file of
    // that name.
    unlink(tmp.c_str());
    // With -C, mkfs.fat creates the file itself and takes its size in units of 1024 bytes, hence
    // the value in KiB.
    const std::string kib = std::to_string(kDefaultImageKiB);
    const std::string cluster = std::to_string(kDefaultClusterSectors);
    const char *argv[] = {mkfs.c_str(), "-F", "32", "-s", cluster.c_str(), "-n", "CORVANEL", "--invariant",
                          "-C", tmp.c_str(), kib.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is silenced; what mkfs.fat prints on standard error still reaches the
    // user.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // Stays -1 if waitpid fails, which WIFEXITED does not take for a normal exit, so that case
    // ends in the error branch too.
    int status = -1;
    const int rc = posix_spawn(&pid, mkfs.c_str(), &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) waitpid(pid, &status, 0);
    // The order matters: rename runs only after a clean exit, and as both names are in one
    // directory the finished image appears under its final name in one step.
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        *error = "cannot create the SD card image " + path + " with " + mkfs;
        return false;
    }
    return true;
}

SdCardModel::~SdCardModel() { close(); }

// An image that was open before is closed first, so a failed open leaves the card without any
// image.
bool SdCardModel::open(const std::string &path, std::string *error) {
    close();
    fd_ = ::open(path.c_str(), O_RDWR);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
        *error = "cannot open the SD card image " + path + ": " + std::strerror(errno);
        close();
        return false;
    }
    // The lower limit keeps the capacity in csd() from wrapping: 512 KiB is 1024 sectors, and 1024
    // / 1024 - 1 is the smallest C_SIZE, 0.
    if (st.st_size < 512 * 1024 || st.st_size % 512) {
        *error = "SD card image " + path + " must be a multiple of 512 bytes and at least 512 KiB";
        close();
        return false;
    }
    sectors_ = uint64_t(st.st_size) / 512;
    power_up();
    return true;
}

// May be called repeatedly. With fd_ at -1 selected() is false, and with sectors_ at 0 no block
// number passes a range check.
void SdCardModel::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    sectors_ = 0;
}

void SdCardModel::plug(GpioModel *port, int cs_pin, const SsiModel *bus) {
    port_ = port;
    bus_ = bus;
    cs_pin_ = cs_pin;
    power_up();
    // Chip select going high ends a command frame that was not complete.
    port->on_change([this](uint8_t before, uint8_t after) {
        // For pin 3 the mask is 0x08. Only the partial frame is dropped on the rising edge; queued
        // replies, an open read stream and a half-received block survive deselection.
        const uint8_t bit = uint8_t(1u << cs_pin_);
        if (!(before & bit) && (after & bit)) frame_len_ = 0;
    });
}

void SdCardModel::set_inserted(bool in) {
    // Only the change from out to in restarts the card; inserting a card that is already in keeps
    // its session.
    if (in && !inserted_) power_up();
    inserted_ = in;
}

// Leaves the image, the configuration and the counters alone. block_, multi_ and stream_blocks_
// are not reset because the commands that use them set them first.
void SdCardModel::power_up() {
    spi_mode_ = false;
    idle_ = true;
    app_ = false;
    crc_on_ = false;
    init_polls_ = 0;
    state_ = State::Command;
    frame_len_ = 0;
    data_.clear();
    out_.clear();
    read_left_ = 0;
    busy_ = 0;
}

bool SdCardModel::selected() const {
    if (!inserted_ || fd_ < 0 || !port_) return false;
    // The pin's field in pctl is four bits wide and starts at bit 4 * cs_pin_, so pin 3 is read
    // from bits 12 to 15.
    const uint8_t bit = uint8_t(1u << cs_pin_);
    // The SSI's own frame signal is low during every frame.
    if (port_->afsel() & bit) return ((port_->pctl() >> (4 * cs_pin_)) & 0xF) == 2;
    // As a plain GPIO the pin must be driven: a low level on an input does not select the card.
    return port_->is_output(cs_pin_) && !port_->level(cs_pin_);
}

// The outgoing byte is fixed before mosi is looked at, so an answer can appear in the next
// exchange at the earliest. writing() is compared across the whole exchange because either half
// can change it: next_out() counts busy_ down and the handlers change state_.
uint8_t SdCardModel::exchange(uint8_t mosi) {
    const bool was_writing = writing();
    const uint8_t miso = next_out();
    if (state_ == State::WriteToken || state_ == State::WriteData) write_byte(mosi);
    else command_byte(mosi);
    if (writing() != was_writing && on_writing) on_writing();
    return miso;
}

uint8_t SdCardModel::next_out() {
    // A stream block is loaded only when the queue has run dry, so at most one block is waiting
    // when CMD12 arrives.
    if (out_.empty() && state_ == State::ReadStream) {
        // With a limit of 2 the third block never starts: the host sees 0xFF while the stream
        // stays open for CMD12. A negative limit turns this off.
        if (config.read_blocks_before_stall >= 0 && stream_blocks_ >= config.read_blocks_before_stall) return 0xFF;
        if (block_ >= sectors_) {
            out_.push_back(0xFF);
            out_.push_back(kErrorOutOfRange);
            state_ = State::Command;  // the host still sends CMD12
        } else {
            uint8_t data[512];
            // A short or failed read gives a block of zeros instead of a mix of file data and
            // stack contents.
            if (pread(fd_, data, sizeof data, off_t(block_) * 512) != ssize_t(sizeof data)) std::memset(data, 0, 512);
            out_.push_back(0xFF);
            queue_block(data, sizeof data);
            // The queue was empty, so this is one gap byte, the token, 512 data bytes and two
            // check bytes: 516.
            read_left_ = out_.size();
            block_++;
            stream_blocks_++;
        }
    }
    if (!out_.empty()) {
        const uint8_t b = out_.take();
        // The block counts as read when its last check byte leaves. Replies queued behind it do
        // not disturb the count.
        if (read_left_ > 0 && --read_left_ == 0) block_reads++;
        return b;
    }
    // Busy bytes come after the queue is empty, so the host gets the data response before the
    // first 0x00.
    if (busy_ > 0) {
        busy_--;
        return 0x00;
    }
    return 0xFF;
}

// The check code goes out high byte first. read_left_ is left to the caller, so the CSD and CID,
// sent through here as well, do not count as block reads.
void SdCardModel::queue_block(const uint8_t *data, size_t n) {
    out_.push_back(0xFE);
    out_.append(data, n);
    const uint16_t crc = crc16(data, n);
    out_.push_back(uint8_t(crc >> 8));
    out_.push_back(uint8_t(crc));
}

void SdCardModel::queue_r1(uint8_t r1) {
    out_.push_back(0xFF);  // one byte of response delay
    out_.push_back(r1);
}

void SdCardModel::command_byte(uint8_t b) {
    // Only the first byte of a frame is tested for the bit pattern 01, so 0x40 to 0x7F start a
    // frame and an idle 0xFF does not. Argument bytes may hold any value.
    if (frame_len_ == 0 && (b & 0xC0) != 0x40) return;  // not a start bit: idle bus
    if (frame_len_ == 0) frame_overclocked_ = false;
    // One byte that is too fast spoils the whole frame, even if the clock is slowed before the
    // sixth byte.
    if (idle_ && bus_ && bus_->bit_rate() > kIdentMaxHz) frame_overclocked_ = true;
    frame_[frame_len_++] = b;
    if (frame_len_ < 6) return;
    frame_len_ = 0;
    if (frame_overclocked_) {
        overclocked_commands++;
        return;
    }
    const uint32_t arg = uint32_t(frame_[1]) << 24 | uint32_t(frame_[2]) << 16 | uint32_t(frame_[3]) << 8 | frame_[4];
    // The end bit is forced to 1 on both sides, so only the seven check bits are compared.
    const bool crc_ok = (frame_[5] | 1) == uint8_t(crc7(frame_, 5) << 1 | 1);
    command(frame_[0] & 0x3F, arg, crc_ok);
}

// The argument 4096 is block 4096 on a high-capacity card but block 8 on a standard one, where
// 1000 is refused as misaligned. *r1 is set only on failure, and without the idle bit, since reads
// and writes are refused earlier while the card is idle.
bool SdCardModel::block_of(uint32_t arg, uint32_t *block, uint8_t *r1) {
    if (!config.high_capacity && arg % 512) {
        *r1 = R1_ADDRESS;
        return false;
    }
    *block = config.high_capacity ? arg : arg / 512;
    if (*block >= sectors_) {
        *r1 = R1_PARAMETER;
        return false;
    }
    return true;
}

// The gates run in a fixed order: SPI mode, open read stream, check byte, idle state, and only
// then the command itself.
void SdCardModel::command(uint8_t index, uint32_t arg, bool crc_ok) {
    if (!spi_mode_) {
        // Before SPI mode only a correctly checked CMD0 is heard.
        if (index != 0 || !crc_ok) return;
        spi_mode_ = true;
    }
    if (state_ == State::ReadStream) {
        if (index != 12) return;  // only a stop is heard while streaming
        // The rest of the current block is thrown away, so the answer to the stop follows at once.
        out_.clear();
        read_left_ = 0;  // a block cut short is not counted
        state_ = State::Command;
        out_.push_back(0xFF);  // stuff byte
        queue_r1(0);
        busy_ = 2;
        return;
    }
    // CMD55 covers just the next command that gets this far, valid or not, so each ACMD41 poll
    // needs its own CMD55.
    const bool app = app_;
    app_ = false;
    const uint8_t r1 = idle_ ? R1_IDLE : 0;
    if ((crc_on_ || index == 0 || index == 8) && !crc_ok) {
        queue_r1(r1 | R1_CRC);
        return;
    }
    // In the idle state only the identification commands are valid.
    const bool ident = index == 0 || index == 8 || index == 41 || index == 55 || index == 58 || index == 59;
    if (idle_ && !ident) {
        queue_r1(r1 | R1_ILLEGAL);
        return;
    }
    uint32_t block = 0;
    uint8_t err = 0;
    switch (index) {
    case 0:
        // power_up() empties the queue and clears spi_mode_, so the mode is set again and the
        // answer queued after it. CRC checking goes back to off as well.
        power_up();
        spi_mode_ = true;
        queue_r1(R1_IDLE);
        return;
    case 8:
        if (config.version1) {
            queue_r1(r1 | R1_ILLEGAL);
            return;
        }
        // For the argument 0x1AA an idle card answers 01 00 00 01 AA; with bad_echo the last byte
        // is 55.
        queue_r1(r1);
        out_.push_back(0x00);
        out_.push_back(0x00);
        out_.push_back(uint8_t((arg >> 8) & 0x0F));
        out_.push_back(config.bad_echo ? uint8_t(~arg) : uint8_t(arg));
        return;
    case 55:
        app_ = true;
        queue_r1(r1);
        return;
    case 41:
        if (!app) break;
        // A high-capacity card stays idle for a host that does not announce support.
        if (idle_ && !config.never_ready && (!config.high_capacity || (arg & 0x40000000u)) &&
            ++init_polls_ >= kInitPolls)
            idle_ = false;
        // idle_ may just have changed, so the r1 taken above would be stale. With kInitPolls at 3,
        // two qualifying polls answer 0x01 and the third 0x00; polls that fail the earlier
        // conditions are not counted.
        queue_r1(idle_ ? R1_IDLE : 0);
        return;
    case 58: {
        uint32_t ocr = 0x00FF8000u;  // 2.7-3.6 V
        // The capacity bit is given only together with the ready bit: a ready high-capacity card
        // reports 0xC0FF8000, a ready standard one 0x80FF8000, an idle one 0x00FF8000.
        if (!idle_) ocr |= 0x80000000u | (config.high_capacity ? 0x40000000u : 0);
        queue_r1(r1);
        for (int s = 24; s >= 0; s -= 8) out_.push_back(uint8_t(ocr >> s));
        return;
    }
    case 59:
        crc_on_ = arg & 1;
        queue_r1(r1);
        return;
    case 16:
        // The block length is fixed at 512, so nothing is stored.
        queue_r1((config.high_capacity || arg == 512) ? 0 : R1_PARAMETER);
        return;
    case 9:
    case 10: {
        uint8_t reg[16];
        if (index == 9) csd(reg);
        else cid(reg);
        queue_r1(0);
        out_.push_back(0xFF);
        queue_block(reg, sizeof reg);
        return;
    }
    // Reached when no stream is open, for example after a stream ran off the end of the card.
    case 12:
        queue_r1(0);
        return;
    case 23:
        if (!app) break;
        queue_r1(0);
        return;
    case 17:
    case 18:
        if (!block_of(arg, &block, &err)) {
            queue_r1(err);
            return;
        }
        queue_r1(0);
        if (index == 17) {
            uint8_t data[512];
            if (pread(fd_, data, sizeof data, off_t(block) * 512) != ssize_t(sizeof data)) std::memset(data, 0, 512);
            out_.push_back(0xFF);
            queue_block(data, sizeof data);
            // Includes the two R1 bytes ahead of the block, since the count runs over all that is
            // queued.
            read_left_ = out_.size();
        } else {
            // No data is queued here; next_out() fetches the first block once the R1 has been
            // sent.
            block_ = block;
            stream_blocks_ = 0;
            state_ = State::ReadStream;
        }
        return;
    case 24:
    case 25:
        if (!block_of(arg, &block, &err)) {
            queue_r1(err);
            return;
        }
        queue_r1(0);
        block_ = block;
        multi_ = index == 25;
        // From the next byte on, input goes to write_byte(). The 0xFF bytes that clock out the R1
        // match no token and are passed over.
        state_ = State::WriteToken;
        return;
    default: break;
    }
    // Also the way out for 41 and 23 without a preceding CMD55.
    queue_r1(r1 | R1_ILLEGAL);
}

void SdCardModel::write_byte(uint8_t b) {
    if (state_ == State::WriteToken) {
        if (b == 0xFE && !multi_) state_ = State::WriteData;
        else if (b == 0xFC && multi_) state_ = State::WriteData;
        else if (b == 0xFD && multi_) {
            state_ = State::Command;
            out_.push_back(0xFF);
            busy_ = kWriteBusyBytes;
        }
        // Runs for ignored bytes too, so a block starts empty after its token.
        data_.clear();
        return;
    }
    data_.push_back(b);
    if (data_.size() < 514) return;  // 512 data bytes and the check bytes
    // Assumed to fail, so a block past the end of the card and a short write both give the error
    // response.
    uint8_t response = kDataWriteError;
    if (block_ < sectors_ && pwrite(fd_, data_.data(), 512, off_t(block_) * 512) == 512) {
        response = kDataAccepted;
        block_writes++;
    }
    // Advances after a failure as well, so later blocks of a multi-block write keep their own
    // places.
    block_++;
    out_.push_back(response);
    busy_ = kWriteBusyBytes;
    data_.clear();
    state_ = multi_ ? State::WriteToken : State::Command;
}

void SdCardModel::csd(uint8_t r[16]) const {
    std::memset(r, 0, 16);
    if (config.high_capacity) {
        // Version 2: capacity = (C_SIZE + 1) * 512 KiB.
        const uint32_t c_size = uint32_t(sectors_ / 1024) - 1;
        r[0] = 0x40;
        r[1] = 0x0E;
        r[3] = 0x32;
        r[4] = 0x5B;
        r[5] = 0x59;
        // C_SIZE is spread over 22 bits, high part first. A 2 GiB image has 4194304 sectors, so
        // C_SIZE is 4095 and the bytes are 00 0F FF.
        r[7] = uint8_t((c_size >> 16) & 0x3F);
        r[8] = uint8_t(c_size >> 8);
        r[9] = uint8_t(c_size);
    } else {
        // Version 1: capacity = (C_SIZE + 1) * 2^(C_SIZE_MULT + 2) * 2^READ_BL_LEN, C_SIZE < 4096.
        // The smallest unit that counts the whole card in 4096 units (rounded down).
        uint64_t bytes = sectors_ * 512;
        if (bytes > (uint64_t(4096) << 20)) bytes = uint64_t(4096) << 20;
        // Starts at 11 because the smallest unit is 2^(0 + 2) * 2^9 bytes. For 2 GiB the search
        // stops at e = 19, giving a block length exponent of 10, a multiplier of 7 and C_SIZE
        // 4095.
        unsigned e = 11;
        while ((bytes >> e) > 4096) e++;
        const unsigned bl_len = e <= 18 ? 9 : e - 9;
        const unsigned mult = e - bl_len - 2;
        const uint64_t unit = uint64_t(1) << e;
        const uint32_t c_size = uint32_t(bytes / unit) - 1;
        r[1] = 0x26;
        r[3] = 0x32;
        r[4] = 0x5F;
        r[5] = uint8_t(0x50 | bl_len);
        // The twelve bits of C_SIZE straddle three bytes: 4095 gives 03, FF and C0. The
        // multiplier's three bits are split over the next two.
        r[6] = uint8_t((c_size >> 10) & 3);
        r[7] = uint8_t(c_size >> 2);
        r[8] = uint8_t((c_size & 3) << 6);
        r[9] = uint8_t(mult >> 1);
        r[10] = uint8_t((mult & 1) << 7);
    }
    // Or-ed in, because bit 7 may already hold the multiplier's lowest bit.
    r[10] |= 0x7F;  // erase of single blocks enabled, erase sector size
    r[11] = 0x80;
    r[12] = 0x0A;   // write speed factor, write block length 2^9
    r[13] = 0x40;
    // Comes last, since the check code covers the fifteen bytes set above.
    r[15] = uint8_t(crc7(r, 15) << 1 | 1);
}

void SdCardModel::cid(uint8_t r[16]) const {
    static const uint8_t fixed[15] = {0x7E, 'C', 'V', 'C', 'O', 'R', 'V', 'N', 0x10,
                                      0x00, 0x00, 0x2E, 0x5F, 0x01, 0x81};
    std::memcpy(r, fixed, 15);
    r[15] = uint8_t(crc7(r, 15) << 1 | 1);
}
