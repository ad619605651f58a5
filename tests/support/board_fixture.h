// A simulated board for unit tests: a World and a Board wired to the
// firmware's vector table, with helpers to let simulated time pass and to
// talk on the console line.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "board/board.h"
#include "program/sim_setup.h"
#include "board/world.h"
#include "program/board_devices.h"

extern "C" void (*const vector_table[])(void);

class BoardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvanel-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
        opt_.board_dir = dir_;
        std::string err;
        ASSERT_TRUE(sim_setup_board(world_, opt_, sysdata_factory_defaults, false, &err)) << err;
        board_ = new Board(world_);
        Board::current = board_;
        board_->set_vectors(vector_table);
    }
    void TearDown() override {
        EXPECT_EQ(world_.unmodelled_accesses, 0u) << "register accesses no model handles (listed on stderr)";
        EXPECT_EQ(world_.unclocked_accesses, 0u) << "register accesses to unclocked peripherals (listed on stderr)";
        delete board_;
        Board::current = nullptr;
        std::system(("rm -rf " + dir_).c_str());
    }
    // Lets simulated time pass with the firmware idle (interrupts run).
    void run_for(SimTime dt) {
        const SimTime end = world_.sched.now() + dt;
        while (world_.sched.now() < end) board_->idle();
    }
    // Sends bytes on the console line and waits until they have arrived.
    void type(const std::string &bytes) {
        world_.console.send(bytes);
        while (world_.console.sending()) board_->idle();
        run_for(5 * kMs);
    }
    std::string take_output() {
        std::string out = world_.console.output;
        world_.console.output.clear();
        return out;
    }

    World world_;

    BoardDevices devices_{world_};
    SimOptions opt_;
    Board *board_ = nullptr;
    std::string dir_;
};
