// The boot loop: every power-up and every wake-up from hibernation is a
// processor reset that loads the firmware afresh and runs it on a new Board
// until the processor stops; while the unit hibernates only the
// battery-backed domain runs, until an RTC match or the wake pin.
#pragma once

class World;
class Firmware;
class ElfImage;
struct SimOptions;

// Runs the firmware from one reset until the processor stops (hibernation,
// power loss, end of the session); the board's volatile state goes with it.
void run_boot(World &world, Firmware &fw);

// Boots until the session ends (Stop::Quit), saving the board's persistent
// state after every boot; failures set world.exit_status. With an ARM image
// each boot runs it on the instruction-level core instead of the module.
void run_boot_loop(World &world, Firmware &fw, const ElfImage *image, const SimOptions &opt);
