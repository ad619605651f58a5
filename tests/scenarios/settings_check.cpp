// Checks fields of a board's stored configuration record (eeprom.bin) by
// their names in the record's field table.
//   settings_check EEPROM_BIN 'NAME VALUE [TOLERANCE]'...
// NAME is a field name, or data_cfg[N] for one data field flag. Numbers
// compare exactly unless a tolerance is given, text fields as strings ("" for
// an empty one). Prints every mismatch and exits 1 if there was one.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/settings.h"

namespace {

bool check(const systemData *rec, const std::string &spec) {
    std::istringstream in(spec);
    std::string name, want, tol_text;
    in >> name >> want >> tol_text;
    const double tol = tol_text.empty() ? 0.0 : std::atof(tol_text.c_str());
    const unsigned char *bytes = (const unsigned char *)rec;
    std::string got;
    bool numeric = true;
    double got_num = 0;
    unsigned idx;
    if (std::sscanf(name.c_str(), "data_cfg[%u]", &idx) == 1 && idx < sizeof rec->data_cfg) {
        got_num = rec->data_cfg[idx];
    } else {
        const SettingField *f = setting_find(name.c_str());
        if (!f || f->type == SETTING_FLAGS) {
            std::fprintf(stderr, "settings_check: unknown field '%s'\n", name.c_str());
            return false;
        }
        if (f->type == SETTING_TEXT) {
            numeric = false;
            got.assign((const char *)bytes + f->offset, strnlen((const char *)bytes + f->offset, f->width));
            if (want == "\"\"") want.clear();
        } else {
            got_num = setting_get(rec, f);
        }
    }
    bool ok;
    if (numeric) {
        ok = std::fabs(got_num - std::atof(want.c_str())) <= tol;
        char text[64];
        std::snprintf(text, sizeof text, "%.9g", got_num);
        got = text;
    } else {
        ok = got == want;
    }
    if (!ok) std::fprintf(stderr, "stored %s is %s, expected %s\n", name.c_str(), got.c_str(), spec.c_str());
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
    systemData rec;
    std::memcpy(&rec, image.data() + SYSDATA_EEPROM_ADDR, sizeof rec);
    bool ok = true;
    for (int i = 2; i < argc; i++) ok = check(&rec, argv[i]) && ok;
    return ok ? 0 : 1;
}
