// The program's top level: main menu, deployment controller and menus.
#pragma once
#include "base/sysdata.h"

// One step of the deployment (see deploy.cpp); returns only when the
// deployment has ended or cannot go on: false when a start failed (the data
// file header was not written).
bool deploy(deploy_state state);
void state_dump(void);
void configuration(void);
void test(void);

#define VERSION_TEXT "v3.1.6 ORVIK"
enum { AUTO_DEPLOY_SECONDS = 30 };
// Unattended, a start that failed is attempted again after the sampling
// period, and no sooner than this: the unit hibernates in between.
enum { START_RETRY_MIN_SECONDS = 600 };
