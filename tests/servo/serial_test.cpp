/*
 * Checks servo's serial setup in three parts: line settings on a pty, the GPIO lines that select
 * the COM port modes, and the registers of an extra UART. The pty tests route a device path to the
 * slave, open it with OpenDev and read the settings back through a second descriptor of the same
 * terminal. The mode tests store a model number, make its lines outputs and empty the access log
 * before a routine runs, so the log holds only that routine's work. The UART tests use a file as
 * the register window and compare both its log and its final bytes.
 */
#include "servo/serial.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "board/PanelGpio.h"
#include "board/PanelGpioMmap.h"
#include "board/PanelSerial.h"
#include "core/dev/VModelTables.h"
#include "servo/ee.h"
#include "servo/gpio.h"
#include "servo/servo.h"
#include "testkit/PanelRootFixture.h"

namespace {

using namespace servo;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// A pty pair whose slave stands for a serial line of the root.
class SerialTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    freshPty();
  }
  void TearDown() override {
    closeAll();
    reset_for_test();
    PanelRootFixture::TearDown();
  }
  // Each descriptor goes back to -1 after the close, so this can run again from freshPty and
  // TearDown without closing a number that has since been given to something else.
  void closeAll() {
    for (int* fd : {&fd_, &slave_, &master_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
  // A new pair starts with default settings, so nothing carries over from an earlier case. It also
  // closes the line opened on the old pair.
  void freshPty() {
    closeAll();
    char name[64];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slaveName_ = name;
  }
  // The fixture owns the returned descriptor and closes it at the next openLine, freshPty or
  // TearDown; a test must not close it.
  int openLine(const char* dev) {
    EXPECT_TRUE(board::setSerialLine(dev, slaveName_));
    if (fd_ >= 0) close(fd_);
    fd_ = OpenDev(dev);
    return fd_;
  }
  // Read through slave_ and not fd_, so it also works for a line that was opened by the code under
  // test, such as the USB line.
  termios attrs() const {
    termios t{};
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return t;
  }

  int master_ = -1;
  int slave_ = -1;
  int fd_ = -1;
  std::string slaveName_;
};

// The input flags are compared as a whole, so one flag too many fails. In the other fields only
// the named bits are checked. VMIN and VTIME at 0 make a read return at once, even with no data.
void expectRaw(const termios& t) {
  EXPECT_EQ(t.c_iflag, static_cast<tcflag_t>(IGNBRK | IGNPAR | IXANY));
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ISIG), 0u);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(SerialTest, OpenDevGoesThroughTheRootAndIsNonBlocking) {
  CaptureStderr();
  // The line has not been routed yet, so the root has no such device and the open fails. Only the
  // start of the message is compared, as the rest is the system's error text.
  EXPECT_EQ(OpenDev("/dev/ttyS2"), -1);
  EXPECT_EQ(GetCapturedStderr().rfind("Can't Open Serial Port: ", 0), 0u);
  const int fd = openLine("/dev/ttyS2");
  ASSERT_GE(fd, 0);
  EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ASSERT_EQ(write(fd, "x", 1), 1);
  char c = 0;
  // The byte comes out at the master, which shows that the path led to the pty and not to a serial
  // port of the host.
  EXPECT_EQ(read(master_, &c, 1), 1);
}

// A pty keeps only part of the control flags (the kernel forces CS8 and
// clears PARENB), so this checks what it keeps; the host test sees the whole
// request through strace.
TEST_F(SerialTest, ParityFramesAndRawMode) {
  struct Case {
    int bits, stop, parity;
    int odd;  // PARODD after the call: 1 set, 0 cleared, -1 left
    bool cstopb;
  };
  // Upper and lower case letters are both accepted. 'n' and 'S' use no odd or even parity, so
  // PARODD is not checked for them.
  const Case cases[] = {
      {7, 2, 'O', 1, true},  {8, 1, 'n', -1, false}, {8, 1, 'E', 0, false},
      {7, 1, 'e', 0, false}, {8, 2, 'S', -1, true},  {8, 1, 'o', 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + static_cast<char>(c.parity) + std::to_string(c.stop));
    freshPty();
    const int fd = openLine("/dev/ttyS1");
    ASSERT_GE(fd, 0);
    // start from the opposite odd and stop settings
    termios t0 = attrs();
    // For 7-O-2 the line starts with PARODD and CSTOPB both clear and must end with both set; for
    // 8-E-1 it is the other way round. A call that changes nothing would fail either way. An odd
    // of -1 starts with PARODD clear.
    if (c.odd == 0)
      t0.c_cflag |= PARODD;
    else
      t0.c_cflag &= ~static_cast<tcflag_t>(PARODD);
    if (c.cstopb)
      t0.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    else
      t0.c_cflag |= CSTOPB;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t0), 0);
    ASSERT_EQ(set_Parity(fd, c.bits, c.stop, c.parity), 1);
    const termios t = attrs();
    if (c.odd >= 0) {
      EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd == 1);
    }
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb);
    expectRaw(t);
  }
}

