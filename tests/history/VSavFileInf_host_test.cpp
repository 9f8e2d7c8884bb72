// Save-job writes cut short by the file-size limit. Host only: an emulator
// need not apply the limit as the kernel does.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "core/base/VPLCErrInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VSysHeapRecord.h"
#include "history/VSavFileInf.h"
#include "testkit/PanelRootFixture.h"
#include "tests/history/SaveJobFixture.h"

namespace {

std::atomic<int> refusedWrites{0};

extern "C" void countRefusedWrite(int) { refusedWrites.fetch_add(1, std::memory_order_relaxed); }

// Lowers this process's soft file-size limit. A write crossing it is cut
// short; a write at it fails with EFBIG and raises SIGXFSZ, which is
// counted here instead of ending the process. Both are put back when the
// guard goes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    refusedWrites = 0;
    ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
    struct sigaction count {};
    count.sa_handler = countRefusedWrite;
    sigemptyset(&count.sa_mask);
    ok_ = ok_ && ::sigaction(SIGXFSZ, &count, &oldAct_) == 0;
    struct rlimit lim = old_;
    lim.rlim_cur = bytes;
    ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::sigaction(SIGXFSZ, &oldAct_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  struct rlimit old_ {};
  struct sigaction oldAct_ {};
};

class SaveFileJobLimit : public SaveJobFixture {};

TEST_F(SaveFileJobLimit, ShortWriteIsFollowedUpAndAFailedRestRaises22) {
  constexpr size_t kLimit = 100;
  std::string content(300, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  const std::string p = path("disk/cut.bin");

  {
    FileSizeLimit limit(kLimit);
    ASSERT_TRUE(limit.ok()) << std::strerror(errno);
    void* data = VMallocSysHeap2(content.size());
    ASSERT_NE(data, nullptr);
    std::memcpy(data, content.data(), content.size());
    VSavFileInf::SaveAsFile(new VSavFileInf(p.c_str(), data, static_cast<int>(content.size())));
  }
  // The first write stops at the limit; the rest is tried once more and refused.
  EXPECT_EQ(refusedWrites.load(), 1);
  EXPECT_EQ(readFile("disk/cut.bin"), content.substr(0, kLimit));
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(VSavFileInf::kStatusFailed));
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(VSavFileInf::kStatusCopying));
}

}  // namespace
