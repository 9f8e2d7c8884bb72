/*
 * Defines the supervisor's global state with its start values and answers questions about the
 * board from its hardware id.
 */
#include "servo/state.h"

#include "core/dev/VModelTables.h"
#include "servo/ee.h"

namespace servo {

int main_status = kStateLaunch;
int loop_usleep_time = kIdleUsleep;
int gui_running = 0;
int plcgate_running = 0;
int HostSlaveMode = 0;
int IsSerialCom = 0;
int usb_opened = 0;
int usb_suspend = 0;
int cpu_status = 0;
int password_error_counter = 0;
int pc_com_fd = -1;
int IsWriteGui = 1;
int IsWriteServo = 1;

// Reads the shadow on each call, so the answer follows what it holds at that moment.
int servo_hardware_id() { return eeprom_shadow[kEeModel]; }

bool is_late_board_id(int id) { return isLateBoard(id); }

bool is_fifo_id(int id) { return hasGuiFifos(id); }

// Start values are repeated here and must match the initialisers above.
void reset_servo_state() {
  main_status = kStateLaunch;
  loop_usleep_time = kIdleUsleep;
  gui_running = 0;
  plcgate_running = 0;
  HostSlaveMode = 0;
  IsSerialCom = 0;
  usb_opened = 0;
  usb_suspend = 0;
  cpu_status = 0;
  password_error_counter = 0;
  IsWriteGui = 1;
  IsWriteServo = 1;
}

}  // namespace servo
