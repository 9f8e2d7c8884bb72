// fakegate and regtool as programs: the recorded read request, reads and
// writes over TCP and over a serial line, and the line checked by tools that
// are not ours (stty, and a socat pty pair).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"

namespace {
using testkit::ChildProcess;
using testkit::runProgram;

// Without the variable the programs are looked for below the current directory, so a run by hand
// has to start in the build directory.
std::string binDir() {
  const char* b = std::getenv("PANEL_TEST_BINARY_DIR");
  return b ? b : ".";
}
std::string tool(const char* name) { return binDir() + "/testkit/" + name; }
std::string fixture(const char* rel) { return std::string(PANEL_SOURCE_DIR) + "/" + rel; }

// Gives each test its own temporary directory and the means to start fakegate and run regtool. A
// failed test leaves its directory behind, so its recorded frames and scripts can be inspected.
class ToolDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = binDir() + "/tmp";
    // The result is ignored because the directory usually exists already; if it really cannot be
    // made, mkdtemp fails next.
    mkdir(t.c_str(), 0755);
    t += "/regtool-XXXXXX";
    // mkdtemp writes the chosen name over the X's in t itself, so dir_ can be set only afterwards.
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    // If SetUp failed, dir_ may be empty, but HasFailure is then true and nothing is removed.
    if (!HasFailure()) runProgram({"/bin/rm", "-rf", "--", dir_});
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before a program is started on it.
  void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }

  // Starts fakegate with args; returns the port it reports (0 when it did not start).
  int startGate(ChildProcess& gate, std::vector<std::string> args) {
    args.insert(args.begin(), tool("fakegate"));
    // The program runs in dir_, which is why a relative name such as frames.bin is later found
    // through path.
    if (!gate.start(args, dir_)) return 0;
    std::string line;
    if (!gate.readLine(line, 10000)) return 0;
    // "port=4660" yields 4660, the text after the five characters of the prefix. A serial gate has
    // no port to report and yields 1, so that 0 can still mean failure.
    if (line.rfind("port=", 0) == 0) return std::atoi(line.c_str() + 5);
    return line.rfind("serial=", 0) == 0 ? 1 : 0;
  }
  // runProgram of regtool; the exit code (-1 when it did not end normally).
  int regtool(std::vector<std::string> args, std::string* out) {
    args.insert(args.begin(), tool("regtool"));
    std::string err;
    const int st = runProgram(args, out, &err, 20000);
    if (!err.empty()) std::cerr << "regtool: " << err;
    // A negative status means that the program could not be run to its end; death by a signal is
    // also turned into -1, so neither can be taken for an exit code.
    return st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  std::string dir_;
};

// A missing file gives an empty string, which the callers' size checks then catch.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

