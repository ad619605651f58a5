/*
 * Calls the converter drivers, turns the status they return into console messages and hands the
 * reading on unchanged. A message never stops the caller: a failure reaches it only through the
 * value, as NaN or as ADC_ONCHIP_NO_DATA in adc_data.
 */
#include "sampling/readings.h"

#include "base/sysdata.h"
#include "console/console_io.h"
#include "frontend/adc_onchip.h"
#include "frontend/ads1248_iso.h"
#include "frontend/ads1248_noniso.h"

ConverterReading iso_reading(ConverterInputs in, int trials, int gain, int sps) {
    const ConverterReading r = pollADS1248_iso(in.pos, in.neg, trials, gain, sps);
    // The status is a set of bits, each tested on its own, so one reading can print several
    // messages.
    if (r.status & CONVERTER_TRIALS_CLIPPED)
        UPRINTF("MAX TRIALS is %u in ADS1248_iso, more trials (avg) than %u was requested, edit "
                "pollADS1248_iso() and recompile\n",
                (unsigned)ADS1248_ISO_MAX_TRIALS, (unsigned)ADS1248_ISO_MAX_TRIALS);
    if (r.status & CONVERTER_GAIN_UNKNOWN) UPRINTF("\n\nUnrecognized PGA gain. Setting to 1.");
    if (r.status & CONVERTER_RATE_UNKNOWN) UPRINTF("\n\nUnrecognized data rate. Setting to 5 sps.");
    if (r.status & CONVERTER_NO_DATA)
        UPRINTF("ADS1248_iso: no data ready within %u ms, reading is NaN\n", (unsigned)(ADS1248_DRDY_LIMIT_TICKS * 10));
    return r;
}

void iso_select_route(uint32_t route) {
    if (!ADS1248_gpio_ADG1609_mux(route))
        UPRINTF("Mux channels are 0 to 3 in ADS1248_iso, error in arg for ADS1248_gpio_ADG1609_mux\n");
}

// Shared by opening and reading, which return the same status bits. The limit is counted in 10 ms
// ticks, hence the factor 10.
static void report_noniso(uint8_t status) {
    if (status & CONVERTER_NO_DATA)
        UPRINTF("ADS1248_noniso: no data ready within %u ms\n", (unsigned)(ADS1248_DRDY_LIMIT_TICKS * 10));
}

void noniso_open(void) { report_noniso(openADS1248_noniso()); }

float noniso_reading(unsigned char channel1, unsigned char channel2, int trials) {
    const ConverterReading r = pollADS1248_noniso(channel1, channel2, trials);
    report_noniso(r.status);
    return r.value;
}

void onchip_reading(void) {
    if (!read_all_adc())
        UPRINTF("Adc_onchip: sequence not complete within %u ms\n", (unsigned)(ADC_ONCHIP_LIMIT_TICKS * 10));
}
