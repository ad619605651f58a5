#pragma once
// Board start-up: clocks, console, configuration record, pins and power
// switches, instrument ports, ADC, tick, wake analysis, SD card volume.
void Init(void);
