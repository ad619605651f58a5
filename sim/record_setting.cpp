/*
 * Turns a field name and a typed value into an offset in systemData and the bytes to store there.
 * A table gives each field its place, width, kind and accepted range. encode_setting finds the
 * name, then either unescapes a quoted text or parses and checks a number, and hands back the
 * bytes; it does not touch a record itself.
 */
#include "record_setting.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sampling/sysdata.h"
#include "scenario.h"

namespace {

enum class Kind { U8, U32, I32, F32, Text };

struct Field {
    const char *name;
    size_t offset, width;
    Kind kind;
    double min, max;  // accepted values (numbers)
};

// For float fields without a range of their own. It is finite, so "inf" is still refused.
constexpr double kAny = 1e300;

// Name, offset and width follow the member by themselves. The kind does not: numbers are written
// as 1 or 4 bytes whatever the width, so it must match the member's type.
#define FIELD(f, kind, lo, hi) {#f, offsetof(systemData, f), sizeof(systemData::f), kind, lo, hi}
const Field kFields[] = {
    FIELD(low_batt_volt, Kind::F32, 0.0, 30.0),
    FIELD(sampling_period, Kind::U32, 0, 3600),
    FIELD(sample_average, Kind::I32, 0, 100),
    FIELD(averaging_interval, Kind::U32, 0, 4294967295.0),
    FIELD(pumpon_time, Kind::U32, 0, 3600),
    FIELD(TCOffset, Kind::F32, -2.0, 2.0),
    FIELD(Eo_ext_25C, Kind::F32, -2.0, 2.0),
    FIELD(Eo_int_25C, Kind::F32, -2.0, 2.0),
    FIELD(default_sal, Kind::F32, -kAny, kAny),
    FIELD(fileName, Kind::Text, 0, 0),
    FIELD(sensor_name, Kind::Text, 0, 0),
    FIELD(durafet_SN, Kind::Text, 0, 0),
    FIELD(capadap_SN, Kind::Text, 0, 0),
    FIELD(ISE_SN, Kind::Text, 0, 0),
    FIELD(pelorin_SN, Kind::Text, 0, 0),
    FIELD(pump_SN, Kind::Text, 0, 0),
    FIELD(press_full_scale, Kind::I32, 100, 300),
    FIELD(Vint_gain, Kind::I32, 1, 32),
    FIELD(Vint_sps, Kind::I32, 5, 2000),
    FIELD(output, Kind::U8, 1, 2),
    FIELD(test_mode, Kind::I32, -2147483648.0, 2147483647.0),
    FIELD(state, Kind::I32, 0, 3),
    FIELD(nextWakeUp, Kind::U32, 0, 4294967295.0),
    FIELD(next_gdata_fptr, Kind::U32, 0, 4294967295.0),
    FIELD(current_sample, Kind::U32, 0, 4294967295.0),
    FIELD(user, Kind::Text, 0, 0),
    FIELD(GMT, Kind::U8, 0, 1),
    FIELD(sample_aligned, Kind::U8, 0, 1),
    FIELD(AD24_std, Kind::F32, -kAny, kAny),
    FIELD(baud_rate, Kind::U32, 9600, 115200),
};
#undef FIELD

std::string number(double v) {
    char buf[32];
    // Ten digits show 4294967295 in full; plain %g would give 4.29497e+09.
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// Lowest byte first: 1000 is 0x3E8, so n = 4 appends E8 03 00 00.
void little_endian(uint32_t v, size_t n, std::vector<uint8_t> *bytes) {
    for (size_t i = 0; i < n; i++) bytes->push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

bool encode_setting(const std::string &name, const std::string &value, size_t *offset, std::vector<uint8_t> *bytes,
                    std::string *error) {
    const Field *f = nullptr;
    for (const Field &k : kFields)
        if (name == k.name) f = &k;
    if (!f) {
        *error = "unknown setting '" + name + "'";
        return false;
    }
    *offset = f->offset;
    bytes->clear();
    if (f->kind == Kind::Text) {
        std::string text;
        // The length is tested first because a lone quote is both front and back.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"' ||
            !unescape(value.substr(1, value.size() - 2), &text)) {
            *error = name + " takes a double-quoted text";
            return false;
        }
        // One byte is kept for the terminating zero, and a zero inside the text would end it
        // early.
        if (text.size() >= f->width || text.find('\0') != std::string::npos) {
            *error = name + " holds at most " + std::to_string(f->width - 1) + " characters";
            return false;
        }
        bytes->assign(text.begin(), text.end());
        // Zeros fill the field to its full width, so no tail of a longer earlier text remains.
        bytes->resize(f->width, 0);
        return true;
    }
    char *end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    const bool integral = f->kind != Kind::F32;
    // An empty value also leaves *end at zero, hence its own test. "12abc" fails on the trailing
    // text, while "1e3" passes as the whole number 1000.
    if (value.empty() || *end || (integral && v != std::floor(v))) {
        *error = name + " takes " + (integral ? "a whole number" : "a number");
        return false;
    }
    if (v < f->min || v > f->max) {
        *error = name + " accepts " + number(f->min) + " to " + number(f->max);
        return false;
    }
    switch (f->kind) {
    case Kind::U8: little_endian(uint32_t(v), 1, bytes); break;
    case Kind::U32: little_endian(uint32_t(v), 4, bytes); break;
    // The step through int32_t makes -1 come out as FF FF FF FF; casting a negative double
    // straight to uint32_t is undefined.
    case Kind::I32: little_endian(uint32_t(int32_t(v)), 4, bytes); break;
    // Text has returned above, so this is F32, stored as its bit pattern.
    default: {
        const float single = float(v);
        uint32_t raw;
        std::memcpy(&raw, &single, 4);
        little_endian(raw, 4, bytes);
        break;
    }
    }
    return true;
}
