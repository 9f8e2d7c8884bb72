// The one sleep of the runtime's waits and retries (packet polls, device open
// retries, link waits). Tests replace it with a recorder so that no test waits
// for real time.
#pragma once
#include <cstdint>

void panelSleepMs(uint32_t ms);

// Test hook: every panelSleepMs goes to fn instead; null restores the real
// sleep. Returns the previous hook. Set it before threads start.
using PanelSleepFn = void (*)(uint32_t ms);
PanelSleepFn setPanelSleepHook(PanelSleepFn fn);
