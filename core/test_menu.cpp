// The test menu: live housekeeping, pH sensor and environment displays, the
// pump and AUX supply switches, byte relays between the console and the
// instrument ports, and the isolated converter's test menu.
#include "core/test_menu.h"

#include <math.h>

#include "base/sysdata.h"
#include "chip/board_pins.h"
#include "chip/chip.h"
#include "chip/hw.h"
#include "console/console_io.h"
#include "console/uartstdio.h"
#include "core/main.h"
#include "core/menu_wait.h"
#include "frontend/ads1248_iso.h"
#include "frontend/ads1248_noniso.h"
#include "frontend/adc_onchip.h"
#include "frontend/electrode_routes.h"
#include "frontend/instrument_port.h"
#include "sampling/chemistry.h"
#include "sampling/housekeeping.h"
#include "sampling/readings.h"

enum : unsigned char { CTRL_X = 0x18 };

void test_menu_wait_input(void) { menu_wait_input(TEST_MENU_IDLE_SECONDS); }

static void set_line(BoardPin pin, bool high) { GPIOPinWrite(pin.port, pin.mask, high ? 0xFF : 0); }

// Item 1: battery, controller temperature and pressure every 3 s.
static void housekeeping_display(void) {
    noniso_open();
    set_line(BOARD_PM5, true);
    OperatorWatch watch;
    while (!watch.keystroke()) {
        UPRINTF("\n\n\nMain Battery = %.3f V", (double)batt_volt());
        UPRINTF("\n\nController Temp = %.3f C", (double)controller_temp());
        UPRINTF("\n\nPressure = %.3f dBar\n", (double)pressure());
        UPRINTF("Raw Voltage = %.3f V\n", (double)noniso_reading(3, 7, 1));
        TimerDelayMs(3000);
    }
    set_line(BOARD_PM5, false);
    closeADS1248_noniso();
}

static void print_thermistor(float *tc) {
    const float vtherm = iso_reading(ISO_THERMISTOR, settings().sample_average, 1, 5).value;
    *tc = DuraFET_temp(vtherm, 0.0f);
    UPRINTF("\n\n\nVtherm = %.6f V \nTC = %2.6f\n", (double)vtherm, (double)*tc);
}

// Item 2: the pH sensor's voltages with temperature and pH estimates.
static void ph_sensor_display(void) {
    openADS1248_iso();
    TimerDelayMs(1000);
    float tc;
    print_thermistor(&tc);
    OperatorWatch watch;
    while (!watch.keystroke()) {
        print_thermistor(&tc);
        const float vint =
            iso_reading(ISO_ELECTRODE, settings().sample_average, settings().Vint_gain, settings().Vint_sps).value;
        UPRINTF("\nVint = %.6f V\nEstimated pHint = %2.6f\n", (double)vint,
                (double)calc_pHint(vint, tc, settings().Eo_int_25C));
        const float vext = iso_reading(ISO_AUX_REF, settings().sample_average, 1, 5).value;
        UPRINTF("\nAux_Ref = %.6f V\nEstimated pHext (S= 35) = %2.6f\n", (double)vext,
                (double)calc_pHext(vext, tc, 35.0f, settings().Eo_ext_25C));
        UPRINTF("\nIsolated Battery = %.6f V\n", (double)batt_volt_iso());
        UPRINTF("\nVoltage b/w Ik+ Ik- = %.6f V\n", (double)iso_reading(ISO_IK, 1, 1, 5).value);
        UPRINTF("\nIb+ = %.6f V\n", (double)iso_reading(ISO_IB, 1, 1, 5).value);
        TimerDelayMs(3000);
    }
    closeADS1248_iso();
}

// ---- Instrument relays ----------------------------------------------------

struct Relay {
    const char *banner;
    InstrumentId instrument;
    bool echo_off;    // console echo off while relaying (back on afterwards)
    bool drain_first; // console output sent before echo goes off
    bool cr_lf;       // a carriage return goes out as CR LF
};

static const Relay kRelays[4] = {
    {"\n\n*Press CTRL-X to stop communicating with the Pelorin.*\n\n", INSTRUMENT_CTD, true, false, false},
    {"\n\n*Press CTRL-X to stop communicating with the Optode.*\n\n", INSTRUMENT_OPTODE, false, false, true},
    {"\n\n*Press CTRL-X to stop communicating with AUX 1.*\n\n", INSTRUMENT_AUX1, true, true, false},
    {"\n\n*Press CTRL-X to stop communicating with AUX 2.*\n\n", INSTRUMENT_AUX2, true, true, false},
};

// Relays bytes both ways until CTRL-X arrives on the console. A byte is
// taken from one side only when the other side has room for it, so a fast
// sender waits in its receive ring instead of being dropped.
static void relay(const Relay &r) {
    if (r.echo_off && !r.drain_first) UARTEchoSet(0);
    UPRINTF("%s", r.banner);
    if (r.drain_first) {
        UARTFlushTx(0);
        UARTEchoSet(0);
    }
    SerialPort *port = instrument_serial(r.instrument);
    instrument_open(r.instrument);
    unsigned char out[2];
    int out_count = 0, out_sent = 0;
    // The relay too ends in sleep when the operator has typed nothing for
    // the test menu's limit, whatever the instrument says.
    OperatorWatch watch;
    for (;;) {
        // Instrument to console; a line feed may become two bytes there.
        for (int n = 0; n < 16 && port_rx_avail(port) > 0 && UARTTxBytesFree() > 2; n++) {
            const unsigned char c = port_getc(port);
            UARTwrite(&c, 1);
        }
        // Console to instrument.
        if (out_sent < out_count) {
            if (port_putc(port, out[out_sent]) == 1) out_sent++;
        } else if (UARTRxBytesAvail() > 0) {
            const unsigned char c = UARTgetc();
            if (c == CTRL_X) break;
            watch.restart();
            out_count = 0;
            out_sent = 0;
            out[out_count++] = c;
            if (r.cr_lf && c == '\r') out[out_count++] = '\n';
            continue;
        }
        watch.check();
        hw_sleep();
    }
    instrument_close(r.instrument);
    if (r.echo_off) UARTEchoSet(1);
}

