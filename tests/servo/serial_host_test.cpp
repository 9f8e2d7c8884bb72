// set_Parity seen from outside: coreutils stty and Python's termios on the
// pty slave, and strace for the control flags a pty does not keep (the
// kernel forces CS8 and clears PARENB on a pty).
#include "servo/serial.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "board/PanelSerial.h"
#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"

namespace {

std::string run(const std::string& cmd) { return testkit::shellOutput(cmd); }

// Whole words matter here: a plain text search for "parodd" would also succeed on "-parodd", which
// means the opposite.
std::set<std::string> words(const std::string& text) {
  std::set<std::string> w;
  std::istringstream in(text);
  for (std::string s; in >> s;) w.insert(s);
  return w;
}

class SerialHostTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    char name[64];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slaveName_ = name;
  }
  void TearDown() override {
    // fd_ stays -1 when the test failed before it opened the line or, as in the strace test, never
    // opens one.
    if (fd_ >= 0) close(fd_);
    close(slave_);
    close(master_);
    PanelRootFixture::TearDown();
  }
  int master_ = -1, slave_ = -1, fd_ = -1;
  std::string slaveName_;
};

TEST_F(SerialHostTest, SevenOddTwoIsRawForSttyAndPython) {
  // Makes /dev/ttyS1 under the test's root lead to the pty slave, so OpenDev, stty and Python all
  // reach the same terminal.
  ASSERT_TRUE(board::setSerialLine("/dev/ttyS1", slaveName_));
  fd_ = servo::OpenDev("/dev/ttyS1");
  ASSERT_GE(fd_, 0);
  ASSERT_EQ(servo::set_Parity(fd_, 7, 2, 'O'), 1);

  // The settings belong to the terminal and not to a descriptor, so another process that opens the
  // line reads what set_Parity left there.
  const std::string stty = run("stty -F " + path("dev/ttyS1") + " -a");
  const std::set<std::string> w = words(stty);
  for (const char* on : {"parodd", "cstopb", "-icanon", "-echo", "-isig", "-opost", "-crtscts", "ignbrk", "ignpar",
                         "ixany", "min", "time"})
    EXPECT_TRUE(w.count(on)) << on << "\n" << stty;
  // The word list only shows that min and time are printed; their values are checked here.
  EXPECT_NE(stty.find("min = 0;"), std::string::npos) << stty;
  EXPECT_NE(stty.find("time = 0;"), std::string::npos) << stty;
  for (const char* off :
       {"brkint", "parmrk", "inpck", "istrip", "inlcr", "igncr", "icrnl", "ixon", "ixoff", "iuclc", "imaxbel", "iutf8"})
    EXPECT_TRUE(w.count(std::string("-") + off)) << off << " set\n" << stty;

  // In Python & and | bind tighter than ==, so o&T.OPOST==0 tests the masked value, unlike in C.
  // tcgetattr returns VMIN and VTIME as numbers only while ICANON is off, so the last two results
  // depend on raw mode too. Eight comparisons give the eight words expected below.
  const std::string py = run(
      "/usr/bin/python3 -c 'import os,sys,termios as T\n"
      "fd=os.open(sys.argv[1],os.O_RDWR|os.O_NOCTTY|os.O_NONBLOCK)\n"
      "i,o,c,l,_,_,cc=T.tcgetattr(fd)\n"
      "print(i==T.IGNBRK|T.IGNPAR|T.IXANY, o&T.OPOST==0, l&(T.ICANON|T.ECHO|T.ISIG)==0,"
      " c&T.CSTOPB!=0, c&T.PARODD!=0, c&T.CRTSCTS==0, cc[T.VMIN]==0, cc[T.VTIME]==0)' " +
      path("dev/ttyS1"));
  EXPECT_EQ(py, "True True True True True True True True\n");
}

// Child of the strace test: set_Parity on the line named by SERIAL_STRACE_LINE.
TEST(SerialStraceChild, SetParity) {
  const char* line = std::getenv("SERIAL_STRACE_LINE");
  // In an ordinary run the variable is not set and the test skips itself; only the strace test
  // below runs it with a line.
  if (line == nullptr) GTEST_SKIP() << "run by SerialHostTest.RequestSeenByStrace";
  const int fd = open(line, O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(servo::set_Parity(fd, 7, 2, 'O'), 1);
  close(fd);
}

TEST_F(SerialHostTest, RequestSeenByStrace) {
  char exe[4096];
  // The test program runs itself again under strace. readlink adds no terminating null, so one
  // byte is kept free for it.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  const std::string log = path("strace.txt");
  // LeakSanitizer cannot run under ptrace.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The last setting of an option holds, so detect_leaks=0 goes after whatever the environment
  // has. The child's own output is thrown away, which leaves the exit status from echo as the only
  // text. The -v option has strace print the whole termios structure, including the control
  // characters.
  const std::string cmd = "ASAN_OPTIONS='" + std::string(asan ? asan : "") +
                          ":detect_leaks=0' SERIAL_STRACE_LINE=" + slaveName_ + " strace -f -qq -v -e trace=ioctl -o " +
                          log + " " + exe + " --gtest_filter=SerialStraceChild.SetParity >/dev/null 2>&1; echo $?";
  ASSERT_EQ(run(cmd), "0\n");
  // Gathers only the TCSETS requests. The comma in the search keeps TCSETSW and TCSETSF out, so
  // the change must be made with TCSANOW.
  std::string sets;
  std::istringstream in(readFile("strace.txt"));
  for (std::string l; std::getline(in, l);)
    if (l.find("TCSETS,") != std::string::npos) sets += l + "\n";
  ASSERT_FALSE(sets.empty());
  EXPECT_NE(sets.find("c_iflag=IGNBRK|IGNPAR|IXANY,"), std::string::npos) << sets;
  const size_t c = sets.find("c_cflag=");
  ASSERT_NE(c, std::string::npos);
  // Cut at the next comma, so a flag name in another field of the structure cannot satisfy the
  // checks below.
  const std::string cflag = sets.substr(c, sets.find(',', c) - c);
  // The bars on both sides make sure that a whole name matches. PARODD is searched without them,
  // so it is also found at the end of the list.
  for (const char* f : {"|CS7|", "|CSTOPB|", "|PARENB|", "PARODD"})
    EXPECT_NE(cflag.find(f), std::string::npos) << f << " in " << cflag;
  EXPECT_EQ(cflag.find("CRTSCTS"), std::string::npos) << cflag;
  EXPECT_NE(sets.find("[VTIME]=0, [VMIN]=0,"), std::string::npos) << sets;
}

}  // namespace
