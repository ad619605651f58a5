// A scenario line as read, the verbs that read and run one, and the words,
// escapes and durations a line is written in. The scenario runner keeps the
// one table of verbs (its own and the device groups'); a device group adds
// its verbs through DeviceGroup::add_verbs.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "runtime/scheduler.h"

class World;

struct ScenarioLine {
    int number = 0;
    std::string verb;
    std::string text;  // send/expect text, or the words of other verbs
    std::vector<std::string> args;
    SimTime duration = 0;
};

struct ScenarioVerb {
    // How a line of the verb ends once it has run: at once, when the console
    // has sent its text, when the output shows its text (or its time runs
    // out), or after its duration.
    enum class Ends { AtOnce, Sent, Output, Duration };

    std::string name;
    std::string syntax;  // its arguments ("" for none), `code` in backquotes
    std::string help;    // what it does, `code` in backquotes
    // Reads the text after the verb into the line; false with the reason
    // when it is malformed. Every line is read before any runs.
    std::function<bool(const std::string &rest, ScenarioLine *line, std::string *error)> parse;
    // Does what the line says, when the scenario reaches it (unset: nothing
    // to do but wait); false with the reason fails the scenario.
    std::function<bool(const ScenarioLine &line, std::string *error)> run;
    Ends ends = Ends::AtOnce;
    // Lines of the verb at the head of a scenario run before the power-up.
    bool before_power_up = false;
};

// A verb whose arguments are words: the handler checks a line (run = false)
// when the scenario is read and runs it (run = true) when it is reached.
using WordHandler = std::function<bool(World &, const ScenarioLine &, bool run, std::string *error)>;
ScenarioVerb word_verb(World &w, const char *name, const char *syntax, const char *help, WordHandler handler);

// The white-space separated words of a line.
std::vector<std::string> scenario_words(const std::string &s);
// A quoted text's body with its C escapes (\r \n \t \xHH \\ \") resolved;
// false when an escape is malformed.
bool unescape(const std::string &quoted, std::string *out);
// A number of seconds, or a number with suffix ms, s, m, h or d.
bool parse_duration(const std::string &text, SimTime *out);
// Splits off a leading double-quoted text (escapes resolved); rest receives
// what follows. False when there is none or its escapes are malformed.
bool take_quoted(const std::string &s, std::string *text, std::string *rest);
