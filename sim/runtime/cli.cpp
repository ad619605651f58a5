/*
 * Makes user text fit for a terminal and checks command-line values and files. printable walks the
 * text once, copying what can be shown and escaping the rest, with utf8_length deciding how many
 * bytes belong together; sim_message sends its text through it.
 */
#include "runtime/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (shortest form, no
// surrogates, at most U+10FFFF), or 0.
size_t utf8_length(const std::string &s, size_t i, uint32_t *code) {
    const auto b = [&](size_t k) { return uint8_t(s[i + k]); };
    const uint8_t c = b(0);
    size_t n;
    uint32_t cp;
    // C0 and C1 are left out because they could only start an overlong form. The lead byte gives
    // the length and the top bits: E2 82 AC has n = 3 and starts with 2, then becomes 0x82 and
    // 0x20AC.
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; k++) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // Two-byte forms need no test here, since a lead of C2 already means at least 0x80.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    *code = cp;
    return n;
}

void hex_escape(std::string *out, uint8_t c) {
    static const char kHex[] = "0123456789abcdef";
    *out += "\\x";
    *out += kHex[c >> 4];
    *out += kHex[c & 15];
}

}  // namespace

std::string printable(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            i++;
            continue;
        }
        if (c == '\t' || c == '\n' || c == '\r') {
            out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
            i++;
            continue;
        }
        uint32_t cp = 0;
        // A broken sequence gives n = 0, so one byte is escaped and decoding resumes at the next.
        // C2 85 is well formed but below 0xA0, so both bytes are escaped, as \xc2\x85.
        const size_t n = c >= 0x80 ? utf8_length(text, i, &cp) : 0;
        if (n && cp >= 0xA0) {
            out.append(text, i, n);
        } else {
            // C0 controls, DEL, C1 controls in either form, broken UTF-8:
            // byte by byte.
            for (size_t k = 0; k < (n ? n : 1); k++) hex_escape(&out, uint8_t(text[i + k]));
        }
        i += n ? n : 1;
    }
    return out;
}

void sim_message(const std::string &message) {
    const std::string line = "corvanel-sim: " + printable(message) + "\n";
    std::fputs(line.c_str(), stderr);
}

bool option_value(int argc, char **argv, int *i, const char *what, std::string *value, std::string *error) {
    const std::string name = argv[*i];
    // Only a double dash marks an option, so a value such as "-5" is accepted. On failure *i stays
    // on the option.
    if (*i + 1 >= argc || argv[*i + 1][0] == '\0' || std::strncmp(argv[*i + 1], "--", 2) == 0) {
        *error = name + " needs a value (" + what + ")";
        return false;
    }
    *value = argv[++*i];
    return true;
}

bool readable_file(const std::string &path, std::string *reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    struct stat st;
    // Opening a directory for reading succeeds, so it has to be told apart here.
    const bool dir = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    if (dir) *reason = std::strerror(EISDIR);
    return !dir;
}
