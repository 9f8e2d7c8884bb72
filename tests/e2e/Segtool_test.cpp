// segtool's command line, checked against the segment it works on.
#include <gtest/gtest.h>
#include <sys/sem.h>

#include <string>
#include <vector>

#include "E2eHelpers.h"

namespace {

using e2e::exitCode;
using e2e::segtool;
using e2e::ToolSegment;

TEST(Segtool, CreatesBothLayouts) {
  struct Case {
    bool older;
    const char* header;
  };
  // In each line the second and third numbers add up to the fourth, the fourth and fifth to the
  // sixth, and the sixth and seventh to the total: 36+4360=4396, 4396+20000=24396,
  // 24396+1250=25646. The older layout differs only in its 264, which moves what follows down by
  // 4096.
  const Case cases[] = {
      {false, "25646 36 4360 4396 20000 24396 1250 25646 0\n"},
      {true, "21550 36 264 300 20000 20300 1250 21550 0\n"},
  };
  for (const Case& c : cases) {
    ToolSegment seg(c.older);
    ASSERT_TRUE(seg.ok());
    EXPECT_EQ(segtool({"dump", seg.shm(), "header"}), c.header);
    EXPECT_EQ(semctl(seg.semid(), 0, GETVAL), 1);
    semid_ds ds{};
    ASSERT_EQ(semctl(seg.semid(), 0, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
    EXPECT_EQ(ds.sem_nsems, 1u);
  }
}

TEST(Segtool, InfoWritesTheSupervisorDefaults) {
  for (bool older : {false, true}) {
    ToolSegment seg(older);
    ASSERT_TRUE(seg.ok());
    int st = -1;
    segtool({"info", seg.shm(), seg.sem()}, &st);
    ASSERT_EQ(exitCode(st), 0);
    EXPECT_EQ(seg.view().port(), 4660);
    EXPECT_EQ(seg.view().recordCount(), 2);
    EXPECT_EQ(seg.view().record(1)[0], 1);         // port index of the second record
    EXPECT_EQ(seg.view().record(1)[26], 120);      // word limit
    // A value of 1 means free, so the command must have released whatever it took.
    EXPECT_EQ(semctl(seg.semid(), 0, GETVAL), 1);  // given back
  }
}

TEST(Segtool, SetAndDumpRegisters) {
  ToolSegment seg;
  ASSERT_TRUE(seg.ok());
  struct Step {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  const std::string id = seg.shm();
  // The steps share one segment and run in order, since each dump reads what earlier sets left.
  // 0xBEEF reads back as 48879 and -1 as 65535, while 65536 is refused. Register 9999 is the last,
  // so a count of 2 from there fails. Refused arguments exit with 2; a well-formed id that names
  // no segment exits with 1.
  const std::vector<Step> steps = {
      {{"set", id, "lw", "100", "0xBEEF"}, 0, ""},
      {{"set", id, "lw", "101", "-1"}, 0, ""},
      {{"dump", id, "lw", "100", "3"}, 0, "LW100=48879\nLW101=65535\nLW102=0\n"},
      {{"set", id, "lb", "9999", "1"}, 0, ""},
      {{"dump", id, "lb", "9998", "2"}, 0, "LB9998=0\nLB9999=1\n"},
      {{"set", id, "lb", "9999", "0"}, 0, ""},
      {{"dump", id, "lb", "9999"}, 0, "LB9999=0\n"},
      {{"dump", id, "lw", "10000"}, 2, ""},
      {{"dump", id, "lw", "9999", "2"}, 2, ""},
      {{"dump", id, "lb", "0", "0"}, 2, ""},
      {{"set", id, "lw", "5", "65536"}, 2, ""},
      {{"set", id, "lb", "5", "2"}, 2, ""},
      {{"dump", id, "nothing"}, 2, ""},
      {{"dump", "12x", "header"}, 2, ""},
      {{"dump", "2147483647", "header"}, 1, ""},
      {{"frobnicate"}, 2, ""},
  };
  for (const Step& s : steps) {
    int st = -1;
    EXPECT_EQ(segtool(s.args, &st), s.out) << ::testing::PrintToString(s.args);
    EXPECT_EQ(exitCode(st), s.code) << ::testing::PrintToString(s.args);
  }
  // Read through the test's own view, so a set and a dump that share a mistake cannot hide it.
  EXPECT_EQ(seg.view().lwWord(100), 0xBEEF);
}

TEST(Segtool, HoldKeepsTheSemaphoreUntilStandardInputCloses) {
  ToolSegment seg;
  ASSERT_TRUE(seg.ok());
  testkit::ChildProcess hold;
  ASSERT_TRUE(hold.start({PANEL_SEGTOOL_PROGRAM, "hold", seg.sem()}));
  std::string line;
  // Waiting for this line keeps the check for 0 below from running before the child has taken the
  // semaphore.
  ASSERT_TRUE(hold.readLine(line)) << hold.err();
  EXPECT_EQ(line, "held");
  EXPECT_EQ(semctl(seg.semid(), 0, GETVAL), 0);
  hold.closeStdin();
  // The exit is awaited before the value is read, because the release happens in the child after
  // its input closes.
  EXPECT_EQ(exitCode(hold.wait()), 0);
  EXPECT_EQ(semctl(seg.semid(), 0, GETVAL), 1);
}

}  // namespace
