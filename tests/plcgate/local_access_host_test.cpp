// The semaphore as the system tool sees it after local accesses.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "plcgate/local_access.h"
#include "plcgate/rw_operation.h"
#include "tests/plcgate/LocalAreaFixture.h"

namespace {

// The value of semaphore 0 as `ipcs -s -i` prints it, -1 when not found.
int ipcsValue(int semid) {
  const std::string cmd = "ipcs -s -i " + std::to_string(semid);
  // popen runs the command through the shell, so a missing ipcs tool shows up as output without
  // the table, and the function ends at -1.
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  std::istringstream in(out);
  // ipcs prints other lines ahead of the table, so a line starting with 0 counts only after the
  // "semnum" heading; the value is the column next to it.
  bool table = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string first;
    w >> first;
    if (first == "semnum") {
      table = true;
    } else if (table && first == "0") {
      int value = -1;
      w >> value;
      return value;
    }
  }
  return -1;
}

class LocalAccessIpcs : public LocalAreaFixture {};

TEST_F(LocalAccessIpcs, SemaphoreIsBackAtOneAfterEachAccess) {
  ASSERT_EQ(ipcsValue(seg_->semid()), 1);
  uint8_t buf[64] = {};
  const uint8_t data[4] = {1, 2, 3, 4};
  rw_operation op{1, 0, 0, 0, 0};
  struct Step {
    const char* name;
    int (*run)(uint8_t*, const uint8_t*, rw_operation*);
  };
  // Lambdas without captures convert to plain function pointers, so steps with different needs
  // share one signature and ignore the arguments they don't use.
  const Step steps[] = {
      {"LW read", [](uint8_t* b, const uint8_t*, rw_operation*) { return local_read(addr(255, 2, 0, 2), b, 64); }},
      {"LB write", [](uint8_t*, const uint8_t* d, rw_operation*) { return local_write(addr(254, 0, 3, 9), d, 4); }},
      {"LW.B read-modify-write",
       [](uint8_t*, const uint8_t*, rw_operation* o) { return local_read_modify_write(addr(249, 0, 17, 1), o); }},
      {"RB read", [](uint8_t* b, const uint8_t*, rw_operation*) { return local_read(addr(252, 0, 15, 2), b, 64); }},
      {"RWI write", [](uint8_t*, const uint8_t* d, rw_operation*) { return local_write(addr(251, 2, 1, 2), d, 4); }},
      {"refused block",
       [](uint8_t* b, const uint8_t*, rw_operation*) { return local_read(addr(255, 2, 9999, 2), b, 64); }},
      {"missing SRAM file",
       [](uint8_t* b, const uint8_t*, rw_operation*) {
         // Deletes the file for good, so this step has to stay last; an SRAM step after it would
         // only test the missing file again.
         testkit::removeSram();
         return local_read(addr(253, 2, 0, 1), b, 64);
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    testing::internal::CaptureStdout();
    // The result is dropped on purpose, as some steps are meant to fail; only the semaphore's
    // value afterwards matters.
    s.run(buf, data, &op);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ipcsValue(seg_->semid()), 1);
  }
}

}  // namespace
