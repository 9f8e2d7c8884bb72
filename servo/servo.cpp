/*
 * Brings the panel up and then runs the supervisor as a state machine, one step per loop pass.
 * servo_startup prepares screen, EEPROM image, board lines, touch, storage and shared memory in a
 * fixed order and picks the first state. Each servo_loop_pass runs the action of main_status,
 * which often sets the next state itself, then sleeps, drives the LED and checks the watchdog.
 * Most screen and launch states do their work once and move on to kStateRun, where links and USB
 * are served. Hooks replace or fill in parts of these steps.
 */
#include "servo/servo.h"

#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "board/PanelFb.h"
#include "board/PanelRtc.h"
#include "board/PanelUsb.h"
#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VModelTables.h"
#include "core/dev/VTouchCalib.h"
#include "core/regs/VSysRegs.h"
#include "servo/backlight.h"
#include "servo/calibscreen.h"
#include "servo/ee.h"
#include "servo/gpio.h"
#include "servo/hostslave.h"
#include "servo/i2c.h"
#include "servo/linkcmd_state.h"
#include "servo/lock.h"
#include "servo/memfiles.h"
#include "servo/network.h"
#include "servo/pclink.h"
#include "servo/process.h"
#include "servo/serial.h"
#include "servo/shm.h"
#include "servo/soex.h"
#include "servo/sram.h"
#include "servo/state.h"
#include "servo/storage.h"
#include "servo/touchcal.h"
#include "servo/transfer.h"
#include "servo/usb.h"
#include "servo/version.h"

