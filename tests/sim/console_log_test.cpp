// The console log's lines are written by hand for speed: they must be the
// very text printf gives for the seconds as a double, also where the double
// rounds across a half microsecond and deep into a long run.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "board/world.h"

namespace {

std::string printf_line(SimTime now, const char *direction, uint8_t byte) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f %s %02x\n", double(now) / 1e9, direction, byte);
    return buf;
}

TEST(ConsoleLog, LinesAreThoseOfPrintf) {
    std::mt19937_64 rng(7);
    const SimTime scales[] = {0, 1000, 999999999, kSec * 3600, kSec * 86400 * 104, kSec * 86400 * 400,
                              kSec * 86400 * 365 * 30, kSec * 86400 * 365 * 130};
    for (SimTime base : scales) {
        for (int i = 0; i < 20000; i++) {
            SimTime now = base + rng() % (10 * kSec);
            // Every fourth time lies at or next to a half microsecond.
            if (i % 4 == 0) now = now / 1000 * 1000 + 500 + (rng() % 9) - 4;
            const char *direction = i % 2 ? "out" : "in";
            const uint8_t byte = uint8_t(rng());
            char line[64];
            const size_t n = console_log_line(line, sizeof line, now, direction, byte);
            ASSERT_EQ(std::string(line, n), printf_line(now, direction, byte)) << now;
        }
    }
}

}  // namespace
