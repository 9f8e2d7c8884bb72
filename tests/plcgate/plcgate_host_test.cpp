// The program as the supervisor starts it, on a segment of its own, with the
// simulated plug-in, checked from outside: console lines, the segment, the
// plug-ins' call logs, the register tool, ss, socat and ipcs.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/regs/VRegAddr.h"
#include "core/regs/VShareMem.h"
#include "testkit/ChildProcess.h"
#include "testkit/PlcgateFixture.h"
#include "testkit/RawFrameClient.h"
#include "testkit/plcsim/plcsim_mem.h"

namespace fs = std::filesystem;
using testkit::PlcgateFixture;

namespace {

// The steady clock does not follow changes of the system time. The condition is tried before the
// clock is read, so one that already holds passes whatever the bound.
bool waitFor(const std::function<bool()>& pred, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The value of "key=" on the first log line of entry, or "".
std::string logField(const std::string& log, const std::string& entry, const std::string& key) {
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 matches at the start of the line only, and the added space keeps a
    // longer entry name with the same beginning from matching.
    if (line.rfind(entry + " ", 0) != 0) continue;
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "";
    // Skips the space, the key and the equals sign, which is key.size() + 2 characters.
    const size_t from = at + key.size() + 2;
    // For the last field find gives npos; npos - from is still larger than what is left, so substr
    // takes the rest of the line.
    return line.substr(from, line.find(' ', from) - from);
  }
  return "";
}

// A system tool by its usual place; empty when it is not installed.
std::string tool(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
    const std::string p = dir + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// Unlike logField, this also accepts an entry that stands alone on its line, without fields.
bool hasEntry(const std::string& log, const std::string& entry) {
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line))
    if (line == entry || line.rfind(entry + " ", 0) == 0) return true;
  return false;
}

// Each test takes options(), changes what it needs, starts the program and then waits for the line
// or state it depends on. The program runs alongside the test, so a check on its output is only
// meaningful after such a wait.
class PlcgateProcess : public ::testing::Test {
 protected:
  PlcgateFixture::Options options() const {
    PlcgateFixture::Options o;
    o.program = PLCGATE_BIN;
    o.plugin = PLCSIM_PLAIN_SO;
    o.can_plugin = PLCSIM_CAN_SO;
    // Without the stagger between ports the tests need not sit through the default of 1000 ms.
    o.config = "port_stagger_ms = 0\n";
    return o;
  }
  void start(const PlcgateFixture::Options& o) {
    std::string err;
    ASSERT_TRUE(gate.start(o, &err)) << err;
  }
  void startListening() {
    start(options());
    ASSERT_TRUE(gate.waitListening()) << gate.child().out();
  }
  std::string port() const { return std::to_string(gate.port()); }
  // Runs the register tool against the gate's port and returns its standard output. A non-zero
  // exit or a signal fails the test but does not end it, so the caller's comparison still shows
  // what was printed.
  std::string regtool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {REGTOOL_BIN, "--host", "127.0.0.1", "--port", port()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, err;
    const int status = testkit::runProgram(argv, &out, &err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out << err;
    return out;
  }
  // Runs even when an ASSERT has ended the test early, so the program is stopped on that path too,
  // and stop is told whether the test failed.
  void TearDown() override { gate.stop(HasFailure()); }

  PlcgateFixture gate;
};

TEST_F(PlcgateProcess, StartUpLinesPidAndPortThreads) {
  start(options());
  ASSERT_TRUE(gate.waitLine("PORT=" + port())) << gate.child().out();
  ASSERT_TRUE(gate.waitLine("plcgate:released"));
  ASSERT_TRUE(gate.waitListening());
  std::string line;
  // Reads on until all five ports have printed their driver line. It gives up when no line comes
  // for 5 seconds, and the counts below then fail with the output at hand.
  while (occurrences(gate.child().out(), "plc_driver_no=") < 5 && gate.child().readLine(line, 5000)) {
  }
  const std::string out = gate.child().out();
  EXPECT_NE(out.find("port_num=5\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Plcgate: pid=" + std::to_string(gate.child().pid()) + "\r\n"), std::string::npos);
  // 65535 is driver 0xFFFF. Together with the one record in mode 160 it leaves three of the five
  // ports served: 0, 3 and 4.
  EXPECT_EQ(occurrences(out, "plc_driver_no=65535\r\n"), 1u);
  EXPECT_EQ(occurrences(out, "working_mode=160\r\n"), 1u);
  EXPECT_EQ(occurrences(out, "working_mode=16\r\n"), 2u);

  shm::View v;
  ASSERT_TRUE(v.open(gate.segment(), static_cast<uint32_t>(testkit::segmentSize(gate.ids().shmid))));
  EXPECT_EQ(v.plcgatePid(), gate.child().pid());  // byte 44

  // Served ports initialise their plug-ins; driver 0xFFFF and mode 160 do not.
  for (const char* log : {"plcsim_p0.log", "plcsim_p3.log", "plcsim_p4.log"})
    EXPECT_TRUE(waitFor([&] { return hasEntry(gate.readFile(log), "tn_plc_init"); })) << log;
  // The silent ports are looked at after the waits above, when the served ones have already made
  // their calls.
  EXPECT_EQ(gate.readFile("plcsim_p1.log"), "");
  EXPECT_EQ(gate.readFile("plcsim_p2.log"), "");

  // Both CAN ports got the one "/dev/spi" descriptor, opened once.
  const std::string fd3 = logField(gate.readFile("plcsim_p3.log"), "tn_plc_init", "param.fd");
  EXPECT_FALSE(fd3.empty()) << gate.readFile("plcsim_p3.log");
  EXPECT_EQ(fd3, logField(gate.readFile("plcsim_p4.log"), "tn_plc_init", "param.fd"));
  // The links under /proc show resolved paths, so the expected path has to be resolved as well
  // before the two can be equal.
  const fs::path spi = fs::canonical(fs::path(gate.appDir()) / "sysroot/dev/spi");
  int opens = 0;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(gate.child().pid()) + "/fd")) {
    std::error_code ec;
    // The error code form does not throw when a descriptor is closed between the listing and this
    // read; the empty path it returns matches nothing.
    if (fs::read_symlink(e.path(), ec) == spi) ++opens;
  }
  EXPECT_EQ(opens, 1);
}

