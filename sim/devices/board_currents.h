// What each consumer of the board draws from the battery while it is on, for
// the simulator's charge accounting (--stats, tools/corvanel-battery). Every
// value has its source or the assumption behind it beside it; all are
// overridable (--current NAME=MILLIAMPS), so figures measured on a board
// replace them.
//
// The board feeds its 3.3 V and 5 V loads from the battery pack through
// linear regulators (assumption): a load draws the same current from the
// battery as from its rail, so currents add up at the battery.
#pragma once

namespace elec {

struct Consumer {
    const char *name;
    double milliamps;
    const char *source;
};

enum ConsumerIndex : int {
    kProcessorRun, kProcessorSleep, kProcessorDeepSleep, kHibernation, kConsoleTransceiver, kCardStandby, kCardRead, kCardWrite,
    kPump, kIsoSupply, kNonisoSupply, kCtd, kCtdOptodeSupply, kOptode, kAux1, kAuxSupply, kAux2, kPm5,
    kVbatMonitor, kSensorSupply, kConsumerCount
};

// The supply switches appear in the order of the simulator's switch list
// (sim/switch_devices.cpp), from kPump on.
constexpr Consumer kConsumers[kConsumerCount] = {
    {"processor_run", 35.0,
     "TM4C123GH6PGE running from flash at 50 MHz (PLL on the 16 MHz crystal), the board's peripherals "
     "clocked: between the data sheet's run-mode figures at 40 and 80 MHz; the planning figure of the "
     "energy budget"},
    {"processor_sleep", 14.0,
     "the same in sleep mode (WFE): core and flash idle, PLL and buses running, the peripherals an ordinary "
     "sleep needs clocked (sleep-mode gating: the serial ports, timer 0, the hibernation module, a wait's "
     "data-ready port or ADC); assumption, 40 % of run (the clock tree stays on, so sleep saves the core's and "
     "flash's share)"},
    {"processor_deep_sleep", 2.0,
     "deep-sleep mode (WFE with SLEEPDEEP): system clock from the 16 MHz PIOSC undivided, PLL and main "
     "oscillator stopped, only timer 0, the console UART, the hibernation module and a wait's data-ready port or "
     "ADC clocked (deep-sleep gating); assumption: the data sheet's current consumption table gives the "
     "deep-sleep supply current (IDD_DEEPSLEEP, VDD 3.3 V, 25 C) with the PIOSC and with the LFIOSC as the "
     "deep-sleep clock, peripherals on and off; this planning figure stands for its PIOSC row with a few "
     "peripherals clocked until that value or a board measurement replaces it (each mA moves the charge by "
     "the deep-sleep seconds, --stats rails_s)"},
    {"hibernation", 0.012,
     "whole board hibernating: hibernation module and RTC on the backup battery (about 2 uA) and the "
     "regulators' and switches' quiescent current; the planning figure"},
    {"console_transceiver", 0.3,
     "RS-232 transceiver of the console (MAX3232 class), enabled by PL0/PL1, line idle: data sheet typical "
     "supply current without load"},
    {"card_standby", 0.25,
     "micro-SD card powered and idle in SPI mode while the processor runs (the card has no switch; its "
     "supply goes with hibernation): assumption from typical card data sheets (0.1 to 0.5 mA)"},
    {"card_read", 25.0,
     "micro-SD card selected and reading or answering commands at SPI speed: assumption from typical "
     "card data sheets (20 to 30 mA)"},
    {"card_write", 40.0,
     "micro-SD card receiving and programming a block: assumption from typical card data sheets (30 to "
     "50 mA)"},
    {"pump", 150.0, "pump switch PD3 (test menu only): assumption for a small submersible pump"},
    {"iso_supply", 10.0,
     "isolated supply PK2: isolated DC-DC converter, ADS1248, ADG1609 and the DuraFET's electronics: "
     "the planning figure"},
    {"noniso_supply", 3.0,
     "non-isolated converter supply PM4: ADS1248 (about 0.5 mA) and the pressure sensor it reads "
     "(about 2.5 mA for a 0.5 to 4.5 V transducer): assumption"},
    {"ctd", 40.0, "CTD power switch PD0: assumption for a small CTD while it samples"},
    {"ctd_optode_supply", 1.0, "instrument supply PK3 shared by CTD and optode: regulator quiescent, assumption"},
    {"optode", 20.0, "optode power switch PD1: assumption for an oxygen optode while it measures"},
    {"aux1", 10.0, "AUX1 power switch PD4: assumption (no instrument defined)"},
    {"aux_supply", 1.0, "supply PK4 shared by AUX1 and AUX2: regulator quiescent, assumption"},
    {"aux2", 10.0, "AUX2 power switch PL7: assumption (no instrument defined)"},
    {"pm5", 1.0, "switch PM5 (test menu, non-isolated readings): assumption"},
    {"vbat_monitor", 0.074,
     "battery monitor divider PM6: 7.4 V over about 100 kOhm (the divider's ratio, 0.1506, is known; its "
     "total resistance is an assumption)"},
    {"sensor_supply", 3.0,
     "housekeeping sensors PM7: LM60 temperature sensor (0.11 mA, data sheet), humidity and water "
     "sensors and the pressure input (the rest): assumption"},
};

}  // namespace elec
