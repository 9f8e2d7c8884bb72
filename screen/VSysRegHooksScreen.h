// The screen's part of the system-register pass: hiding and restoring the
// system windows, the language switch of the windows' texts, the screen
// turned upside down and the web mirror switch.
#pragma once

// Fills the screen's entries of sysRegHooks(); the others are left as they
// are. Called at start-up before any thread starts.
void registerSysRegHooks();

// The entries themselves (main thread).
// bit 0 the quick window, 1 the icon and LED windows of the task bar, 2 the
// button window, 3 all four: minimised (hide) or restored. A window that
// is in no tree (not opened, no task bar) is left alone.
void hideSysWindows(int bit, bool hide);
// The current language changed: every window's library texts and the task
// bar's icons are redrawn.
void switchWinLanguage(int lang);
// The picture and the touch points turned by 180 degrees (or back), the
// whole screen repainted.
void flipWholeScreen(bool upsideDown);
void switchWebMirror(bool open);