TEST_F(SerialTest, BadFramesFailAndLeaveTheLine) {
  struct Case {
    int bits, stop, parity;
    const char* err;
  };
  const Case cases[] = {{9, 1, 'N', "Unsupported data size\n"},
                        {6, 1, 'N', "Unsupported data size\n"},
                        {8, 1, 'X', "Unsupported parity\n"},
                        {8, 3, 'N', "Unsupported stop bits\n"},
                        {8, 0, 'N', "Unsupported stop bits\n"}};
  const int fd = openLine("/dev/ttyS0");
  ASSERT_GE(fd, 0);
  // Taken once for all cases: since no bad frame may change the line, each one is compared with
  // the same starting state.
  const termios before = attrs();
  for (const Case& c : cases) {
    CaptureStderr();
    EXPECT_EQ(set_Parity(fd, c.bits, c.stop, c.parity), 0);
    EXPECT_EQ(GetCapturedStderr(), c.err);
    const termios t = attrs();
    EXPECT_EQ(t.c_cflag, before.c_cflag);
    EXPECT_EQ(t.c_iflag, before.c_iflag);
    EXPECT_EQ(t.c_lflag, before.c_lflag);
  }
  // Not a terminal.
  writeFile("plain", "x");
  const int plain = open(path("plain").c_str(), O_RDWR);
  ASSERT_GE(plain, 0);
  // A regular file has no terminal settings, so set_Parity fails even though the frame 8-N-1 is
  // valid.
  CaptureStderr();
  EXPECT_EQ(set_Parity(plain, 8, 1, 'N'), 0);
  EXPECT_EQ(GetCapturedStderr().rfind("SetupSerial 1: ", 0), 0u);
  close(plain);
}

TEST_F(SerialTest, SpeedFromTheTableOnly) {
  const int fd = openLine("/dev/ttyS4");
  ASSERT_GE(fd, 0);
  // The order of the cases matters. 57600, 0 and 14400 are not in the table and must leave the
  // speed alone, so each expects the speed set by the case before it: 57600 still reads B9600.
  const struct {
    int baud;
    speed_t expect;
  } cases[] = {{9600, B9600}, {57600, B9600}, {115200, B115200}, {300, B300}, {0, B300}, {1200, B1200}, {14400, B1200}};
  for (const auto& c : cases) {
    set_speed(fd, c.baud);
    const termios t = attrs();
    EXPECT_EQ(cfgetispeed(&t), c.expect) << c.baud;
    EXPECT_EQ(cfgetospeed(&t), c.expect) << c.baud;
  }
}

TEST_F(SerialTest, UsbLineOpensRaw) {
  // Without the device init_usb returns 0 and usb_fd stays -1. The same call succeeds once the
  // line is routed to the pty.
  EXPECT_EQ(init_usb(), 0);
  EXPECT_EQ(usb_fd, -1);
  ASSERT_TRUE(board::setSerialLine("/dev/ttygserial", slaveName_));
  ASSERT_EQ(init_usb(), 1);
  EXPECT_GE(usb_fd, 0);
  // init_usb sets raw mode itself; no set_Parity call is needed for it.
  expectRaw(attrs());
}

// Mode lines through the GPIO stand-in; boot has made the lines outputs.
class SerialModeTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    // servo keeps the model and other state in globals that outlive a test, so they are cleared
    // before as well as after.
    reset_for_test();
    ASSERT_EQ(board::createGpioMmapStandIn(), 0);
  }
  void TearDown() override {
    reset_for_test();
    PanelRootFixture::TearDown();
  }
  // Sets up what the mode routines rely on: the model number that selects their lines, and those
  // lines as outputs. The log is emptied last because setting the direction is itself a register
  // access.
  void boot(int model, std::initializer_list<int> outputs) {
    eeprom_shadow[kEeModel] = static_cast<unsigned char>(model);
    for (int n : outputs) ASSERT_EQ(set_gpdr(n, 1), 1);
    board::clearGpioMmapLog();
  }
};

