// The screen's part of the system-register pass: hiding and restoring the
// system windows, the language switch of the windows' texts, the screen
// turned upside down, the web mirror switch and the PLC address offset of
// one window (LW9100..9101).
#pragma once

// Fills the screen's entries of sysRegHooks(); the others are left as they
// are. Called at start-up before any thread starts.
void registerSysRegHooks();
