/*
 * Turns script text into checked lines and plays them one at a time as scheduler events against a
 * World. A verb record holds a parse function, a run function and the way the verb ends; the
 * console's records and those of the device groups form one table. scenario_parse lets a line's
 * verb fill a ScenarioLine, which run and the runner read later. ScenarioRunner then keeps one
 * current line, lines_[next_], and its verb's ending decides which event moves on to the next. The
 * runner needs lines parsed with the same table, because it dereferences the result of find
 * without a check.
 */
#include "scenario/scenario.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "base/sysdata.h"
#include "board/world.h"
#include "runtime/cli.h"
#include "runtime/rtc_calendar.h"

namespace {

// Leaves parse, run and before_power_up for the caller. A parse function is required, since
// scenario_parse calls it without a test; run may stay empty for a verb that only waits, as long
// as before_power_up is not set.
ScenarioVerb make_verb(const char *name, const char *syntax, const char *help,
                       ScenarioVerb::Ends ends = ScenarioVerb::Ends::AtOnce) {
    ScenarioVerb v;
    v.name = name;
    v.syntax = syntax;
    v.help = help;
    v.ends = ends;
    return v;
}

// One word out of a fixed set, kept in args[0].
bool one_of(const std::string &rest, std::initializer_list<const char *> words, const char *usage, ScenarioLine *line,
            std::string *error) {
    line->args = scenario_words(rest);
    if (line->args.size() == 1)
        for (const char *w : words)
            if (line->args[0] == w) return true;
    *error = usage;
    return false;
}

// The verbs of the console and the board itself.
std::vector<ScenarioVerb> console_verbs(World &world) {
    using Ends = ScenarioVerb::Ends;
    // The run functions below, and the parse of setting, capture world by reference, so the World
    // has to outlive this table and its copies.
    std::vector<ScenarioVerb> verbs;

    ScenarioVerb send =
        make_verb("send", R"(`"TEXT"`)",
                  R"(sends the bytes (C escapes `\r \n \t \xHH \\ \"`) to the console at its line rate)", Ends::Sent);
    send.parse = [](const std::string &rest, ScenarioLine *line, std::string *error) {
        std::string after;
        if (!take_quoted(rest, &line->text, &after)) *error = "expected a quoted text with valid escapes";
        else if (!scenario_words(after).empty()) *error = "unexpected text after the quoted text";
        line->duration = 60 * kSec;
        return error->empty();
    };
    send.run = [&world](const ScenarioLine &line, std::string *) {
        world.console.send(line.text);
        return true;
    };
    verbs.push_back(send);

    ScenarioVerb expect =
        make_verb("expect", R"(`"TEXT" [within T]`)",
                  "waits until the output since the previous match contains TEXT; fails after T (default 60 s)",
                  Ends::Output);
    expect.parse = [](const std::string &rest, ScenarioLine *line, std::string *error) {
        std::string after;
        if (!take_quoted(rest, &line->text, &after)) {
            *error = "expected a quoted text with valid escapes";
            return false;
        }
        const auto w = scenario_words(after);
        line->duration = 60 * kSec;
        // An empty text would match at once wherever the search starts, so the wait would mean
        // nothing.
        if (line->text.empty()) *error = "empty expect text";
        else if (w.size() == 2 && w[0] == "within") {
            if (!parse_duration(w[1], &line->duration)) *error = "bad duration '" + w[1] + "'";
        } else if (!w.empty()) {
            *error = "expected 'within T' after the text";
        }
        return error->empty();
    };
    // There is no run function: step starts the wait and check_expect does the matching.
    verbs.push_back(expect);

    ScenarioVerb clock = make_verb("expect-clock", R"(`"YYYY-MM-DD HH:MM:SS" [within T]`)",
                              "fails unless the RTC reads that time or up to T (default 1 s) later");
    clock.parse = [](const std::string &rest, ScenarioLine *line, std::string *error) {
        static const char kUsage[] = "usage: expect-clock \"YYYY-MM-DD HH:MM:SS\" [within T]";
        std::string after;
        uint32_t secs;
        // A text that take_quoted refuses becomes the single dummy word \"?\", which is not a
        // valid tail and so ends in the usage message below.
        const auto w = take_quoted(rest, &line->text, &after) ? scenario_words(after) : std::vector<std::string>{"?"};
        line->args.assign(1, "1");
        if (w.size() == 2 && w[0] == "within") {
            SimTime tol;
            // The tolerance is kept as whole seconds in args[0], rounded down: `within 1500ms`
            // gives 1, and `within 500ms` gives 0, which accepts only the exact second.
            if (!parse_duration(w[1], &tol)) *error = "bad duration '" + w[1] + "'";
            else line->args[0] = std::to_string(tol / kSec);
        } else if (!w.empty()) {
            *error = kUsage;
        }
        if (error->empty() && !rtc_parse(line->text, &secs)) *error = kUsage;
        // Here duration carries the expected RTC reading in seconds, not a span in nanoseconds.
        // That works because the verb ends AtOnce, and step does not read duration for such verbs.
        line->duration = error->empty() ? secs : 0;
        return error->empty();
    };
    clock.run = [&world](const ScenarioLine &line, std::string *error) {
        const uint32_t now = world.hib.rtc_seconds();
        const uint32_t want = uint32_t(line.duration);
        const uint32_t tolerance = uint32_t(std::atol(line.args[0].c_str()));
        // The unsigned difference makes the check one-sided. With want 100 and tolerance 1, a
        // reading of 101 gives 1 and passes, while 99 wraps to 4294967295 and fails.
        if (uint32_t(now - want) <= tolerance) return true;
        *error = "RTC reads " + rtc_format(now) + ", expected " + line.text;
        return false;
    };
    verbs.push_back(clock);

    ScenarioVerb idle = make_verb("idle", "`T`", "lets T of simulated time pass with no input", Ends::Duration);
    idle.parse = [](const std::string &rest, ScenarioLine *line, std::string *error) {
        const auto w = scenario_words(rest);
        if (w.size() != 1 || !parse_duration(w[0], &line->duration)) *error = "usage: idle T";
        return error->empty();
    };
    verbs.push_back(idle);

    ScenarioVerb power = make_verb("power-cycle", "", "main power off and on; the battery-backed state is kept");
    power.parse = [](const std::string &rest, ScenarioLine *, std::string *error) {
        if (!scenario_words(rest).empty()) *error = "power-cycle takes no arguments";
        return error->empty();
    };
    power.run = [&world](const ScenarioLine &, std::string *) {
        world.log("scenario: power cycle");
        // This only asks for the stop. The step that called it still queues the next line, and
        // later steps give up on Stop::Quit alone, so the scenario goes on after the power cycle.
        world.request_stop(Stop::PowerCycle);
        return true;
    };
    verbs.push_back(power);

    ScenarioVerb baud = make_verb("baud", "`N` or `auto`",
                                  "the terminal's line rate; at a rate other than the UART's, bytes arrive garbled "
                                  "both ways (`auto`, the default: follows the UART)");
    baud.parse = [](const std::string &rest, ScenarioLine *line, std::string *error) {
        line->args = scenario_words(rest);
        if (line->args.size() != 1 || (line->args[0] != "auto" && std::atol(line->args[0].c_str()) <= 0))
            *error = "usage: baud N|auto";
        return error->empty();
    };
    baud.run = [&world](const ScenarioLine &line, std::string *) {
        // Zero stands for following the UART, which is why parse refuses a numeric rate of 0.
        world.console.terminal_baud = line.args[0] == "auto" ? 0 : uint32_t(std::atol(line.args[0].c_str()));
        return true;
    };
    verbs.push_back(baud);

    ScenarioVerb hib = make_verb("hibernation", "`refuse` or `accept`",
                            "the hibernation module ignores (or obeys) the firmware's requests");
    hib.parse = [](const std::string &rest, ScenarioLine *line, std::string *error) {
        return one_of(rest, {"refuse", "accept"}, "usage: hibernation refuse|accept", line, error);
    };
    hib.run = [&world](const ScenarioLine &line, std::string *) {
        world.hib.refuse_hibernation = line.args[0] == "refuse";
        return true;
    };
    verbs.push_back(hib);

    ScenarioVerb eeprom = make_verb("eeprom-fault", "`init`, `program` or `off`",
                               "the EEPROM reports an error at initialisation, or refuses to program; `off` ends it");
    eeprom.parse = [](const std::string &rest, ScenarioLine *line, std::string *error) {
        return one_of(rest, {"init", "program", "off"}, "usage: eeprom-fault init|program|off", line, error);
    };
    eeprom.run = [&world](const ScenarioLine &line, std::string *) {
        // Both flags are set from the one word, so each line replaces the fault before it:
        // `program` also clears fail_init, and `off` clears both.
        world.eeprom.fail_init = line.args[0] == "init";
        world.eeprom.fail_program = line.args[0] == "program";
        return true;
    };
    verbs.push_back(eeprom);

    ScenarioVerb setting = make_verb(
        "setting", "`NAME VALUE`",
        "stores a field of the configuration record in the EEPROM by its name (`sampling_period`, `pumpon_time`, "
        "`output`, `baud_rate`, `sample_aligned`, `fileName`...), a number or a quoted text, e.g. "
        "`setting sampling_period 60`, `setting fileName \"X.TXT\"`; the firmware reads it at its next reset, and "
        "settings at the head of a scenario are stored before the power-up");
    setting.parse = [&world](const std::string &rest, ScenarioLine *line, std::string *error) {
        // The value is a number or a quoted text.
        const auto w = scenario_words(rest);
        if (w.size() < 2) {
            *error = "usage: setting NAME VALUE";
            return false;
        }
        // The value is cut from the raw text, not taken from the words, so that blanks inside
        // quotes survive: `fileName \"A B.TXT\"` splits into three words, yet text becomes `\"A
        // B.TXT\"`. At least two words are required first, because with nothing after the name
        // substr would get npos and throw.
        const size_t value_at = rest.find(w[0]) + w[0].size();
        line->args.assign(1, w[0]);
        line->text = rest.substr(rest.find_first_not_of(" \t", value_at));
        line->text.erase(line->text.find_last_not_of(" \t") + 1);
        size_t offset;
        std::vector<uint8_t> bytes;
        // The encoding is thrown away here; it only shows a bad name or value while the script is
        // being read. run encodes again from the same name and text to get the bytes it stores.
        return world.settings.encode(line->args[0], line->text, &offset, &bytes, error);
    };
    setting.before_power_up = true;
    setting.run = [&world](const ScenarioLine &line, std::string *) {
        size_t offset;
        std::vector<uint8_t> bytes;
        std::string why;
        if (world.settings.encode(line.args[0], line.text, &offset, &bytes, &why))
            store_setting_bytes(world.eeprom, offset, bytes);
        world.log("setting %s %s", line.args[0].c_str(), line.text.c_str());
        return true;
    };
    verbs.push_back(setting);

    ScenarioVerb gdata = make_verb("gdata-from", "`OFFSET`",
                                   "stores where the next polled `gdata` starts in the deployment state, as the "
                                   "firmware would (read at its next reset), e.g. `gdata-from 0` for the whole file");
    gdata.parse = [](const std::string &rest, ScenarioLine *line, std::string *error) {
        line->args = scenario_words(rest);
        char *end = nullptr;
        // strtoul leaves end at the first character it cannot use, so `12k` is refused because end
        // points at the k. The comma makes sure end is set before it is read.
        if (line->args.size() != 1 || line->args[0].empty() ||
            (std::strtoul(line->args[0].c_str(), &end, 10), *end != 0))
            *error = "usage: gdata-from OFFSET";
        return error->empty();
    };
    gdata.before_power_up = true;
    gdata.run = [&world](const ScenarioLine &line, std::string *) {
        store_gdata_offset(world.eeprom, uint32_t(std::strtoul(line.args[0].c_str(), nullptr, 10)));
        world.log("gdata-from %s", line.args[0].c_str());
        return true;
    };
    verbs.push_back(gdata);
    return verbs;
}

// Text without the backquotes that mark code in the table.
std::string plain(const std::string &s) {
    std::string out;
    for (char c : s)
        if (c != '`') out += c;
    return out;
}

}  // namespace

