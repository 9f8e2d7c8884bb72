// The supervisor's start-up, its state loop and the pieces the loop drives
// itself: the CPU LED, the USB gadget link and the RTC set-up.
#pragma once
#include <cstdint>

#include "servo/fb.h"

namespace servo {

// What the PC-link parts of the loop do. A null member is the built-in
// default given with it.
struct ServoHooks {
  // Unpacks the driver containers at the first launch: 1 done (default 1).
  int (*ParseExSoFiles)() = nullptr;
  // Step 13: forgets the receive states of the four links (default nothing).
  void (*clear_links)() = nullptr;
  // State 1 before USB: COM-test echo, pass-through forwarding, serial, UDP
  // and FIFO receive (default nothing).
  void (*link_receivers)() = nullptr;
  // One USB receive on the open gadget line (default nothing).
  void (*receive_from_usb)() = nullptr;
  // Serves the complete frames (default nothing).
  void (*analyse_package)() = nullptr;
  // The screen of states 2, 3 and 6..9 after the kills: default the title
  // on the reopened, cleared frame buffer. version: CheckGuiVersion's result
  // (state 7). 1 drawn, 0 the frame buffer did not open.
  int (*mode_screen)(int state, int version) = nullptr;
  // State 8 before its screen: reopens the pass-through ports (default nothing).
  void (*open_direct_ports)() = nullptr;
  // State 6: loads the package; negative failed (default -1).
  int (*LoadPrj)(int fd, int no) = nullptr;
  // State 6: the result screen (default nothing).
  void (*CheckLoadResult)(int result) = nullptr;
  // One touch calibration run: 1 done, -1 failed (repeat), 0 no device
  // (default calibrate_ads7846 on the frame buffer).
  int (*calibrate)() = nullptr;
};

// Installs the hooks (copied); a default-made ServoHooks restores the defaults.
void set_servo_hooks(const ServoHooks& hooks);

extern fb_handle fb;
// Progress-bar geometry of the screens.
extern int bar_x, bar_y, bar_width, bar_height;
// Largest logo image of the board (step 5).
extern int MAX_LOGO_SIZE;
// The start-mode switch lines of the board and whether they read inverted.
extern int switch_line_a, switch_line_b;
extern int switch_inverted;
// Step 7 found no RTC.
extern int rtc_failed;
// The first launch is pending (state 0 unpacks the driver containers).
extern int first_launch;
// The package of state 6 and its project number.
extern int PkgFd;
extern int HmiNo;

// Steps 1..16 of the start-up. 0: enter the loop; else the exit status.
int servo_startup();
// One pass: the state's action, the sleep, the CPU LED, the watchdog.
void servo_loop_pass();
// Forgets what start-up and the loop keep between passes (tests).
void reset_servo_loop();
// Every global of servo back to its start value, as in a fresh process
// (tests, around each case): what servo holds open is closed (frame buffer,
// co-processor, FIFOs, PC and USB lines, socket, lock), the segment detached
// (it and the semaphore stay, as servo never removes them), the hooks the
// defaults and the EEPROM image zero.
void reset_for_test();
// The pass's sleep: a millisecond and more through panelSleepMs, less as a
// real nanosleep (the busy loop's 10 us).
void servo_sleep_us(int us);

// The state chosen by the switch lines or SRAM word 256 (step 8).
int choose_start_state(int id);
// Step 7. 1 done, 0 no RTC ("open rtc file error!check ds1302").
int SetRtcDev();
// The CPU LED: one flip of the blink phase on the board's lines.
void cpu_led();
// USB may be opened in this pass (idle loop, or every 17th pass while the
// serial link is in use).
int IsOperUsb();
// The USB part of state 1.
void poll_usb();

}  // namespace servo
