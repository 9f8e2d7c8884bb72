// Process-wide state of the supervisor (plain globals, as the loop uses them).
#pragma once

namespace servo {

// Loop states (main_status).
enum ServoState : int {
  kStateLaunch = 0,
  kStateRun = 1,
  kStateDownload = 2,
  kStateSimulation = 3,
  kStateTouchCalib = 4,
  kStateSetup = 5,
  kStateLoadPackage = 6,
  kStateVersionLow = 7,
  kStateStraight = 8,
  kStateComTest = 9,
};

inline constexpr int kIdleUsleep = 500000;
inline constexpr int kBusyUsleep = 100;

extern int main_status;
extern int loop_usleep_time;
extern int gui_running;
extern int plcgate_running;
extern int HostSlaveMode;
extern int IsSerialCom;
extern int usb_opened;
extern int usb_suspend;
extern int cpu_status;
extern int password_error_counter;
// servo's PC serial line "/dev/ttyS0" (-1 closed); the info-area fill closes it
// when a project's record gives port 2 to plcgate.
extern int pc_com_fd;
// Writing gui and servo.bak allowed (both 1 at start; the download mode
// clears them on the grey panels).
extern int IsWriteGui;
extern int IsWriteServo;

// The board's hardware id: byte 6 of the hardware record (EEPROM byte 38)
// in eeprom_shadow.
int servo_hardware_id();
// Late-board ids 112, 113 and 128..229; FIFO ids 90..229.
bool is_late_board_id(int id);
bool is_fifo_id(int id);

// Resets every global above to its start value (tests run start-up again).
void reset_servo_state();

}  // namespace servo
