// YMODEM with CRC-16. The sender sends 1024-byte packets and waits for each
// acknowledgement; the receiver takes 128- and 1024-byte packets, writes only
// whole packets that passed their checks, and never writes past a file's
// announced size.
#include "storage/ymodem.h"

#include <stdarg.h>
#include <string.h>
#include <strings.h>

#include "base/format.h"
#include "base/sysdata.h"
#include "base/tick.h"
#include "chip/chip.h"
#include "chip/hw.h"
#include "console/console_io.h"
#include "console/uartstdio.h"
#include "storage/sd_card.h"
#include "storage/ff.h"

enum : unsigned char {
    SOH = 0x01,  // 128-byte packet
    STX = 0x02,  // 1024-byte packet
    EOT = 0x04,
    ACK = 0x06,
    NAK = 0x15,
    CAN = 0x18,
    CRC_MODE = 'C',  // the receiver asks for CRC-16 packets
    PAD = 0x1A,      // fills the last packet behind the file's end
};

enum {
    HANDSHAKE_TRIES = 30,
    HEADER_ATTEMPTS = 11,
    DATA_SENDS = 12,
    EOT_SENDS = 10,        // a receiver that keeps refusing the end is given up on
    FINAL_SENDS = 10,      // likewise for the empty header that ends the batch
    SILENCES_AS_END = 3,   // unanswered EOTs after which the receiver counts as done
    REPLY_SECONDS = 10,
    DATA_TURNAROUND_MS = 1,
    CONTROL_TURNAROUND_MS = 100,  // also before the first packet sent again
    RESYNC_TURNAROUND_MS = 3000,  // before later ones: a receiver out of step times out and starts afresh
    QUIET_SECONDS_MAX = 10,  // longest wait for a sender to fall silent
    HEADER_COPY_SECONDS = 3,  // a header repeated this soon is a copy, not a retry
};

// How a receive step ends: the batch goes on, is done, or ends early for
// the reason that selects the abort message.
enum RxOutcome { RX_CONTINUE, RX_DONE, RX_OPEN_ERROR, RX_WRITE_ERROR, RX_SIZE_ERROR, RX_TIMEOUT, RX_CANCELLED };

void (*ymodem_trace_hook)(const char *line) = nullptr;

static unsigned char packet_data[1029];  // a whole received packet; the data of a sent one
static FIL FileObject;                   // the file being sent or received

// Receive state: the last header's name and size text, the announced size
// (valid when size_known) and the bytes written to the file so far.
static char file_name[YMODEM_RECEIVE_NAME_MAX + 1];
static char file_size[YMODEM_SIZE_TEXT_MAX + 1];
static uint32_t announced_size;
static bool size_known;
static uint32_t bytes_written;
static bool file_open;

static void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void trace(const char *format, ...) {
    if (!ymodem_trace_hook) return;
    char line[160];
    va_list ap;
    va_start(ap, format);
    fmt_vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    ymodem_trace_hook(line);
}

static void put(unsigned char c) { UARTputRaw(c); }

static void wait_one_second(void) { TimerDelayMs(1000); }

// A receiver may discard its input right after it answers (lrzsz's rb does,
// after every ACK, NAK and "C"), so the sender leaves it a moment before the
// next packet: a data packet cut short is refused and sent again, but a
// header, an EOT or the end of the batch could vanish whole, so they get a
// longer pause, as do the first data packet and every packet sent again
// after a failed attempt; from the third try on the pause is long enough for
// a receiver that has fallen out of step to time out and start afresh.
// Replies that arrived meanwhile answer an earlier packet: they are dropped.
static void turnaround(int ms) {
    TimerDelayMs((uint32_t)ms);
    UARTFlushRx();
}
static int pause_ms(bool control, int attempt) {
    if (attempt > 1) return RESYNC_TURNAROUND_MS;
    return (control || attempt > 0) ? CONTROL_TURNAROUND_MS : DATA_TURNAROUND_MS;
}

