/*
 * Runs the save job directly, where its results can be checked as soon as the call returns, and
 * then through the registered service in its own detached thread. Each run is given a system-heap
 * buffer and its length, and is judged by the file's contents and by the two status codes. The
 * copying code has to be down once a job has ended, whether it worked or not. With the service,
 * that may only be checked after waiting for the job to go idle.
 */
#include "history/VSavFileInf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/base/VPLCErrInfo.h"
#include "core/base/VThread.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VSysHeapRecord.h"
#include "screen/VServices.h"
#include "testkit/PanelRootFixture.h"
#include "tests/history/SaveJobFixture.h"

namespace {

constexpr int kCopying = VSavFileInf::kStatusCopying;
constexpr int kFailed = VSavFileInf::kStatusFailed;

class SaveFileJob : public SaveJobFixture {
 protected:
  // A system-heap buffer of n bytes of fill, as a caller hands it over.
  static void* buffer(const std::string& content) {
    // The storage has to come from the system heap, because the failure test compares that heap's
    // used size before and after the job.
    void* p = VMallocSysHeap2(content.size());
    if (p != nullptr) std::memcpy(p, content.data(), content.size());
    return p;
  }
};

TEST_F(SaveFileJob, OverALongerFileExactlyLengthBytesRemain) {
  // The old file is longer on purpose: a job that only overwrote the start would leave 4990 of the
  // x bytes behind the ten digits.
  writeFile("disk/sd/scr/a.bmp", std::string(5000, 'x'));
  const std::string content = "0123456789";
  VSavFileInf::SaveAsFile(new VSavFileInf(path("disk/sd/scr/a.bmp").c_str(), buffer(content), 10));
  EXPECT_EQ(readFile("disk/sd/scr/a.bmp"), content);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(kFailed));
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(kCopying));
}

TEST_F(SaveFileJob, NewFileGetsMode0600) {
  const std::string p = path("disk/new.bin");
  const std::string content(70000, 'q');
  VSavFileInf::SaveAsFile(new VSavFileInf(p.c_str(), buffer(content), static_cast<int>(content.size())));
  EXPECT_EQ(readFile("disk/new.bin"), content);
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SaveFileJob, FailuresRaise22AndFreeTheBuffer) {
  struct Case {
    const char* what;
    std::string path;
  };
  // The cases fail at different steps: a folder can't be opened for writing, while /dev/full opens
  // normally and then refuses each write for lack of space.
  const Case cases[] = {
      {"missing folder", path("disk/none/a.bmp")},
      {"a folder", path("disk")},
      {"every write refused", "/dev/full"},
      {"a path too long to keep", path(std::string(300, 'p'))},
  };
  for (const Case& c : cases) {
    // Without the reset, a failure code left by the previous case would satisfy the check for this
    // one.
    VPLCErrInfo::resetAll();
    VSavFileInf::SaveAsFile(new VSavFileInf(c.path.c_str(), buffer("data"), 4));
    EXPECT_TRUE(VPLCErrInfo::isErrorSet(kFailed)) << c.what;
    EXPECT_FALSE(VPLCErrInfo::isErrorSet(kCopying)) << c.what;
    EXPECT_EQ(VSysHeapRecord::sysHeapUsedSize, heapBefore_) << c.what;
  }
  EXPECT_FALSE(exists("disk/none"));
}

TEST_F(SaveFileJob, ServiceWritesInADetachedThreadWith21Up) {
  registerSaveFileJob();
  ASSERT_NE(services().saveAsFile, nullptr);
  // A FIFO holds the job in its open until this test reads, so 21 is seen up.
  const std::string fifo = path("disk/pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Zeroed first, so that a non-zero entry afterwards can only come from starting the thread.
  threadGroup[kThreadSaveFile] = 0;
  ASSERT_EQ(services().saveAsFile(fifo.c_str(), buffer("through the pipe"), 16), 1);
  EXPECT_NE(threadGroup[kThreadSaveFile], 0u);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(kCopying));
  const int fd = ::open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string got;
  char buf[64];
  // The read returns 0 once the job has closed its end of the pipe, which ends the loop.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fd);
  // End of file only shows that the pipe was closed. The job may still be running then, so the
  // codes are read after this wait.
  ASSERT_TRUE(VSavFileInf::waitIdleForTest(10000));
  EXPECT_EQ(got, "through the pipe");
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(kCopying));
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(kFailed));

  // The service returns 1 although the folder is missing: the result only tells that the job was
  // started, and the failure shows up later as a status code.
  ASSERT_EQ(services().saveAsFile(path("disk/none/b.bmp").c_str(), buffer("x"), 1), 1);
  ASSERT_TRUE(VSavFileInf::waitIdleForTest(10000));
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(kFailed));
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(kCopying));
}

}  // namespace
