// The board's analog electrics, in physical units: what each sensor puts out
// for a physical value and how the board scales it onto a converter pin. The
// simulated devices compute their pin voltages from these and the sensor
// world alone, never from the firmware's conversions, so a wrong constant in
// the firmware shows in the readings instead of cancelling out.
//
// Where the board's description gives a signal only as the firmware's
// conversion of a converter count, the physical constant was worked out from
// it once, by hand; the working is beside the constant. The converters'
// own quantisation stays in their models (AdcModel, Ads1248Model).
#pragma once

namespace elec {

// ---------------------------------------------------------------------------
// On-chip ADC (ADC0): AdcModel's reference and codes (peripherals/adc_model.h).

// Main battery, AIN4 (PD7), through the monitor divider while PM6 is on.
// The firmware reads V = count * 100 / 18687.707, that is 186.87707 counts
// per battery volt; at 3.3 V / 4096 per count the divider's ratio is
// 186.87707 * 3.3 / 4096 = 616.693331 / 4096 = 0.150560139404296875
// (about 1 : 6.642; 7.4 V gives 1.1141 V at the pin).
constexpr double kBatteryDivider = 0.150560139404296875;

// Board temperature, AIN17 (PK1), an LM60-type sensor powered by PM7:
// 424 mV at 0 C and 6.25 mV per C (its datasheet transfer function).
constexpr double kBoardTempOffset = 0.424;  // V at 0 C
constexpr double kBoardTempSlope = 0.00625;  // V per C

// Housing humidity, AIN10 (PB4), powered by PM7, 0 V at 0 %. The firmware
// reads % = count * 100 / 3284, that is 32.84 counts per %; so
// 32.84 * 3.3 / 4096 = 108.372 / 4096 = 0.0264580078125 V per %
// (100 % gives 2.6458 V).
constexpr double kHumiditySlope = 0.0264580078125;  // V per %

// Water sensor, AIN16 (PK0), powered by PM7, 0 V when dry. The firmware
// reads % = count * 100 / 2596, that is 25.96 counts per %; so
// 25.96 * 3.3 / 4096 = 85.668 / 4096 = 0.0209150390625 V per %
// (100 % wet gives 2.0915 V).
constexpr double kWaterSlope = 0.0209150390625;  // V per %

// Pressure at the on-chip input, AIN6 (PD5), powered by PM7, 0 V at 0 dbar.
// The firmware reads dbar = count * 0.0072772, that is 1 / 0.0072772 =
// 137.41549 counts per dbar; so 3.3 / (4096 * 0.0072772) = 0.11071072150002748
// V per dbar (10 dbar gives 1.1071 V; the input is full at 29.8 dbar).
constexpr double kOnchipPressureSlope = 0.11071072150002748;  // V per dbar

// The processor's own temperature sensor (datasheet):
// VTSENS = 2.7 V - (T + 55) / 75 V, written here as (147.5 - T) / 75.
constexpr double kChipTempZeroAt = 147.5;  // C where VTSENS would be 0 V
constexpr double kChipTempPerVolt = 75.0;  // C per V

// ---------------------------------------------------------------------------
// Non-isolated ADS1248 (internal 2.048 V reference; inputs against AIN7).

// Controller temperature, AIN2: 480 mV at 0 C and 15.6 mV per C.
constexpr double kControllerTempOffset = 0.480;  // V at 0 C
constexpr double kControllerTempSlope = 0.0156;  // V per C

// Pressure sensor, AIN3 through a divider. The firmware reads
// dbar = (v * 3.2 - 0.5) * 17.24137931034483: the board divides the sensor's
// output by 3.2 (ratio 1 / 3.2 = 0.3125), and the sensor puts out 0.5 V at
// 0 dbar and 1 / 17.24137931034483 = 0.058 V per dbar (as a 0.5 to 4.5 V
// sensor of 100 psi does: 4 V over 68.948 dbar is 0.05801 V per dbar).
constexpr double kPressureSensorOffset = 0.5;   // V at 0 dbar
constexpr double kPressureSensorSlope = 0.058;  // V per dbar
constexpr double kPressureDivider = 0.3125;     // pin volts per sensor volt

// ---------------------------------------------------------------------------
// Isolated ADS1248 (internal 2.048 V reference; inputs against AIN6).

// Isolated battery, AIN5 through an 11:1 divider when the multiplexer selects
// no route (the firmware multiplies the reading by 11).
constexpr double kIsoBatteryDivider = 1.0 / 11.0;

// The DuraFET thermistor, AIN0, is the lower leg of a divider fed from 3.3 V
// with a fixed 20 000 ohm upper leg. In the volts form the sensor world gives
// its `thermistor` signal as that divider's output; in the seawater form the
// thermistor's resistance at the water's temperature goes through it.
constexpr double kThermistorSupply = 3.3;      // V
constexpr double kThermistorUpperLeg = 20000.0;  // ohms

// ---------------------------------------------------------------------------
// Pin voltages from the sensor world's physical values.

inline double battery_pin(double volts) { return volts * kBatteryDivider; }
inline double board_temp_pin(double celsius) { return kBoardTempOffset + kBoardTempSlope * celsius; }
inline double humidity_pin(double percent) { return percent * kHumiditySlope; }
inline double water_pin(double percent) { return percent * kWaterSlope; }
inline double onchip_pressure_pin(double dbar) { return dbar * kOnchipPressureSlope; }
inline double chip_temp_sensor(double celsius) { return (kChipTempZeroAt - celsius) / kChipTempPerVolt; }
inline double controller_temp_pin(double celsius) {
    return kControllerTempOffset + kControllerTempSlope * celsius;
}
inline double pressure_pin(double dbar) {
    return (kPressureSensorOffset + kPressureSensorSlope * dbar) * kPressureDivider;
}
inline double iso_battery_pin(double volts) { return volts * kIsoBatteryDivider; }
inline double thermistor_pin(double ohms) { return kThermistorSupply * ohms / (ohms + kThermistorUpperLeg); }

}  // namespace elec
