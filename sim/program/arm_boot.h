// One boot of the ARM image itself on the simulated board: the instruction-
// level core (sim/cpu) runs the image from its reset vector over the same
// peripheral models as the host build, and simulated time follows the
// core's cycle count.
#pragma once
#include <cstdint>

class World;
class ElfImage;
class ArmCpu;

// Runs the image from reset on the core (kept from boot to boot, with the
// code it translated) until the processor stops (hibernation, power loss,
// end of the session). A CPU fault in the image ends the session with its
// report on stderr and exit status 1.
void run_arm_boot(World &world, ArmCpu &cpu, const ElfImage &image);
