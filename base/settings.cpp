/*
 * Describes fields of the settings record in one table, then finds, reads, judges and repairs them
 * through it by byte offset. setting_field_valid judges one stored field; settings_enforce applies
 * it over the whole table and then applies the rules that tie fields together, which count on each
 * value being in range already. Whatever breaks a rule is overwritten from a fresh factory record
 * and noted for the caller.
 */
#include "base/settings.h"

#include <math.h>
#include <string.h>

#include "base/sample_timing.h"

static const int32_t kFullScales[] = {100, 300};
static const int32_t kGains[] = {1, 2, 4, 8, 16, 32};
static const int32_t kRates[] = {5, 10, 20, 40, 80, 160, 320, 640, 1000, 2000};
static const int32_t kOutputs[] = {NORMAL, VERBOSE};
static const int32_t kBool[] = {0, 1};
static const int32_t kBauds[] = {115200, 9600};

// Offset and width come from systemData itself, so an entry follows the stored layout; the order
// here must match SettingField's members. The width is kept in one byte, enough for the widest
// field, fileName at 80.
#define FIELD(name, type, check, min, max, values, count, unit) \
    {#name, (uint16_t)offsetof(systemData, name), type, (uint8_t)sizeof(((systemData *)0)->name), check, count, min, max, values, unit}
#define RANGE(name, type, min, max, unit) FIELD(name, type, SETTING_RANGE, min, max, nullptr, 0, unit)
#define ONE_OF(name, type, set, unit) FIELD(name, type, SETTING_SET, 0, 0, set, (uint8_t)(sizeof set / sizeof set[0]), unit)
#define ANY(name, type, unit) FIELD(name, type, SETTING_ANY, 0, 0, nullptr, 0, unit)
#define TEXT(name) FIELD(name, SETTING_TEXT, SETTING_TERMINATED, 0, 0, nullptr, 0, "")
#define FILE_NAME(name) FIELD(name, SETTING_TEXT, SETTING_FILE_NAME, 0, 0, nullptr, 0, "")

// Bytes without an entry, such as earlier_state and the reserved ones, are neither judged nor
// replaced. settings_enforce walks this order, so its single-field fixes are noted in it too.
const SettingField kSettingFields[] = {
    RANGE(low_batt_volt, SETTING_FLOAT, 0.0f, 30.0f, "V"),
    RANGE(sampling_period, SETTING_U32, 0.0f, 3600.0f, "s"),
    RANGE(sample_average, SETTING_I32, 0.0f, 100.0f, "readings"),
    ANY(averaging_interval, SETTING_U32, ""),
    RANGE(pumpon_time, SETTING_U32, 0.0f, 3600.0f, "s"),
    RANGE(TCOffset, SETTING_FLOAT, -2.0f, 2.0f, "degC"),
    RANGE(Eo_ext_25C, SETTING_FLOAT, -2.0f, 2.0f, "V"),
    RANGE(Eo_int_25C, SETTING_FLOAT, -2.0f, 2.0f, "V"),
    ANY(default_sal, SETTING_FLOAT, "PSU"),
    FILE_NAME(fileName),
    TEXT(sensor_name),
    TEXT(durafet_SN),
    TEXT(capadap_SN),
    TEXT(ISE_SN),
    TEXT(pelorin_SN),
    TEXT(pump_SN),
    ONE_OF(press_full_scale, SETTING_I32, kFullScales, "psi"),
    ONE_OF(Vint_gain, SETTING_I32, kGains, ""),
    ONE_OF(Vint_sps, SETTING_I32, kRates, "samples/s"),
    ONE_OF(output, SETTING_U8, kOutputs, ""),
    TEXT(user),
    ONE_OF(GMT, SETTING_U8, kBool, ""),
    ONE_OF(sample_aligned, SETTING_U8, kBool, ""),
    ONE_OF(baud_rate, SETTING_U32, kBauds, "baud"),
    {"data_cfg", (uint16_t)offsetof(systemData, data_cfg), SETTING_FLAGS, DATA_FIELD_COUNT, SETTING_TERMINATED, 0,
     0, 0, nullptr, ""},
};
const unsigned kSettingFieldCount = sizeof kSettingFields / sizeof kSettingFields[0];

const SettingField *setting_find(const char *name) {
    for (unsigned i = 0; i < kSettingFieldCount; i++)
        if (strcmp(kSettingFields[i].name, name) == 0) return &kSettingFields[i];
    return nullptr;
}

// Matches only the first byte of a field: 36 finds fileName, 37 gives null. settings_enforce uses
// the result untested, so the fields it names must keep their entries.
const SettingField *setting_at(size_t offset) {
    for (unsigned i = 0; i < kSettingFieldCount; i++)
        if (kSettingFields[i].offset == offset) return &kSettingFields[i];
    return nullptr;
}

bool setting_accepts(const SettingField *f, double value) {
    // Tested before the finite check, so default_sal takes even a NaN.
    if (f->check == SETTING_ANY) return true;
    if (f->type == SETTING_FLOAT && !isfinite(value)) return false;
    switch (f->check) {
    // A double holds each 32-bit integer and float exactly, so both limits compare without
    // rounding and are themselves accepted.
    case SETTING_RANGE: return value >= (double)f->min && value <= (double)f->max;
    case SETTING_SET:
        for (unsigned i = 0; i < f->value_count; i++)
            if (value == (double)f->values[i]) return true;
        return false;
    default: return true;
    }
}

double setting_get(const systemData *rec, const SettingField *f) {
    const unsigned char *p = (const unsigned char *)rec + f->offset;
    switch (f->type) {
    case SETTING_FLOAT: {
        float v;
        memcpy(&v, p, sizeof v);
        return v;
    }
    case SETTING_U32: {
        uint32_t v;
        memcpy(&v, p, sizeof v);
        return v;
    }
    case SETTING_I32: {
        int32_t v;
        memcpy(&v, p, sizeof v);
        return v;
    }
    case SETTING_U8: return *p;
    default: return 0.0;
    }
}

bool setting_field_valid(const systemData *rec, const SettingField *f) {
    const unsigned char *p = (const unsigned char *)rec + f->offset;
    if (f->check == SETTING_ANY) return true;
    if (f->type == SETTING_TEXT) {
        // The terminator has to fall inside the width, so fileName holds at most 79 characters.
        // The length handed on leaves it out.
        const void *end = memchr(p, 0, f->width);
        return end != nullptr &&
               setting_text_refusal(f, (const char *)p, (size_t)((const unsigned char *)end - p)) == nullptr;
    }
    if (f->type == SETTING_FLAGS) {
        // For data_cfg the width is 22, the fields in use, although the array has 30 bytes; the
        // last 8 are not looked at.
        for (unsigned i = 0; i < f->width; i++)
            if (p[i] > 1) return false;
        return true;
    }
    return setting_accepts(f, setting_get(rec, f));
}

bool sampling_period_ok(uint32_t period, uint8_t aligned) {
    if (period > 3600) return false;
    // The zero test comes first because it guards the modulo. 600 leaves no remainder and passes;
    // 700 leaves 100 and fails.
    if (aligned == 1) return period != 0 && 3600 % period == 0;
    return true;
}


// A field takes its factory value, and the change is noted.
static void use_factory(systemData *rec, const systemData &factory, const SettingField *f, const char *why,
                        SettingsFixes *fixes) {
    memcpy((unsigned char *)rec + f->offset, (const unsigned char *)&factory + f->offset, f->width);
    // Past 32 the entry is dropped but still counted, so a reader of fix[] has to stop at
    // SETTINGS_MAX_FIXES, not at count.
    if (fixes->count < SETTINGS_MAX_FIXES) fixes->fix[fixes->count] = {f->name, why};
    fixes->count++;
}

static bool sample_fits_period(const systemData *rec) {
    return rec->sampling_period == 0 ||
           rec->sampling_period >= shortest_sampling_period(rec->pumpon_time, rec->sample_average, rec->Vint_sps,
                                                            rec->sample_aligned != 0);
}

SettingsFixes settings_enforce(systemData *rec) {
    SettingsFixes fixes = {};
    systemData factory;
    sysdata_factory_defaults(&factory);
    for (unsigned i = 0; i < kSettingFieldCount; i++)
        if (!setting_field_valid(rec, &kSettingFields[i])) use_factory(rec, factory, &kSettingFields[i], "out of range", &fixes);
    // Hour alignment needs a period that divides the hour; without it the
    // period the operator chose holds, not aligned.
    if (!sampling_period_ok(rec->sampling_period, rec->sample_aligned))
        use_factory(rec, factory, SETTING_OF(sample_aligned), "needs a sampling period that divides the hour", &fixes);
    // A period shorter than one sample would keep the unit sampling back to
    // back: the factory period, and if one sample at these settings is longer
    // still, the factory settings of what makes it long.
    if (!sample_fits_period(rec)) {
        // The factory period, 600 s, divides the hour, so an hour alignment accepted above still
        // holds afterwards.
        use_factory(rec, factory, SETTING_OF(sampling_period), "shorter than one sample", &fixes);
        if (!sample_fits_period(rec)) {
            // Static because the fixes returned to the caller keep a pointer to this text.
            static const char kLong[] = "makes one sample longer than the sampling period";
            use_factory(rec, factory, SETTING_OF(pumpon_time), kLong, &fixes);
            use_factory(rec, factory, SETTING_OF(sample_average), kLong, &fixes);
            use_factory(rec, factory, SETTING_OF(Vint_sps), kLong, &fixes);
        }
    }
    return fixes;
}
