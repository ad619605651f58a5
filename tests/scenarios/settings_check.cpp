// Checks fields of a board's stored configuration record (eeprom.bin) by name.
//   settings_check EEPROM_BIN 'NAME VALUE [TOLERANCE]'...
// NAME is a field of systemData, or data_cfg[N]; numbers compare exactly
// unless a tolerance is given, text fields as strings. Prints every mismatch
// and exits 1 if there was one.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sampling/sysdata.h"

namespace {

enum Kind { F32, U32, I32, U8, TEXT };
struct Field {
    const char *name;
    size_t offset;
    Kind kind;
    size_t size;
};

#define FIELD(name, kind) {#name, offsetof(systemData, name), kind, sizeof(systemData::name)}
const Field kFields[] = {
    FIELD(low_batt_volt, F32),  FIELD(sampling_period, U32), FIELD(sample_average, I32), FIELD(pumpon_time, U32),
    FIELD(TCOffset, F32),       FIELD(Eo_ext_25C, F32),      FIELD(Eo_int_25C, F32),     FIELD(default_sal, F32),
    FIELD(fileName, TEXT),      FIELD(sensor_name, TEXT),    FIELD(durafet_SN, TEXT),    FIELD(capadap_SN, TEXT),
    FIELD(ISE_SN, TEXT),        FIELD(pelorin_SN, TEXT),     FIELD(pump_SN, TEXT),       FIELD(press_full_scale, I32),
    FIELD(Vint_gain, I32),      FIELD(Vint_sps, I32),        FIELD(output, U8),          FIELD(state, I32),
    FIELD(user, TEXT),          FIELD(GMT, U8),              FIELD(sample_aligned, U8),  FIELD(baud_rate, U32),
};
#undef FIELD

bool check(const unsigned char *rec, const std::string &spec) {
    std::istringstream in(spec);
    std::string name, want, tol_text;
    in >> name >> want >> tol_text;
    const double tol = tol_text.empty() ? 0.0 : std::atof(tol_text.c_str());
    std::string got;
    double got_num = 0;
    bool numeric = true;
    unsigned idx;
    if (std::sscanf(name.c_str(), "data_cfg[%u]", &idx) == 1 && idx < sizeof(systemData::data_cfg)) {
        got_num = rec[offsetof(systemData, data_cfg) + idx];
    } else {
        const Field *f = nullptr;
        for (const Field &x : kFields)
            if (name == x.name) f = &x;
        if (!f) {
            std::fprintf(stderr, "settings_check: unknown field '%s'\n", name.c_str());
            return false;
        }
        const unsigned char *p = rec + f->offset;
        switch (f->kind) {
        case F32: { float v; std::memcpy(&v, p, 4); got_num = v; break; }
        case U32: { uint32_t v; std::memcpy(&v, p, 4); got_num = v; break; }
        case I32: { int32_t v; std::memcpy(&v, p, 4); got_num = v; break; }
        case U8: got_num = *p; break;
        case TEXT:
            numeric = false;
            got.assign((const char *)p, strnlen((const char *)p, f->size));
            if (want == "\"\"") want.clear();
            break;
        }
    }
    bool ok;
    if (numeric) {
        const double w = std::atof(want.c_str());
        ok = std::fabs(got_num - w) <= tol;
        char text[64];
        std::snprintf(text, sizeof text, "%.9g", got_num);
        got = text;
    } else {
        ok = got == want;
    }
    if (!ok) std::fprintf(stderr, "stored %s is %s, expected %s\n", name.c_str(), got.c_str(), spec.c_str() + name.size() + 1);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: settings_check EEPROM_BIN 'NAME VALUE [TOLERANCE]'...\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < SYSDATA_EEPROM_ADDR + SYSDATA_SIZE) {
        std::fprintf(stderr, "settings_check: %s holds no record\n", argv[1]);
        return 2;
    }
    bool ok = true;
    for (int i = 2; i < argc; i++) ok = check(image.data() + SYSDATA_EEPROM_ADDR, argv[i]) && ok;
    return ok ? 0 : 1;
}
