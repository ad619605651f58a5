// The isolated converter's test menu: one multiplexer route and input pair
// at a time, all nine signals in one row, direct route and pin keys, and a
// four-step route check. The converter is open while the menu runs.
#include <stdint.h>

#include "base/sysdata.h"
#include "base/tick.h"
#include "chip/chip.h"
#include "chip/hw.h"
#include "console/console_io.h"
#include "console/uartstdio.h"
#include "core/test_menu.h"
#include "frontend/ads1248_iso.h"
#include "frontend/electrode_routes.h"
#include "sampling/readings.h"

namespace {

enum : uint32_t {
    ITEM0_INTERVAL = 200,  // ticks: item 0 always samples every 2 s
    ROW_INTERVAL = 500,    // ticks: S samples every 5 s and items 1 to 8 follow it
};

struct Item {
    const char *menu;   // menu line
    const char *label;
    const char *value;  // printf format: volts, sample number, seconds
    bool time_after;    // seconds read after the conversion
};

// One item per electrode signal, in ElectrodeSignal order.
const Item kItems[ELECTRODE_SIGNAL_COUNT] = {
    {"0 -- Ext Ref with Offset\n",
     "0 -- Ext Ref with Offset,  Mux = 00,  AIN1+ AIN5-\n",
     "Ext Ref Offset = %.6f V,  Samp = %04u,  Time = %06lu\r\n", false},
    {"1 -- Int Ref with Offset\n",
     "1 -- Int Ref with Offset, Mux = 11,  AIN1+ AIN5-\n",
     "Int Ref Offset = %.6f V,  Samp = %04u,  Time = %06lu \r\n", false},
    {"2 -- Ext Ref Voltage\n",
     "2 -- Ext Ref Voltage, Mux = 00,  AIN1+ AIN6-\n",
     "Ext Ref = %.6f V,  Samp = %04u,  Time = %06lu \r\n", false},
    {"3 -- Int Ref Voltage\n",
     "3 -- Int Ref Voltage, Mux = 11,  AIN1+ AIN6-\n",
     "Int Ref = %.6f V,  Samp = %04u,  Time = %06lu \r\n", false},
    {"4 -- Counter Electrode Current\n",
     "4 -- Counter Electrode Current, Mux = 01,  AIN1+ AIN5-\n",
     "Counter Electrode Current = %.6f,  Samp = %04u,  Time = %06lu \r\n", false},
    {"5 -- Counter Electrode Voltage\n",
     "5 -- Counter Electrode Voltage, Mux = 01,  AIN1+ AIN6-\n",
     "Counter Electrode Voltage = %.6f V,  Samp = %04u,  Time = %06lu \r\n", false},
    {"6 -- Substrate Current\n",
     "6 -- Substrate Current, Mux = 10,  AIN1+ AIN6-\n",
     "Substrate Current = %.6f,  Samp = %04u,  Time = %06lu \r\n", false},
    {"7 -- Substrate Voltage\n",
     "7 -- Substrate Voltage, Mux = 10,  AIN5+ AIN6-\n",
     "Substrate Voltage = %.6f V,  Samp = %04u,  Time = %06lu \r\n", true},
    {"8 -- Thermistor ISFET Temperature\n",
     "8 -- Thermistor ISFET Temperature, Mux = XX,  AIN0+ AIN6-\n",
     "Thermistor = %.6f,  Samp = %04u,  Time = %06lu \r\n", true},
};

// The S row, in ElectrodeSignal order: the two offsets at 20 conversions per
// second, the rest at 5.
const int kRowSps[ELECTRODE_SIGNAL_COUNT] = {20, 20, 5, 5, 5, 5, 5, 5, 5};

// The route check reads each signal with its inputs swapped.
struct CheckStep {
    const char *line;
    ElectrodeSignal signal;
};
const CheckStep kChecks[4] = {
    {"\n\n1: ADG1609 mux=00 (0) S1A S1B, ADS1248 AIN1- to AIN5+\n", ELECTRODE_EXT_REF_OFFSET},
    {"\n\n2: ADG1609 mux=00 (0) S1A S1B, ADS1248 AIN1- to AIN6+(gnd)\n", ELECTRODE_EXT_REF},
    {"\n\n3: ADG1609 mux=11 (3) S4A S4B, ADS1248 AIN1- to AIN5+\n", ELECTRODE_INT_REF_OFFSET},
    {"\n\n4: ADG1609 mux=11 (3) S4A S4B, ADS1248 AIN1- to AIN6+(gnd)\n", ELECTRODE_INT_REF},
};

// Whether the converter is open: the route check ends with it closed, and a
// closed converter (its bus clock off) must not be touched.
bool g_open = false;

void open_converter(void) {
    UPRINTF("\nOpen isolated ADS1248 and ADG1609 mux\n\n");
    TimerDelayMs(100);
    openADS1248_iso();
    if (iso_flag == 1) UPRINTF("\niso_flag == 1\n\n");
    else UPRINTF("\niso_flag == 0\n\n");
    ADS1248_gpio_init();
    TimerDelayMs(100);
    g_open = true;
}

void ensure_open(void) {
    if (!g_open) open_converter();
}

float read_signal(const ElectrodeRoute &s, int sps) { return iso_reading(s.in, 1, 1, sps).value; }

// Samples one item every `interval` ticks until a console byte waits.
void sample_item(int index, uint32_t interval) {
    const Item &item = kItems[index];
    const ElectrodeRoute &signal = kElectrodeRoutes[index];
    UPRINTF("%s", item.label);
    iso_select_route(signal.route);
    const uint32_t t0 = tick_now();  // ticks are counted from here
    unsigned indx = 0;
    uint32_t next_time = 0;
    OperatorWatch watch;
    for (;;) {
        const uint32_t samp_time = tick_now() - t0;
        if (next_time <= samp_time) {
            const float v = read_signal(signal, 5);
            const uint32_t t = item.time_after ? tick_now() - t0 : samp_time;
            UPRINTF(item.value, (double)v, indx, (unsigned long)(t / 100));
            indx++;
            next_time = samp_time + interval;
        }
        if (watch.keystroke()) break;
        hw_sleep();
    }
    get_key();
}

void sample_all(void) {
    UPRINTF("\n\n    Date Time,   Ext Ref Off, Int Ref Off, Ext Ref V, Int Ref V, CntrE Cur, CntrE Volt,  "
            "Subst Cur,  Subst Vol,  Thermistor\n");
    const uint32_t t0 = tick_now();  // ticks are counted from here
    uint32_t next = 0;
    OperatorWatch watch;
    for (;;) {
        const uint32_t start = tick_now() - t0;
        if (next <= start) {
            printCurrentTime();
            UPRINTF(", ");
            for (int i = 0; i < ELECTRODE_SIGNAL_COUNT; i++) {
                iso_select_route(kElectrodeRoutes[i].route);
                TimerDelayMs(10);
                const float v = read_signal(kElectrodeRoutes[i], kRowSps[i]);
                if (i + 1 < ELECTRODE_SIGNAL_COUNT) UPRINTF(" %.6f, ", (double)v);
                else UPRINTF(" %.6f\n", (double)v);
            }
            next = start + ROW_INTERVAL;
        }
        if (watch.keystroke()) break;
        hw_sleep();
    }
}

void route_check(void) {
    UPRINTF("\nReading 24bit voltage via ADG1609 mux and ADS1248\n");
    TimerDelayMs(100);
    openADS1248_iso();
    g_open = true;
    ADS1248_gpio_init();
    TimerDelayMs(100);
    for (const CheckStep &step : kChecks) {
        UPRINTF("%s", step.line);
        const ElectrodeRoute &r = kElectrodeRoutes[step.signal];
        iso_select_route(r.route);
        unsigned loop = 0;
        OperatorWatch watch;
        while (!watch.keystroke()) {
            UPRINTF("pH = %.6f V,  loop= %u \r", (double)iso_reading({r.in.neg, r.in.pos}, 2, 1, 5).value, loop);
            loop++;
        }
        get_key();
    }
    closeADS1248_iso();
    g_open = false;
    UPRINTF("iso power off\n");
}

}  // namespace

