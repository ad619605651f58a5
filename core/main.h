// The program's top level: main menu, deployment controller and menus.
#pragma once
#include "base/sysdata.h"

void deploy(deploy_state state);
void state_dump(void);
void configuration(void);
void test(void);

#define VERSION_TEXT "v3.1.6 ORVIK"
enum { AUTO_DEPLOY_SECONDS = 30 };
