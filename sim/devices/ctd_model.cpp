/*
 * Plays the CTD's side of the serial line as a small state machine driven by received bytes and
 * scheduler events. received wakes the instrument, echoes, collects a command and answers it; all
 * output goes through say into one queue, which pump empties a byte at a time. Every event carries
 * the model's owner number, so a supply change can drop them together.
 */
#include "devices/ctd_model.h"

#include <cctype>

void CtdModel::power_changed() {
    const bool on = w_.powered && w_.powered();
    if (on == powered_) return;
    powered_ = on;
    // Power lost (or restored): asleep, nothing pending.
    awake_ = false;
    line_.clear();
    out_.clear();
    // Stops the pending byte, sleep timer and sample at once; anything else scheduled under this
    // owner would go too.
    sched_.cancel_owner(owner_);
    sending_ = false;
}

void CtdModel::say(const std::string &text) {
    for (char c : text) out_.push_back(uint8_t(c));
    // Only an idle line starts pump. A second chain of events would send bytes faster than the
    // line rate.
    if (!sending_) pump();
}

// Sends queued bytes at the line rate.
void CtdModel::pump() {
    if (out_.empty()) {
        sending_ = false;
        return;
    }
    sending_ = true;
    sched_.after(kByteTime, [this] {
        if (!powered_ || out_.empty()) {
            sending_ = false;
            return;
        }
        const uint8_t b = out_.front();
        out_.pop_front();
        if (w_.send) w_.send(b);
        pump();
    }, owner_);
}

void CtdModel::arm_sleep() {
    sched_.cancel(sleep_);
    sleep_ = sched_.after(kSleepAfter, [this] {
        awake_ = false;
        line_.clear();
    }, owner_);
}

void CtdModel::received(uint8_t b) {
    if (!powered_ || (w_.silent && w_.silent())) return;
    const bool line_end = b == '\r' || b == '\n';
    if (!awake_) {
        if (!line_end) return;
        awake_ = true;
        last_cr_ = b == '\r';
        say("S>");
        arm_sleep();
        return;
    }
    arm_sleep();
    say(std::string(1, char(b)));  // echo
    if (!line_end) {
        if (line_.size() < 80) line_.push_back(char(std::tolower(b)));
        last_cr_ = false;
        return;
    }
    // The LF has been echoed but must not end a second, empty command, which would bring an extra
    // prompt. This also covers a CR LF that wakes the instrument.
    if (b == '\n' && last_cr_) {  // the LF of a CR LF pair
        last_cr_ = false;
        return;
    }
    last_cr_ = b == '\r';
    const std::string cmd = line_;
    line_.clear();
    if (cmd.empty()) {
        say("S>");
    } else if (cmd == "tss" || cmd == "ts") {
        // A repeated command restarts the sample time, so one line comes out instead of two.
        sched_.cancel(sample_);
        sample_ = sched_.after(kSampleTime, [this] {
                if (!powered_ || (w_.silent && w_.silent())) return;
            samples++;
            std::string text = w_.sample ? w_.sample() : std::string();
            if (!(w_.no_line_end && w_.no_line_end())) text += "\r\n";
            say(text);
        }, owner_);
    } else {
        say("?CMD S>");
    }
}