ScenarioVerbs::ScenarioVerbs(World &w, const std::vector<DeviceGroup *> &groups) : verbs_(console_verbs(w)) {
    // find returns the first verb of a name, so a group's verb that repeats an earlier name would
    // be listed in the help but never run.
    for (DeviceGroup *g : groups) g->add_verbs(w, verbs_);
}

const ScenarioVerb *ScenarioVerbs::find(const std::string &name) const {
    for (const ScenarioVerb &v : verbs_)
        if (v.name == name) return &v;
    return nullptr;
}

// Words in lines of at most 79 columns, the first after head (a space
// between), the rest indented by six spaces.
static std::string wrapped(std::string line, const std::string &words_text) {
    std::istringstream words(words_text);
    std::string word, text;
    size_t start = line.size();
    while (words >> word) {
        // The first test keeps a word that is too long by itself from leaving an empty line before
        // it. At 70 columns a word of 8 still fits (70 + 1 + 8 = 79), and one of 9 moves to the
        // next line.
        if (line.size() > start && line.size() + 1 + word.size() > 79) {
            text += line + "\n";
            line = "      ";
            start = line.size();
        }
        line += (line.back() == ' ' ? "" : " ") + word;
    }
    return text + line + "\n";
}

std::string ScenarioVerbs::usage() const {
    std::string text =
        "Scenario lines (--script FILE), one a line; blank lines and lines starting with # are ignored:\n";
    for (const ScenarioVerb &v : verbs_) {
        text += wrapped("  " + v.name, plain(v.syntax));
        text += wrapped("      ", plain(v.help));
    }
    return text + "T is a number of seconds, or a number with suffix ms, s, m, h or d.\n";
}

