// The isolated converter's signals, once: the input pair of each, and for
// the electrode signals the ADG1609 multiplexer route (0 to 3: S1 to S4)
// that brings the signal to AIN1. AIN6 is the isolated ground.
#pragma once
#include <stdint.h>

struct ConverterInputs {
    uint8_t pos, neg;  // AIN numbers
};

// Signals read without the multiplexer.
constexpr ConverterInputs ISO_THERMISTOR = {0, 6};  // DuraFET thermistor
constexpr ConverterInputs ISO_ELECTRODE = {1, 6};   // what the multiplexer routes to AIN1
constexpr ConverterInputs ISO_AUX_REF = {4, 6};     // auxiliary (external) reference
constexpr ConverterInputs ISO_BATTERY = {5, 6};     // isolated battery through its divider
constexpr ConverterInputs ISO_IK = {3, 2};          // Ik+ against Ik-
constexpr ConverterInputs ISO_IB = {7, 6};          // Ib+

// The electrode signals, in the order of the converter test menu's items.
enum ElectrodeSignal : uint8_t {
    ELECTRODE_EXT_REF_OFFSET,
    ELECTRODE_INT_REF_OFFSET,
    ELECTRODE_EXT_REF,
    ELECTRODE_INT_REF,
    ELECTRODE_COUNTER_CURRENT,
    ELECTRODE_COUNTER_VOLTAGE,
    ELECTRODE_SUBSTRATE_CURRENT,
    ELECTRODE_SUBSTRATE_VOLTAGE,
    ELECTRODE_THERMISTOR,  // not through the multiplexer: any route will do
    ELECTRODE_SIGNAL_COUNT
};

struct ElectrodeRoute {
    uint8_t route;       // ADG1609 route
    ConverterInputs in;  // converter input pair
};

extern const ElectrodeRoute kElectrodeRoutes[ELECTRODE_SIGNAL_COUNT];