void test_24bit_adc_mux(void) {
    g_open = false;
    open_converter();
    uint32_t samp_delay = 200;
    for (;;) {
        UPRINTF("\n\n\nTest pH (24bit ADC Mux) Menu\n");
        for (const Item &item : kItems) UPRINTF("%s", item.menu);
        UPRINTF("S -- Sample all channels (0-8)\n"
                "9 -- Exit to Main Menu\n"
                "\nEnter Selection: ");
        test_menu_wait_input();
        const unsigned char key = get_key();
        if (key >= '0' && key <= '8') {
            ensure_open();
            const int n = key - '0';
            sample_item(n, n == 0 ? ITEM0_INTERVAL : samp_delay);
            if (n == 0) samp_delay = ITEM0_INTERVAL;
        } else if (key == 'S' || key == 's') {
            ensure_open();
            sample_all();
            samp_delay = ROW_INTERVAL;
            get_key();
        } else if (key >= 'a' && key <= 'd') {
            ensure_open();
            static const char *const kMux[4] = {"mux = 00\n", "mux = 01\n", "mux = 10\n", "mux = 11\n"};
            UPRINTF("%s", kMux[key - 'a']);
            iso_select_route((uint32_t)(key - 'a'));
        } else if (key == 'E' || key == 'e') {
            ensure_open();
            ADS1248_gpio2(key == 'E' ? 1 : 0);
        } else if (key == 'T') {
            route_check();
        } else {
            UPRINTF("\nPress enter to bring up menu\n");
            if (g_open) closeADS1248_iso();
            g_open = false;
            UPRINTF("iso power off\n");
            return;
        }
    }
}