// The command line of the done-when note; another port only when 4660 is taken.
TEST_F(ToolDir, ReadOfLw100IsRecordedAsTheReadRequest) {
  const std::string script = fixture("tests/core/link/lw100.json");
  auto gate = std::make_unique<ChildProcess>();
  int port = startGate(*gate, {"--port", "4660", "--script", script, "--record", "frames.bin"});
  if (port == 0) {
    // Exit code 3 is the one failure that allows a second try, on a port that fakegate picks
    // itself; any other end fails the test.
    const int st = gate->wait(5000);
    ASSERT_TRUE(st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 3) << gate->err();  // address in use
    gate = std::make_unique<ChildProcess>();
    port = startGate(*gate, {"--port", "0", "--script", script, "--record", "frames.bin"});
  }
  ASSERT_GT(port, 0) << gate->err();
  std::string out;
  ASSERT_EQ(regtool({"--host", "127.0.0.1", "--port", std::to_string(port), "read", "LW100"}, &out), 0);
  EXPECT_EQ(out, "status=ok value=1234\n");

  const std::string rec = readAll(path("frames.bin"));
  // 11 bytes of head, 16 of address and a checksum byte make 28.
  ASSERT_GE(rec.size(), 28u);
  const unsigned char head[] = {0x01, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x00, 0x04};
  EXPECT_EQ(rec.substr(0, 11), std::string(reinterpret_cast<const char*>(head), sizeof head));
  // Station 1, link 0, PLC 0, unit 2, width 2, LW, start 100, one word.
  const unsigned char addr[] = {1, 0, 0, 2, 2, 0xFF, 0, 0, 100, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(rec.substr(11, 16), std::string(reinterpret_cast<const char*>(addr), sizeof addr));
  unsigned sum = 0;
  // The sum starts at the command byte and leaves out the ten bytes before it. Here it is 4 + 361
  // = 365, or 0x16D, so the last byte must be 0x6D.
  for (size_t i = 10; i < 27; ++i) sum += static_cast<unsigned char>(rec[i]);
  EXPECT_EQ(static_cast<unsigned char>(rec[27]), sum & 0xFF);
}

TEST_F(ToolDir, WritesReadsAndFailures) {
  // The first two rules answer reads of LW300 with a failure and of LW301 with 42 after three
  // pending replies; the third refuses a write to area 5 at 11. Addresses without a rule keep what
  // is written to them, which the read-backs below rely on.
  write("gate.json", R"({"rules": [
    {"command": [4, 6], "area": "LW", "start": 300, "code": 3},
    {"command": [4, 6], "area": "LW", "start": 301, "pending": 3, "value": 42},
    {"command": 5, "area": 5, "start": 11, "code": 2}]})");
  ChildProcess gate;
  const int port = startGate(gate, {"--script", path("gate.json")});
  ASSERT_GT(port, 0) << gate.err();
  const std::vector<std::string> at = {"--host", "127.0.0.1", "--port", std::to_string(port), "--station", "4"};
  auto run = [&](std::vector<std::string> more, std::string* out) {
    // Copied on each call so that one command's arguments do not pile up in the next.
    std::vector<std::string> a = at;
    a.insert(a.end(), more.begin(), more.end());
    return regtool(a, out);
  };
  std::string out;
  EXPECT_EQ(run({"write", "LW7", "55", "66"}, &out), 0);
  EXPECT_EQ(out, "status=ok\n");
  EXPECT_EQ(run({"--count", "2", "read", "LW7"}, &out), 0);
  EXPECT_EQ(out, "status=ok value=55 66\n");
  EXPECT_EQ(run({"read", "LW301"}, &out), 0);  // answered after three pending polls
  EXPECT_EQ(out, "status=ok value=42\n");

  // The field form of a PLC area.
  const std::vector<std::string> plc = {"--link", "1", "--plc", "2", "--area", "5", "--start", "10", "--width", "2"};
  std::vector<std::string> w = plc;
  w.insert(w.end(), {"--count", "1", "write", "9"});
  EXPECT_EQ(run(w, &out), 0);
  std::vector<std::string> r = plc;
  r.push_back("read");
  EXPECT_EQ(run(r, &out), 0);
  EXPECT_EQ(out, "status=ok value=9\n");

  EXPECT_EQ(run({"read", "LW300"}, &out), 1);
  EXPECT_EQ(out, "status=failed\n");
  std::vector<std::string> refused = {"--link",  "0",  "--plc",   "0", "--area", "5",
                                      "--start", "11", "--width", "2", "write",  "1"};
  EXPECT_EQ(run(refused, &out), 1);
  // An address that regtool cannot parse exits with 2, apart from the 1 of a request that failed.
  EXPECT_EQ(run({"read", "XW1"}, &out), 2);
}

TEST_F(ToolDir, NoServerIsAnError) {
  // A port that was just free: fakegate chose it and ended.
  ChildProcess gate;
  const int port = startGate(gate, {});
  ASSERT_GT(port, 0);
  kill(gate.pid(), SIGTERM);
  // Waiting for the end matters: until the process is gone its socket may still accept the
  // connection that has to fail.
  ASSERT_GE(gate.wait(5000), 0);
  std::string out;
  EXPECT_EQ(regtool({"--host", "127.0.0.1", "--port", std::to_string(port), "read", "LW1"}, &out), 1);
  EXPECT_EQ(out, "status=failed\n");
}