std::string ScenarioVerbs::markdown() const {
    std::string text = "| verb | arguments | what it does |\n|---|---|---|\n";
    // The backquotes stay, as Markdown needs them. A vertical bar in syntax or help would start a
    // new cell, so those texts spell out alternatives with \"or\".
    for (const ScenarioVerb &v : verbs_)
        text += "| `" + v.name + "` | " + (v.syntax.empty() ? "none" : v.syntax) + " | " + v.help + " |\n";
    return text;
}

bool scenario_parse(const ScenarioVerbs &verbs, const std::string &source, std::vector<ScenarioLine> *out,
                    std::string *error) {
    std::istringstream in(source);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        number++;
        // getline leaves the carriage return of a CR LF line end, which would otherwise stick to
        // the last word.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const size_t first = raw.find_first_not_of(" \t");
        if (first == std::string::npos || raw[first] == '#') continue;
        ScenarioLine line;
        line.number = number;
        // For `  idle 5`, first is 2 and verb_end is 6: the verb is `idle` and rest is ` 5`, its
        // leading blank included.
        const size_t verb_end = raw.find_first_of(" \t", first);
        line.verb = raw.substr(first, verb_end == std::string::npos ? std::string::npos : verb_end - first);
        const std::string rest = verb_end == std::string::npos ? "" : raw.substr(verb_end);
        const ScenarioVerb *verb = verbs.find(line.verb);
        // It has to be fresh and empty for each line, since many parse functions report success by
        // returning error->empty().
        std::string why;
        if (!verb || !verb->parse(rest, &line, &why)) {
            if (!verb) why = "unknown command '" + line.verb + "'";
            *error = "line " + std::to_string(number) + ": " + (why.empty() ? "malformed line" : why);
            return false;
        }
        out->push_back(line);
    }
    return true;
}