// Lets a sender that is still talking finish: returns once the line has been
// quiet for a second (at most QUIET_SECONDS_MAX), dropping what arrived.
static void wait_for_quiet_line(void) {
    const RtcDeadline give_up = RtcDeadline::in_seconds(QUIET_SECONDS_MAX + 1);
    Deadline quiet = Deadline::in_ticks(100 + 1);  // a whole second: the first tick may come at once
    while (!quiet.expired() && !give_up.expired()) {
        if (UARTRxBytesAvail() > 0) {
            UARTFlushRx();
            quiet.restart();
        }
        hw_sleep();
    }
    UARTFlushRx();
}

uint16_t crc16(const unsigned char *buf, int count) {
    uint16_t crc = 0;
    for (int i = 0; i < count; i++) {
        crc ^= (uint16_t)(buf[i] << 8);
        for (int bit = 0; bit < 8; bit++) crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
    }
    return crc;
}

// Decimal digits of value, in a static buffer that the next call overwrites.
static const char *u32_to_str(uint32_t value) {
    static char digits[11];
    char *p = digits + sizeof digits - 1;
    *p = 0;
    do {
        *--p = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    return p;
}

// Leading spaces skipped, then decimal digits up to the first other
// character. A value beyond 32 bits gives 0xFFFFFFFF rather than wrapping.
static uint32_t str_to_u32(const char *text) {
    while (*text == ' ') text++;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (uint64_t)(*text - '0');
        if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return (uint32_t)value;
}

// ---------------------------------------------------------------- sending

static void send_packet(const unsigned char *data, int block_no) {
    trace("sending block %d\n", block_no);
    const int size = block_no == 0 ? 128 : 1024;
    put(size == 128 ? SOH : STX);
    put((unsigned char)(block_no & 0xFF));
    put((unsigned char)(~block_no & 0xFF));
    for (int i = 0; i < size; i++) put(data[i]);
    const uint16_t crc = crc16(data, size);
    put((unsigned char)(crc >> 8));
    put((unsigned char)(crc & 0xFF));
}

// Block 0: the name, a zero byte and the size in decimal; all zero when
// there is no name (the end of the batch).
static void send_packet0(const char *filename, uint32_t size) {
    unsigned char block[128];
    memset(block, 0, sizeof block);
    if (filename) {
        const size_t n = strlen(filename);  // at most YMODEM_SEND_NAME_MAX
        memcpy(block, filename, n);
        const char *digits = u32_to_str(size);
        memcpy(block + n + 1, digits, strlen(digits));
    }
    send_packet(block, 0);
}

// The data phase: 1024-byte packets from block 1 on, each sent until it is
// acknowledged. Only packets that carry file bytes are sent (an empty file
// has none), and the last one is filled up with PAD: a receiver that takes
// a size of 0 as "unknown" would otherwise keep a whole packet of fill.
static int send_data_packets(void) {
    for (int block = 1;; block++) {
        UINT got = 0;
        if (report_file_op(f_read(&FileObject, packet_data, 1024, &got), nullptr, "f_read error", nullptr) != FR_OK)
            return -1;
        if (got == 0) return 0;
        memset(packet_data + got, PAD, 1024 - got);
        for (int sends = 0;; sends++) {
            if (sends == DATA_SENDS) return -1;
            turnaround(pause_ms(block == 1, sends));
            send_packet(packet_data, block);
            trace("sent block %d\n", block);
            const int reply = getchar_timed(REPLY_SECONDS);
            trace("response = %02X\n", reply & 0xFF);
            if (reply == ACK) break;
            if (reply == CAN) return -1;
        }
        if (got < 1024) return 0;
    }
}

static int send_abort(int result) {
    put(CAN);
    put(CAN);
    wait_for_quiet_line();
    UPRINTF("\nYmodem aborted\n");
    f_close(&FileObject);
    UARTEchoSet(1);
    return result;
}

int ymodem_send(int argc, char *argv[]) {
    if (argc < 2) {
        UPRINTF("Usage: ys FILE\n");
        return 0;
    }
    if (strlen(argv[1]) > YMODEM_SEND_NAME_MAX) {
        UPRINTF("ys: file name longer than %d characters\n", YMODEM_SEND_NAME_MAX);
        return 0;
    }
    char name[YMODEM_SEND_NAME_MAX + 1];
    UARTEchoSet(0);
    strcpy(name, argv[1]);
    trace("\n\nfilename = %s\n", name);

    FRESULT res = f_open(&FileObject, name, FA_READ);
    if (res != FR_OK) {
        trace("f_open error: %s\n", StringFromFresult(res));
        return send_abort(-1);
    }
    const uint32_t size = f_size(&FileObject);
    trace("File size = %lu\n", (unsigned long)size);
    UPRINTF("Ymodem sending %s...\n", name);
    UARTFlushTx(0);
    wait_one_second();
    UARTFlushRx();

    // The receiver answers our "C" with its own.
    for (int tries = 0;;) {
        put(CRC_MODE);
        const int c = getchar_timed(1);
        if (++tries == HANDSHAKE_TRIES) return send_abort(0);
        if (c == CRC_MODE) break;
    }

    bool header_taken = false;
    for (int attempt = 0; attempt < HEADER_ATTEMPTS && !header_taken; attempt++) {
        turnaround(pause_ms(true, attempt));
        send_packet0(name, size);
        header_taken = getchar_timed(REPLY_SECONDS) == ACK && getchar_timed(REPLY_SECONDS) == CRC_MODE;
    }
    if (!header_taken) return send_abort(0);

    if (send_data_packets() != 0) return send_abort(-1);

    // End of file: EOT until acknowledged. A receiver that discards input
    // when it answers may have lost the EOT and wait in silence, so silence
    // gets the EOT again; only a receiver that stays silent to several is
    // taken as finished.
    int reply = -1;
    for (int sends = 0, silences = 0;; sends++) {
        if (sends == EOT_SENDS) return send_abort(-1);
        turnaround(pause_ms(true, sends));
        put(EOT);
        reply = getchar_timed(REPLY_SECONDS);
        if (reply == ACK || (reply < 0 && ++silences == SILENCES_AS_END)) break;
    }
    // End of batch: an empty header for the receiver's next "C". Silence
    // is the end too (rb leaves without acknowledging it).
    if (reply == ACK && getchar_timed(REPLY_SECONDS) == CRC_MODE) {
        for (int sends = 0; sends < FINAL_SENDS; sends++) {
            turnaround(pause_ms(true, sends));
            send_packet0(nullptr, 0);
            reply = getchar_timed(REPLY_SECONDS);
            if (reply == ACK || reply < 0) break;
        }
    }
    // The receiver restores its terminal as it leaves and may drop what
    // arrives meanwhile, or send a last byte: the message follows a quiet line.
    wait_for_quiet_line();
    UPRINTF("\nSent: %s\n", name);
    f_close(&FileObject);
    UARTEchoSet(1);
    return 0;
}

// ---------------------------------------------------------------- receiving

// Same name, ignoring case and leading "/".
static bool same_name(const char *a, const char *b) {
    while (*a == '/') a++;
    while (*b == '/') b++;
    return strcasecmp(a, b) == 0;
}

// True when the open file is the directory entry that path names.
static bool is_entry(const FIL *file, const char *path) {
    FIL other;
    if (f_open(&other, path, FA_READ) != FR_OK) return false;
    const bool same = other.dir_sect == file->dir_sect && other.dir_ofs == file->dir_ofs;
    f_close(&other);
    return same;
}

// The data file named in the settings and the error log are never replaced
// by a received file, whatever spelling of their path a sender uses.
static bool is_kept_file(const char *name) {
    char data_file[sizeof settings().fileName + 1];
    memcpy(data_file, settings().fileName, sizeof settings().fileName);
    data_file[sizeof settings().fileName] = 0;
    const char *error_log = ERROR_LOG_NAME;
    if (same_name(name, data_file) || same_name(name, error_log)) return true;
    FIL probe;
    if (f_open(&probe, name, FA_READ) != FR_OK) return false;
    const bool kept = (data_file[0] && is_entry(&probe, data_file)) || is_entry(&probe, error_log);
    f_close(&probe);
    return kept;
}

// Block 0 with a name: takes the name and size, creates (or empties) the
// file. RX_CONTINUE when the file is open, else the abort reason.
static RxOutcome open_received_file(const unsigned char *data, int size) {
    int end = 0;
    while (end < size && data[end]) end++;
    const int name_len = end < YMODEM_RECEIVE_NAME_MAX ? end : YMODEM_RECEIVE_NAME_MAX;
    memcpy(file_name, data, (size_t)name_len);
    file_name[name_len] = 0;
    int n = 0;
    for (int i = end + 1; i < size && data[i] != ' ' && data[i] != 0 && n < YMODEM_SIZE_TEXT_MAX; i++)
        file_size[n++] = (char)data[i];
    file_size[n] = 0;
    size_known = file_size[0] >= '0' && file_size[0] <= '9';
    announced_size = str_to_u32(file_size);
    if (announced_size > YMODEM_MAX_RECEIVE_SIZE) return RX_SIZE_ERROR;

    trace("\n\nOpening filename = %s\n", file_name);
    // A name is printable ASCII: control bytes and bytes of a code page (0xE5
    // as a first byte marks a deleted entry on the card) are refused.
    for (int i = 0; i < name_len; i++) {
        const unsigned char c = (unsigned char)file_name[i];
        if (c < 0x20 || c > 0x7E) {
            trace("f_open error: the name holds byte 0x%02X\n", (unsigned)c);
            return RX_OPEN_ERROR;
        }
    }
    if (is_kept_file(file_name)) {
        trace("f_open error: %s is kept by the instrument\n", file_name);
        return RX_OPEN_ERROR;
    }
    const FRESULT res = f_open(&FileObject, file_name, FA_READ | FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK) {
        trace("f_open error: %s\n", StringFromFresult(res));
        return RX_OPEN_ERROR;
    }
    file_open = true;
    bytes_written = 0;
    return RX_CONTINUE;
}

// Writes a data packet, up to the announced size (the rest is fill).
// RX_CONTINUE when written, else the abort reason.
static RxOutcome write_received_block(const unsigned char *data, UINT size) {
    if (!file_open) return RX_WRITE_ERROR;
    if (size_known) {
        const uint32_t left = announced_size - bytes_written;
        if (size > left) size = left;
    } else if (size > YMODEM_MAX_RECEIVE_SIZE - bytes_written) {
        return RX_SIZE_ERROR;  // no size announced, and more data than any accepted file
    }
    if (size == 0) return RX_CONTINUE;
    UINT written = 0;
    FRESULT res = f_write(&FileObject, data, size, &written);
    // The directory entry follows every block, so a power cut keeps what was
    // received, and every cluster the file took is in its chain.
    if (res == FR_OK && written == size) res = f_sync(&FileObject);
    if (res != FR_OK || written != size) {
        trace("f_write error: %s\n", StringFromFresult(res));
        return RX_WRITE_ERROR;
    }
    bytes_written += size;
    return RX_CONTINUE;
}

static void close_received_file(void) {
    if (file_open) f_close(&FileObject);
    file_open = false;
}

// Runs the receiver from the first byte on; returns RX_DONE at the end of the
// batch, or the reason to abort.
static RxOutcome receive_batch(void) {
    RtcDeadline header_copies = {0, 0};  // a header again before it expires is a copy
    int packets_received = 0;  // next expected block number (all 32 bits; the wire carries the low 8)
    int cancan = 0;
    int c = getchar_timed(REPLY_SECONDS);
    for (;; c = getchar_timed(REPLY_SECONDS)) {
        if (c < 0) return RX_TIMEOUT;
        if (c == SOH || c == STX) {
            const int size = c == SOH ? 128 : 1024;
            packet_data[0] = (unsigned char)c;
            for (int i = 1; i < size + 5; i++) {
                const int b = getchar_timed(REPLY_SECONDS);
                if (b < 0) return RX_TIMEOUT;
                packet_data[i] = (unsigned char)b;
            }
            const int block = packet_data[1];
            const unsigned char *data = packet_data + 3;
            if (packet_data[2] != (unsigned char)~block || crc16(data, size + 2) != 0) {
                put(NAK);
            } else if (block == (packets_received & 0xFF)) {
                packets_received++;
                if (packets_received == 1) {
                    if (data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 0) {
                        put(ACK);
                        // A batch that sent no file at all has nothing to finish.
                        if (!file_name[0]) return RX_OPEN_ERROR;
                        close_received_file();
                        return RX_DONE;
                    }
                    close_received_file();
                    const RxOutcome outcome = open_received_file(data, size);
                    if (outcome != RX_CONTINUE) return outcome;
                    put(ACK);
                    put(CRC_MODE);
                    header_copies = RtcDeadline::in_seconds(HEADER_COPY_SECONDS + 1);
                } else {
                    // Acknowledged first, so that the card write overlaps the
                    // next packet's arrival; a failed write still ends the
                    // transfer (the sender sees the cancel).
                    put(ACK);
                    const RxOutcome outcome = write_received_block(data, (UINT)size);
                    if (outcome != RX_CONTINUE) return outcome;
                }
            } else if (packets_received == 1 && block == 0) {
                // The header again. Soon after our answer it is a copy that a
                // late-started sender sent for each of our earlier invitations
                // it found waiting (sb does): answering it would put every
                // later answer one packet out of step, so it is dropped.
                // Later, the sender missed our answer: answer again.
                if (header_copies.expired()) {
                    put(ACK);
                    put(CRC_MODE);
                }
            } else if (packets_received > 1 && block == ((packets_received - 1) & 0xFF)) {
                put(ACK);  // the sender missed our acknowledgement: again, nothing written
            } else {
                put(NAK);
            }
        } else if (c == EOT) {
            put(NAK);
            if (getchar_timed(REPLY_SECONDS) == EOT) {
                put(ACK);
                close_received_file();
                packets_received = 0;
                put(CRC_MODE);
            } else {
                put(NAK);
            }
        } else if (c == CAN) {
            if (getchar_timed(REPLY_SECONDS) == CAN && ++cancan == 2) return RX_CANCELLED;
            put(NAK);
        }
    }
}

int ymodem_receive(int argc, char *argv[]) {
    (void)argc;
    (void)argv;
    UPRINTF("Ymodem rcv:\n");
    file_name[0] = 0;
    file_size[0] = 0;
    announced_size = 0;
    size_known = false;
    bytes_written = 0;
    file_open = false;
    UARTEchoSet(0);
    // The message leaves before the first protocol byte; what the terminal
    // sent before we invite (the line feed of a CR LF) is not the sender's.
    UARTFlushTx(0);
    UARTFlushRx();

    // Invite once a second until the sender starts, for as long as the
    // operator's inactivity limit; then the unit sleeps as a menu left alone
    // does (and, should it not, the shell takes over again).
    const uint32_t limit = console_idle_limit();
    const RtcDeadline no_sender = RtcDeadline::in_seconds(limit);
    while (UARTRxBytesAvail() == 0) {
        if (limit != 0 && no_sender.expired()) {
            UPRINTF("\nYmodem aborted: no sender\n");
            UARTEchoSet(1);
            console_idle_expired();
            return 0;
        }
        put(CRC_MODE);
        const Deadline next_invitation = Deadline::in_ticks(100 + 1);
        while (UARTRxBytesAvail() == 0 && !next_invitation.expired()) hw_sleep();
    }

    const RxOutcome outcome = receive_batch();
    if (outcome != RX_DONE) {
        put(CAN);
        put(CAN);
        wait_for_quiet_line();
        UPRINTF("\nYmodem aborted: ");
        switch (outcome) {
            case RX_OPEN_ERROR: UPRINTF("File open error\n"); break;
            case RX_WRITE_ERROR: UPRINTF("File write error\n"); break;
            case RX_SIZE_ERROR: UPRINTF("File size larger than: %d kB\n", YMODEM_MAX_RECEIVE_SIZE / 1024); break;
            case RX_TIMEOUT: UPRINTF("Packet timeout error\n"); break;
            case RX_CANCELLED: break;  // the sender cancelled
            case RX_DONE:
            case RX_CONTINUE: break;  // not an abort
        }
    } else {
        // The sender reads on for a moment after our last answer: what the
        // shell prints now would be lost to it, and what it sends last
        // would read as a command.
        wait_for_quiet_line();
    }
    close_received_file();
    UARTEchoSet(1);
    return 0;
}