// Item 3: returns when the operator leaves the test menu from here.
static void instrument_relay_menu(void) {
    for (;;) {
        UPRINTF("\n\n\nPelorin and Optode Peripheral Communication Menu\n"
                "1 -- Pelorin\n"
                "2 -- Optode\n"
                "3 -- AUX 1\n"
                "4 -- AUX 2\n"
                "9 -- Exit\n"
                "\nEnter peripheral device selection[9]: ");
        const unsigned char key = get_key();
        if (key < '1' || key > '4') return;
        relay(kRelays[key - '1']);
    }
}

// ---- Switches and environment sensors -------------------------------------

static void pump_switch(int *pump_on) {
    if (*pump_on == 0) {
        if (yesOrNoMenuChoice((const unsigned char *)"\n\nIs pump immersed in water? (Y/N) [N]? ", 0) != 1) return;
        set_line(BOARD_PUMP, true);
        *pump_on = 1;
        UPRINTF("\n\nPump on...\n");
    } else {
        set_line(BOARD_PUMP, false);
        *pump_on = 0;
        UPRINTF("\n\nPump off\n");
    }
}

static void aux_switch(int *on, BoardPin pin, const char *name) {
    *on = !*on;
    set_line(pin, *on != 0);
    if (*on) UPRINTF("\n\n%s on...\n", name);
    else UPRINTF("\n\n%s off\n", name);
}

// Item 7: the on-chip readings twice a second until a key and Enter.
static void environment_display(void) {
    UPRINTF("\n\n\n");
    // The two lines share a port: one write.
    set_line({BOARD_SENSOR_SUPPLY.port, (uint8_t)(BOARD_SENSOR_SUPPLY.mask | BOARD_VBAT_MONITOR.mask)}, true);
    set_line(BOARD_ISO_SUPPLY, true);
    UPRINTF("iso power on\n");
    adc_onchip_init();
    unsigned i = 0;
    OperatorWatch watch;
    do {
        onchip_reading();
        const double pressure_raw = adc_data[1] == ADC_ONCHIP_NO_DATA ? NAN : (double)adc_data[1] * 0.0072772;
        UPRINTF("Bat = %6.2fV Pressure = %5.1f  Humidity = %3u  Water = %3u  Temperature = %5.1fC (%4u)   "
                "ChipTemp = %5.1fC  i=%u\r",
                (double)hk_battery_volts(adc_data[0]), pressure_raw, (unsigned)hk_humidity(adc_data[2]),
                (unsigned)hk_water(adc_data[3]), (double)hk_board_temp(adc_data[4]), (unsigned)adc_data[4],
                (double)hk_chip_temp(adc_data[7]), i);
        TimerDelayMs(500);
        i++;
    } while (!watch.keystroke());
    get_key();
    set_line(BOARD_VBAT_MONITOR, false);
    set_line(BOARD_ISO_SUPPLY, false);
    UPRINTF("iso power off, vbat monitoring off\n");
}

void test(void) {
    // Every wait for the operator in the test menus has their limit.
    const ConsoleIdleScope limit(TEST_MENU_IDLE_SECONDS);
    // What the menu believes about the switches; the lines themselves keep
    // their levels when the menu is left.
    int pump_on = 0, aux1_on = 0, aux2_on = 0;
    for (;;) {
        // Two texts: uprintf prints at most 255 characters at once.
        UPRINTF("\n\n\nTest Menu--Quillon/Tarnwick " VERSION_TEXT "\n"
                "1 -- Display Battery, Internal Temp, Pressure\n"
                "2 -- Display pH Sensor Data\n"
                "3 -- Communicate with Instrument\n"
                "4 -- Pump ON/OFF\n"
                "5 -- AUX1 ON/OFF\n"
                "6 -- AUX2 ON/OFF\n");
        UPRINTF("7 -- Internal Environment Sensors\n"
                "8 -- Test 24bit ADC and MUX - GOOD FOR BOARD BRINGUP\n"
                "9 -- Exit to Main Menu\n"
                "\nEnter Selection: ");
        test_menu_wait_input();
        switch (get_key()) {
        case '1': housekeeping_display(); break;
        case '2': ph_sensor_display(); break;
        case '3': instrument_relay_menu(); return;
        case '4': pump_switch(&pump_on); break;
        case '5': aux_switch(&aux1_on, BOARD_AUX1, "AUX1"); break;
        case '6': aux_switch(&aux2_on, BOARD_AUX2, "AUX2"); break;
        case '7': environment_display(); break;
        case '8': test_24bit_adc_mux(); break;
        case 'I':
            iso_flag = 1;
            UPRINTF("\n\nIso is Enabled during 'S' - sample all\n\n");
            break;
        case 'i':
            iso_flag = 0;
            UPRINTF("\n\nIso is Disabled during 'S' - sample all\n\n");
            break;
        default: UPRINTF("\nPress enter to bring up main menu\n"); return;
        }
    }
}