TEST_F(PlcgateProcess, MissingSpiForACanRecordEndsWithExitCode1) {
  PlcgateFixture::Options o = options();
  // The default records include CAN ports, which need the device file left out here.
  o.make_spi = false;
  start(o);
  const int status = gate.waitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(gate.child().out().find("open error: can't open the spi file!"), std::string::npos) << gate.child().out();
}

TEST_F(PlcgateProcess, RegtoolWritesAndReadsLwAndReadsAPlcRegister) {
  PlcgateFixture::Options o = options();
  start(o);
  // Preset before the port thread reads: word 10 of area 5, station 0.
  unsigned char* mem = gate.plcMemory(0);
  ASSERT_NE(mem, nullptr);
  // Words are two bytes wide, so word 10 starts 20 bytes into the area. The low byte comes first:
  // 0x34, 0x12 is 0x1234, the 4660 expected below.
  unsigned char* w10 = mem + plcsim_space_offset(0, 5) + 2 * 10;
  w10[0] = 0x34;
  w10[1] = 0x12;
  ASSERT_TRUE(gate.waitListening()) << gate.child().out();

  EXPECT_EQ(regtool({"write", "LW100", "7"}), "status=ok\n");
  EXPECT_EQ(regtool({"read", "LW100"}), "status=ok value=7\n");
  shm::View v;
  ASSERT_TRUE(v.open(gate.segment(), static_cast<uint32_t>(testkit::segmentSize(gate.ids().shmid))));
  // Looking into the segment itself shows that the write reached shared memory and was not merely
  // echoed by the server.
  EXPECT_EQ(v.lwWord(100), 7);

  EXPECT_EQ(regtool({"--link", "0", "--plc", "0", "--area", "5", "--start", "10", "--width", "2", "read"}),
            "status=ok value=4660\n");
}

TEST_F(PlcgateProcess, ListensOnLoopbackOnly) {
  startListening();
  const std::string ss = tool("ss");
  if (ss.empty()) GTEST_SKIP() << "ss is not installed (scripts/setup installs iproute2)";
  std::string out;
  const int status = testkit::runProgram({ss, "-ltn"}, &out);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  std::vector<std::string> locals;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string state, recvq, sendq, local;
    // The local address is the fourth column of ss -ltn. The heading line passes through here too,
    // but does not end in the port.
    words >> state >> recvq >> sendq >> local;
    // The size test keeps the subtraction in the next line from wrapping below zero. Comparing
    // with the colon included stops port 5020 from matching an address that ends in 15020.
    if (local.size() > port().size() &&
        local.compare(local.size() - port().size() - 1, std::string::npos, ":" + port()) == 0)
      locals.push_back(local);
  }
  // Comparing the whole list demands exactly one listener: a second one on another address, IPv4
  // or IPv6, would add an entry and fail.
  EXPECT_EQ(locals, std::vector<std::string>{"127.0.0.1:" + port()}) << out;
}

