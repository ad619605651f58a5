// A started board (Init run) with the front-end models attached, plus helpers
// to reach the models, change the sensor world and time a call.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"
#include "core/board_init.h"
#include "devices/frontend_devices.h"
#include "board/world.h"
#include "program/board_devices.h"
#include "base/sysdata.h"
#include "console/console_io.h"
#include "frontend/ads1248_iso.h"

class Frontend : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        dbg_flag = 0;
        iso_flag = 1;
        Init();
        run_for(50 * kMs);
        take_output();
    }
    FrontendDevices &fe() { return devices_.frontend; }
    Ads1248Model &iso() { return *fe().iso; }
    Ads1248Model &noniso() { return *fe().noniso; }
    // A sensor-world or fault line, as in a scenario.
    void world(const std::string &line) {
        std::string err;
        ASSERT_TRUE(fe().command(line, &err)) << line << ": " << err;
    }
    // Console output so far, once it has left the port, with the port's
    // CR LF for a line feed read back as LF.
    std::string console() {
        run_for(100 * kMs);
        std::string out = take_output(), plain;
        for (size_t i = 0; i < out.size(); i++)
            if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) plain.push_back(out[i]);
        return plain;
    }
    // Simulated seconds a call takes.
    template <class F>
    double seconds_of(F f) {
        const SimTime t0 = world_.sched.now();
        f();
        return double(world_.sched.now() - t0) / 1e9;
    }
};
