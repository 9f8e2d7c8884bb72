/*
 * Handles the PC link commands that move the panel between working states, and opens the serial
 * lines for pass-through and port tests. Handlers receive a whole frame, check its length or tag
 * where needed, and answer with a status byte. Most only set shared globals such as main_status,
 * loop_usleep_time and protocol_version_id, leaving the longer work to the state they select. Line
 * settings travel as VComInfo records, which OpenComDev turns into a descriptor. For pass-through,
 * the two records in DirectComInfs must be filled before open_direct_ports runs.
 */
#include "servo/linkcmd_state.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "board/PanelCommand.h"
#include "board/SerialLine.h"
#include "servo/linkcmds.h"
#include "servo/pclink.h"
#include "servo/serial.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "servo/transfer.h"

namespace servo {

// The PC's default line: port 2, which com_device maps to /dev/ttyS0, at 115200 baud, 8 data bits,
// no parity and 1 stop bit.
const VComInfo DefComInf = [] {
  VComInfo c{};
  c.link_id = 2;
  c.work_mode = 0;
  c.data_bits = 8;
  c.parity = 0;
  c.baud_or_ip = 115200;
  c.stop_bits = 1;
  c.driver_no = VComInfo::kNoDriver;
  return c;
}();

namespace {

constexpr int kPortCount = 3;
constexpr int kModeSerialBelow = 4;  // PC side of pass-through: 0..3 serial
constexpr int kProtocolNew = 2;
constexpr int kComTestLeave = 0xFF;
constexpr int kComTestEnter = 1;

// Mode, reboot and set-up requests: [5] version, tag at [6..10], the sum.
constexpr int kTagAt = 6;
// Six bytes before the tag, five of tag and the sum make 12.
constexpr int kVersionTagLen = kTagAt + 5 + 1;
// 0x42: two six-field port records from [5] and [14], the sum.
constexpr int kDirectLen = 24;

// rows 2..13: port, mode (0 RS232, 1 RS422, 2 RS485), baud
constexpr ComTestRow kComTest[14] = {
    {-1, 0, 0},     {-1, 0, 0},   {0, 0, 9600},  {0, 0, 19200}, {0, 2, 9600},   {0, 2, 187500}, {0, 1, 38400},
    {0, 1, 115200}, {1, 0, 9600}, {1, 0, 19200}, {1, 2, 9600},  {1, 2, 187500}, {1, 1, 38400},  {1, 1, 115200},
};

// Ids whose download mode forbids writing gui and servo.bak.
bool grey_panel(int id) { return id == 27 || id == 30 || id == 47 || id == 50 || id == 67 || id == 87; }

void answer(const unsigned char* frame, int status, int channel) { cmd_standard_answer(frame[4], status, channel); }

// [5] and a right tag that ends before the sum.
bool tagged(const unsigned char* frame, int len) { return len >= kVersionTagLen && link_tag_ok(frame, len, kTagAt); }

// The protocol of a mode request's version byte (1 or 2; else unchanged).
void take_protocol(int version) {
  if (version == 1 || version == kProtocolNew) protocol_version_id = version;
}

// While IsSerialCom is set the loop keeps its busy pace even after a session or upload has ended.
int idle_or_serial_usleep() { return IsSerialCom ? kBusyUsleep : kIdleUsleep; }

// Resetting to -1 makes a second call harmless; a stale number could by then belong to another
// open file.
void close_fd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

void (*const kTransceiver[2][3])() = {
    {set_com0_232_mode, set_com0_422_mode, set_com0_485_mode},
    {set_com1_232_mode, set_com1_422_mode, set_com1_485_mode},
};

// One side of 0x42: [0] port, [1] mode, [2..5] baud, [6] data bits, [7] stop
// bits, [8] parity.
VComInfo direct_record(const unsigned char* p) {
  VComInfo c{};
  c.link_id = p[0];
  c.work_mode = p[1];
  c.baud_or_ip = get_u32_be(p + 2);
  c.data_bits = p[6];
  c.stop_bits = p[7];
  c.parity = p[8];
  c.driver_no = VComInfo::kNoDriver;
  return c;
}

}  // namespace

const char* com_device(int port) {
  switch (port) {
    case 0: return "/dev/ttyS1";
    case 1: return "/dev/ttyS2";
    case 2: return "/dev/ttyS0";
    default: return nullptr;
  }
}

// Returns a configured descriptor that the caller must close, or -1 for an unknown port, an
// unsupported speed, a failed open or refused framing.
int OpenComDev(const VComInfo& record) {
  const char* dev = com_device(record.link_id);
  if (dev == nullptr) return -1;
  speed_t code;
  if (!board::lineSpeedCode(static_cast<int>(record.baud_or_ip), &code)) {
    // set_speed would leave the line at its old rate.
    std::printf("Set Speed Error\n");
    return -1;
  }
  const int fd = OpenDev(dev);
  if (fd < 0) return -1;
  set_speed(fd, static_cast<int>(record.baud_or_ip));
  // Parity 0 in a record stands for none and becomes 'N'; any other value is handed on as a
  // character code.
  const int parity = record.parity == 0 ? 'N' : record.parity;
  if (!set_Parity(fd, record.data_bits, record.stop_bits, parity)) {
    std::printf("Set Parity Error\n");
    ::close(fd);
    return -1;
  }
  // Only ports 0 and 1 with modes 0 to 2 have a transceiver routine; for other records the line is
  // used as it is.
  if (record.link_id < 2 && record.work_mode < 3) kTransceiver[record.link_id][record.work_mode]();
  return fd;
}

bool com_test_row(int selector, ComTestRow* row) {
  // Rows 0 and 1 are placeholders so that the selector can index the table directly. On false,
  // *row is left untouched.
  if (selector < 2 || selector > 13) return false;
  *row = kComTest[selector];
  return true;
}

void open_direct_ports() {
  // Both old descriptors are closed before their replacements are opened. A PC side that is not
  // serial falls back to the default line, except when the PLC side claims port 2, since that is
  // the same device; pc_com_fd then stays -1.
  const VComInfo& pc = DirectComInfs[0];
  const VComInfo& plc = DirectComInfs[1];
  close_fd(&pc_com_fd);
  if (pc.work_mode < kModeSerialBelow)
    pc_com_fd = OpenComDev(pc);
  else if (plc.link_id != 2)
    pc_com_fd = OpenComDev(DefComInf);
  close_fd(&plc_com_fd);
  plc_com_fd = OpenComDev(plc);
}

// ------------------------------------------------------------------ handlers

void cmd_ent_download(const unsigned char* frame, int len, int channel) {
  // A wrong tag, or no version, changes nothing.
  if (!tagged(frame, len) || frame[5] == 0) return answer(frame, 0, channel);
  const int version = frame[5];
  protocol_version_id = version >= kProtocolNew ? kProtocolNew : 1;
  main_status = kStateDownload;
  loop_usleep_time = kBusyUsleep;
  IsWriteGui = IsWriteServo = grey_panel(servo_hardware_id()) ? 0 : 1;
  // The status is not the protocol number: version 3 or higher selects protocol 2 but is answered
  // with 4, version 2 with 2 and version 1 with 1.
  answer(frame, version >= 3 ? 4 : version >= kProtocolNew ? 2 : 1, channel);
}

void cmd_ent_simulation(const unsigned char* frame, int len, int channel) {
  if (!tagged(frame, len) || (frame[5] != 1 && frame[5] != kProtocolNew)) return answer(frame, 0, channel);
  protocol_version_id = frame[5];
  main_status = kStateSimulation;
  answer(frame, frame[5], channel);
}

void cmd_reboot(const unsigned char* frame, int len, int channel) {
  if (len < kVersionTagLen) return answer(frame, 0, channel);
  // The version is taken before the tag is tested, so protocol_version_id may already have changed
  // when status 0 goes out.
  take_protocol(frame[5]);
  if (!tagged(frame, len)) return answer(frame, 0, channel);
  // Answered first, since the link goes down with the reboot.
  answer(frame, 1, channel);
  board::runCommand("reboot");
}

void cmd_ent_setup(const unsigned char* frame, int len, int channel) {
  if (len < kVersionTagLen) return answer(frame, 0, channel);
  take_protocol(frame[5]);
  if (!tagged(frame, len)) return answer(frame, 0, channel);
  main_status = kStateSetup;
  answer(frame, 1, channel);
}

void cmd_ent_serial(const unsigned char* frame, int, int channel) {
  answer(frame, 1, channel);
  loop_usleep_time = kBusyUsleep;
  IsSerialCom = 1;
  HostSlaveMode = 0;
}

void cmd_end_session(const unsigned char* frame, int, int channel) {
  free_transfer_buffers();
  answer(frame, 1, channel);
  main_status = kStateLaunch;
  loop_usleep_time = idle_or_serial_usleep();
}

// Lifts the write block that cmd_ent_download sets for the listed hardware ids. Entering download
// again sets both flags anew, so this has to be sent after it.
void cmd_allow_write(const unsigned char* frame, int, int channel) {
  IsWriteGui = IsWriteServo = 1;
  answer(frame, 1, channel);
}

void cmd_ent_direct_com(const unsigned char* frame, int len, int channel) {
  // Bytes [5] and [14] are the port numbers of the two records; limiting them to 0..2 ensures that
  // com_device knows both.
  if (len < kDirectLen || frame[5] >= kPortCount || frame[14] >= kPortCount) return answer(frame, 0, channel);
  DirectComInfs[0] = direct_record(frame + 5);
  DirectComInfs[1] = direct_record(frame + 14);
  std::printf(" CMD_ENT_DIRECT_COM*****:%d,%d\n", DirectComInfs[0].link_id, DirectComInfs[1].link_id);
  main_status = kStateStraight;
  loop_usleep_time = kBusyUsleep;
  answer(frame, 1, channel);
}

void cmd_exit_direct_com(const unsigned char* frame, int, int channel) {
  main_status = kStateLaunch;
  // The answer goes out on the line the PC side still uses.
  answer(frame, 1, channel);
  // Waits until the answer has left the driver, because closing the port at once could cut it off.
  if (pc_com_fd >= 0) tcdrain(pc_com_fd);
  close_fd(&plc_com_fd);
  close_fd(&pc_com_fd);
  pc_com_fd = OpenComDev(DefComInf);
}

void cmd_fast_poll(const unsigned char* frame, int, int channel) {
  loop_usleep_time = kBusyUsleep;
  protocol_version_id = 1;
  answer(frame, 1, channel);
}

// Unlike cmd_end_session, this leaves main_status alone, so the current state goes on.
void cmd_end_upload(const unsigned char* frame, int, int channel) {
  free_transfer_buffers();
  answer(frame, 1, channel);
  loop_usleep_time = idle_or_serial_usleep();
}

void cmd_com_test(const unsigned char* frame, int len, int channel) {
  if (len < 7) return answer(frame, 0, channel);
  // Any selector, even an unknown one, first ends the previous port test, so at most one test port
  // is open.
  close_fd(&comtest_fd);
  const int selector = frame[5];
  if (selector == kComTestLeave) {
    main_status = kStateLaunch;
    loop_usleep_time = kIdleUsleep;
    return answer(frame, 1, channel);
  }
  if (selector == kComTestEnter) {
    main_status = kStateComTest;
    // The PLC line is released because a test row may open the same device.
    close_fd(&plc_com_fd);
    loop_usleep_time = kBusyUsleep;
    return answer(frame, 1, channel);
  }
  ComTestRow row;
  if (!com_test_row(selector, &row)) return answer(frame, 0, channel);
  // Parity stays 0, meaning none. Selector 4, for example, opens /dev/ttyS1 as RS485 at 9600 baud
  // with 8 data bits and 1 stop bit.
  VComInfo c{};
  c.link_id = static_cast<uint8_t>(row.port);
  c.work_mode = static_cast<uint8_t>(row.mode);
  c.baud_or_ip = static_cast<uint32_t>(row.baud);
  c.data_bits = 8;
  c.stop_bits = 1;
  comtest_fd = OpenComDev(c);
  answer(frame, comtest_fd >= 0 ? 1 : 0, channel);
}

void cmd_screen_test(const unsigned char* frame, int len, int channel) {
  if (len < 11) return answer(frame, 0, channel);
  // The two words are little-endian here, unlike the big-endian fields of the other commands, and
  // FillRect's return value is sent as the status.
  answer(frame, FillRect(&fb, frame[5], get_u16_le(frame + 6), get_u16_le(frame + 8)), channel);
}

void install_state_commands() {
  set_link_command(0x01, cmd_ent_download);
  set_link_command(0x02, cmd_ent_simulation);
  set_link_command(0x07, cmd_reboot);
  set_link_command(0x0A, cmd_ent_setup);
  set_link_command(0x0B, cmd_ent_serial);
  set_link_command(0x0F, cmd_end_session);
  set_link_command(0x41, cmd_allow_write);
  set_link_command(0x42, cmd_ent_direct_com);
  set_link_command(0x43, cmd_exit_direct_com);
  set_link_command(0x44, cmd_fast_poll);
  set_link_command(0x45, cmd_end_upload);
  set_link_command(0xA5, cmd_com_test);
  set_link_command(0xA6, cmd_screen_test);
}

}  // namespace servo
