// The segment and semaphore as the system's own tool lists them.
#include "servo/servo.h"
#include "servo/shm.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/ShmSegment.h"

namespace {

using namespace servo;

std::string run(const std::string& cmd) { return testkit::shellOutput(cmd); }

TEST(ServoSegmentIpcs, SizeModeAndSemaphoreValue) {
  testing::internal::CaptureStdout();
  const bool seg = create_shared_memory();
  const int sem = create_semaphore();
  testing::internal::GetCapturedStdout();
  testkit::logIpcIds(testkit::ShmIds{shmid, semid});
  // IPC objects outlive the process, so the removal sits in a destructor that also runs when an
  // ASSERT below leaves the test. The ids are used before reset_for_test is called.
  struct Cleanup {
    ~Cleanup() {
      if (shmid >= 0) shmctl(shmid, IPC_RMID, nullptr);
      if (semid >= 0) semctl(semid, 0, IPC_RMID);
      reset_for_test();
    }
  } cleanup;
  ASSERT_TRUE(seg);
  ASSERT_GE(sem, 0);
  ASSERT_GE(semid, 0);

  const std::string m = run("ipcs -m -i " + std::to_string(shmid));
  // The closing \b keeps a longer number that merely starts with 25646 from matching.
  EXPECT_TRUE(std::regex_search(m, std::regex("bytes=25646\\b"))) << m;
  EXPECT_TRUE(std::regex_search(m, std::regex("mode=0?600\\b"))) << m;
  const std::string s = run("ipcs -s -i " + std::to_string(semid));
  EXPECT_TRUE(std::regex_search(s, std::regex("nsems = 1\\b"))) << s;
  EXPECT_TRUE(std::regex_search(s, std::regex("mode=0?600\\b"))) << s;
  // The row lists semnum, value, ncount and zcount; the two zeros say that no process waits on the
  // semaphore.
  EXPECT_TRUE(std::regex_search(s, std::regex("\\n0 +1 +0 +0 "))) << s;  // semnum 0, value 1
}

}  // namespace
