#include "base/format.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>

namespace {

struct Out {
    char *buf;
    size_t size;
    size_t n;
    void put(char c) {
        if (n + 1 < size) buf[n] = c;
        n++;
    }
    void repeat(char c, int count) {
        for (int i = 0; i < count; i++) put(c);
    }
    void text(const char *s, size_t len) {
        for (size_t i = 0; i < len; i++) put(s[i]);
    }
};

struct Conversion {
    bool left, plus, space, zero, alt;
    int width;
    int precision;  // -1: none
};

// Emits sign/prefix, padding and body as the flags ask. `zeros` is the count
// of leading zeros the precision asks for; zero padding fills the width only
// where `pad_zero` allows it.
void emit(Out &o, const Conversion &s, const char *prefix, size_t prefix_len, int zeros, const char *body, size_t body_len,
          bool pad_zero) {
    const int len = (int)(prefix_len + body_len) + zeros;
    const int pad = s.width > len ? s.width - len : 0;
    if (!s.left && !(pad_zero && s.zero)) o.repeat(' ', pad);
    o.text(prefix, prefix_len);
    if (!s.left && pad_zero && s.zero) o.repeat('0', pad);
    o.repeat('0', zeros);
    o.text(body, body_len);
    if (s.left) o.repeat(' ', pad);
}

void format_integer(Out &o, const Conversion &s, unsigned long long v, bool negative, unsigned base, bool upper,
                    bool is_signed) {
    char digits[24];
    size_t n = 0;
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Long division by 16-bit pieces: the remainder stays below the base, so
    // every step fits in 32 bits and no 64-bit division is needed.
    uint32_t piece[4] = {(uint32_t)(v >> 48) & 0xFFFFu, (uint32_t)(v >> 32) & 0xFFFFu, (uint32_t)(v >> 16) & 0xFFFFu,
                         (uint32_t)v & 0xFFFFu};
    for (;;) {
        uint32_t rem = 0;
        bool more = false;
        for (uint32_t &p : piece) {
            const uint32_t cur = (rem << 16) | p;
            p = cur / base;
            rem = cur % base;
            more = more || p != 0;
        }
        if (!more && rem == 0) break;
        digits[sizeof digits - 1 - n++] = set[rem];
        if (!more) break;
    }
    char prefix[2];
    size_t plen = 0;
    if (is_signed) {
        if (negative) prefix[plen++] = '-';
        else if (s.plus) prefix[plen++] = '+';
        else if (s.space) prefix[plen++] = ' ';
    }
    if (s.alt && base == 16 && n > 0) {
        prefix[plen++] = '0';
        prefix[plen++] = upper ? 'X' : 'x';
    }
    int zeros = 0;
    if (s.precision >= 0) zeros = s.precision > (int)n ? s.precision - (int)n : 0;
    else if (n == 0) zeros = 1;  // the value 0
    if (s.alt && base == 8 && zeros == 0 && (n == 0 || digits[sizeof digits - n] != '0')) zeros = 1;
    emit(o, s, prefix, plen, zeros, digits + sizeof digits - n, n, s.precision < 0);
}

// ---- Exact fixed-point conversion --------------------------------------------
// A finite double is m * 2^e with an integer m < 2^53. Its %.pf text is the
// integer round(m * 10^p * 2^e), half to even, with a point before the last p
// digits; a small big-number type holds the product exactly.

enum { BIG_WORDS = 40, MAX_PRECISION = 30 };

// An unsigned integer of up to WORDS 32-bit words (the caller keeps it in
// bounds).
template <int WORDS>
struct BigN {
    uint32_t w[WORDS];  // little-endian words
    int len;

