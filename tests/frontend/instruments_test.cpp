// The instrument ports and links: putc and write on the line, ring limits,
// echo on and off, the CTD reply parser, the dialogue with the CTD model and
// the instrument power switches.
#include <cmath>
#include <string>

#include "chip/chip.h"
#include "frontend/instrument_port.h"
#include "frontend/pelorin.h"
#include "frontend_fixture.h"

namespace {

// The two ports under test: the rest of the file reaches the CTD on UART 4 and AUX1 on UART 2.
SerialPort *ctd_port() { return instrument_serial(INSTRUMENT_CTD); }
SerialPort *aux1_port() { return instrument_serial(INSTRUMENT_AUX1); }

// Drives the ports from the UART side, without the CTD model's dialogue: feed() plays the
// instrument's transmitter, and capture() records what the firmware sends back.
class Ports : public Frontend {
protected:
    // Bytes arriving at a port's receive pin at 9600 baud.
    void feed(int uart, const std::string &bytes) {
        UartModel &u = board_->uart(uart);
        // Ten bit times per byte (start, eight data, stop) come to about 1.04 ms at 9600 baud.
        // Byte i is scheduled i + 1 steps ahead, so the bytes arrive one at a time, as on a real
        // line.
        const SimTime step = 10 * kSec / 9600;
        for (size_t i = 0; i < bytes.size(); i++) {
            const uint8_t b = uint8_t(bytes[i]);
            world_.sched.after(step * (i + 1), [&u, b] { u.receive(b); });
        }
        // The receive time-out hands the FIFO's last bytes to the ring.
        run_for(step * (bytes.size() + 2) + 10 * kMs);
    }
    // Captures what a port's UART puts on its line.
    std::string *capture(int uart) {
        line_.clear();
        // Handlers stay installed and all append to the one line_, so a later capture() of another
        // UART clears the text but does not detach the earlier one.
        board_->uart(uart).on_transmit = [this](uint8_t b) { line_.push_back(char(b)); };
        return &line_;
    }
    std::string line_;
};

TEST_F(Ports, PutcSendsBytesUnchangedAndWriteTranslatesLineFeeds) {
    std::string *line = capture(4);
    EXPECT_EQ(port_putc(ctd_port(), '\n'), 1);
    run_for(5 * kMs);
    EXPECT_EQ(*line, "\n");
    line->clear();
    // The result counts the caller's four bytes, although five go out on the line once the
    // carriage return is added.
    EXPECT_EQ(port_write(ctd_port(), (const unsigned char *)"tss\n", 4), 4);
    run_for(10 * kMs);
    EXPECT_EQ(*line, "tss\r\n");
}

TEST_F(Ports, PutcOnAFullTransmitRingDropsTheByte) {
    capture(4);
    // The bound of 1000 ends the loop even if putc never refuses a byte.
    int taken = 0;
    while (taken < 1000 && port_putc(ctd_port(), 'x') == 1) taken++;
    // The UART's 16-byte FIFO takes the first bytes; the ring keeps 127 more.
    EXPECT_EQ(taken, 16 + 127);
    run_for(20 * kMs);  // the transmit interrupt has refilled the UART from the ring
    EXPECT_EQ(port_putc(ctd_port(), 'y'), 1);
    // At 9600 baud 144 bytes take about 150 ms, so 200 ms is enough to empty both the ring and the
    // FIFO.
    run_for(200 * kMs);
    // 143 bytes accepted at first plus the 'y' make 144: the refused 'x' must not turn up later.
    EXPECT_EQ(line_.size(), size_t(taken + 1));
    EXPECT_EQ(line_.back(), 'y');
}

TEST_F(Ports, ReceiveRingsKeepOneByteLessThanTheirSize) {
    struct Case {
        const char *name;
        int uart;
        InstrumentId instrument;
        size_t limit;
    };
    instrument_open(INSTRUMENT_AUX1);  // raw storage from now on
    const Case cases[] = {{"CTD", 4, INSTRUMENT_CTD, 2047}, {"AUX1", 2, INSTRUMENT_AUX1, 127}};
    for (const Case &c : cases) {
        // Forty bytes beyond the limit, 2087 for the CTD and 167 for AUX1, make sure the ring
        // overflows. The count must then stop at the limit and not wrap round to a small number.
        feed(c.uart, std::string(c.limit + 40, 'a'));
        EXPECT_EQ(size_t(port_rx_avail(instrument_serial(c.instrument))), c.limit) << c.name;
    }
    instrument_close(INSTRUMENT_AUX1);
}

TEST_F(Ports, EchoOnGoesToTheEchoDestinationEchoOffStoresRaw) {
    struct Case {
        const char *name;
        int uart;
        bool echo;
        const char *console, *own_line;
    };
    // The rows depend on their order, because echo settings carry over from one to the next. On
    // the CTD's own line the echoed line feed gains a carriage return, giving "\r\n\r" where the
    // console shows "\n\r".
    const Case cases[] = {
        {"CTD echo off", 4, false, "", ""},
        {"CTD echo on: own line", 4, true, "", "ab\r\n\r"},
        {"AUX1 before opening: console", 2, true, "ab\n\r", ""},
        {"AUX1 after opening: silent", 2, false, "", ""},
    };
    for (const Case &c : cases) {
        if (c.uart == 4) port_echo_set(ctd_port(), c.echo);
        // AUX1's echo is switched off by opening the instrument, not by port_echo_set, so the last
        // row checks that opening does this itself.
        if (c.uart == 2) c.echo ? port_echo_set(aux1_port(), 1) : instrument_open(INSTRUMENT_AUX1);
        std::string *own = capture(c.uart);
        // Discards what the console printed so far, so the comparison below sees only this row's
        // echo.
        console();
        feed(c.uart, "ab\r");
        EXPECT_EQ(console(), c.console) << c.name;
        EXPECT_EQ(*own, c.own_line) << c.name;
    }
    // The table leaves its own bytes in the CTD's ring and echo on. Both must go before the raw
    // bytes are fed, or stored would begin with old input.
    port_echo_set(ctd_port(), 0);
    port_flush_rx(ctd_port());
    instrument_close(INSTRUMENT_AUX1);
    std::string stored;
    feed(4, "a\b\x1b\r");
    while (port_rx_avail(ctd_port()) > 0) stored.push_back(char(port_getc(ctd_port())));
    EXPECT_EQ(stored, "a\b\x1b\r") << "echo off stores editing bytes";
}

TEST_F(Ports, ParseReplies) {
    // The placeholder has five fields, as many as a normal reply, so a record keeps its columns
    // when the CTD fails.
    const std::string nan_line = "NAN\tNAN\tNAN\tNAN\tNAN";
    const std::string long_line(200, '7');
    struct Case {
        const char *name;
        std::string reply;
        std::string buff;
        PelorinReply status;
    };
    // In a normal reply each comma becomes a tab, the spaces stay and the carriage return is
    // dropped. An overlong line is cut to 127 characters but still counts as a line.
    const Case cases[] = {
        {"no reply", "", nan_line, PELORIN_NO_REPLY},
        {"normal", " 15.0000,  4.29140,  35.0000, 08 Mar 2024, 12:00:00\r\n",
         " 15.0000\t  4.29140\t  35.0000\t 08 Mar 2024\t 12:00:00", PELORIN_LINE},
        {"no line end", "15.0,4.3,35.0", nan_line, PELORIN_NO_LINE_END},
        {"overlong", long_line + "\r\n", long_line.substr(0, 127), PELORIN_LINE},
    };
    for (const Case &c : cases) {
        // A reply can leave bytes behind, at least its line feed, which the next row would read as
        // an empty line.
        port_flush_rx(ctd_port());
        feed(4, c.reply);
        console();
        PelorinReply status = PELORIN_LINE;
        const double took = seconds_of([&] { status = parsePelorinData(); });
        EXPECT_EQ(std::string((const char *)Pelorin_buff), c.buff) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        // The driver reports through its result; the console is the caller's.
        EXPECT_EQ(console(), "") << c.name;
        // The parser may wait up to one second for a line to end; the extra 0.01 s is slack.
        EXPECT_LE(took, 1.01) << c.name;
    }
    // A normal reply leaves its line feed: a second read gives an empty line.
    port_flush_rx(ctd_port());
    feed(4, "1,2,3,4,5\r\n");
    parsePelorinData();
    EXPECT_EQ(std::string((const char *)Pelorin_buff), "1\t2\t3\t4\t5");
    // The leftover line feed ends a line at once, so the buffer is empty and not the NAN
    // placeholder.
    parsePelorinData();
    EXPECT_EQ(std::string((const char *)Pelorin_buff), "");
}

class Ctd : public Frontend {
protected:
    // One full exchange: send the request, give the CTD five seconds of simulated time, then parse
    // what the receive ring has gathered.
    std::string sample() {
        pollPelorin();
        SysCtlDelay(5000 * SYSCTL_DELAY_PER_MS);
        parsePelorinData();
        return std::string((const char *)Pelorin_buff);
    }
};

TEST_F(Ctd, AnswersASampleRequestOnlyWhilePoweredAndNotSilent) {
    world("set ctd_temperature 12.5 noise 0");
    world("set ctd_salinity 34.25 noise 0");
    const std::string nan_line = "NAN\tNAN\tNAN\tNAN\tNAN";
    openPelorin();
    SysCtlDelay(1000 * SYSCTL_DELAY_PER_MS);
    const std::string got = sample();
    // rfind with position 0 tests only the start of the string, so the temperature must be the
    // first field.
    EXPECT_EQ(got.rfind(" 12.5000\t", 0), 0u) << got;
    EXPECT_NE(got.find("\t  34.2500\t"), std::string::npos) << got;
    int tabs = 0;
    for (char ch : got) tabs += ch == '\t';
    EXPECT_EQ(tabs, 4) << got;

    world("fault ctd silent");
    EXPECT_EQ(sample(), nan_line);
    world("fault clear");
    // K3 feeds both the CTD and the optode, and closing the optode drops it even though the CTD is
    // still open. The CTD then gives no answer.
    instrument_close(INSTRUMENT_OPTODE);  // drops the shared supply
    EXPECT_FALSE(board_->gpio('K').level(3));
    EXPECT_EQ(sample(), nan_line);
    closePelorin();
}

TEST_F(Ctd, ReplyWithoutLineEndIsDiscardedWithinTheBound) {
    world("fault ctd no-eol");
    openPelorin();
    SysCtlDelay(1000 * SYSCTL_DELAY_PER_MS);
    pollPelorin();
    SysCtlDelay(5000 * SYSCTL_DELAY_PER_MS);
    console();
    PelorinReply status = PELORIN_LINE;
    const double took = seconds_of([&] { status = parsePelorinData(); });
    EXPECT_EQ(std::string((const char *)Pelorin_buff), "NAN\tNAN\tNAN\tNAN\tNAN");
    // With no line end to find, the parser uses its whole one-second wait before it gives up.
    EXPECT_NEAR(took, 1.0, 0.02);
    EXPECT_EQ(status, PELORIN_NO_LINE_END);
    closePelorin();
}

TEST_F(Ports, SwitchesDriveTheirLines) {
    struct Case {
        const char *name;
        InstrumentId instrument;
        bool open;
        char port;
        int pin;
        bool level;
    };
    // The lines keep their levels from row to row, and several rows open an instrument that is
    // already open, which must leave its lines high. AUX1 and AUX2 share K4, as the CTD and the
    // optode share K3.
    const Case cases[] = {
        {"CTD open, own", INSTRUMENT_CTD, true, 'D', 0, true},
        {"CTD open, shared", INSTRUMENT_CTD, true, 'K', 3, true},
        {"CTD closed", INSTRUMENT_CTD, false, 'D', 0, false},
        {"optode open, own", INSTRUMENT_OPTODE, true, 'D', 1, true},
        {"optode closed, shared", INSTRUMENT_OPTODE, false, 'K', 3, false},
        {"AUX1 open, own", INSTRUMENT_AUX1, true, 'D', 4, true},
        {"AUX1 open, shared", INSTRUMENT_AUX1, true, 'K', 4, true},
        {"AUX1 closed, shared", INSTRUMENT_AUX1, false, 'K', 4, false},
        {"AUX2 open, own", INSTRUMENT_AUX2, true, 'L', 7, true},
        {"AUX2 open, shared", INSTRUMENT_AUX2, true, 'K', 4, true},
        {"AUX2 closed, own", INSTRUMENT_AUX2, false, 'L', 7, false},
    };
    for (const Case &c : cases) {
        c.open ? instrument_open(c.instrument) : instrument_close(c.instrument);
        EXPECT_EQ(board_->gpio(c.port).level(c.pin), c.level) << c.name;
    }
    // The CTD's link names drive the same lines.
    openPelorin();
    EXPECT_TRUE(board_->gpio('D').level(0) && board_->gpio('K').level(3));
    closePelorin();
    EXPECT_FALSE(board_->gpio('D').level(0) || board_->gpio('K').level(3));
}

}  // namespace
