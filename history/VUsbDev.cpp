/*
 * Polls storage media, mouse and USB printer, and publishes what changed through VLwObj and the
 * mouse window. CheckDevs repeats checkDevsStep; its checkBlkStore compares the partitions found
 * by testMass with mask_, mounts or unmounts the differences and writes the mounted bits that
 * isMounted reads. testMass also stores the card's device name in devName_, so it must run before
 * mountOne. staticInit clears the state and leftover mounts, and registerMediaWatcher ties the one
 * UsbDev object to the screen runtime.
 */
#include "history/VUsbDev.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "board/PanelMount.h"
#include "board/PanelPath.h"
#include "components/VCmpFunction.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VThread.h"
#include "core/dev/VHwInfo.h"
#include "core/regs/VLwObj.h"
#include "history/VUsbMem.h"
#include "screen/VMWinKinds.h"
#include "screen/VServices.h"
#include "screen/VUxHmiDispatch.h"
#include "screen/VUxHmiScr.h"

VUsbDev UsbDev;

namespace {

// Up to cap bytes of a root file as text (NUL behind the bytes read); -1
// when it does not open or read.
int readText(const char* path, char* buf, int cap) {
  const int fd = ::open(board::sysPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = ::read(fd, buf, static_cast<size_t>(cap));
  ::close(fd);
  if (n < 0) return -1;
  // The terminator can land at buf[cap], so a caller's buffer must be one byte longer than cap.
  buf[n] = '\0';
  return static_cast<int>(n);
}

bool makeDir(const char* path) {
  const std::string host = board::sysPath(path);
  if (::mkdir(host.c_str(), VUsbDev::kDirMode) == 0) return true;
  struct stat st;
  // A failed mkdir still counts as success when the directory is already there.
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void removeDir(const char* path) { ::rmdir(board::sysPath(path).c_str()); }

// Models 110..229 mount without the synchronous flag.
unsigned long firstMountFlags() {
  const int model = hwModel();
  return model >= 110 && model <= 229 ? 0 : board::kMountSync;
}

// The dispatch's cursor shape reaches the watcher's state; the entries'
// keyboard input stays, so one object carries both.
class MouseStateInput : public VCmpInputServices {
 public:
  void updateMouseState(int state) override { UsbDev.updateMouseState(state); }
};
MouseStateInput mouseStateInput;

}  // namespace

void VUsbDev::reset() {
  mask_ = 0;
  mouseState_ = 0;
  printer_ = 0;
  mouseShown_ = -1;
  // At 0, testFreeBlocks measures a mounted medium on its next pass instead of waiting.
  for (int& c : countdown_) c = 0;
  devName_[0][0] = '\0';
}

void VUsbDev::staticInit() {
  UsbDev.reset();
  for (const char* point : kMountPoints) {
    // Nothing is mounted where no mount point exists.
    struct stat st;
    if (::lstat(board::sysPath(point).c_str(), &st) != 0) continue;
    // The unmount comes first because rmdir cannot remove a directory in use as a mount point.
    board::umountMedium(point);
    removeDir(point);
  }
  makeDir("/disk/");
}

int VUsbDev::testMassText(const char* text, int n) {
  if (text == nullptr || n <= 0) return 0;
  const std::string_view buf(text, static_cast<size_t>(n < 1024 ? n : 1024));
  int bits = 0;
  for (int part = 1; part <= 8; ++part) {
    char name[16];
    std::snprintf(name, sizeof name, "mmcblk0p%d", part);
    const size_t at = buf.find(name);
    if (at == std::string_view::npos) continue;
    // A block count of four digits or more: the last digit among the seven
    // characters before the name, and a digit three places left of it (the
    // rule servo's own search keeps).
    bool large = false;
    // In "3872256 mmcblk0p1" the last digit is two places before the name and another digit lies
    // five before it, so it is large; in " 512 mmcblk0p1" that place holds a blank and the
    // partition is skipped.
    for (size_t back = 1; back <= 7 && back <= at; ++back) {
      if (buf[at - back] < '0' || buf[at - back] > '9') continue;
      large = back + 3 <= at && buf[at - back - 3] >= '0' && buf[at - back - 3] <= '9';
      break;
    }
    if (!large) continue;
    bits |= 1;
    // A later large partition overwrites the name, so the highest-numbered one is mounted.
    std::snprintf(devName_[0], kDevNameSize, "/dev/mmc/blk0/part%d", part);
  }
  if (buf.find("sda1") != std::string_view::npos) bits |= 2;
  if (buf.find("sdb1") != std::string_view::npos) bits |= 4;
  return bits;
}

int VUsbDev::testMass() {
  char buf[1025];
  const int n = readText("/proc/partitions", buf, 1024);
  return n < 0 ? 0 : testMassText(buf, n);
}

int VUsbDev::CreateSysSubDirs(const char* path) {
  int ok = 1;
  for (const char* sub : kSysSubDirs) {
    VUsbMem m(path);
    const size_t n = std::strlen(path);
    // The first character of sub is skipped when path already ends in a slash. A failure clears
    // ok, but the remaining directories are still tried.
    if (m.openDir(n > 0 && path[n - 1] == '/' ? sub + 1 : sub) == 0) ok = 0;
  }
  return ok;
}

int VUsbDev::mountOne(int i) {
  const char* point = kMountPoints[i];
  makeDir(point);
  const unsigned long flags = firstMountFlags();
  // Writable is tried first, then read-only; when both fail the mount point is removed again.
  if (board::mountMedium(devName_[i], point, "vfat", flags, "iocharset=cp936") == 0 ||
      board::mountMedium(devName_[i], point, "vfat", flags | board::kMountReadOnly, "iocharset=cp936") == 0)
    return 1;
  board::umountMedium(point);
  removeDir(point);
  return 0;
}

int VUsbDev::checkBlkStore() {
  uint32_t now = static_cast<uint32_t>(testMass());
  const uint32_t before = mask_;
  if (now != mask_) {
    VLwObj* lw = VLwObj::Instance();
    for (int i = 0; i < kMedia; ++i) {
      const uint32_t bit = 1u << i;
      // With mask_ 3 and now 6 the difference is 5: medium 0 is unmounted, 1 left alone and 2
      // mounted.
      if (((now ^ mask_) & bit) == 0) continue;
      // Read afresh for each medium, since an earlier turn of the loop may have written the group.
      int group = lw->readLBDat(kLbMounted, kMedia);
      if (now & bit) {
        if (mountOne(i) == 0) {
          // Dropping the bit keeps the medium out of mask_, so the next pass sees a difference and
          // tries the mount again.
          now &= ~bit;
          continue;
        }
        CreateSysSubDirs(kMountPoints[i]);
        // Announced only after the mount and the directory creation, so users of the bit do not
        // find the medium half prepared.
        lw->writeLBDat(kLbMounted, group | static_cast<int>(bit), kMedia);
      } else if (board::umountMedium(kMountPoints[i]) == 0) {
        removeDir(kMountPoints[i]);
        // The medium is gone: its users stop seeing it.
        lw->writeLBDat(kLbMounted, group & ~static_cast<int>(bit), kMedia);
      } else if (group & static_cast<int>(bit)) {
        now |= bit;  // busy: tried again next pass
      }
    }
    mask_ = now;
  }
  // Runs on unchanged passes too, because the countdowns count passes.
  testFreeBlocks();
  return mask_ != before ? 1 : 0;
}

void VUsbDev::testFreeBlocks() {
  for (int i = 0; i < kMedia; ++i) {
    if ((mask_ & (1u << i)) == 0) continue;
    const int was = countdown_[i];
    // A failing statMedium leaves the countdown unset, so it may keep falling; the test stops it
    // before it overflows.
    if (countdown_[i] > INT_MIN) --countdown_[i];
    if (was > 1) continue;
    board::MediumStats st;
    if (board::statMedium(kMountPoints[i], &st) != 0) continue;
    if (st.freeBlocks < st.blocks / 32) VPLCErrInfo::trigErrorInfo(kLowSpaceStatus[i]);
    const uint64_t quarter = st.blocks / 4;
    if (quarter == 0) {
      countdown_[i] = 32;  // fewer than four blocks
      continue;
    }
    const uint64_t q = st.freeBlocks / quarter;
    // The wait in passes: of 1000 blocks with 600 free, quarter is 250 and q is 2, so the next
    // measurement comes 16 passes later. Quotients other than 1 to 3 give 4.
    countdown_[i] = q == 1 ? 8 : q == 2 ? 16 : q == 3 ? 32 : 4;
  }
}

int VUsbDev::testMouse() {
  char buf[2049];
  if (readText("/proc/bus/input/devices", buf, 2048) < 0) return 0;
  return std::strstr(buf, "Mouse") != nullptr || std::strstr(buf, "mouse") != nullptr ||
                 std::strstr(buf, "MOUSE") != nullptr
             ? 1
             : 0;
}

void VUsbDev::checkMouse() {
  const int show = threadGroup[kThreadMouse] != 0 && testMouse() != 0 ? 1 : 0;
  // mouseShown_ starts at -1, so the first pass sends a request whichever way the test goes.
  if (show == mouseShown_) return;
  mouseShown_ = show;
  VMouseMWin::requestShow(show != 0);
}

void VUsbDev::checkUsbPrinter() {
  const int fd = ::open(board::sysPath("/dev/usblp0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int present = fd >= 0 ? 1 : 0;
  // The open is only a probe for presence, so the device is released at once.
  if (fd >= 0) ::close(fd);
  if (present == printer_) return;
  printer_ = present;
  VLwObj::Instance()->writeLBDat(kLbUsbPrinter, present, 1);
}

int VUsbDev::updateMouseState(int state) {
  if (state == mouseState_) return 0;
  mouseState_ = state;
  VMouseMWin* w = VMouseMWin::Instance();
  // The whole window is invalidated so that the cursor is redrawn in its new shape.
  w->appendInvalidRect(w->localRect);
  return 1;
}

void VUsbDev::checkDevsStep() {
  checkBlkStore();
  checkMouse();
  checkUsbPrinter();
}

void* VUsbDev::CheckDevs(void*) {
  for (;;) {
    UsbDev.checkDevsStep();
    // The pause follows the step, so a slow mount lengthens the period.
    panelSleepMs(1000);
  }
  return nullptr;
}

void* VUsbDev::PreReadUsbFile(void* path) {
  char* dir = static_cast<char*>(path);
  int dirs = 0;
  const int rc = dir == nullptr ? -1 : dirReader().forEach(dir, [&](const char* name) {
    if (IsFolder(name, dir) != 0) ++dirs;
    return true;
  });
  // This function owns the path, which must come from malloc; it is freed only after the callback
  // has finished using it.
  std::free(dir);
  // State 3 means the directory could not be read or has no subfolder, 2 that at least one was
  // found.
  if (preReadState_ != nullptr) *preReadState_ = rc < 0 || dirs == 0 ? 3 : 2;
  return nullptr;
}

bool VUsbDev::isMounted(int medium) {
  // Media count from 1 here but from 0 in checkBlkStore, hence the minus one below; 0 and numbers
  // past kMedia are not mounted.
  if (medium < 1 || medium > kMedia) return false;
  return VLwObj::Instance()->readLBDat(kLbMounted + medium - 1, 1) != 0;
}

void registerMediaWatcher() {
  VHmiScrHooks& h = VUxHmiScr::hooks();
  h.checkBlkStore = [] { UsbDev.checkBlkStore(); };
  h.checkDevs = VUsbDev::CheckDevs;
  services().checkBlkStore = [] { UsbDev.checkBlkStore(); };
  // The registered object has static storage, so the pointer stays valid while the program runs.
  setInputServices(&mouseStateInput);
}
