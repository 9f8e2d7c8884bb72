/*
 * Makes and inspects a regular file that takes the place of the panel's SRAM device, and brings
 * process-wide state to a known start around each test. The helpers work out the path anew on each
 * call, so they follow the panel root in force at that moment. The fixtures stack: set-up runs
 * from the base outwards, because the file lives under the root the base prepares, and tear-down
 * runs the other way.
 */
#include "testkit/SramFixture.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstring>

#include "board/PanelPath.h"
#include "board/PanelSram.h"
#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VHwInfo.h"
#include "core/regs/VLwObj.h"

namespace testkit {

std::string sramPath() { return board::sysPath(board::kSramDevice); }

bool createSram(uint32_t size, const unsigned char* record28) {
  const std::string path = sramPath();
  // O_TRUNC drops what an earlier createSram left, so the ftruncate below grows an empty file and
  // every byte starts as zero.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
  // The record is written only when it fits whole; a smaller file stays all zero and loadHwInfo
  // still runs on it.
  if (ok && size >= VHwInfo::kSramOffset + VHwInfo::kBytes)
    ok = pwrite(fd, record28, VHwInfo::kBytes, VHwInfo::kSramOffset) == static_cast<ssize_t>(VHwInfo::kBytes);
  close(fd);
  // False can also mean that loadHwInfo did not return 1; the file then stays on disk.
  return ok && loadHwInfo() == 1;
}

bool createSram(uint32_t size, uint8_t model, uint32_t recordSramSize) {
  unsigned char rec[VHwInfo::kBytes] = {};
  rec[VHwInfo::kModelByte] = model;
  vbytes::storeU32Le(rec + VHwInfo::kSramSizeWord, recordSramSize);
  return createSram(size, rec);
}

// A failed unlink still counts as success when the path is gone, so calling this with no file
// present gives true.
bool removeSram() { return unlink(sramPath().c_str()) == 0 || access(sramPath().c_str(), F_OK) != 0; }

std::vector<unsigned char> readSram(uint32_t offset, uint32_t n) {
  std::vector<unsigned char> out(n);
  const int fd = open(sramPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t r = pread(fd, out.data(), n, offset);
  close(fd);
  // A failed read (-1) and an offset at or past the end both give an empty vector.
  out.resize(r > 0 ? static_cast<size_t>(r) : 0);
  return out;
}

bool writeSram(uint32_t offset, const std::vector<unsigned char>& bytes) {
  // Without O_CREAT the file must exist already, but a write past its end makes it longer.
  const int fd = open(sramPath().c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t r = pwrite(fd, bytes.data(), bytes.size(), offset);
  close(fd);
  return r == static_cast<ssize_t>(bytes.size());
}

SramReadCounter::SramReadCounter() {
  // Non-blocking, because drain reads until the queue is empty and would otherwise hang there.
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // The watch needs an existing file, so create the SRAM first; ok() is false otherwise. Opens and
  // reads made by the helpers above raise the counts too.
  if (fd_ >= 0) wd_ = inotify_add_watch(fd_, sramPath().c_str(), IN_ACCESS | IN_OPEN);
}

SramReadCounter::~SramReadCounter() {
  if (fd_ >= 0) close(fd_);
}

// The events are queued by the read calls themselves, so everything done
// before the call is in the queue.
void SramReadCounter::drain() {
  if (fd_ < 0) return;
  alignas(struct inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
      if (ev->mask & IN_ACCESS) ++reads_;
      if (ev->mask & IN_OPEN) ++opens_;
      // Events vary in length: each header is followed by len bytes of name, which the step must
      // include.
      off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
    }
  }
}

int SramReadCounter::reads() {
  drain();
  return reads_;
}

int SramReadCounter::opens() {
  drain();
  return opens_;
}

}  // namespace testkit

namespace {
void resetLocalState() {
  std::memset(eeHwInfo.raw, 0, sizeof eeHwInfo.raw);
  VPLCErrInfo::resetAll();
  setPanelSleepHook(nullptr);
}
}  // namespace

void SramFixture::SetUp() {
  PanelRootFixture::SetUp();
  resetLocalState();
}

void SramFixture::TearDown() {
  resetLocalState();
  PanelRootFixture::TearDown();
}

// A failed ASSERT returns from this function only, so the calling SetUp runs on. What was made so
// far stays in seg_ and base_ for TearDown.
void LocalRegsFixture::mapSegment(bool older) {
  seg_ = new testkit::ScopedSegment(older);
  ASSERT_TRUE(seg_->ok()) << seg_->error();
  void* p = shmat(seg_->shmid(), nullptr, 0);
  ASSERT_NE(p, reinterpret_cast<void*>(-1));
  base_ = static_cast<unsigned char*>(p);
  VLwObj* lw = VLwObj::Instance();
  lw->useSemaphore(seg_->semid());
  ASSERT_EQ(lw->mapShareMem(p, static_cast<uint32_t>(testkit::segmentSize(seg_->shmid()))), 1);
}

// The order matters: VLwObj lets go of the mapping before shmdt takes the memory away, and the
// segment object goes last. The status and the queued entries are emptied so that the next test
// does not inherit them.
void LocalRegsFixture::TearDown() {
  VLwObj::Instance()->unmapForTest();
  VLwObj::GlobLwStatus.store(0);
  VLwObj::MemWdInf e;
  while (VLwObj::Instance()->popMemWdInf(&e)) {
  }
  if (base_) shmdt(base_);
  base_ = nullptr;
  delete seg_;
  seg_ = nullptr;
  SramFixture::TearDown();
}