    void set(uint64_t v) {
        len = 0;
        while (v) {
            w[len++] = (uint32_t)v;
            v >>= 32;
        }
    }
    bool zero() const { return len == 0; }
    void mul_small(uint32_t k) {
        uint64_t carry = 0;
        for (int i = 0; i < len; i++) {
            const uint64_t t = (uint64_t)w[i] * k + carry;
            w[i] = (uint32_t)t;
            carry = t >> 32;
        }
        if (carry) w[len++] = (uint32_t)carry;
    }
    void add_one() {
        for (int i = 0; i < len; i++)
            if (++w[i] != 0) return;
        w[len++] = 1;
    }
    bool bit(int b) const { return b / 32 < len && ((w[b / 32] >> (b % 32)) & 1u); }
    void shift_left(int s) {
        if (zero() || s == 0) return;
        const int words = s / 32, bits = s % 32;
        int nl = len + words + 1;
        for (int i = nl - 1; i >= 0; i--) {
            const int src = i - words;
            uint32_t v = 0;
            if (src >= 0 && src < len) v = w[src] << bits;
            if (bits && src - 1 >= 0 && src - 1 < len) v |= w[src - 1] >> (32 - bits);
            w[i] = v;
        }
        len = nl;
        trim();
    }
    // Shifts right by s, returning how the dropped bits compare with half of
    // 2^s: -1 below, 0 exactly half, 1 above.
    int shift_right(int s) {
        int cmp = -1;
        if (s > 0) {
            const bool half = bit(s - 1);
            bool below = false;
            for (int b = 0; b < s - 1 && b / 32 < len; b++)
                if (bit(b)) {
                    below = true;
                    break;
                }
            cmp = half ? (below ? 1 : 0) : -1;
        }
        const int words = s / 32, bits = s % 32;
        for (int i = 0; i < len; i++) {
            const int src = i + words;
            uint32_t v = 0;
            if (src < len) v = w[src] >> bits;
            if (bits && src + 1 < len) v |= w[src + 1] << (32 - bits);
            w[i] = v;
        }
        len = len > words ? len - words : 0;
        trim();
        return cmp;
    }
    // Divides by d (at most 65535) half a word at a time, so each step is a
    // 32-bit division; returns the remainder.
    uint32_t div_small(uint32_t d) {
        uint32_t rem = 0;
        for (int i = len - 1; i >= 0; i--) {
            const uint32_t high = (rem << 16) | (w[i] >> 16);
            rem = high % d;
            const uint32_t low = (rem << 16) | (w[i] & 0xFFFFu);
            rem = low % d;
            w[i] = (high / d) << 16 | low / d;
        }
        trim();
        return rem;
    }
    void add_small(uint32_t k) {
        uint64_t carry = k;
        for (int i = 0; carry && i < len; i++) {
            const uint64_t t = (uint64_t)w[i] + carry;
            w[i] = (uint32_t)t;
            carry = t >> 32;
        }
        if (carry) w[len++] = (uint32_t)carry;
    }
    int bits() const { return len ? 32 * len - __builtin_clz(w[len - 1]) : 0; }
    bool less_than(const BigN &o) const {
        if (len != o.len) return len < o.len;
        for (int i = len - 1; i >= 0; i--)
            if (w[i] != o.w[i]) return w[i] < o.w[i];
        return false;
    }
    // *this -= o, where o is not larger.
    void sub(const BigN &o) {
        uint32_t borrow = 0;
        for (int i = 0; i < len; i++) {
            const uint64_t t = (uint64_t)w[i] - (i < o.len ? o.w[i] : 0u) - borrow;
            w[i] = (uint32_t)t;
            borrow = (uint32_t)(t >> 63);
        }
        trim();
    }
    void trim() {
        while (len > 0 && w[len - 1] == 0) len--;
    }
};
using Big = BigN<BIG_WORDS>;

// Decimal digits of round(|v| * 10^p) into `out` (most significant first);
// returns their count (at least 1).
int fixed_digits(double v, int p, char *out, int cap) {
    uint64_t u;
    memcpy(&u, &v, sizeof u);
    const int biased = (int)((u >> 52) & 0x7FF);
    uint64_t m = u & ((1ull << 52) - 1);
    int e;
    if (biased == 0) {
        e = -1074;
    } else {
        m |= 1ull << 52;
        e = biased - 1075;
    }
    Big b;
    b.set(m);
    for (int i = 0; i < p; i++) b.mul_small(10);
    if (e >= 0) {
        b.shift_left(e);
    } else {
        const int cmp = b.shift_right(-e);
        if (cmp > 0 || (cmp == 0 && b.bit(0))) b.add_one();
    }
    char rev[400];
    int n = 0;
    while (!b.zero()) {
        uint32_t chunk = b.div_small(10000u);
        for (int i = 0; i < 4; i++) {
            rev[n++] = (char)('0' + chunk % 10);
            chunk /= 10;
        }
    }
    while (n > 1 && rev[n - 1] == '0') n--;
    if (n == 0) rev[n++] = '0';
    if (n > cap) n = cap;
    for (int i = 0; i < n; i++) out[i] = rev[n - 1 - i];
    return n;
}

void format_fixed(Out &o, const Conversion &s, double v, bool upper) {
    uint64_t u;
    memcpy(&u, &v, sizeof u);
    const bool negative = (u >> 63) != 0;
    char prefix[1];
    size_t plen = 0;
    if (negative) prefix[plen++] = '-';
    else if (s.plus) prefix[plen++] = '+';
    else if (s.space) prefix[plen++] = ' ';
    const bool special = ((u >> 52) & 0x7FF) == 0x7FF;
    if (special) {
        const bool nan = (u & ((1ull << 52) - 1)) != 0;
        const char *word = nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        emit(o, s, prefix, plen, 0, word, 3, false);
        return;
    }
    int p = s.precision < 0 ? 6 : s.precision;
    if (p > MAX_PRECISION) p = MAX_PRECISION;  // beyond any precision the firmware prints
    char digits[400];
    const int n = fixed_digits(negative ? -v : v, p, digits, 360);
    // At least one digit before the point.
    char body[440];
    size_t len = 0;
    const int int_digits = n > p ? n - p : 0;
    if (int_digits == 0) body[len++] = '0';
    for (int i = 0; i < int_digits; i++) body[len++] = digits[i];
    if (p > 0 || s.alt) body[len++] = '.';
    for (int i = 0; i < p - n; i++) body[len++] = '0';
    for (int i = int_digits; i < n; i++) body[len++] = digits[i];
    emit(o, s, prefix, plen, 0, body, len, true);
}

}  // namespace

