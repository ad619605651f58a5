/*
 * Builds scenario verbs from word handlers and takes apart the text of a line: words, quoted
 * texts, escapes and durations. A verb made here calls one handler twice, first to check the line
 * as it is read and later to run it, and the words stay in the line in between.
 */
#include "board/scenario_line.h"

#include <cstdlib>
#include <sstream>

ScenarioVerb word_verb(World &w, const char *name, const char *syntax, const char *help, WordHandler handler) {
    ScenarioVerb v;
    v.name = name;
    v.syntax = syntax;
    v.help = help;
    // Each lambda holds its own copy of the handler but only a reference to the world, which must
    // outlive the verb.
    v.parse = [&w, handler](const std::string &rest, ScenarioLine *line, std::string *error) {
        line->args = scenario_words(rest);
        return handler(w, *line, false, error);
    };
    v.run = [&w, handler](const ScenarioLine &line, std::string *error) { return handler(w, line, true, error); };
    return v;
}

bool parse_duration(const std::string &text, SimTime *out) {
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The negated comparison makes NaN fail too; the limit below stops infinity. 1.5m gives 1.5 *
    // 60e9 = 90e9 ns, while "5 s" fails because the suffix must match exactly.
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
            // \x41 gives 4 * 16 + 1 = 65, the letter A. The loop's own step then passes the second
            // digit.
            out->push_back(char(hi * 16 + lo));
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

bool take_quoted(const std::string &s, std::string *text, std::string *rest) {
    size_t i = s.find_first_not_of(" \t");
    if (i == std::string::npos || s[i] != '"') return false;
    std::string body;
    size_t j = i + 1;
    for (; j < s.size(); j++) {
        // An escape pair is copied whole and unresolved, so an escaped quote does not end the
        // text.
        if (s[j] == '\\' && j + 1 < s.size()) {
            body += s[j];
            body += s[++j];
        } else if (s[j] == '"') {
            break;
        } else {
            body += s[j];
        }
    }
    // The closing quote is missing. rest is untouched here, but it is already set if the escapes
    // fail below.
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
