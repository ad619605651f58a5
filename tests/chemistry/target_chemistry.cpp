// Chemistry on the target's arithmetic (run under QEMU): the shared table and
// the calibration round trip. Prints every value so runs on different
// arithmetics can be compared digit for digit; exits non-zero on a failure.
#include <stdio.h>

#include "chem_cases.h"

namespace {

int passed = 0;
int failed = 0;

void report(bool ok, const char *what, double got, double expected) {
    (ok ? passed : failed)++;
    printf("%s %s got %.9g expected %.9g\n", ok ? "ok  " : "FAIL", what, got, expected);
}

bool near(float got, double want, double tol) { return fabs((double)got - want) <= tol; }

}  // namespace

int main() {
    for (const chem_cases::Case &c : chem_cases::kCases) {
        const float got = chem_cases::evaluate(c);
        report(chem_cases::matches(c, got), c.id, got, c.expected);
    }
    for (float tempC : chem_cases::kRoundTripTemps) {
        for (float salt : chem_cases::kRoundTripSalts) {
            const chem_cases::Bath b = chem_cases::bath(tempC, salt);
            const chem_cases::RoundTrip r = chem_cases::round_trip(b);
            char what[48];
            snprintf(what, sizeof what, "round_trip_%gC_S%g", (double)tempC, (double)salt);
            const double tolPH = chem_cases::kRoundTripTolPH;
            report(near(r.pHint, b.pH, tolPH), what, r.pHint, b.pH);
            report(near(r.pHext, b.pH, tolPH), what, r.pHext, b.pH);
            report(near(r.thermC, b.tempC, chem_cases::kRoundTripTolC), what, r.thermC, b.tempC);
        }
    }
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