TEST_F(SerialModeTest, Model95Rs485OnCom1ClearsBothLines) {
  boot(95, {98, 100});
  CaptureStdout();
  set_com1_485_mode();
  EXPECT_EQ(GetCapturedStdout(), "******set_com1_485_mode****[98]:0, [100]:0\n");
  const int set = gpioRegSetOfModel(95);
  EXPECT_EQ(board::gpioLineLevel(set, 98), 0);
  EXPECT_EQ(board::gpioLineLevel(set, 100), 0);
  // Each register word covers 32 lines. 98 is 3 * 32 + 2 and 100 is 3 * 32 + 4, so both lie in
  // word 3, as bits 2 and 4.
  const uint32_t clear = gpioRegsOfModel(95).clear[3];
  int clears = 0;
  for (const auto& e : board::gpioMmapLog()) {
    // Other accesses are allowed; only writes are held to the clear register and to one bit each.
    if (e.op != 'w') continue;
    EXPECT_EQ(e.address, clear);
    EXPECT_TRUE(e.value == 1u << 2 || e.value == 1u << 4) << std::hex << e.value;
    ++clears;
  }
  // One write for each line. The levels checked above show that the two writes were not for the
  // same line.
  EXPECT_EQ(clears, 2);
}

TEST_F(SerialModeTest, LinesAndLevelsByModel) {
  struct Case {
    int model;
    void (*routine)();
    int first, second;
    const char* out;
  };
  // The levels depend on the mode alone, first line then second: 232 gives 1 and 0, 422 gives 0
  // and 1, 485 gives 0 and 0. The model decides only which two lines are used.
  const Case cases[] = {
      {95, set_com1_232_mode, 98, 100, "******set_com1_232_mode****[98]:1, [100]:0\n"},
      {109, set_com0_422_mode, 103, 51, "******set_com0_422_mode****[103]:0, [51]:1\n"},
      {233, set_com0_232_mode, 103, 51, "******set_com0_232_mode****[103]:1, [51]:0\n"},
      {110, set_com1_422_mode, 82, 83, "******set_com1_422_mode****[82]:0, [83]:1\n"},
      {127, set_com0_485_mode, 80, 81, "******set_com0_485_mode****[80]:0, [81]:0\n"},
      {0, set_com1_232_mode, 5, 2, "******set_com1_232_mode****[5]:1, [2]:0\n"},
      {235, set_com0_422_mode, 10, 6, "******set_com0_422_mode****[10]:0, [6]:1\n"},
      {232, set_com0_232_mode, 10, 6, "******set_com0_232_mode****[10]:1, [6]:0\n"},
      {128, set_com1_485_mode, 111, 112, "******set_com1_485_mode****[111]:0, [112]:0\n"},
      {112, set_com0_232_mode, 109, 110, "******set_com0_232_mode****[109]:1, [110]:0\n"},
      {229, set_com0_422_mode, 109, 110, "******set_com0_422_mode****[109]:0, [110]:1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    ASSERT_EQ(board::createGpioMmapStandIn(), 0);
    // the lines start at level 1; preset them against the mode
    boot(c.model, {c.first, c.second});
    CaptureStdout();
    c.routine();
    EXPECT_EQ(GetCapturedStdout(), c.out);
  }
}

TEST_F(SerialModeTest, Models233And234HaveNoCom1Lines) {
  for (int model : {233, 234}) {
    // the older build's COM1 lines, and COM0's, are outputs: none may move
    boot(model, {98, 100, 103, 51});
    for (void (*routine)() : {set_com1_232_mode, set_com1_422_mode, set_com1_485_mode}) {
      CaptureStdout();
      routine();
      EXPECT_EQ(GetCapturedStdout(), "") << model;
    }
    // The log records more than writes, so an empty one means that the routines made no logged
    // access at all. They return before touching a register and before printing.
    EXPECT_TRUE(board::gpioMmapLog().empty()) << model;
    const int set = gpioRegSetOfModel(static_cast<uint8_t>(model));
    for (int n : {98, 100, 103, 51}) EXPECT_EQ(board::gpioLineLevel(set, n), 1) << model << " " << n;
  }
}

// The extra UART's window.
class SerialXrTest : public PanelRootFixture {
 protected:
  // Register r of a channel as a window address.
  static std::string reg(int channel, int r) {
    // Channels 1 and 2 are swapped in the window, and registers are 2 bytes apart. Register 3 of
    // channel 1 is at 2 * 3 + 16 * 2 = 38, which gives 0x08000026.
    static const int kBank[4] = {0, 2, 1, 3};
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", 0x08000000 + 2 * r + 16 * kBank[channel]);
    return buf;
  }
  // The mode sequence of one channel with line control lcr and value v.
  static std::string sequence(int ch, const char* lcr, const char* v) {
    // The line control is read first because register 3 is then overwritten with 0xbf and 0x80. It
    // is put back before registers 1, 0 and 4 are used. Only the last write, v to register 4,
    // depends on the mode.
    return "read " + reg(ch, 3) + " = " + lcr + "\n" + "write " + reg(ch, 3) + " = 0xbf\n" + "write " + reg(ch, 2) +
           " = 0x10\n" + "write " + reg(ch, 3) + " = 0x80\n" + "write " + reg(ch, 2) + " = 0x20\n" + "write " +
           reg(ch, 3) + " = " + lcr + "\n" + "write " + reg(ch, 1) + " = 0x00\n" + "read " + reg(ch, 0) + " = 0x00\n" +
           "write " + reg(ch, 4) + " = " + v + "\n";
  }
  // The two channels start with different line controls, so a value restored to the wrong channel
  // shows up. The old log is removed, since the tests compare the whole log or expect none.
  void freshWindow() {
    std::string mem(board::kXrUartBytes, '\0');
    mem[6] = 0x03;   // channel 0 line control
    mem[38] = 0x1b;  // channel 1
    writeFile("dev/mem-xr", mem);
    std::remove(path("board/mem-xr.log").c_str());
  }
};

TEST_F(SerialXrTest, Port3Mode1ProgramsChannels0And1) {
  freshWindow();
  ASSERT_EQ(XR_SetupCommMode(3, 1), 0);
  // Channel 0 is finished completely before channel 1 begins, and each gets back its own line
  // control.
  EXPECT_EQ(readFile("board/mem-xr.log"), sequence(0, "0x03", "0x80") + sequence(1, "0x1b", "0x82"));
  const std::string mem = readFile("dev/mem-xr");
  EXPECT_EQ(mem[6], 0x03) << "line control restored";
  EXPECT_EQ(mem[38], 0x1b);
}

TEST_F(SerialXrTest, ValuesByPortAndMode) {
  // register 4 of channels 0..3 lies at 8, 40, 24, 56
  const struct {
    int port, mode;
    unsigned char ch[4];
  } cases[] = {{3, 0, {0x82, 0x82, 0, 0}}, {3, 1, {0x80, 0x82, 0, 0}}, {3, 2, {0x82, 0x80, 0, 0}},
               {5, 0, {0, 0, 0x82, 0x82}}, {5, 1, {0, 0, 0x82, 0x80}}, {5, 2, {0, 0, 0x80, 0x82}}};
  // Port 3 stands for channels 0 and 1, port 5 for 2 and 3, and the other pair must stay 0. Mode 0
  // gives both channels 0x82. Mode 1 gives 0x80 to channel 0 or 3, and mode 2 gives it to channel
  // 1 or 2.
  for (const auto& c : cases) {
    freshWindow();
    ASSERT_EQ(XR_SetupCommMode(c.port, c.mode), 0);
    const std::string mem = readFile("dev/mem-xr");
    // Register 4 is at 2 * 4 plus 16 times the channel's place in the window: channel 1 is in
    // place 2, so 8 + 32 = 40.
    const int at[4] = {8, 40, 24, 56};
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_EQ(static_cast<unsigned char>(mem[at[ch]]), c.ch[ch]) << c.port << "/" << c.mode << " ch " << ch;
  }
}

TEST_F(SerialXrTest, BadArgumentsAndMissingWindow) {
  CaptureStdout();
  // The window file does not exist yet, so valid arguments fail at the open. The message ends in a
  // carriage return, not a newline.
  EXPECT_EQ(XR_SetupCommMode(3, 0), -1);
  EXPECT_EQ(GetCapturedStdout(), "open mem err!\r");
  freshWindow();
  // An unknown port or mode is refused silently and before any register access, although the
  // window now exists.
  for (const auto& pm : {std::pair{4, 0}, {3, 3}, {5, -1}, {0, 0}}) {
    CaptureStdout();
    EXPECT_EQ(XR_SetupCommMode(pm.first, pm.second), -1);
    EXPECT_EQ(GetCapturedStdout(), "");
  }
  EXPECT_FALSE(exists("board/mem-xr.log"));
  // No window mapped outside the setup: reads 255, writes nothing.
  EXPECT_EQ(XR_ReadReg(0, 3), 255);
  // 255 is also the answer for a channel outside 0 to 3.
  EXPECT_EQ(XR_ReadReg(4, 0), 255);
  XR_WriteReg(0, 3, 1);
  EXPECT_FALSE(exists("board/mem-xr.log"));
}

}  // namespace