// Must be called once, before the scheduler runs the scenario. The loop leaves next_ at the first
// line that is not stored ahead, so step does not run the stored ones again; a setting further
// down runs in its turn through step.
void ScenarioRunner::start() {
    // Settings at the head of the scenario are stored before the power-up.
    std::string why;
    for (; next_ < lines_.size(); next_++) {
        const ScenarioVerb &verb = *verbs_.find(lines_[next_].verb);
        if (!verb.before_power_up) break;
        verb.run(lines_[next_], &why);
    }
    // Output arrives at any time, also while other lines run; it is searched only while an expect
    // line is the current one.
    world_.console.on_output = [this] {
        if (waiting_expect_) check_expect();
    };
    world_.sched.after(0, [this] { step(); });
}

// The next step is queued even for a delay of 0, not called directly. Events already due at this
// time run first, and a long row of immediate verbs does not nest calls.
void ScenarioRunner::next_line(SimTime after) {
    next_++;
    world_.sched.after(after, [this] { step(); });
}

// Ends the scenario: no further step is queued, and the exit status tells the caller that it
// failed. The message goes through printable because it can quote script text holding control
// bytes.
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
    // match_from_ is an index into the whole output and moves only on a match, so text printed
    // before the expect line was reached still counts. After `boot ok`, expecting `boot` sets it
    // to 4; expecting `ok` then matches at 5 and sets it to 7.
    const size_t pos = world_.console.output.find(line.text, match_from_);
    if (pos == std::string::npos) return;
    match_from_ = pos + line.text.size();
    waiting_expect_ = false;
    // Without this the timeout would still fire later and fail whichever line was current by then.
    world_.sched.cancel(timeout_);
    // What the scenario waited for is on the outputs now, for anyone watching
    // the run from outside (the console on stdout is otherwise block-buffered).
    std::fflush(nullptr);
    next_line();
}

