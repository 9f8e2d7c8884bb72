// plcmem ramp as a program over a simulated-PLC memory file: the word steps
// while it runs, SIGTERM ends it, bad arguments give the usage and exit 2.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <set>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/plcmem/PlcMem.h"

namespace {

class PlcmemRampRun : public PanelRootFixture {};

TEST_F(PlcmemRampRun, StepsTheWordUntilSigterm) {
  const std::string file = path("plcsim_p0.mem");
  const std::string tool = testkit::buildToolPath("plcmem");
  testkit::ChildProcess p;
  ASSERT_TRUE(p.start({tool, file, "ramp", "3", "7", "--min", "10", "--max", "20", "--period", "200", "--shape",
                       "triangle", "--plc", "1"}));
  std::set<uint32_t> seen;
  unsigned char* mem = nullptr;
  const timespec pause{0, 5 * 1000 * 1000};
  // Until the file exists with its header, then until several values showed.
  for (int i = 0; i < 2000 && seen.size() < 5; ++i) {
    std::string err;
    if (mem == nullptr) mem = testkit::openPlcmemFile(file, &err);
    uint32_t v = 0;
    if (mem != nullptr && testkit::plcmemRead(mem, 1, 3, 2, 7, &v) && v != 0) seen.insert(v);
    nanosleep(&pause, nullptr);
  }
  ASSERT_NE(mem, nullptr);
  EXPECT_GE(seen.size(), 5u);
  for (uint32_t v : seen) {
    EXPECT_GE(v, 10u);
    EXPECT_LE(v, 20u);
  }
  uint32_t neighbour = 1;
  EXPECT_TRUE(testkit::plcmemRead(mem, 1, 3, 2, 8, &neighbour));
  EXPECT_EQ(neighbour, 0u);
  testkit::closePlcmemFile(mem);
  ASSERT_TRUE(p.running());
  ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
  const int st = p.wait();
  EXPECT_EQ(testkit::exitCode(st), 0) << p.err();
}

TEST_F(PlcmemRampRun, BadArgumentsGiveTheUsage) {
  const std::string tool = testkit::buildToolPath("plcmem");
  std::string out, err;
  const int st = testkit::runProgram({tool, path("m.mem"), "ramp", "0", "1", "--min", "5", "--max", "1", "--period",
                                      "10"},
                                     &out, &err);
  EXPECT_EQ(testkit::exitCode(st), 2);
  EXPECT_NE(err.find("plcmem FILE ramp AREA ADDR"), std::string::npos) << err;
}

}  // namespace
