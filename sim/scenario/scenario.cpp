#include "scenario/scenario.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "runtime/cli.h"
#include "runtime/rtc_calendar.h"
#include "base/sysdata.h"
#include "board/world.h"

bool parse_duration(const std::string &text, SimTime *out) {
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !(v >= 0)) return false;
    const std::string suffix(end);
    double scale;
    if (suffix.empty() || suffix == "s") scale = 1e9;
    else if (suffix == "ms") scale = 1e6;
    else if (suffix == "m") scale = 60e9;
    else if (suffix == "h") scale = 3600e9;
    else if (suffix == "d") scale = 86400e9;
    else return false;
    if (!(v * scale < 9e18)) return false;  // about 285 years: more overflows the clock
    *out = SimTime(v * scale);
    return true;
}

static int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unescape(const std::string &body, std::string *out) {
    out->clear();
    for (size_t i = 0; i < body.size(); i++) {
        char c = body[i];
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (++i >= body.size()) return false;
        switch (body[i]) {
        case 'r': out->push_back('\r'); break;
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case '\\': out->push_back('\\'); break;
        case '"': out->push_back('"'); break;
        case 'x': {
            if (i + 2 >= body.size() + 0 && i + 2 > body.size()) return false;
            const int hi = i + 1 < body.size() ? hexval(body[i + 1]) : -1;
            const int lo = i + 2 < body.size() ? hexval(body[i + 2]) : -1;
            if (hi < 0 || lo < 0) return false;
            out->push_back(char(hi * 16 + lo));
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Splits off a leading double-quoted string; rest receives what follows.
static bool take_quoted(const std::string &s, std::string *text, std::string *rest) {
    size_t i = s.find_first_not_of(" \t");
    if (i == std::string::npos || s[i] != '"') return false;
    std::string body;
    size_t j = i + 1;
    for (; j < s.size(); j++) {
        if (s[j] == '\\' && j + 1 < s.size()) {
            body += s[j];
            body += s[++j];
        } else if (s[j] == '"') {
            break;
        } else {
            body += s[j];
        }
    }
    if (j >= s.size()) return false;
    *rest = s.substr(j + 1);
    return unescape(body, text);
}

std::vector<std::string> scenario_words(const std::string &s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    std::string x;
    while (in >> x) w.push_back(x);
    return w;
}

bool scenario_parse(World &world, const std::string &source, std::vector<ScenarioLine> *out, std::string *error) {
    std::istringstream in(source);
    std::string raw;
    int number = 0;
    auto bad = [&](const std::string &msg) {
        *error = "line " + std::to_string(number) + ": " + msg;
        return false;
    };
    while (std::getline(in, raw)) {
        number++;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const size_t first = raw.find_first_not_of(" \t");
        if (first == std::string::npos || raw[first] == '#') continue;
        ScenarioLine line;
        line.number = number;
        const size_t verb_end = raw.find_first_of(" \t", first);
        line.verb = raw.substr(first, verb_end == std::string::npos ? std::string::npos : verb_end - first);
        const std::string rest = verb_end == std::string::npos ? "" : raw.substr(verb_end);
        if (line.verb == "send" || line.verb == "expect") {
            std::string after;
            if (!take_quoted(rest, &line.text, &after)) return bad("expected a quoted text with valid escapes");
            const auto w = scenario_words(after);
            line.duration = 60 * kSec;
            if (line.verb == "send" && !w.empty()) return bad("unexpected text after the quoted text");
            if (line.verb == "expect") {
                if (line.text.empty()) return bad("empty expect text");
                if (w.size() == 2 && w[0] == "within") {
                    if (!parse_duration(w[1], &line.duration)) return bad("bad duration '" + w[1] + "'");
                } else if (!w.empty()) {
                    return bad("expected 'within T' after the text");
                }
            }
        } else if (line.verb == "idle") {
            const auto w = scenario_words(rest);
            if (w.size() != 1 || !parse_duration(w[0], &line.duration)) return bad("usage: idle T");
        } else if (line.verb == "power-cycle") {
            if (!scenario_words(rest).empty()) return bad("power-cycle takes no arguments");
        } else if (line.verb == "hibernation" || line.verb == "eeprom-fault") {
            line.args = scenario_words(rest);
            const bool hib = line.verb == "hibernation";
            const bool ok = line.args.size() == 1 &&
                            (hib ? (line.args[0] == "refuse" || line.args[0] == "accept")
                                 : (line.args[0] == "init" || line.args[0] == "program" || line.args[0] == "off"));
            if (!ok) return bad(hib ? "usage: hibernation refuse|accept" : "usage: eeprom-fault init|program|off");
        } else if (line.verb == "setting") {
            // setting NAME VALUE: the value is a number or a quoted text.
            const auto w = scenario_words(rest);
            if (w.size() < 2) return bad("usage: setting NAME VALUE");
            const size_t value_at = rest.find(w[0]) + w[0].size();
            line.args.assign(1, w[0]);
            line.text = rest.substr(rest.find_first_not_of(" \t", value_at));
            line.text.erase(line.text.find_last_not_of(" \t") + 1);
            size_t offset;
            std::vector<uint8_t> bytes;
            std::string why;
            if (!world.settings.encode(line.args[0], line.text, &offset, &bytes, &why)) return bad(why);
        } else if (line.verb == "baud") {
            line.args = scenario_words(rest);
            if (line.args.size() != 1 || (line.args[0] != "auto" && std::atol(line.args[0].c_str()) <= 0))
                return bad("usage: baud N|auto");
        } else if (line.verb == "expect-clock") {
            std::string after;
            uint32_t secs;
            const auto w = take_quoted(rest, &line.text, &after) ? scenario_words(after) : std::vector<std::string>{"?"};
            line.args.assign(1, "1");
            if (w.size() == 2 && w[0] == "within") {
                SimTime tol;
                if (!parse_duration(w[1], &tol)) return bad("bad duration '" + w[1] + "'");
                line.args[0] = std::to_string(tol / kSec);
            } else if (!w.empty()) {
                return bad("usage: expect-clock \"YYYY-MM-DD HH:MM:SS\" [within T]");
            }
            if (!rtc_parse(line.text, &secs)) return bad("usage: expect-clock \"YYYY-MM-DD HH:MM:SS\" [within T]");
            line.duration = secs;
        } else {
            auto it = world.verbs.find(line.verb);
            if (it == world.verbs.end()) return bad("unknown command '" + line.verb + "'");
            line.args = scenario_words(rest);
            std::string why;
            if (!it->second(world, line, false, &why)) return bad(why);
        }
        out->push_back(line);
    }
    return true;
}

void ScenarioRunner::apply_setting(const ScenarioLine &line) {
    size_t offset;
    std::vector<uint8_t> bytes;
    std::string why;
    if (world_.settings.encode(line.args[0], line.text, &offset, &bytes, &why))
        world_.eeprom.write_bytes(SYSDATA_EEPROM_ADDR + offset, bytes);
    world_.log("setting %s %s", line.args[0].c_str(), line.text.c_str());
}

void ScenarioRunner::start() {
    // Settings at the head of the scenario are stored before the power-up.
    while (next_ < lines_.size() && lines_[next_].verb == "setting") apply_setting(lines_[next_++]);
    world_.console.on_output = [this] {
        if (waiting_expect_) check_expect();
    };
    world_.sched.after(0, [this] { step(); });
}

void ScenarioRunner::fail(const ScenarioLine &line, const std::string &what) {
    const std::string &out = world_.console.output;
    const std::string tail = out.size() > 500 ? out.substr(out.size() - 500) : out;
    std::fprintf(stderr, "\nscenario failed at line %d: %s\n--- last %zu bytes of output ---\n%s\n---\n",
                 line.number, printable(what).c_str(), tail.size(), tail.c_str());
    world_.exit_status = 1;
    world_.request_stop(Stop::Quit);
}

void ScenarioRunner::check_expect() {
    const ScenarioLine &line = lines_[next_];
    const size_t pos = world_.console.output.find(line.text, match_from_);
    if (pos == std::string::npos) return;
    match_from_ = pos + line.text.size();
    waiting_expect_ = false;
    world_.sched.cancel(timeout_);
    // What the scenario waited for is on the outputs now, for anyone watching
    // the run from outside (the console on stdout is otherwise block-buffered).
    std::fflush(nullptr);
    next_++;
    world_.sched.after(0, [this] { step(); });
}

void ScenarioRunner::step() {
    if (world_.stop == Stop::Quit) return;
    if (next_ >= lines_.size()) {
        world_.request_stop(Stop::Quit);
        return;
    }
    const ScenarioLine &line = lines_[next_];
    if (line.verb == "send") {
        world_.console.on_sent = [this] {
            world_.console.on_sent = nullptr;
            next_++;
            world_.sched.after(0, [this] { step(); });
        };
        world_.console.send(line.text);
    } else if (line.verb == "expect") {
        waiting_expect_ = true;
        timeout_ = world_.sched.after(line.duration, [this] {
            waiting_expect_ = false;
            const ScenarioLine &l = lines_[next_];
            fail(l, "expected \"" + l.text + "\" did not appear");
        });
        check_expect();
    } else if (line.verb == "idle") {
        next_++;
        world_.sched.after(line.duration, [this] { step(); });
    } else if (line.verb == "hibernation") {
        world_.hib.refuse_hibernation = line.args[0] == "refuse";
        next_++;
        world_.sched.after(0, [this] { step(); });
    } else if (line.verb == "eeprom-fault") {
        world_.eeprom.fail_init = line.args[0] == "init";
        world_.eeprom.fail_program = line.args[0] == "program";
        next_++;
        world_.sched.after(0, [this] { step(); });
    } else if (line.verb == "setting") {
        apply_setting(line);
        next_++;
        world_.sched.after(0, [this] { step(); });
    } else if (line.verb == "baud") {
        world_.console.terminal_baud = line.args[0] == "auto" ? 0 : uint32_t(std::atol(line.args[0].c_str()));
        next_++;
        world_.sched.after(0, [this] { step(); });
    } else if (line.verb == "expect-clock") {
        const uint32_t now = world_.hib.rtc_seconds();
        const uint32_t want = uint32_t(line.duration);
        const uint32_t tolerance = uint32_t(std::atol(line.args[0].c_str()));
        if (uint32_t(now - want) > tolerance) {
            fail(line, "RTC reads " + rtc_format(now) + ", expected " + line.text);
            return;
        }
        next_++;
        world_.sched.after(0, [this] { step(); });
    } else if (line.verb == "power-cycle") {
        next_++;
        world_.log("scenario: power cycle");
        world_.request_stop(Stop::PowerCycle);
        world_.sched.after(0, [this] { step(); });
    } else {
        std::string why;
        if (!world_.verbs.at(line.verb)(world_, line, true, &why)) {
            fail(line, why);
            return;
        }
        next_++;
        world_.sched.after(0, [this] { step(); });
    }
}
