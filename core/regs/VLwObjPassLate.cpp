// The later half of the system-register pass and the backlight and contrast
// values it applies.
#include "core/regs/VLwObjPassLate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "board/FdWrite.h"
#include "board/PanelPath.h"
#include "core/base/VBytes.h"
#include "core/base/VErrInfoTable.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VLwObjPass.h"
#include "core/regs/VSysRegHooks.h"
#include "core/regs/VSysRegs.h"
#include "core/services/VAuthUserInf.h"

namespace {

using namespace sysreg;

// Status codes raised here.
constexpr int kStCopyFailed = 22;
constexpr int kStPasswordError = 24;
constexpr int kStProfibusError = 28;
constexpr int kStRtcError = 32;
constexpr int kStInvalidUser = 34;
constexpr int kStOperationDone = 35;

constexpr int kCopyRunning = 1, kCopyEnded = 2, kCopyFailed = 3;
constexpr int kCopyLoadProject = 1;
constexpr uint32_t kCopyWaitMs = 10;

constexpr const char* kWebPage = "/var/index.html";
constexpr const char* kWebPagePart = "/var/.index.html.part";
constexpr off_t kWebPageMax = 1 << 20;

// The mask leaves exactly 0 or 1, so the result compares directly with the last-seen bits in the
// pass state.
int lb(VLwObj& lw, int n) { return lw.readLBDat(n, 1) & 1; }
// The mask gives 0..65535, so no register word can equal the -1 that marks a degree as not seen
// yet.
int lwU16(VLwObj& lw, int n) { return lw.readLwDat(n) & 0xFFFF; }

// Minimum and maximum of a stored range (two words from SRAM byte at).
static_assert(kSramBrightnessMax == kSramBrightnessMin + 2 && kSramContrastMax == kSramContrastMin + 2);
// Both words come in one read, which is why the assert above ties each maximum to the two bytes
// after its minimum. After a short read lo and hi keep their old values and the callers must not
// use them.
bool storedRange(int at, int* lo, int* hi) {
  unsigned char b[4];
  if (VInComObj::readSRAM(b, at, sizeof b) != static_cast<int>(sizeof b)) return false;
  *lo = vbytes::loadU16Le(b);
  *hi = vbytes::loadU16Le(b + 2);
  return true;
}

bool fbserverStatusOk(int v) { return v == 0 || v == 1 || v == 2 || v == 4 || v == 5 || v == 127; }

// Backlight and contrast degrees: the first pass only records them.
void applyDegrees(VLwObj& lw, VLwObjPassState& st) {
  // The start value -1 differs from any masked word, so the first pass always lands here and
  // stores the degree without touching the hardware. Later passes act on a change only.
  const int bk = lwU16(lw, kLwBkLightDegree);
  if (bk != st.backLight) {
    st.backLight = bk;
    if (!st.firstPass) lw.setBkLightVal();
  }
  const int ct = lwU16(lw, kLwContrastDegree);
  if (ct != st.contrast) {
    st.contrast = ct;
    if (!st.firstPass) lw.setContrastVal();
  }
}

// The limit is applied before the comparison, so a register going from 100 to 150 counts as no
// change. The new volume is remembered before the mixer is called, so one change leads to one
// call, whatever the mixer answers.
void applyVolume(VLwObj& lw, VLwObjPassState& st, const VSysRegHooks& h) {
  const int vol = std::clamp(lw.readLwDat(kLwAudVol), 0, 100);
  if (vol == st.volume) return;
  st.volume = vol;
  // A failed mixer keeps the stored volume.
  if (h.setMixerVolume && h.setMixerVolume(vol)) VInComObj::setCurAudVol(vol);
}

// A start request ends the step at once, so the copy's state is first looked at in the next pass.
// An ended copy closes an open file browser, while a failed one raises a status and leaves the
// browser alone.
void applyProjectCopy(VLwObj& lw, const VSysRegHooks& h) {
  if (lb(lw, kLbPrjCopy) != 0) {
    if (h.startProjectCopy) h.startProjectCopy();
    lw.clrLBDat(kLbPrjCopy, 1);
    return;
  }
  const int state = h.projectCopyState ? h.projectCopyState() : 0;
  if (state == kCopyEnded || state == kCopyFailed) {
    if (state == kCopyFailed)
      VPLCErrInfo::trigErrorInfo(kStCopyFailed);
    else if (h.fileBrowserOpen && h.fileBrowserOpen() && h.closeFileBrowser)
      h.closeFileBrowser();
    // Comes after the result has been acted on. A state that stayed ended or failed would be
    // handled again in every pass.
    if (h.forgetProjectCopy) h.forgetProjectCopy();
  } else if (state == kCopyRunning && lw.readLwDat(kLwCopyKind) == kCopyLoadProject) {
    // Slows each pass by 10 ms while a project load runs; other kinds of copy do not hold the pass
    // up.
    panelSleepMs(kCopyWaitMs);
  }
}

// The mode is remembered even while no browser is open, so a change made then does not reopen a
// browser that is opened later.
void applyBrowserMode(VLwObj& lw, VLwObjPassState& st, const VSysRegHooks& h) {
  const int tree = lb(lw, kLbBrowserTree);
  if (tree == st.browserMode) return;
  st.browserMode = tree;
  if (!h.fileBrowserOpen || !h.fileBrowserOpen()) return;
  // One write clears both names, so the file words must follow directly after the directory words.
  // The buffer has two bytes for each word.
  const unsigned char zero[2 * (kLwCurUsbDirWords + kLwCurUsbFileWords)] = {};
  lw.writeLwRegion(kLwCurUsbDir, kLwCurUsbDirWords + kLwCurUsbFileWords, zero);
  if (h.reopenFileBrowser) h.reopenFileBrowser();
}

// A nonzero count word holds the next entry back in its queue. The check must come before the pop,
// because a popped entry that could not be written would be lost. At most one entry leaves the
// queue per pass.
void reportMemWrite(VLwObj& lw) {
  if (lw.readLwDat(kLwMemWordCount) != 0) return;
  VLwObj::MemWdInf e{};
  if (!lw.popMemWdInf(&e)) return;
  unsigned char b[2 * kLwMemWordInfWords];
  vbytes::storeU16Le(b, e.word);
  vbytes::storeU16Le(b + 2, e.count);
  vbytes::storeU16Le(b + 4, static_cast<uint16_t>(e.bit));
  lw.writeMemWordInf(b);
}

// Calls fn on both edges, 0 to 1 and 1 to 0, and passes the new level. The template lets hooks
// with different argument types share the code. Without a hook the change still counts as seen.
template <class Arg>
void applyEdge(VLwObj& lw, int reg, int* seen, void (*fn)(Arg)) {
  const int v = lb(lw, reg);
  if (v == *seen) return;
  *seen = v;
  if (fn) fn(static_cast<Arg>(v));
}

// Inputs go from pin to register and outputs from register to pin. Late boards skip both
// directions.
void applyGpio(VLwObj& lw, VLwObjPassState& st, const VSysRegHooks& h) {
  if (isLateBoard(hwModel())) return;
  if (h.gpioRead) {
    for (const auto& [reg, pin] : {std::pair{kLbGpioIn0, 0}, std::pair{kLbGpioIn57, 57}}) {
      const int level = h.gpioRead(pin);
      // A negative level means no reading and leaves the register as it was. The register is
      // written only when it disagrees with the pin.
      if (level >= 0 && (level != 0) != (lb(lw, reg) != 0)) lw.writeLBDat(reg, level != 0 ? 1 : 0, 1);
    }
  }
  // The last-seen outputs start at 1, so after a restart a register holding 0 is written to its
  // pin in the first pass, and one holding 1 is not.
  for (const auto& [reg, pin, seen] :
       {std::tuple{kLbGpioOut54, 54, &st.gpio54}, std::tuple{kLbGpioOut85, 85, &st.gpio85}}) {
    const int v = lb(lw, reg);
    if (v == *seen) continue;
    *seen = v;
    if (h.gpioWrite) h.gpioWrite(pin, v);
  }
}

// Each bit is a one-shot command, cleared once it has run whatever the result. Login is handled
// before logout, so with both bits set in one pass the user is logged in and then out again.
void userCommands(VLwObj& lw) {
  VAuthUserInf* users = VAuthUserInf::Instance();
  if (lb(lw, kLbLogin) != 0) {
    const int r = users->login();
    if (r == 1) VPLCErrInfo::trigErrorInfo(kStInvalidUser);
    if (r == 2) VPLCErrInfo::trigErrorInfo(kStPasswordError);
    lw.clrLBDat(kLbLogin, 1);
  }
  if (lb(lw, kLbLogout) != 0) {
    users->logout();
    lw.clrLBDat(kLbLogout, 1);
  }
  struct Cmd {
    int bit;
    int (VAuthUserInf::*run)();
  };
  // These three commands share their result codes, so one loop serves them. Unlike login and
  // logout they report success with a status and also hand the result to notifyUserOper.
  for (const Cmd c : {Cmd{kLbAddUser, &VAuthUserInf::addUser}, Cmd{kLbDelUser, &VAuthUserInf::delUser},
                      Cmd{kLbChgPswd, &VAuthUserInf::chgPswd}}) {
    if (lb(lw, c.bit) == 0) continue;
    const int r = (users->*c.run)();
    // A full table (255) raises nothing; it still reads as failed.
    if (r == 0) VPLCErrInfo::trigErrorInfo(kStOperationDone);
    if (r == 1) VPLCErrInfo::trigErrorInfo(kStInvalidUser);
    if (r == 2) VPLCErrInfo::trigErrorInfo(kStPasswordError);
    lw.clrLBDat(c.bit, 1);
    lw.notifyUserOper(r);
  }
}

void applyWebGif(VLwObj& lw, VLwObjPassState& st) {
  if (system_info.bitsPerPixel != 16) return;
  // The start page exists once the web files are prepared; a change seen
  // before waits for them.
  if (lb(lw, kLbWebFiles) == 0) return;
  const int gif = lb(lw, kLbWebGif);
  if (gif == st.webPicture) return;
  // Recorded before the swap and whatever it returns, so a page without the searched name is not
  // read again until the bit changes.
  st.webPicture = gif;
  if (gif != 0)
    swapWebPageName("jpg", "gif");
  else
    swapWebPageName("gif", "jpg");
}

void clearHistory(VLwObj& lw, const VSysRegHooks& h) {
  // The three neighbouring bits form one mask, so requests made together go out in a single hook
  // call; a mask of 5 asks for the first and the third. The bits are cleared even when no hook is
  // set.
  const int bits = lw.readLBDat(kLbClearHistFirst, 3) & 7;
  if (bits == 0) return;
  if (h.startHistoryClear) h.startHistoryClear(bits);
  lw.clrLBDat(kLbClearHistFirst, 3);
}

void statusMask(VLwObj& lw) {
  unsigned char b[2 * kLwErrInfMaskWords];
  // When the read does not return 1 the masks already in force stay.
  if (lw.readErrInfMask(b) != 1) return;
  VPLCErrInfo::maskCtrl[0].store(vbytes::loadU32Le(b), std::memory_order_relaxed);
  VPLCErrInfo::maskCtrl[1].store(vbytes::loadU32Le(b + 4), std::memory_order_relaxed);
}

// The two halves are loaded separately and relaxed, so they are not one snapshot if another thread
// changes a code in between.
void statusWords(VLwObj& lw) {
  unsigned char b[2 * kLwErrInfDispWords];
  vbytes::storeU32Le(b, VPLCErrInfo::errorInfoCode[0].load(std::memory_order_relaxed));
  vbytes::storeU32Le(b + 4, VPLCErrInfo::errorInfoCode[1].load(std::memory_order_relaxed));
  lw.writeErrInfDisp(b);
}

WebPageReadFn pageRead = nullptr;

ssize_t readPage(int fd, void* buf, size_t n) { return pageRead ? pageRead(fd, buf, n) : read(fd, buf, n); }

// The whole page of size bytes: false on a read error, or when the page
// ends before size or goes on past it (it changed while it was read), so
// that a part of it is never written back as the page.
bool readAll(int fd, std::string* out, off_t size) {
  out->resize(static_cast<size_t>(size));
  size_t got = 0;
  while (got < out->size()) {
    const ssize_t n = readPage(fd, out->data() + got, out->size() - got);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 here means the page became shorter than the size fstat gave.
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  // One more byte is asked for after the page is full. Only a result of 0 proves that the page
  // really ends at size.
  char more;
  ssize_t n;
  do {
    n = readPage(fd, &more, 1);
  } while (n < 0 && errno == EINTR);
  return n == 0;
}

}  // namespace

WebPageReadFn setWebPageReadHook(WebPageReadFn fn) {
  const WebPageReadFn before = pageRead;
  pageRead = fn;
  return before;
}

int swapWebPageName(const char* from, const char* to) {
  if (!from || !to) return 0;
  const size_t len = std::strlen(from);
  // Equal lengths keep the page's size unchanged, and an empty name is refused because find would
  // match it at position 0.
  if (len == 0 || std::strlen(to) != len) return 0;
  const std::string page = board::sysPath(kWebPage);
  const int in = open(page.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return 0;
  struct stat st {};
  std::string text;
  // The type and the 1 MiB limit are checked first, because readAll allocates st_size bytes at
  // once.
  const bool ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kWebPageMax &&
                  readAll(in, &text, st.st_size);
  close(in);
  if (!ok) return 0;
  const size_t at = text.find(from);
  if (at == std::string::npos) return 0;
  text.replace(at, len, to);
  const std::string part = board::sysPath(kWebPagePart);
  // A part file left by an interrupted run would make the O_EXCL open below fail.
  unlink(part.c_str());
  const int out = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) return 0;
  // The umask may have removed bits from the mode given to open, so fchmod sets the old page's
  // permissions again.
  const bool written = board::writeAll(out, text.data(), text.size()) && fchmod(out, st.st_mode & 0777) == 0;
  // close stands first so that the descriptor is released on every path and a late write error is
  // noticed before the rename. The rename replaces the page in one step, so a reader opens either
  // the whole old page or the whole new one.
  if (close(out) != 0 || !written || rename(part.c_str(), page.c_str()) != 0) {
    unlink(part.c_str());
    return 0;
  }
  return 1;
}

// Turns the degree into a hardware value with the range stored in SRAM. With a range of 0..255,
// degree 16 gives 127, as 127.5 is truncated. The current brightness is stored only after the hook
// reports success, so it follows what was really set.
void VLwObj::setBkLightVal() {
  const VSysRegHooks& h = sysRegHooks();
  if (!h.writeBacklightReg) return;
  int lo = 0, hi = 0;
  if (!storedRange(kSramBrightnessMin, &lo, &hi)) return;
  const int value = inverseDegree(std::clamp(readLwDat(kLwBkLightDegree), 0, 32), lo, hi);
  if (h.writeBacklightReg(value)) setCurBrightness(value);
}

// Works like setBkLightVal with the contrast's own range, hook and stored value.
void VLwObj::setContrastVal() {
  const VSysRegHooks& h = sysRegHooks();
  if (!h.writeContrastReg) return;
  int lo = 0, hi = 0;
  if (!storedRange(kSramContrastMin, &lo, &hi)) return;
  const int value = inverseDegree(std::clamp(readLwDat(kLwContrastDegree), 0, 32), lo, hi);
  if (h.writeContrastReg(value)) setCurContrast(value);
}

void disposeLocalDataLate(VLwObj& lw, VLwObjPassState& st, const VSysRegHooks& h) {
  applyDegrees(lw, st);
  applyVolume(lw, st, h);
  applyProjectCopy(lw, h);
  applyBrowserMode(lw, st, h);
  lw.CpMvFiles();

  // These two statuses are set or dropped in every pass from the present word, while the clock
  // fault below is raised once and its bit cleared.
  VPLCErrInfo::setErrorInfo(kStProfibusError, lw.readLwDat(kLwProfibusStatus) != 0);
  VPLCErrInfo::setErrorInfo(errinfo::kFbserverError, !fbserverStatusOk(lwU16(lw, kLwFbserverStatus)));
  reportMemWrite(lw);
  if (lb(lw, kLbRtcFault) != 0) {
    VPLCErrInfo::trigErrorInfo(kStRtcError);
    lw.clrLBDat(kLbRtcFault, 1);
  }
  // No last-seen value is kept here, so the hook is called in each pass while the bit is set.
  if (lb(lw, kLbTextAlpha) != 0 && h.setTextAlpha) h.setTextAlpha(true);
  applyEdge(lw, kLbUpsideDown, &st.screenFlip, h.flipScreen);
  applyEdge(lw, kLbTvStandard, &st.tvStandard, h.setTvStandard);
  applyGpio(lw, st, h);
  userCommands(lw);
  applyEdge(lw, kLbWebOn, &st.webOn, h.webMirror);
  applyWebGif(lw, st);
  clearHistory(lw, h);
  statusMask(lw);
  PswdOper::Instance()->exe();
  // Copied out after the steps that raise statuses, so a code set in this pass need not wait for
  // the next one.
  statusWords(lw);
  // Stays at the end because applyDegrees reads the flag; from the next pass on, degree changes
  // reach the hardware.
  st.firstPass = false;
}
