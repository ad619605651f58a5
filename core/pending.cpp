// Entry points of subsystems that are not built yet: each returns at once.
#include "core/main.h"
#include "storage/SDCard.h"

void configuration(void) {}