void ScenarioRunner::step() {
    // A step may already be queued when something else asks to quit; it must not run another line.
    if (world_.stop == Stop::Quit) return;
    if (next_ >= lines_.size()) {
        world_.request_stop(Stop::Quit);
        return;
    }
    const ScenarioLine &line = lines_[next_];
    const ScenarioVerb &verb = *verbs_.find(line.verb);
    // The handler is set before run hands over the bytes, so that an end of sending reported
    // during run is not missed.
    if (verb.ends == ScenarioVerb::Ends::Sent) {
        world_.console.on_sent = [this] {
            world_.console.on_sent = nullptr;
            next_line();
        };
    }
    std::string why;
    // Verbs that only wait have no run function, and calling an empty std::function would throw.
    if (verb.run && !verb.run(line, &why)) {
        fail(line, why);
        return;
    }
    switch (verb.ends) {
    case ScenarioVerb::Ends::AtOnce: next_line(); break;
    case ScenarioVerb::Ends::Sent: break;  // on_sent goes on
    case ScenarioVerb::Ends::Duration: next_line(line.duration); break;
    case ScenarioVerb::Ends::Output:
        waiting_expect_ = true;
        // The timeout is armed before the first check, because the text may be in the output
        // already and check_expect then has to cancel it. next_ does not move during the wait, so
        // the callback finds the same line again.
        timeout_ = world_.sched.after(line.duration, [this] {
            waiting_expect_ = false;
            const ScenarioLine &l = lines_[next_];
            fail(l, "expected \"" + l.text + "\" did not appear");
        });
        check_expect();
        break;
    }
}
