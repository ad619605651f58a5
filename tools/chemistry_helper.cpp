// The instrument's own chemistry for corvanel-data, built from the firmware's
// sampling/chemistry.cpp with the firmware's floating-point flags, so that a
// recalibration on the host gives what the unit itself would compute.
//
// Reads requests on standard input, one a line, and answers each with one
// line of numbers (printed with nine significant digits, which read back as
// the same single-precision values):
//
//   temp VTHERM TCOFFSET                 -> temperature, degrees C
//   phint EINT TC EO_INT_25C             -> pH from the internal reference
//   phext EEXT TC SALT EO_EXT_25C        -> pH (total scale) from the external reference
//   eint PH TC EO_INT_25C                -> the internal reference voltage that gives PH
//                                           (phint backwards, for records without the voltage)
//   calib PH VINT VEXT TC SALT           -> E0int25 E0ext25, V (the calibration's inversion)
//
// Numbers are read as single precision, as the firmware holds them. A
// malformed line answers "error ..." and the helper goes on.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sampling/chemistry.h"

// The COUNT numbers after the verb that strtok has just taken, and nothing more.
static bool numbers(float *out, int count) {
    for (int i = 0; i < count; i++) {
        char *word = strtok(nullptr, " \t\r\n");
        if (!word) return false;
        char *end = nullptr;
        out[i] = strtof(word, &end);
        if (*end) return false;
    }
    return strtok(nullptr, " \t\r\n") == nullptr;
}

int main(int argc, char **) {
    if (argc != 1) {
        fprintf(stderr, "usage: corvanel-chemistry < requests\n");
        return 2;
    }
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        const char *verb = strtok(line, " \t\r\n");
        float v[5];
        if (verb && strcmp(verb, "temp") == 0 && numbers(v, 2)) {
            printf("%.9g\n", (double)DuraFET_temp(v[0], v[1]));
        } else if (verb && strcmp(verb, "phint") == 0 && numbers(v, 3)) {
            printf("%.9g\n", (double)calc_pHint(v[0], v[1], v[2]));
        } else if (verb && strcmp(verb, "eint") == 0 && numbers(v, 3)) {
            printf("%.9g\n", (double)(v[0] * nernst_slope(v[1]) + Eo_int_at(v[1], v[2])));
        } else if (verb && strcmp(verb, "phext") == 0 && numbers(v, 4)) {
            printf("%.9g\n", (double)calc_pHext(v[0], v[1], v[2], v[3]));
        } else if (verb && strcmp(verb, "calib") == 0 && numbers(v, 5)) {
            const CalibrationResult r = calib_compute(v[0], v[1], v[2], v[3], v[4], nullptr, 0.0f);
            printf("%.9g %.9g\n", (double)r.E0int25, (double)r.E0ext25);
        } else {
            printf("error: not a request: %s\n", verb ? verb : "");
        }
    }
    return 0;
}