// stty reads back what fakegate set on the line.
TEST_F(ToolDir, SttySeesTheLineSettings) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // ttyname needs the open descriptor and returns a shared buffer, so the name is copied before
  // the slave is closed. The master stays open to the end, since closing it would hang up the
  // line.
  const std::string name = ttyname(slave);
  close(slave);
  ChildProcess gate;
  ASSERT_EQ(startGate(gate, {"--serial", name}), 1) << gate.err();
  std::string out, err;
  const int st = runProgram({"/bin/stty", "-a", "-F", name}, &out, &err, 10000);
  ASSERT_TRUE(st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0) << err;
  std::vector<std::string> words;
  {
    std::string t = out;
    // With the separators turned into blanks the settings can be compared as whole words; a
    // substring search would find "parenb" inside "-parenb".
    for (char& c : t)
      if (c == ';' || c == '\n') c = ' ';
    std::istringstream in(t);
    for (std::string w; in >> w;) words.push_back(w);
  }
  auto has = [&](const std::string& w) { return std::find(words.begin(), words.end(), w) != words.end(); };
  for (const char* w : {"115200", "cs8", "-parenb", "-cstopb", "ignbrk", "ignpar", "ixany", "-icanon", "-echo", "-isig",
                        "-opost", "-crtscts"})
    EXPECT_TRUE(has(w)) << w << " in\n" << out;
  // These span several words, so they are looked for in the raw output. With both at 0 a read
  // returns at once, even when no byte has arrived.
  EXPECT_NE(out.find("min = 0;"), std::string::npos) << out;
  EXPECT_NE(out.find("time = 0;"), std::string::npos) << out;
  close(master);
}

// regtool and fakegate joined by a line that socat, not this project, made.
TEST_F(ToolDir, SerialReadThroughASocatPair) {
  const char* socat = "/usr/bin/socat";
  ASSERT_EQ(access(socat, X_OK), 0) << "socat is missing: scripts/setup installs it";
  ChildProcess pair;
  // The doubled -d makes socat report the names of its two ptys on standard error.
  ASSERT_TRUE(pair.start({socat, "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"}));
  std::vector<std::string> ptys;
  const std::regex ptyLine("PTY is (/dev/pts/[0-9]+)");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ptys.size() < 2 && std::chrono::steady_clock::now() < end && pair.running()) {
    std::string ignored;
    pair.readLine(ignored, 100);  // pumps standard error too
    // err holds everything printed so far and is searched afresh each round; without the clear the
    // first pty would be counted twice.
    ptys.clear();
    const std::string& e = pair.err();
    for (auto it = std::sregex_iterator(e.begin(), e.end(), ptyLine); it != std::sregex_iterator(); ++it)
      ptys.push_back((*it)[1]);
  }
  ASSERT_EQ(ptys.size(), 2u) << pair.err();

  ChildProcess gate;
  ASSERT_EQ(startGate(gate, {"--serial", ptys[0], "--script", fixture("tests/core/link/lw100.json"), "--record",
                             "frames.bin"}),
            1)
      << gate.err();
  std::string out;
  // Host and port are accepted next to --serial, but the answer comes over the line; the later
  // calls leave them out.
  EXPECT_EQ(regtool({"--serial", ptys[1], "--host", "127.0.0.1", "--port", "4660", "read", "LW100"}, &out), 0);
  EXPECT_EQ(out, "status=ok value=1234\n");
  EXPECT_EQ(regtool({"--serial", ptys[1], "write", "LW5", "77"}, &out), 0);
  EXPECT_EQ(regtool({"--serial", ptys[1], "read", "LW5"}, &out), 0);
  EXPECT_EQ(out, "status=ok value=77\n");
  const std::string rec = readAll(path("frames.bin"));
  ASSERT_GE(rec.size(), 28u);
  // The length is needed because the literal contains zero bytes; without it the string would end
  // after the first byte. The head is the same as the one recorded over TCP.
  EXPECT_EQ(rec.substr(0, 11), std::string("\x01\0\0\0\0\0\0\0\x12\0\x04", 11));
}
