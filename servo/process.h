// Launching, killing and watching the other programs; the FIFO pair with gui.
#pragma once

namespace servo {

// Slot offsets from the info-area start (segment byte 36).
inline constexpr int kSlotGui = 4;
inline constexpr int kSlotPlcgate = 8;
inline constexpr int kSlotFbserver = 24160;

extern int FifoWr;  // "fifo.1", -1 while closed
extern int FifoRd;  // "fifo.2", -1 while closed

void launch_gui_process(int mode);
void launch_plcgate_process(int mode);
int kill_gui_process();
void kill_plcgate_process();
int kill_process(int slot);
int closeVideo();
void newFifo();
void openFifo();
void closeFifo();
// The watchdog, once per loop pass.
void TestGui();
// Forgets the watchdog's last sample and its configured period (tests).
void reset_watchdog();

// The watchdog's period: a gui whose tick stood still for longer is launched
// again. The host build lets the configuration file shorten it for process
// tests; the target keeps the default.
inline constexpr int kWatchdogSeconds = 4;
inline constexpr int kWatchdogSecondsMax = 3600;
// "./servo.cfg" beside the program: lines "key = value" with the key
// watchdog_seconds (1..3600); '#' starts a comment. Read once at start, on
// the host build only. A missing file is no error; a bad line prints a
// console line and is skipped. Returns the number of values taken.
inline constexpr const char* kServoConfigFile = "./servo.cfg";
int servo_load_config(const char* path);
// Parses the text of such a file, the period into seconds (any build; tests).
int servo_parse_config(const char* text, int& seconds);

}  // namespace servo
