// The board devices behind the system-register pass and the main loop: the
// ramp, the backlight and contrast registers, EEPROM writes, GPIO reads and
// writes, and the battery check (main-loop step 20).
#pragma once

// Fills those entries of sysRegHooks() and VUxHmiScr::hooks(); the others
// are left as they are. Called at start-up before any thread starts.
void registerDeviceHooks();