namespace servo {

fb_handle fb;
int bar_x = 0, bar_y = 0, bar_width = 0, bar_height = 0;
int MAX_LOGO_SIZE = 262000;
int switch_line_a = 29, switch_line_b = 31;
int switch_inverted = 0;
int rtc_failed = 0;
int first_launch = 0;
int PkgFd = -1;
int HmiNo = 0;

namespace {

constexpr int kLbRtcFault = sysreg::kLbRtcFault;
constexpr int kLbLedSteady = sysreg::kLbCpuLedSteady;
constexpr int kSramStartWord = 256;
constexpr int kMountTries = 8;
constexpr int kLoadTries = 4;
constexpr int kGpioStartLow = 7;
constexpr unsigned long kRtcOldBoardRequest = 0x40047011;
constexpr int kUsbRecharge = 16;
constexpr int kWhite = 0xFF;     // every byte set: white at each depth
constexpr int kTransparent = 1;  // text background left as it is

ServoHooks hooks;

int entered_state = -1;  // the state whose console line was printed
int load_attempts = 0;   // state 6
int version_result = 0;  // CheckGuiVersion's answer for state 7
int usb_counter = 0;     // IsOperUsb while the serial link is busy

int board_id() { return servo_hardware_id(); }

bool in(int id, int lo, int hi) { return id >= lo && id <= hi; }

// The lines and logo size of a board without a row of its own.
void default_board_lines() {
  switch_line_a = 29;
  switch_line_b = 31;
  switch_inverted = 0;
  GPIO_I2C_BUSY = 8;
  MAX_LOGO_SIZE = 262000;
}

// Step 5: later rows override earlier ones.
void choose_board_lines(int id) {
  default_board_lines();
  if (in(id, 90, 109)) {
    switch_line_a = 93;
    switch_line_b = 94;
    GPIO_I2C_BUSY = 105;
  }
  if (is_late_board_id(id)) {
    switch_line_a = 54;
    switch_line_b = 55;
    GPIO_I2C_BUSY = 32;
    MAX_LOGO_SIZE = 2097152;
  }
  if (id == 110 || id == 111 || in(id, 114, 127)) {
    switch_line_a = 15;
    switch_line_b = 16;
    GPIO_I2C_BUSY = 13;
    MAX_LOGO_SIZE = 2097152;
  }
  if (id == 233 || id == 234) {
    switch_line_a = 98;
    switch_line_b = 99;
    switch_inverted = 1;
    GPIO_I2C_BUSY = 105;
  }
}

void beeper_lines_low(int id) {
  const int lines[2] = {beepLongGpio(static_cast<uint8_t>(id)), beepShortGpio(static_cast<uint8_t>(id))};
  for (int line : lines) {
    // The direction is set before the level is cleared, for both beeper lines of this board.
    set_gpdr(line, 1);
    clr_gpio(line);
  }
  i2c_beep_enable();
}

int fb_width() { return static_cast<int>(fb.var.xres); }
int fb_height() { return static_cast<int>(fb.var.yres); }

int run_calibration() {
  // An installed hook replaces the whole run, including the use of the frame buffer's size and
  // screen.
  if (hooks.calibrate) return hooks.calibrate();
  return calibrate_ads7846(fb_calib_screen(&fb, board_id()), fb_width(), fb_height());
}

// Until a run succeeds, 1 s after each failed one; no device ends it.
void calibrate_until_done() {
  while (run_calibration() == -1) panelSleepMs(1000);
}

// A mapping address of -1 stands for no mapping, the value mmap returns on failure.
bool fb_mapped() { return fb.mem != reinterpret_cast<unsigned char*>(-1); }

// The screens reopen the device; the old mapping goes first.
int reopen_fb() {
  fb_close(&fb);
  if (fb_mapped()) {
    // The length runs from the start of the mapping, so the offset in front of the visible memory
    // is added; offset and smem_len must still be those of the old device here.
    board::fbUnmap(fb.mem, fb.offset + fb.fix.smem_len);
    // Marked at once, so that fb_mapped no longer reports the range that has just been released.
    fb.mem = reinterpret_cast<unsigned char*>(-1);
  }
  if (!fb_open(&fb)) {
    std::printf("open frame buffer error\n");
    return 0;
  }
  return 1;
}

int default_mode_screen(int state, int version) {
  if (!reopen_fb()) return 0;
  // A title left null is not drawn. Only the version screen uses both lines, 40 and 20 pixels
  // above bar_y; the others use the lower one.
  const char* first = nullptr;
  const char* second = nullptr;
  switch (state) {
    case kStateDownload:
    case kStateLoadPackage: second = "DOWNLOAD/SIM MODE"; break;
    case kStateSimulation: second = "SIMULATION MODE"; break;
    case kStateVersionLow:
      first = "TN8200 version too low!";
      second = version == 1 ? "Please use v1.3.1.0 or higher!" : "Please compile with new version!";
      break;
    case kStateStraight: second = "STRAIGHT MODE"; break;
    case kStateComTest: second = "COM TEST MODE"; break;
    default: break;
  }
  clr_screen(&fb, kWhite);
  if (first) draw_str(&fb, bar_x, bar_y - 40, first, 0, kTransparent);
  if (second) draw_str(&fb, bar_x, bar_y - 20, second, 0, kTransparent);
  return 1;
}

// The mode screens: backlight, kills, then the title. 1 when drawn.
int mode_screen(int state, bool kill_all) {
  back_light(1, board_id());
  // With kill_all both programs are killed even if their flags say they are not running; otherwise
  // the flags decide.
  if (kill_all || gui_running) kill_gui_process();
  if (kill_all || plcgate_running) kill_plcgate_process();
  return hooks.mode_screen ? hooks.mode_screen(state, version_result) : default_mode_screen(state, version_result);
}

const char* entry_line(int state) {
  switch (state) {
    case kStateLaunch: return "Launch plcgate & gui";
    case kStateDownload: return "enter downloading mode";
    case kStateSimulation: return "enter simulation mode";
    case kStateTouchCalib: return "adjusting tp...";
    case kStateSetup: return "SETUP: lauch gui with 1 mode ";
    case kStateLoadPackage: return "enter ldprj mode";
    case kStateVersionLow: return "enter version illegal";
    case kStateStraight: return "enter straight mode";
    case kStateComTest: return "enter test mode";
    default: return nullptr;
  }
}

void state_launch() {
  fb_close(&fb);
  const int version = CheckGuiVersion();
  // Only a positive answer diverts to the version screen; it is kept in version_result because
  // that screen is drawn in the next pass and picks its text by it.
  if (version > 0) {
    version_result = version;
    main_status = kStateVersionLow;
    return;
  }
  // Without a hook the unpacking counts as done. A result of 0 or less leads to download mode with
  // first_launch still set, so the next launch tries the unpacking again.
  if (first_launch && (hooks.ParseExSoFiles ? hooks.ParseExSoFiles() : 1) <= 0) {
    main_status = kStateDownload;
    return;
  }
  first_launch = 0;
  SetUserDatVersion();
  // The info area is filled before plcgate and gui are started, so both begin with the port and
  // link records of the current project.
  init_shared_info_area(0);
  set_system_ip_address(0);
  if (gui_running) kill_gui_process();
  if (plcgate_running) {
    kill_plcgate_process();
    // The 2 s pause is made only when plcgate had been running, between its end and the new
    // launch.
    panelSleepMs(2000);
  }
  launch_plcgate_process(0);
  launch_gui_process(0);
  HostSlaveMode = 1;
  main_status = kStateRun;
}

void state_run() {
  if (hooks.link_receivers) hooks.link_receivers();
  poll_usb();
  // Served last, so frames completed by the link or USB receive of this pass can be handled in the
  // same pass.
  if (hooks.analyse_package) hooks.analyse_package();
}

void state_setup() {
  back_light(1, board_id());
  if (gui_running) kill_gui_process();
  if (plcgate_running) {
    kill_plcgate_process();
    panelSleepMs(1);
  }
  // The screen is cleared while the frame buffer is still open; the close has to follow.
  clr_screen(&fb, 0);
  fb_close(&fb);
  // Source 1 selects the setup project instead of the user's project, and gui is then launched in
  // mode 1 to match.
  init_shared_info_area(1);
  set_system_ip_address(0);
  launch_plcgate_process(0);
  launch_gui_process(1);
  main_status = kStateRun;
}

void state_load_package(bool entry) {
  const int id = board_id();
  if (entry) {
    // The counter and the screen belong to the first pass in this state; the retries come in later
    // passes with entry false.
    load_attempts = 0;
    mode_screen(kStateLoadPackage, false);
    if (is_late_board_id(id)) panelSleepMs(1000);
  }
  const int result = hooks.LoadPrj ? hooks.LoadPrj(PkgFd, HmiNo) : -1;
  // The first three failures leave the state unchanged and the next pass tries again. The fourth
  // makes load_attempts 4, so the code goes on with the negative result.
  if (result < 0 && ++load_attempts < kLoadTries) return;
  if (is_late_board_id(id)) ::sync();
  if (hooks.CheckLoadResult) hooks.CheckLoadResult(result);
  HmiNo = 0;
  // 0 is the downloaded package in memory, not descriptor 0.
  if (PkgFd >= 0) VClose(PkgFd);
  PkgFd = -1;
  // A load, successful or not, is followed by a launch that unpacks the driver containers again.
  first_launch = 1;
  main_status = kStateLaunch;
}

void run_state(bool entry) {
  // A state that has done its work sets main_status before it returns, which keeps its screen and
  // kills from being repeated in the next pass.
  switch (main_status) {
    case kStateLaunch: state_launch(); break;
    case kStateRun: state_run(); break;
    case kStateDownload:
      mode_screen(kStateDownload, false);
      HostSlaveMode = 0;
      first_launch = 1;
      main_status = kStateRun;
      break;
    case kStateSimulation:
      // plcgate is started in mode 1 only if the screen was drawn; the state moves on to kStateRun
      // either way.
      if (mode_screen(kStateSimulation, true)) launch_plcgate_process(1);
      HostSlaveMode = 0;
      main_status = kStateRun;
      break;
    case kStateTouchCalib:
      // Blocks the pass until calibration ends, so sleep, LED and watchdog wait for that long.
      calibrate_until_done();
      main_status = kStateLaunch;
      break;
    case kStateSetup: state_setup(); break;
    case kStateLoadPackage: state_load_package(entry); break;
    case kStateVersionLow:
      mode_screen(kStateVersionLow, false);
      main_status = kStateRun;
      break;
    case kStateStraight:
      if (hooks.open_direct_ports) hooks.open_direct_ports();
      mode_screen(kStateStraight, false);
      HostSlaveMode = 0;
      main_status = kStateRun;
      break;
    case kStateComTest:
      mode_screen(kStateComTest, false);
      HostSlaveMode = 0;
      main_status = kStateRun;
      break;
    default: break;
  }
}

void usb_connect() { board::usbGadgetConnect(servo::usb_fd, is_fifo_id(board_id()) ? 0x7F01ul : 1ul); }

}  // namespace

void set_servo_hooks(const ServoHooks& h) { hooks = h; }

void servo_sleep_us(int us) {
  if (us >= 1000) {
    // Whole milliseconds only: 1500 us sleeps 1 ms, the remainder is dropped.
    panelSleepMs(static_cast<uint32_t>(us / 1000));
    return;
  }
  // panelSleepMs has no finer unit: its 0 would return at once and the busy
  // loop would spin.
  timespec ts{0, static_cast<long>(us > 0 ? us : 0) * 1000L};
  // An interrupted nanosleep stores the time left in ts, so the repeat waits only for the rest.
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

void reset_servo_loop() {
  fb_close(&fb);
  // Must come before fb is reset, as address, offset and length of the mapping are taken from it.
  if (fb_mapped()) board::fbUnmap(fb.mem, fb.offset + fb.fix.smem_len);
  fb = fb_handle{};
  if (pc_com_fd >= 0) ::close(pc_com_fd);
  pc_com_fd = -1;
  if (servo::usb_fd >= 0) ::close(servo::usb_fd);
  servo::usb_fd = -1;
  entered_state = -1;
  load_attempts = 0;
  version_result = 0;
  usb_counter = 0;
  rtc_failed = 0;
  first_launch = 0;
  PkgFd = -1;
  HmiNo = 0;
}

void reset_for_test() {
  reset_servo_loop();
  set_servo_hooks(ServoHooks{});
  default_board_lines();
  bar_x = bar_y = bar_width = bar_height = 0;
  reset_servo_state();
  std::memset(eeprom_shadow, 0, sizeof eeprom_shadow);
  close_i2c_device();
  // Detached before the pointer is cleared; afterwards SetLB, ReadLB and the like find no segment
  // and do nothing.
  if (shmbuff != nullptr) shmdt(shmbuff);
  shmbuff = nullptr;
  shmid = semid = -1;
  info_area_held_hook = nullptr;
  if (FifoRd >= 0) ::close(FifoRd);
  if (FifoWr >= 0) ::close(FifoWr);
  FifoRd = FifoWr = -1;
  reset_watchdog();
  reset_mem_files();
  reset_transfer();
  reset_firm_versions();
  reset_network_state();
  reset_pclink();
  reset_host_slave();
  reset_is_suspend();
  release_servo_lock();
  moveTo(0, 0);
}

int choose_start_state(int id) {
  if (in(id, 52, 55) || id == 232) {
    unsigned char w[2] = {};
    // An unreadable SRAM word falls back to the normal launch. Bytes 1, 0 form the value 1 and
    // select the setup.
    if (!read_sram(w, kSramStartWord, 2)) return kStateLaunch;
    return (w[0] | w[1] << 8) == 1 ? kStateSetup : kStateLaunch;
  }
  // The line numbers come from choose_board_lines, which therefore has to run first.
  int a = read_gpio(switch_line_a);
  int b = read_gpio(switch_line_b);
  if (switch_inverted) {
    a = !a;
    b = !b;
  }
  const int value = a * 16 + b;
  if (value == 0) return kStateSetup;
  if (value == 16) return kStateTouchCalib;
  return kStateLaunch;
}

int SetRtcDev() {
  const int fd = board::rtcOpen();
  if (fd < 0) {
    std::printf("open rtc file error!check ds1302\n");
    return 0;
  }
  std::tm now{};
  // The time read is not used and its result not checked; an RTC that opens is enough for a 1.
  board::rtcReadTime(fd, &now);
  if (board_id() < 16) board::rtcRequest(fd, kRtcOldBoardRequest, 9);
  board::rtcClose(fd);
  return 1;
}

void cpu_led() {
  const int id = board_id();
  int lines[2];
  int n = 0;
  if (is_late_board_id(id)) {
    lines[n++] = 37;
  } else if (in(id, 16, 31) || in(id, 36, 51) || in(id, 56, 89) || in(id, 110, 229)) {
    lines[n++] = 19;
  }
  // The two branches above exclude each other, so with this one at most two entries are filled,
  // the size of lines.
  if (in(id, 90, 109)) lines[n++] = 27;
  int (*const ops[2])(int) = {clr_gpio, set_gpio};
  // Phase 0 clears the lines and phase 1 sets them; the flip below prepares the other level for
  // the next call.
  for (int i = 0; i < n; ++i) ops[cpu_status & 1](lines[i]);
  cpu_status ^= 1;
}

int IsOperUsb() {
  // An idle loop may try at each call. A faster loop without serial link is refused, which leaves
  // the counter untouched.
  if (loop_usleep_time == kIdleUsleep) return 1;
  if (!IsSerialCom) return 0;
  if (usb_counter > 0) {
    --usb_counter;
    return 0;
  }
  // The next 16 calls count this down to 0 and are refused, then the 17th is allowed again.
  usb_counter = kUsbRecharge;
  return 1;
}

void poll_usb() {
  if (!usb_opened) {
    if (IsOperUsb() && servo::init_usb()) {
      usb_opened = 1;
      usb_connect();
      usb_suspend = 0;
    }
    // Receiving starts in the next pass at the earliest, even if the line was opened just now.
    return;
  }
  int flag = 0;
  const unsigned long request = is_fifo_id(board_id()) ? 0x80047F00ul : 0ul;
  // The flag is only ever set here, so a suspend seen once stays noted until the line has been
  // reopened below.
  if (board::usbGadgetSuspendFlag(servo::usb_fd, request, &flag) == 0 && flag == 1) usb_suspend = 1;
  if (!usb_suspend) {
    if (hooks.receive_from_usb) hooks.receive_from_usb();
  } else if (is_suspend() == 0) {
    // Once is_suspend reports 0, the line is opened afresh and the gadget connected again before
    // receiving resumes.
    servo::init_usb();
    usb_connect();
    usb_suspend = 0;
  }
}

int servo_startup() {
  // 1: the frame buffer.
  password_error_counter = 0;
  if (!fb_open(&fb)) {
    std::printf("open frame buffer error\n");
    std::fflush(stdout);
    return 1;
  }
  if (fb.var.bits_per_pixel == 4) {
    std::printf("4bpp\n");
    init_4bpp_grayscale_palette(fb.fd);
  } else if (fb.var.bits_per_pixel == 8) {
    std::printf("8bpp, 256 grayscale\n");
    init_8bpp_grayscale_palette(fb.fd);
  }
  const int w = fb_width(), h = fb_height();
  // An 800 x 480 screen gives a bar at x 50, y 240, 700 wide and 60 high. The mode screens place
  // their titles relative to bar_x and bar_y.
  bar_x = w / 16;
  bar_y = h / 2;
  bar_width = 14 * w / 16;
  bar_height = h / 8;

  // 2: the EEPROM image, mirrored to SRAM and read back.
  get_ee_shadow();
  write_sram(eeprom_shadow, 0, kEeBytes);
  unsigned char back[kEeBytes];
  // The image is replaced only by a complete read-back; if SRAM cannot be read, the EEPROM values
  // stay in use.
  if (read_sram(back, 0, kEeBytes)) std::memcpy(eeprom_shadow, back, kEeBytes);
  const int id = board_id();

  // 3: the PC serial line, 115200 8N1 (a missing line has printed its error).
  pc_com_fd = OpenComDev(DefComInf);

  back_light(1, id);                     // 4
  choose_board_lines(id);                // 5
  beeper_lines_low(id);                  // 6
  // Only remembered for now: the fault bit lives in the shared segment, which is created in step
  // 12.
  rtc_failed = !SetRtcDev();             // 7
  main_status = choose_start_state(id);  // 8

  // 9: the touch record.
  if (id != 233 && id != 234) {
    const unsigned char* record = eeprom_shadow + kEeTpInfo;
    const uint32_t sum = VTpInfo::byteSum(record);
    const uint32_t stored = vbytes::loadU32Le(record + 36);
    std::printf("checksum=%d,tempint=%d\n", static_cast<int>(sum), static_cast<int>(stored));
    // A matching sum means the stored calibration is used, and a touch device that does not open
    // ends the start-up with -1. A wrong sum leads to a new calibration instead.
    if (sum == stored) {
      if (setup_touch(record, w, h) == -1) {
        std::printf("open file ads7846 error!\n");
        std::fflush(stdout);
        return -1;
      }
    } else {
      std::printf("tp_info error. re_adjust!\n");
      std::fflush(stdout);
      calibrate_until_done();
    }
  }

  // 10: the mount directories and the project medium.
  RmvExDirs();
  // Up to eight tries with 1 s after each failure; if none succeeds, the start-up continues
  // without the medium.
  for (int i = 0; i < kMountTries; ++i) {
    if (MountFs()) break;
    panelSleepMs(1000);
  }

  // 11
  set_gpdr(kGpioStartLow, 1);
  clr_gpio(kGpioStartLow);

  // 12
  create_shared_memory();
  create_semaphore();
  update_servo_lock();
  // Needs the segment made just above; before that SetLB would drop the bit.
  if (rtc_failed) SetLB(kLbRtcFault);

  // 13
  if (hooks.clear_links) hooks.clear_links();
  loop_usleep_time = kIdleUsleep;
  IsSerialCom = 0;
  usb_opened = 0;
  usb_suspend = 0;
  plcgate_running = 0;
  gui_running = 0;

  set_system_ip_address(1);  // 14
  DelOtherHmiFiles(id);      // 15
  first_launch = 1;          // 16
  std::fflush(stdout);
  return 0;
}

void servo_loop_pass() {
  // Compared before the action runs, because the action may already change main_status; the new
  // state is then seen as an entry in the next pass.
  const bool entry = main_status != entered_state;
  if (entry) {
    entered_state = main_status;
    if (const char* line = entry_line(main_status)) std::printf("%s\n", line);
  }
  run_state(entry);
  // Busy values are shortened to 10 us, other values are slept as they are.
  servo_sleep_us(loop_usleep_time <= kBusyUsleep ? 10 : loop_usleep_time);
  // Resetting the phase before each cpu_led call makes it clear the lines every time, so the LED
  // stops blinking while the bit is set.
  if (ReadLB(kLbLedSteady)) cpu_status = 0;
  cpu_led();
  TestGui();
  update_servo_lock();
  std::fflush(stdout);
}

}  // namespace servo
