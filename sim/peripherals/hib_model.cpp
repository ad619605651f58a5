/*
 * Models the hibernation module's clock, match alarm, wake-up sources and saved state. The seconds
 * count is not ticked: it is simulated time plus rtc_offset_ns_, so setting the clock changes the
 * offset. Whatever moves the count or the match value must call arm_match(), which keeps one event
 * pending for the moment they become equal. save() and load() carry the state across runs as lines
 * of a key and a number.
 */
#include "peripherals/hib_model.h"

#include <cstdio>
#include <sstream>

#include "chip/tm4c123.h"

// A write into the 32.768 kHz domain completes after about three of its cycles.
static constexpr SimTime kWriteTime = 92 * kUs;

uint32_t HibModel::rtc_seconds() const {
    const int64_t ns = int64_t(sched_.now()) + rtc_offset_ns_;
    return uint32_t(uint64_t(ns / int64_t(kSec)));
}

SimTime HibModel::next_count_at() const {
    int64_t into = (int64_t(sched_.now()) + rtc_offset_ns_) % int64_t(kSec);
    if (into < 0) into += int64_t(kSec);
    // The result lies after now: a quarter of a second into a count gives 0.75 s ahead, and
    // exactly on a count gives a full second.
    return sched_.now() + SimTime(int64_t(kSec) - into);
}

void HibModel::set_rtc(uint32_t seconds) {
    unsaved_ = true;
    // Setting 100 at a simulated time of 7.5 s gives an offset of 92.5 s, so the count reaches 101
    // at 8.5 s.
    rtc_offset_ns_ = int64_t(seconds) * int64_t(kSec) - int64_t(sched_.now());
    arm_match();
}

void HibModel::arm_match() {
    // The earlier event belongs to the old count or match value and would raise the alarm at the
    // wrong time.
    sched_.cancel(match_event_);
    const uint32_t now = rtc_seconds();
    // Unsigned subtraction carries over the wrap: a match of 5 at a count of 0xFFFFFFFE is 7
    // seconds ahead.
    const uint32_t ahead = match_ - now;  // seconds until the count equals the match, modulo 2^32
    if (ahead == 0) return;               // already equal: the match fires on the next equality only
    const int64_t ns_into_second = (int64_t(sched_.now()) + rtc_offset_ns_) % int64_t(kSec);
    // The part of the second already gone is taken off: at 100.25 s a match of 103 is due in 2.75
    // s.
    const SimTime when = sched_.now() + SimTime(ahead) * kSec - SimTime(ns_into_second);
    match_event_ = sched_.at(when, [this] {
        ris_ |= HIB_INT_RTCALT0;
        // The alarm status is set in either case; waking also needs hibernation and its enable
        // bit.
        if (hibernating_ && (ctl_ & HIB_CTL_RTCWEN) && on_wake) on_wake(HIB_INT_RTCALT0);
    });
}

void HibModel::wake_pin() {
    if (!hibernating_) return;
    ris_ |= HIB_INT_PIN;
    if ((ctl_ & HIB_CTL_PINWEN) && on_wake) on_wake(HIB_INT_PIN);
}

void HibModel::written() {
    wrc_ready_ = sched_.now() + kWriteTime;
    sched_.at(wrc_ready_, [] {});
}

uint32_t HibModel::read(uint32_t off) {
    switch (off) {
    case HIB_O_RTCC: return rtc_seconds();
    case HIB_O_RTCM0: return match_;
    case HIB_O_CTL: return (ctl_ & ~HIB_CTL_WRC) | (sched_.now() >= wrc_ready_ ? uint32_t(HIB_CTL_WRC) : 0u);
    case HIB_O_IM: return im_;
    case HIB_O_RIS: return ris_;
    case HIB_O_MIS: return ris_ & im_;
    case HIB_O_RTCT: return trim_;
    case HIB_O_RTCSS: {
        const int64_t ns = (int64_t(sched_.now()) + rtc_offset_ns_) % int64_t(kSec);
        // The fraction of the second in units of 1/32768 s, so half a second reads 16384.
        return uint32_t(ns * 32768 / int64_t(kSec));
    }
    default: return unmodelled();
    }
}

void HibModel::write(uint32_t off, uint32_t v) {
    switch (off) {
    case HIB_O_RTCLD: set_rtc(v); break;
    case HIB_O_RTCM0:
        match_ = v;
        arm_match();
        break;
    case HIB_O_CTL:
        // The request bit is acted on but not stored. The other bits are stored before
        // on_hibernate runs, so the wake-up enables written with the request are already in force.
        ctl_ = (ctl_ & HIB_CTL_WRC) | (v & ~(HIB_CTL_WRC | HIB_CTL_HIBREQ));
        if ((v & HIB_CTL_HIBREQ) && !refuse_hibernation && on_hibernate) on_hibernate();
        break;
    case HIB_O_IM: im_ = v & 0x1D; break;
    case HIB_O_IC: ris_ &= ~v; break;
    case HIB_O_RTCT: trim_ = v & 0xFFFF; break;
    default: unmodelled(); break;
    }
    unsaved_ = true;
    // The ready time counts from the latest write, so a write made while one is still completing
    // moves it further out.
    written();
}

std::string HibModel::save() const {
    std::ostringstream out;
    out << "rtc " << rtc_seconds() << "\n"
        << "ctl " << (ctl_ & ~HIB_CTL_WRC) << "\n"
        << "match " << match_ << "\n"
        << "im " << im_ << "\n"
        << "ris " << ris_ << "\n"
        << "trim " << trim_ << "\n";
    return out.str();
}

void HibModel::load(const std::string &text, int64_t seconds_elapsed) {
    std::istringstream in(text);
    std::string key;
    uint64_t value;
    while (in >> key >> value) {
        // Adds the time that passed between save and load, so the clock appears to have run on
        // meanwhile.
        if (key == "rtc") set_rtc(uint32_t(value + uint64_t(seconds_elapsed)));
        else if (key == "ctl") ctl_ = uint32_t(value) & ~HIB_CTL_WRC;
        else if (key == "match") match_ = uint32_t(value);
        else if (key == "im") im_ = uint32_t(value);
        else if (key == "ris") ris_ = uint32_t(value);
        else if (key == "trim") trim_ = uint32_t(value);
    }
    // Armed again at the end because save() writes rtc before match: set_rtc() armed the event
    // with the match value held before the load.
    arm_match();
}
