#include "frontend/electrode_routes.h"

const ElectrodeRoute kElectrodeRoutes[ELECTRODE_SIGNAL_COUNT] = {
    {0, {1, 5}},         // ext ref with offset
    {3, {1, 5}},         // int ref with offset
    {0, ISO_ELECTRODE},  // ext ref
    {3, ISO_ELECTRODE},  // int ref
    {1, {1, 5}},         // counter electrode current
    {1, ISO_ELECTRODE},  // counter electrode voltage
    {2, ISO_ELECTRODE},  // substrate current
    {2, {5, 6}},         // substrate voltage
    {0, ISO_THERMISTOR},
};