int fmt_vsnprintf(char *buf, size_t size, const char *fmt, va_list ap) {
    Out o{buf, size, 0};
    for (const char *p = fmt; *p; p++) {
        if (*p != '%') {
            o.put(*p);
            continue;
        }
        Conversion s{false, false, false, false, false, 0, -1};
        for (;; p++) {
            const char c = p[1];
            if (c == '-') s.left = true;
            else if (c == '+') s.plus = true;
            else if (c == ' ') s.space = true;
            else if (c == '0') s.zero = true;
            else if (c == '#') s.alt = true;
            else break;
        }
        p++;
        if (*p == '*') {
            s.width = va_arg(ap, int);
            if (s.width < 0) {
                s.left = true;
                s.width = -s.width;
            }
            p++;
        } else {
            while (*p >= '0' && *p <= '9') s.width = s.width * 10 + (*p++ - '0');
        }
        if (*p == '.') {
            p++;
            s.precision = 0;
            if (*p == '*') {
                s.precision = va_arg(ap, int);
                if (s.precision < 0) s.precision = -1;
                p++;
            } else {
                while (*p >= '0' && *p <= '9') s.precision = s.precision * 10 + (*p++ - '0');
            }
        }
        int longs = 0;  // 0 int, 1 long, 2 long long, 3 size_t/ptrdiff_t/intmax_t
        int shorts = 0;
        for (;; p++) {
            if (*p == 'l') longs++;
            else if (*p == 'h') shorts++;
            else if (*p == 'z' || *p == 't' || *p == 'j') longs = 3;
            else break;
        }
        const char conv = *p;
        if (conv == 0) break;
        switch (conv) {
        case 'd':
        case 'i': {
            long long v;
            if (longs == 2) v = va_arg(ap, long long);
            else if (longs == 3) v = (long long)va_arg(ap, intmax_t);
            else if (longs == 1) v = va_arg(ap, long);
            else v = va_arg(ap, int);
            if (shorts == 1) v = (short)v;
            else if (shorts >= 2) v = (signed char)v;
            const bool neg = v < 0;
            const unsigned long long mag = neg ? 0ull - (unsigned long long)v : (unsigned long long)v;
            format_integer(o, s, mag, neg, 10, false, true);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            unsigned long long v;
            if (longs == 2) v = va_arg(ap, unsigned long long);
            else if (longs == 3) v = (unsigned long long)va_arg(ap, uintmax_t);
            else if (longs == 1) v = va_arg(ap, unsigned long);
            else v = va_arg(ap, unsigned int);
            if (shorts == 1) v = (unsigned short)v;
            else if (shorts >= 2) v = (unsigned char)v;
            const unsigned base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
            format_integer(o, s, v, false, base, conv == 'X', false);
            break;
        }
        case 'p': {
            Conversion ps = s;
            ps.alt = true;
            format_integer(o, ps, (uintptr_t)va_arg(ap, void *), false, 16, false, false);
            break;
        }
        case 'c': {
            const char c = (char)va_arg(ap, int);
            emit(o, s, "", 0, 0, &c, 1, false);
            break;
        }
        case 's': {
            const char *str = va_arg(ap, const char *);
            if (!str) str = "(null)";
            size_t len = 0;
            while (str[len] && (s.precision < 0 || len < (size_t)s.precision)) len++;
            emit(o, s, "", 0, 0, str, len, false);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': format_fixed(o, s, va_arg(ap, double), conv == 'F'); break;
        case '%': o.put('%'); break;
        default:
            o.put('%');
            o.put(conv);
            break;
        }
    }
    if (size) buf[o.n < size ? o.n : size - 1] = 0;
    return (int)o.n;
}

int fmt_snprintf(char *buf, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = fmt_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

long fmt_parse_long(const char *text, const char **end) {
    const char *p = text;
    while (fmt_isspace((unsigned char)*p)) p++;
    const bool neg = *p == '-';
    if (*p == '+' || *p == '-') p++;
    if (*p < '0' || *p > '9') {
        if (end) *end = text;
        return 0;
    }
    const unsigned long limit = neg ? (unsigned long)LONG_MAX + 1 : (unsigned long)LONG_MAX;
    unsigned long v = 0;
    bool over = false;
    for (; *p >= '0' && *p <= '9'; p++) {
        const unsigned long d = (unsigned long)(*p - '0');
        if (v > (limit - d) / 10) over = true;
        else v = v * 10 + d;
    }
    if (end) *end = p;
    if (over) return neg ? LONG_MIN : LONG_MAX;
    return neg && v ? -(long)(v - 1) - 1 : (long)v;
}

namespace {

// Decimal to float, correctly rounded (half to even), as strtof. The text's
// value is D * 10^scale, D the integer of its first PARSE_DIGITS significant
// digits, plus less than one unit of D when a digit after them is not zero
// (`sticky`). A rounding boundary of float (halfway between two floats, or
// between the largest and the overflow) has at most 113 significant digits,
// so none lies between D and the value when D was cut: both round alike.
// The value is brought to an integer q of 27 or 28 bits, times 2^e2, with
// `sticky` for what lies below q's last bit, and q is rounded to float there.
enum { PARSE_DIGITS = 120, PARSE_WORDS = 16 };
using ParseBig = BigN<PARSE_WORDS>;

// The bits of the float nearest to (q + f) * 2^e2, with 0 <= f < 1 and f > 0
// exactly when `sticky`; q has 27 or 28 bits.
uint32_t round_to_float(uint64_t q, int e2, bool sticky) {
    const int len = 64 - __builtin_clzll(q);
    int e = e2 + len - 24;  // the weight of the result's last bit
    if (e < -149) e = -149;  // subnormal: fewer bits
    if (e > 104) return 0x7F800000u;
    const int shift = e - e2;
    if (shift >= 40) return 0;  // below a quarter of the smallest subnormal
    uint64_t m = q >> shift;
    const uint64_t rest = q & ((1ull << shift) - 1), half = 1ull << (shift - 1);
    if (rest > half || (rest == half && (sticky || (m & 1)))) m++;
    if (m >> 24) {
        m >>= 1;
        e++;
        if (e > 104) return 0x7F800000u;
    }
    // With the exponent field e + 149 and the leading bit of a normal m in
    // the field's lowest bit, a subnormal m (exponent field 0) comes out too.
    return ((uint32_t)(e + 149) << 23) + (uint32_t)m;
}

}  // namespace

bool fmt_parse_float(const char *text, float *value, const char **end) {
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') p++;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    auto word = [&](const char *w) {
        size_t i = 0;
        for (; w[i]; i++)
            if ((p[i] | 0x20) != w[i]) return false;
        p += i;
        return true;
    };
    if (word("inf")) {
        word("inity");
        *value = neg ? -__builtin_inff() : __builtin_inff();
        if (end) *end = p;
        return true;
    }
    if (word("nan")) {
        *value = neg ? -__builtin_nanf("") : __builtin_nanf("");
        if (end) *end = p;
        return true;
    }
    ParseBig d;
    d.set(0);
    int digits = 0, scale = 0;
    bool any = false, sticky = false;
    // Takes one digit into D; false when D is full (the digit is dropped).
    auto take = [&](uint32_t c) {
        if (digits >= PARSE_DIGITS) {
            sticky |= c != 0;
            return false;
        }
        if (digits || c) {
            d.mul_small(10);
            d.add_small(c);
            digits++;
        }
        return true;
    };
    for (; *p >= '0' && *p <= '9'; p++) {
        any = true;
        if (!take((uint32_t)(*p - '0'))) scale++;
    }
    if (*p == '.') {
        p++;
        for (; *p >= '0' && *p <= '9'; p++) {
            any = true;
            if (take((uint32_t)(*p - '0'))) scale--;
        }
    }
    if (!any) return false;
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        bool eneg = false;
        if (*q == '+' || *q == '-') eneg = *q++ == '-';
        if (*q >= '0' && *q <= '9') {
            int ex = 0;
            for (; *q >= '0' && *q <= '9'; q++)
                if (ex < 100000000) ex = ex * 10 + (*q - '0');
            scale += eneg ? -ex : ex;
            p = q;
        }
    }
    if (end) *end = p;
    uint32_t bits = 0;
    // D * 10^scale lies in [10^(digits - 1 + scale), 10^(digits + scale)):
    // from 1e39 on it is beyond the largest float, below 1e-46 under half
    // the smallest subnormal (2^-150, 7.0e-46).
    if (digits == 0 || digits + scale <= -46) {
        bits = 0;
    } else if (digits - 1 + scale >= 39) {
        bits = 0x7F800000u;
    } else {
        // D * 10^scale = D * 5^scale * 2^scale: the quotient of D and 1 times
        // 5^scale, or of D and 5^-scale, scaled by 2^t to 27 or 28 bits, by
        // shifts and subtractions.
        ParseBig f;
        f.set(1);
        ParseBig &fives = scale < 0 ? f : d;
        int k = scale < 0 ? -scale : scale;
        for (; k >= 13; k -= 13) fives.mul_small(1220703125u);  // 5^13
        while (k-- > 0) fives.mul_small(5);
        const int t = 27 - (d.bits() - f.bits());
        if (t > 0) d.shift_left(t);
        else f.shift_left(-t);
        f.shift_left(27);
        uint64_t q = 0;
        for (int i = 27; i >= 0; i--) {
            q <<= 1;
            if (!d.less_than(f)) {
                d.sub(f);
                q |= 1;
            }
            if (i) d.shift_left(1);
        }
        sticky |= !d.zero();
        const int e2 = scale - t;
        bits = round_to_float(q, e2, sticky);
    }
    if (neg) bits |= 0x80000000u;
    memcpy(value, &bits, sizeof bits);
    return true;
}
