// The PC link's mode, session and port commands: answers and state per
// request, the tag rule, pass-through and COM test over pty pairs, the
// screen-test fill and OpenComDev.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "LinkStateRig.h"
#include "board/PanelFb.h"
#include "board/PanelGpioMmap.h"
#include "servo/ee.h"
#include "servo/fb.h"
#include "servo/modescreen.h"

namespace {

using namespace servo;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Wrong content for requests that are otherwise complete; requests that end too early are tried
// separately with noTag.
constexpr const char* kWrongTag = "Pn7Lx";

struct Before {
  int state = kStateRun, protocol = 1, usleep = kIdleUsleep;
};

class LinkStateTest : public LinkStateRig {
 protected:
  // Mode and write flags are globals that outlive a test, so each test starts again from the run
  // state with writing off. The rig's own set-up runs first, so these values are the ones that
  // stand.
  void SetUp() override {
    LinkStateRig::SetUp();
    main_status = kStateRun;
    IsWriteGui = IsWriteServo = 0;
  }
};

// Runs each request from the same start state and checks the answer together with the globals it
// may change. A refused request answers 0 and leaves the state alone. For download and simulation
// an accepted one answers by the version byte, while setup answers 1 even for version 2.
TEST_F(LinkStateTest, TaggedModeRequests) {
  struct Case {
    const char* name;
    uint8_t command;
    Bytes data;
    int status, state, protocol, usleep;
    bool rebooted;
  };
  // The version byte 2 is present and only the tag is cut off. The short setup and reboot rows
  // still expect protocol 1, so the length is checked before the version is taken.
  const Bytes noTag = {2, 'P', 'n'};
  // Download and simulation part ways on version 3: download answers 4 and goes on with protocol
  // 2, while simulation answers 0 and changes nothing. Of the commands here download alone moves
  // the loop to kBusyUsleep.
  const Case cases[] = {
      {"download v1", 0x01, tagged(1), 1, kStateDownload, 1, kBusyUsleep, false},
      {"download v2", 0x01, tagged(2), 2, kStateDownload, 2, kBusyUsleep, false},
      {"download v3", 0x01, tagged(3), 4, kStateDownload, 2, kBusyUsleep, false},
      {"download v0", 0x01, tagged(0), 0, kStateRun, 1, kIdleUsleep, false},
      {"download wrong tag", 0x01, tagged(2, kWrongTag), 0, kStateRun, 1, kIdleUsleep, false},
      {"download short", 0x01, noTag, 0, kStateRun, 1, kIdleUsleep, false},
      {"simulation v1", 0x02, tagged(1), 1, kStateSimulation, 1, kIdleUsleep, false},
      {"simulation v2", 0x02, tagged(2), 2, kStateSimulation, 2, kIdleUsleep, false},
      {"simulation v3", 0x02, tagged(3), 0, kStateRun, 1, kIdleUsleep, false},
      {"simulation wrong tag", 0x02, tagged(2, kWrongTag), 0, kStateRun, 1, kIdleUsleep, false},
      {"setup", 0x0A, tagged(2), 1, kStateSetup, 2, kIdleUsleep, false},
      // The protocol is taken before the tag is looked at.
      {"setup wrong tag", 0x0A, tagged(2, kWrongTag), 0, kStateRun, 2, kIdleUsleep, false},
      {"setup short", 0x0A, noTag, 0, kStateRun, 1, kIdleUsleep, false},
      {"reboot", 0x07, tagged(1), 1, kStateRun, 1, kIdleUsleep, true},
      {"reboot wrong tag", 0x07, tagged(2, kWrongTag), 0, kStateRun, 2, kIdleUsleep, false},
      {"reboot short", 0x07, noTag, 0, kStateRun, 1, kIdleUsleep, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row before may have changed these, so they are put back. Otherwise a refused request
    // would seem to have entered the state it merely inherited.
    main_status = kStateRun;
    protocol_version_id = 1;
    loop_usleep_time = kIdleUsleep;
    IsWriteGui = IsWriteServo = 0;
    commands.clear();
    EXPECT_EQ(status(c.command, c.data), c.status);
    EXPECT_EQ(main_status, c.state);
    EXPECT_EQ(protocol_version_id, c.protocol);
    EXPECT_EQ(loop_usleep_time, c.usleep);
    // Only an accepted download opens the two write flags; a simulation or setup that succeeds
    // must leave them at 0.
    const bool entered = c.command == 0x01 && c.status > 0;
    EXPECT_EQ(IsWriteGui, entered ? 1 : 0);
    EXPECT_EQ(IsWriteServo, entered ? 1 : 0);
    // The whole list is compared, so a reboot that should have been refused and a command run
    // twice both fail here.
    EXPECT_EQ(commands,
              c.rebooted ? std::vector<std::vector<std::string>>{{"reboot"}} : std::vector<std::vector<std::string>>{});
  }
}

// The flags are not reset between the ids. From the second id on they are still 1 from the last
// 0x41, so the 0 expected for a grey model means that entering download clears them, not merely
// that it leaves them unset.
TEST_F(LinkStateTest, GreyPanelsMayNotWriteUntilAllowed) {
  for (int id : {27, 30, 47, 50, 67, 87, 28, 100}) {
    SCOPED_TRACE(id);
    eeprom_shadow[kEeModel] = static_cast<unsigned char>(id);
    // 28 and 100 are the counter-examples. 28 lies between the grey models 27 and 30 and may still
    // write at once, so the rule cannot be a plain range of ids.
    const bool grey = id != 28 && id != 100;
    ASSERT_EQ(status(0x01, tagged(1)), 1);
    EXPECT_EQ(IsWriteGui, grey ? 0 : 1);
    EXPECT_EQ(IsWriteServo, grey ? 0 : 1);
    EXPECT_EQ(status(0x41), 1);
    EXPECT_EQ(IsWriteGui, 1);
    EXPECT_EQ(IsWriteServo, 1);
  }
}

// These requests carry no data and no tag. With IsSerialCom at 0, 0x0F and 0x45 bring the loop
// back to the idle wait; with it at 1 they make the loop busy, and neither of them clears the
// flag.
TEST_F(LinkStateTest, SessionCommands) {
  struct Case {
    const char* name;
    uint8_t command;
    int serialCom;  // IsSerialCom before
    int state, usleep, protocol, serialAfter, hostSlave;
  };
  // The rows start with protocol 2 and HostSlaveMode 1 so that a change shows: only 0x44 puts the
  // protocol back to 1, and only 0x0B clears HostSlaveMode.
  const Case cases[] = {
      {"serial", 0x0B, 0, kStateRun, kBusyUsleep, 2, 1, 0},
      {"end session", 0x0F, 0, kStateLaunch, kIdleUsleep, 2, 0, 1},
      {"end session, serial", 0x0F, 1, kStateLaunch, kBusyUsleep, 2, 1, 1},
      {"fast poll", 0x44, 0, kStateRun, kBusyUsleep, 1, 0, 1},
      {"end upload", 0x45, 0, kStateRun, kIdleUsleep, 2, 0, 1},
      {"end upload, serial", 0x45, 1, kStateRun, kBusyUsleep, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    main_status = kStateRun;
    // The two ending commands start from 7 because some of their rows expect the idle value.
    // Starting at idle would hide a command that never wrote it.
    loop_usleep_time = c.command == 0x45 || c.command == 0x0F ? 7 : kIdleUsleep;
    protocol_version_id = 2;
    IsSerialCom = c.serialCom;
    HostSlaveMode = 1;
    EXPECT_EQ(status(c.command), 1);
    EXPECT_EQ(main_status, c.state);
    EXPECT_EQ(loop_usleep_time, c.usleep);
    EXPECT_EQ(protocol_version_id, c.protocol);
    EXPECT_EQ(IsSerialCom, c.serialAfter);
    EXPECT_EQ(HostSlaveMode, c.hostSlave);
  }
}

// 0x42 with the PC on the PC line and the PLC on port 0, the loop's state 8
// through the hook, bytes both ways; 0x43 ends it and the PC line is the
// default one again. (A pty forces 8 data bits without parity: only rates
// and stop bits show.)
TEST_F(LinkStateTest, PassThroughCarriesBytesBothWays) {
  const std::string pcSlave = line("/dev/ttyS0");
  const std::string plcSlave = line("/dev/ttyS1");
  // The PC line has to be open before 0x42 arrives, since the request comes in over it and the
  // answer leaves the same way.
  pc_com_fd = OpenComDev(DefComInf);
  ASSERT_GE(pc_com_fd, 0);
  ServoHooks hooks;
  fill_state_hooks(hooks);
  set_servo_hooks(hooks);

  // PC: port 2, RS232, 115200 8N1; PLC: port 0, RS232, 9600 8E1.
  const Bytes request = testkit::pclink::makeFrame(0x42, {2, 0, 0, 1, 0xC2, 0x00, 8, 1, 'N', 0, 0, 0, 0, 0x25, 0x80, 8,
                                                          1, 'E'});
  // The request holds nine bytes per side, the PC first: port, mode, a four-byte rate with the
  // high byte first, data bits, stop bits and parity. The PC's 00 01 C2 00 is 115200 and the PLC's
  // 00 00 25 80 is 9600.
  feed("/dev/ttyS0", request, pc_com_fd);
  EXPECT_EQ(got("/dev/ttyS0"), testkit::pclink::makeFrame(0x42, {1}));
  EXPECT_EQ(main_status, kStateStraight);
  EXPECT_EQ(loop_usleep_time, kBusyUsleep);
  // Index 0 holds the PC side and index 1 the PLC side.
  EXPECT_EQ(DirectComInfs[1].baud_or_ip, 9600u);

  // The request has stored the settings and the new state. This pass acts on them and then moves
  // on to kStateRun, so later passes do not enter the mode a second time.
  CaptureStdout();
  servo_loop_pass();  // state 8: the ports, the screen (no frame buffer here)
  const std::string console = GetCapturedStdout();
  EXPECT_NE(console.find("enter straight mode"), std::string::npos) << console;
  EXPECT_EQ(main_status, kStateRun);
  ASSERT_GE(plc_com_fd, 0);
  const termios plc = settingsOf(plcSlave);
  EXPECT_EQ(cfgetospeed(&plc), static_cast<speed_t>(B9600));

  // Raw bytes without the link's framing: they must reach the other side unchanged and must not be
  // read as a request.
  const Bytes toPlc = {'r', 'e', 'a', 'd', 0x01, 0x03};
  feed("/dev/ttyS0", toPlc, pc_com_fd);
  EXPECT_EQ(got("/dev/ttyS1"), toPlc);
  const Bytes toPc = {0x01, 0x03, 0x02, 0xAB, 0xCD};
  feed("/dev/ttyS1", toPc, plc_com_fd);
  EXPECT_EQ(got("/dev/ttyS0"), toPc);

  // 0x43 over UDP: a pty drops what the slave wrote when it is set up again.
  EXPECT_EQ(status(0x43), 1);
  EXPECT_EQ(main_status, kStateLaunch);
  EXPECT_EQ(plc_com_fd, -1);
  ASSERT_GE(pc_com_fd, 0);
  const termios pc = settingsOf(pcSlave);
  EXPECT_EQ(cfgetospeed(&pc), static_cast<speed_t>(B115200));
  // The same bytes go in on the PC line once more, and now nothing may come out on the PLC's side.
  feed("/dev/ttyS0", toPlc, pc_com_fd);
  EXPECT_TRUE(got("/dev/ttyS1", 100).empty());
}

// The PC side on UDP (mode 15) and the PLC on port 2: the PC line is not
// opened again, so the PLC has "/dev/ttyS0" alone; UDP bytes go to it.
TEST_F(LinkStateTest, PassThroughFromUdpGivesThePcLineToThePlc) {
  line("/dev/ttyS0");
  pc_com_fd = OpenComDev(DefComInf);
  ASSERT_GE(pc_com_fd, 0);
  // Both sides name port 2, which is /dev/ttyS0. Mode 15 takes the PC side off that line, so its
  // descriptor has to be gone for the PLC to have the device. The PLC's rate 00 00 4B 00 is 19200.
  EXPECT_EQ(status(0x42, {2, 15, 0, 0, 0, 0, 8, 1, 'N', 2, 0, 0, 0, 0x4B, 0, 8, 1, 'N'}), 1);
  open_direct_ports();
  EXPECT_EQ(pc_com_fd, -1);
  ASSERT_GE(plc_com_fd, 0);
  const Bytes bytes = {0x10, 0x20, 0x30};
  ask(0x7F, {});  // any datagram: forwarded whole
  const Bytes forwarded = got("/dev/ttyS0");
  EXPECT_EQ(forwarded, testkit::pclink::makeFrame(0x7F));
  // What the PLC sends comes back on the test's UDP socket, although the four rate or address
  // bytes of the PC side were 0 in the request.
  feed("/dev/ttyS0", bytes, plc_com_fd);
  EXPECT_EQ(readFrom(udpSocket(), 500), bytes);
}

// A refused request must leave no trace. plc3 has a valid PC half, so a rate of 0 in
// DirectComInfs[0] shows that both halves are checked before either is stored. The short request
// has 17 of the 18 bytes.
TEST_F(LinkStateTest, DirectRequestsWithAPortAbove2OrShortAnswer0) {
  const Bytes good = {2, 0, 0, 1, 0xC2, 0x00, 8, 1, 'N', 0, 0, 0, 0, 0x25, 0x80, 8, 1, 'N'};
  Bytes pc3 = good, plc3 = good;
  pc3[0] = 3;
  plc3[9] = 3;
  Bytes shortOne(good.begin(), good.end() - 1);
  for (const Bytes* d : {&pc3, &plc3, &shortOne}) {
    main_status = kStateRun;
    loop_usleep_time = kIdleUsleep;
    EXPECT_EQ(status(0x42, *d), 0);
    EXPECT_EQ(main_status, kStateRun);
    EXPECT_EQ(loop_usleep_time, kIdleUsleep);
    EXPECT_EQ(DirectComInfs[0].baud_or_ip, 0u);
  }
}

// One COM test session in order: a selector opens its row's port, a later one replaces it, and
// 0xFF ends the test. The steps build on each other through comtest_fd, so they cannot be
// reordered freely.
TEST_F(LinkStateTest, ComTestOpensItsRowAndEchoes) {
  const std::string port0 = line("/dev/ttyS1");
  line("/dev/ttyS2");
  // Any open descriptor will do here. It stands for a PLC port in use, which the COM test has to
  // close when it starts.
  plc_com_fd = open("/dev/null", O_RDWR);
  EXPECT_EQ(status(0xA5, {1}), 1);
  EXPECT_EQ(main_status, kStateComTest);
  EXPECT_EQ(loop_usleep_time, kBusyUsleep);
  EXPECT_EQ(plc_com_fd, -1);

  EXPECT_EQ(status(0xA5, {3}), 1);  // port 0, RS232, 19200
  ASSERT_GE(comtest_fd, 0);
  const termios t = settingsOf(port0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
  const Bytes probe = {0x55, 0xAA, 0x00, 0x7E};
  feed("/dev/ttyS1", probe, comtest_fd);
  EXPECT_EQ(got("/dev/ttyS1"), probe);

  // Rows without a rate the line can take, selectors without a row, a port
  // that does not open: 0 and no port.
  const int refused[] = {0, 5, 11, 14, 200, 254};
  // A refused selector still closes the port that was open: selector 3 left one behind, and after
  // selector 0 comtest_fd is -1. 254 is refused like the others, while 0xFF further down ends the
  // test.
  for (int selector : refused) {
    SCOPED_TRACE(selector);
    EXPECT_EQ(status(0xA5, {static_cast<uint8_t>(selector)}), 0);
    EXPECT_EQ(comtest_fd, -1);
  }
  // With this line taken away selectors 8 and 13 answer 0, while 7 still opens. The empty request
  // that follows differs from a refused selector, because it is turned away before the open port
  // is touched.
  board::setSerialLine("/dev/ttyS2", "");
  EXPECT_EQ(status(0xA5, {8}), 0);
  EXPECT_EQ(status(0xA5, {13}), 0);
  EXPECT_EQ(status(0xA5, {7}), 1);
  EXPECT_EQ(status(0xA5, {}), 0);  // short: the port stays
  EXPECT_GE(comtest_fd, 0);

  EXPECT_EQ(status(0xA5, {0xFF}), 1);
  EXPECT_EQ(main_status, kStateLaunch);
  EXPECT_EQ(loop_usleep_time, kIdleUsleep);
  EXPECT_EQ(comtest_fd, -1);
}

TEST_F(LinkStateTest, OpenComDevPortsFormatsAndTransceivers) {
  ASSERT_EQ(board::createGpioMmapStandIn(), 0);
  eeprom_shadow[kEeModel] = 95;
  const std::string s0 = line("/dev/ttyS0"), s1 = line("/dev/ttyS1"), s2 = line("/dev/ttyS2");
  struct Case {
    int port, mode, baud, bits, stop, parity;
    bool opens;
    const char* console;  // a line the open prints
    std::string slave;
    speed_t speed;
    tcflag_t format;  // CSTOPB: a pty keeps 8 bits without parity
  };
  // Mode 0 selects RS232, 1 RS422 and 2 RS485. Parity 0 and a small 'n' are accepted, 'X' is not,
  // and 9 data bits end in the same message as a bad parity. Port 3 fails because it has no
  // device.
  const Case cases[] = {
      {2, 0, 115200, 8, 1, 0, true, "", s0, B115200, 0},
      {0, 2, 9600, 7, 2, 'E', true, "set_com0_485_mode", s1, B9600, CSTOPB},
      {1, 1, 38400, 8, 1, 'O', true, "set_com1_422_mode", s2, B38400, 0},
      {1, 0, 19200, 8, 1, 'n', true, "set_com1_232_mode", s2, B19200, 0},
      {0, 2, 187500, 8, 1, 'N', false, "Set Speed Error", "", 0, 0},
      {0, 0, 9600, 8, 1, 'X', false, "Set Parity Error", "", 0, 0},
      {0, 0, 9600, 9, 1, 'N', false, "Set Parity Error", "", 0, 0},
      {3, 0, 9600, 8, 1, 'N', false, "", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.port << " " << c.baud << " " << c.parity);
    VComInfo r{};
    r.link_id = static_cast<uint8_t>(c.port);
    r.work_mode = static_cast<uint8_t>(c.mode);
    r.baud_or_ip = static_cast<uint32_t>(c.baud);
    r.data_bits = static_cast<uint8_t>(c.bits);
    r.stop_bits = static_cast<uint8_t>(c.stop);
    r.parity = static_cast<uint8_t>(c.parity);
    CaptureStdout();
    // Standard error is captured and dropped, so the expected line is looked for in standard
    // output alone.
    testing::internal::CaptureStderr();
    const int fd = OpenComDev(r);
    const std::string out = GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(c.console), std::string::npos) << out;
    EXPECT_EQ(fd >= 0, c.opens);
    if (fd < 0) continue;
    const termios t = settingsOf(c.slave);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSTOPB, c.format);
    close(fd);
  }
  EXPECT_STREQ(com_device(0), "/dev/ttyS1");
  EXPECT_STREQ(com_device(1), "/dev/ttyS2");
  EXPECT_STREQ(com_device(2), "/dev/ttyS0");
  EXPECT_EQ(com_device(3), nullptr);
}

TEST_F(LinkStateTest, ScreenTestFillsTheGradient) {
  // The request is a busy byte and two 16-bit colours, low byte first: 00 F8 is 0xF800 for the top
  // row and 1F 00 is 0x001F for the other end. A busy byte of 1 must leave the picture as it was.
  ASSERT_EQ(board::createFbStandIn(64, 48, 16), 0);
  ASSERT_EQ(fb_open(&fb), 1);
  const auto row0 = [] { return reinterpret_cast<const uint16_t*>(fb.mem + fb.offset)[5]; };
  EXPECT_EQ(status(0xA6, {1, 0x00, 0xF8, 0x1F, 0x00}), 0);  // busy: nothing
  EXPECT_NE(row0(), 0xF800);
  EXPECT_EQ(status(0xA6, {0, 0x00, 0xF8, 0x1F, 0x00}), 1);
  EXPECT_EQ(row0(), 0xF800);
  // The row offset counts bytes, so it is added before the cast to pixels. Row 47 is the last of
  // 48 and is expected to hold step 47 of 48 of the blend.
  const auto* last = reinterpret_cast<const uint16_t*>(fb.mem + fb.offset + 47 * fb.fix.line_length);
  EXPECT_EQ(last[0], CalScaleColor(0xF800, 0x001F, 47, 48));
  EXPECT_EQ(status(0xA6, {0, 0x00, 0xF8, 0x1F}), 0);  // short
}

// The editor's side: each state command of the tool as servo reads it, run
// in a thread while the test serves the link.
TEST_F(LinkStateTest, ToolStateCommands) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* printed;
    int state;
  };
  // The tool exits with 0 when the status is above 0 and with 1 when it is 0. Each row therefore
  // checks both ends: what the tool printed and returned, and the state servo was left in.
  const Case cases[] = {
      {{"enter", "download"}, 0, "command 0x01 status 1", kStateDownload},
      {{"--protocol", "2", "enter", "simulation"}, 0, "command 0x02 status 2", kStateSimulation},
      {{"--tag", "Pn7Lx", "enter", "setup"}, 1, "command 0x0A status 0", kStateRun},
      {{"enter", "setup"}, 0, "command 0x0A status 1", kStateSetup},
      {{"end"}, 0, "command 0x0F status 1", kStateLaunch},
      {{"serial"}, 0, "command 0x0B status 1", kStateRun},
      {{"allow-write"}, 0, "command 0x41 status 1", kStateRun},
      {{"fast-poll"}, 0, "command 0x44 status 1", kStateRun},
      {{"end-upload"}, 0, "command 0x45 status 1", kStateRun},
      {{"reboot"}, 0, "command 0x07 status 1", kStateRun},
      {{"direct", "2:15:0:8:1:0", "1:2:38400:7:2:O"}, 0, "command 0x42 status 1", kStateStraight},
      {{"direct-exit"}, 0, "command 0x43 status 1", kStateLaunch},
      {{"com-test", "14"}, 1, "command 0xA5 status 0", kStateRun},
      {{"com-test", "1"}, 0, "command 0xA5 status 1", kStateComTest},
      {{"screen-test", "0", "0xF800", "31"}, 1, "command 0xA6 status 0", kStateRun},  // no frame buffer
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--udp", udpTarget(), "--timeout", "2000"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[c.args.size() > 2 ? 2 : 0]);
    main_status = kStateRun;
    commands.clear();
    std::string text;
    EXPECT_EQ(linkrig::runWhileServing(args, &text, pass, std::chrono::seconds(10)), c.exit) << text;
    EXPECT_NE(text.find(c.printed), std::string::npos) << text;
    EXPECT_EQ(main_status, c.state);
  }
  // The settings of the direct row are still here after direct-exit and the rows behind it, so
  // leaving the mode does not clear them. 1:2:38400:7:2:O reads as port, mode, rate, data bits,
  // stop bits and parity.
  EXPECT_EQ(DirectComInfs[0].work_mode, 15);
  EXPECT_EQ(DirectComInfs[1].link_id, 1);
  EXPECT_EQ(DirectComInfs[1].baud_or_ip, 38400u);
  EXPECT_EQ(DirectComInfs[1].data_bits, 7);
  EXPECT_EQ(DirectComInfs[1].stop_bits, 2);
  EXPECT_EQ(DirectComInfs[1].parity, 'O');

  // These fail on the arguments alone. Exit 2 keeps them apart from the 1 of a request that servo
  // refused: com-test 14 above reached servo, while 256 and -1 do not fit the one-byte selector
  // and 0x10000 does not fit a 16-bit colour.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"enter"},
                                             {"enter", "nowhere"},
                                             {"end", "x"},
                                             {"direct", "2:0:115200:8:1:N"},
                                             {"direct", "2:0:115200:8:1", "0:0:9600:8:1:N"},
                                             {"direct", "2:0:115200:8:1:Q", "0:0:9600:8:1:N"},
                                             {"com-test", "256"},
                                             {"com-test", "-1"},
                                             {"screen-test", "0", "0x10000", "1"},
                                             {"reboot", "now"}}) {
    std::vector<std::string> args = {"--udp", udpTarget()};
    args.insert(args.end(), bad.begin(), bad.end());
    EXPECT_EQ(testkit::pclink::runCaptured(args, nullptr, nullptr), 2) << bad[0];
  }
}

}  // namespace
