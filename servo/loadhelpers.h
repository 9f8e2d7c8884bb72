// Small pieces of the loader that the PC-link commands use too: the progress
// bar of servo's screens, the servo version checks, the driver word of a
// plug-in, the removal of numbered files of the working directory.
#pragma once
#include <cstdint>

namespace servo {

// The progress bar at bar_x, bar_y (bar_width x bar_height) on the frame
// buffer: filled width percent * (bar_width - 2) / 100, kept in
// 0..bar_width - 2. Only the difference to the last call is drawn; a smaller
// width, or a width of 0, first redraws the empty bar (frame in colour 0,
// inside white).
void DrawLoadPrjBar(int percent);
// The bar's filled width of the last call (-1 none since the reset).
int load_bar_filled();
void reset_load_bar();

// True when the stored servo version (EEPROM word at byte 8) and v are less
// than 5001 apart; else "servo.bak" is removed and the answer is false.
bool CheckServoVerZone(int v);
// True when v is above 1212 or the hardware id lies outside 128..229; else
// "servo.bak" is removed and the answer is false.
bool CheckServoVersion(int v);

// The 32-bit word tn_plc_driver_info of the plug-in delivers (immediate
// binding; a name without "/" is taken from the working directory). 0 with
// "so not find" for a file that does not load, with "didn't find
// tn_plc_driver_info" for a missing symbol.
uint32_t GetPlcDrvInf(const char* name);

// The first run of decimal digits in the name (saturating), 0 without one.
int Number(const char* name);

// Removes every entry of the working directory whose name starts with the
// prefix ("delete macro_name: %s\n"); the number of failed removals.
int DelFiles(const char* prefix);
// Removes every "drv_p" and "sim_drv_p" file whose Number is at least lowest
// ("delete plc_name: %s\n"); the number of failed removals.
int DelXPlcFiles(int lowest);

}  // namespace servo