TEST_F(PlcgateProcess, GoldenRequestFileThroughSocat) {
  startListening();
  // Binary mode and stream iterators keep every byte, including zeros and white space, as the
  // comparison at the end is byte for byte.
  std::ifstream req(PLCGATE_GOLDEN_DIR "/lw200_write_read.req", std::ios::binary);
  std::ifstream ans(PLCGATE_GOLDEN_DIR "/lw200_write_read.ans", std::ios::binary);
  const std::string request((std::istreambuf_iterator<char>(req)), {});
  const std::string answer((std::istreambuf_iterator<char>(ans)), {});
  ASSERT_FALSE(request.empty());
  const std::string socatPath = tool("socat");
  if (socatPath.empty()) GTEST_SKIP() << "socat is not installed (scripts/setup installs it)";
  testkit::ChildProcess socat;
  // With -t 5 socat waits up to 5 seconds for the rest of the answer after its input has ended;
  // the default is much shorter and could cut it off.
  if (!socat.start({socatPath, "-t", "5", "-", "TCP:127.0.0.1:" + port()})) FAIL() << "cannot start socat";
  ASSERT_TRUE(socat.writeStdin(request));
  socat.closeStdin();  // the server answers both, then sees the end
  const int status = socat.wait(15000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << socat.err();
  EXPECT_EQ(socat.out(), answer);
}

TEST_F(PlcgateProcess, PeerListFileIsReadAtStartUp) {
  PlcgateFixture::Options o = options();
  o.peers = "# plant network behind the router\n192.168.10.0/24\n192.168.10.0 24\n\n10.0.0.0/33 # too long\n";
  start(o);
  ASSERT_TRUE(gate.waitLine("plcgate: ./peers.cfg line 3 ignored: not an IPv4 network a.b.c.d/n"))
      << gate.child().out();
  ASSERT_TRUE(gate.waitLine("plcgate: ./peers.cfg line 5 ignored: prefix outside 1..32")) << gate.child().out();
  ASSERT_TRUE(gate.waitListening()) << gate.child().out();
  // Two messages and no more: the comment, the good network and the blank line give none.
  EXPECT_EQ(occurrences(gate.child().out(), "peers.cfg"), 2u);
}

// 1 MiB of requests with a wrong check byte on one connection: the server
// keeps up, answers the good request behind them and says so in a few lines.
TEST_F(PlcgateProcess, FloodOfBadFramesGivesFewConsoleLines) {
  startListening();
  // Start-up lines have to be out before the count is taken, or they would be added to those the
  // flood causes.
  ASSERT_TRUE(gate.waitLine("plcgate:released"));
  const size_t before = occurrences(gate.child().out(), "\n");
  VRegAddr lw{};
  lw.addr_unit = 2;
  lw.reg_type = 2;
  lw.reg_id = VRegAddr::kLW;
  lw.reg_addr_start = 100;
  lw.reg_data_width = 1;
  const testkit::Bytes good = testkit::RawFrameClient::addrRequest(3, lw);
  const testkit::Bytes bad = testkit::RawFrameClient::wrongSum(good);
  // Whole frames are appended until 1 MiB is reached, so the flood never ends inside a frame and
  // the good request starts on a frame boundary.
  testkit::Bytes flood;
  while (flood.size() < (1u << 20)) flood.insert(flood.end(), bad.begin(), bad.end());
  testkit::RawFrameClient c;
  ASSERT_TRUE(c.connect("127.0.0.1", gate.port()));
  ASSERT_TRUE(c.send(flood));
  ASSERT_TRUE(c.send(good));
  // An answer here means the server worked through the entire flood and still found the start of
  // the good request.
  EXPECT_FALSE(c.recvFrame(60000).empty());
  c.close();
  // The connection's end tells the count held back.
  std::string line;
  // Leaves the summary in line when it comes. If none comes within 10 seconds the loop ends as
  // well, and the check on line below fails.
  while (gate.child().readLine(line, 10000) && line.find(" more") == std::string::npos) {
  }
  const size_t lines = occurrences(gate.child().out(), "\n") - before;
  EXPECT_NE(line.find("plcgate: bad frame ... "), std::string::npos) << gate.child().out().substr(0, 2000);
  // The limit is far below the number of bad frames sent, so one console line per frame would
  // fail. The output is cut to 2000 characters to keep a failure readable.
  EXPECT_LT(lines, 100u) << gate.child().out().substr(0, 2000);
}

TEST_F(PlcgateProcess, SemaphoreAndSegmentAreGoneAfterStop) {
  const std::string ipcs = tool("ipcs");
  if (ipcs.empty()) GTEST_SKIP() << "ipcs is not installed";
  startListening();
  // The ids are kept as text before the stop, for comparison with the ipcs columns afterwards.
  const std::string semid = std::to_string(gate.ids().semid);
  const std::string shmid = std::to_string(gate.ids().shmid);
  auto listed = [&ipcs](const char* kind, const std::string& id) {
    std::string out;
    const int status = testkit::runProgram({ipcs, kind}, &out);
    // The dashed heading proves that ipcs really printed its table; without this check an empty
    // output would pass for a removed id.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && out.find("------") != std::string::npos) << out;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string key, listedId;
      // The id is the second column, after the key. Comparing the whole word keeps id 12 from
      // matching 123.
      words >> key >> listedId;
      if (listedId == id) return true;
    }
    return false;
  };
  // Without this check the later absence would prove nothing, as a listing that never shows the
  // semaphore would pass too.
  ASSERT_TRUE(listed("-s", semid));  // the listing shows ours while it runs
  // Stopped here and not left to TearDown, because the listings below need the program to be gone.
  gate.stop();
  EXPECT_FALSE(listed("-s", semid));
  // A killed process drops its attachment a moment after it is reaped; the
  // segment, already removed, goes with its last attachment.
  EXPECT_TRUE(waitFor([&] { return !listed("-m", shmid); }, 5000));
}

}  // namespace
