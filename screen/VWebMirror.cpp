// The web mirror's files, its thread and the remote touch file.
#include "screen/VWebMirror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "board/PanelCommand.h"
#include "board/PanelPath.h"
#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VUtils.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "screen/VDirtRectList.h"
#include "screen/VManageWindow.h"
#include "screen/VUxDispDev.h"
#include "screen/VUxHmiScr.h"

namespace {

using sysreg::kLbWebFiles;
using sysreg::kLbWebGif;
using sysreg::kLbWebPicture;
constexpr const char* kWebDir = "/var/";
// Three little-endian 32-bit words: a flag that is nonzero for a new touch, then signed x and y.
constexpr size_t kTouchBytes = 12;

// The thread reads the mirror state; the main loop changes it. The mutex
// keeps a second name from reappearing after closeWeb removed it.
std::atomic<bool> webOn{false};
std::mutex nameMutex;

std::string webPath(const char* name) { return board::sysPath(kWebDir) + name; }

int readLb(int n) { return VLwObj::Instance()->readLBDat(n, 1) & 1; }

bool sixteenBitScreen() { return system_info.bitsPerPixel == 16; }

// The second name re-made as a link to file: link to a temporary name, then
// renamed over the old one, so it never names a half-written picture.
void linkSecondName(const std::string& file, const std::string& second) {
  const std::string part = webPath(".link.part");
  // link fails on a name that exists, so a leftover from an interrupted turn has to go first.
  unlink(part.c_str());
  if (link(file.c_str(), part.c_str()) != 0) return;
  if (rename(part.c_str(), second.c_str()) != 0) unlink(part.c_str());
}

}  // namespace

void openWeb() {
  UxHmiObj.scrFlags |= VUxHmiScr::kScrWebOn;
  UxHmiObj.invalidateAll();
  webOn.store(true, std::memory_order_release);
}

void closeWeb() {
  {
    // Flag and names change under one lock: the web thread has either made its link already, which
    // is removed here, or will find webOn false and make none.
    std::lock_guard<std::mutex> hold(nameMutex);
    webOn.store(false, std::memory_order_release);
    unlink(webPath("hmi.jpg").c_str());
    unlink(webPath("hmi.gif").c_str());
  }
  UxHmiObj.scrFlags &= ~VUxHmiScr::kScrWebOn;
}

int webFsSizeKiB(int width) {
  // Steps of 320 pixels, rounded up, each doubling the size from 32 KiB: width 320 gives 64, 800
  // gives n = 3 and 256, and from 961 on it stays at 512.
  const int n = (std::max(width, 0) + 319) / 320;
  return n < 4 ? 1 << (n + 5) : 512;
}

void initWebServer() {
  if (readLb(kLbWebFiles) != 0) return;
  char line[96];
  board::runCommand(std::string("mkdir ") + kWebDir);
  // The mount comes before the copy because it hides what the directory held; the page has to land
  // in the RAM file system.
  std::snprintf(line, sizeof line, "mount -t tmpfs -o size=%dk tmpfs %s", webFsSizeKiB(system_info.width), kWebDir);
  board::runCommand(line);
  board::runCommand(std::string("cp /home/index.html ") + kWebDir);
  // 8-bit screens get GIF pictures only, so their page has to name those.
  if (system_info.bitsPerPixel == 8) ReplaceFileDat(webPath("index.html").c_str(), "jpg", "gif");
  VLwObj::Instance()->setLBDat(kLbWebFiles, 1);
}

int webSleepMs(int width) {
  if (width >= 1024) return 930;
  if (width < 800) return 530;
  return 730;
}

int writeWebPicture() {
  if (dirtRectList.size() == 0) return 0;
  // The ring is emptied before the picture is taken, so a change that arrives during the save
  // stays queued and causes another picture on the next turn.
  while (dirtRectList.pop(nullptr)) {
  }
  const bool jpeg = sixteenBitScreen() && readLb(kLbWebGif) == 0;
  const std::string file = webPath(jpeg ? "tmp.jpg" : "tmp.gif");
  const std::string part = webPath(jpeg ? ".tmp.jpg.part" : ".tmp.gif.part");
  unlink(part.c_str());
  int saved = 0;
  {
    // Held for the encoding only; the renaming and linking run after its release.
    std::lock_guard<std::mutex> copying(displayCopyMutex());
    saved = jpeg ? UxDispDev.save2Jpg(part.c_str()) : UxDispDev.save2Gif(part.c_str());
  }
  // 0644: the web server only reads the picture.
  if (saved == 0 || chmod(part.c_str(), 0644) != 0 || rename(part.c_str(), file.c_str()) != 0) {
    unlink(part.c_str());
    return 0;
  }
  // The tmp picture is replaced whether the mirror is on or off. The second name and the picture
  // bit follow only while it is on, tested under the lock that closeWeb takes.
  std::lock_guard<std::mutex> hold(nameMutex);
  if (webOn.load(std::memory_order_acquire)) {
    linkSecondName(file, webPath(jpeg ? "hmi.jpg" : "hmi.gif"));
    VLwObj::Instance()->setLBDat(kLbWebPicture, 1);
  }
  return 1;
}

void* TouchWebServer(void*) {
  for (;;) {
    writeWebPicture();
    panelSleepMs(static_cast<uint32_t>(webSleepMs(system_info.width)));
  }
  return nullptr;
}

int getWebPos() {
  if ((UxHmiObj.scrFlags & VUxHmiScr::kScrWebOn) == 0) return 0;
  const int fd = open(webPath("touchpos.dat").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  unsigned char rec[kTouchBytes];
  size_t got = 0;
  while (got < kTouchBytes) {
    const ssize_t n = pread(fd, rec + got, kTouchBytes - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // A short file is no touch.
  if (got < kTouchBytes || vbytes::loadU32Le(rec) == 0) {
    close(fd);
    return 0;
  }
  const int32_t x = vbytes::loadI32Le(rec + 4);
  const int32_t y = vbytes::loadI32Le(rec + 8);
  const VRect& screen = UxHmiObj.frame;
  // A point off the screen queues nothing, but its flag is still cleared below, so it does not
  // come up again on the next pass.
  if (x >= screen.x1 && x <= screen.x2 && y >= screen.y1 && y <= screen.y2)
    VManageWindow::MakeTrigMsg(nullptr, VRect(x, y, 0, 0), nullptr);
  // Just the flag word is zeroed; x and y stay in the file and are ignored while it is 0.
  const unsigned char zero[4] = {};
  while (pwrite(fd, zero, sizeof zero, 0) < 0 && errno == EINTR) {
  }
  close(fd);
  return 1;
}

void getWebPosHook() { getWebPos(); }

// Resets this flag alone: the picture files and the screen's kScrWebOn bit stay as they are.
void resetWebBits() { webOn.store(false); }
