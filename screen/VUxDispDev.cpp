/*
 * Opens and maps the Linux frame buffer, describes it as the pixel memory UxDispDev.memory, and
 * uses that memory for screenshots and for the crash screen. init opens the device and passes its
 * size on; initObjMem must follow, since it takes address and geometry from the mapping. closeDev
 * empties the memory again before unmapping. A device that could not be opened reports zero sizes
 * and leaves memory without data, which scr2Bmp and the crash painter test before touching pixels.
 */
#include "screen/VUxDispDev.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/PanelClock.h"
#include "board/PanelFb.h"
#include "board/PanelPath.h"
#include "core/base/VCrashScreen.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VSystemInfo.h"
#include "core/dev/VSysInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VDraw.h"
#include "graphics/VString.h"
#include "graphics/VText.h"
#include "screen/HmiFile.h"
#include "screen/VServices.h"
#include "screen/VUxHmiScr.h"

VUxDispDev UxDispDev;

namespace {

constexpr uint32_t kPageMask = 0xFFF;
// A register word holds two title bytes.
constexpr int kTitleBytes = 2 * sysreg::kLwScrFileTitleWords;
constexpr int kPaletteMax = 256;

// The crash text as painted last (crashprobe prints it).
char16_t recordedText[32] = {};

// Runs after the jump out of the signal handler, or inside the handler of a
// thread that cannot jump back, with the process in any state: no heap (the
// label's units stay in this frame, and it owns none).
struct DispCrashPainter final : VCrashPainter {
  void paint(int, const char16_t* text) override {
    char line[32];
    uint16_t units[std::size(recordedText)];
    int n = 0;
    // Leaves room for the terminator: at most 31 units are copied and longer text is cut.
    for (; text[n] != 0 && n + 1 < static_cast<int>(std::size(recordedText)); ++n) {
      recordedText[n] = text[n];
      units[n] = static_cast<uint16_t>(text[n]);
      // The console line keeps only the low seven bits of each unit, while the label gets the full
      // unit.
      line[n] = static_cast<char>(text[n] & 0x7F);
    }
    recordedText[n] = 0;
    line[n] = '\n';
    // Uses write, which is async-signal-safe, unlike stdio. It comes before the memory check so
    // the text gets out even without a screen. The line has no terminating zero, hence the
    // explicit length n + 1, which counts the newline.
    ssize_t r = ::write(STDERR_FILENO, line, static_cast<size_t>(n) + 1);
    (void)r;
    VMemory& mem = UxDispDev.memory;
    if (mem.data() == nullptr) return;
    // drawObj may have been aimed at any memory when the crash came, so it is pointed at the
    // device first.
    drawObj.pMem = &mem;
    drawObj.brush = VBrush(2, 1, 0xFFFF);
    drawObj.drawRect(0, 0, mem.width(), mem.height());

    // White bitmap font of size 32, left-aligned. The label's own rect is the
    // screen: an empty one would clip the fitted line away entirely.
    const VRect whole(0, 0, mem.width(), mem.height());
    VLabeltext label(-1);
    label.rect = whole;
    label.font.color = VColor(0x0000FFFF);
    label.font.size = 32;
    label.font.style = 0;
    label.font.align = 0;
    label.str.text = units;
    label.str.length = static_cast<uint16_t>(n);
    label.str.owns = 0;
    label.str.rows = static_cast<uint8_t>(VString::strRows(units, n));
    label.output(whole, 0, 0, 1);
  }
};
DispCrashPainter crashPainter;

// A register title as a file-name part: it can never leave the folder, name
// a hidden or parent entry, or hold control bytes.
std::string safeTitle(const unsigned char* raw, int n) {
  // The title ends at the first zero byte or after n bytes, and trailing blanks are cut. "Pump 1/2
  // " becomes "Pump_1_2".
  int len = 0;
  while (len < n && raw[len] != 0) ++len;
  while (len > 0 && raw[len - 1] == ' ') --len;
  std::string t(reinterpret_cast<const char*>(raw), static_cast<size_t>(len));
  for (char& c : t) {
    // Without the unsigned cast, bytes from 0x80 up would count as negative where char is signed,
    // and multi-byte characters would turn into underscores.
    if (static_cast<unsigned char>(c) < 33 || c == '/') c = '_';
  }
  // The replacement holds no dots, so searching on from the same place comes to an end: "..."
  // becomes "__." and "...." becomes "____".
  for (size_t at = t.find(".."); at != std::string::npos; at = t.find("..", at)) t.replace(at, 2, "__");
  return t;
}

}  // namespace

// The device stays mapped until the process ends.
VUxDispDev::~VUxDispDev() = default;

// Closes any earlier mapping first, so it can be called again. The members are set only after
// every step succeeded; until then isOpen stays false and each failure path closes the local fd.
int VUxDispDev::openDev() {
  closeDev();
  const int fd = board::fbOpen(devName);
  if (fd < 0) {
    std::fprintf(stderr, "gui: frame buffer %s cannot be opened\n", devName);
    return 0;
  }
  fb_var_screeninfo var{};
  fb_fix_screeninfo fix{};
  if (board::fbGetVarInfo(fd, &var) != 0 || board::fbGetFixInfo(fd, &fix) != 0) {
    std::fprintf(stderr, "gui: frame buffer %s cannot be queried\n", devName);
    board::fbClose(fd);
    return 0;
  }
  // Computed in 64 bits so that large reported sizes cannot wrap, and rounded up to whole bytes.
  // 800 pixels of 16 bits give 1600; a driver line length of 1664 would be refused below.
  const uint64_t row = (uint64_t{var.xres} * var.bits_per_pixel + 7) / 8;
  if (var.xres == 0 || var.yres == 0 || fix.line_length != row || uint64_t{fix.smem_len} < row * var.yres) {
    std::fprintf(stderr, "gui: frame buffer %s: %ux%ux%u with line length %u and %u bytes is not supported\n", devName,
                 var.xres, var.yres, var.bits_per_pixel, fix.line_length, fix.smem_len);
    board::fbClose(fd);
    return 0;
  }
  // A mapping starts on a page boundary, but the pixels may start inside the page. With smem_start
  // ending in 0x800 the offset is 2048: the mapping grows by that much and the pixels begin 2048
  // bytes into it.
  const int32_t offset = static_cast<int32_t>(fix.smem_start & kPageMask);
  const size_t len = static_cast<size_t>(offset) + fix.smem_len;
  void* p = board::fbMap(fd, len);
  if (p == MAP_FAILED) {
    std::fprintf(stderr, "mmap error! mem:%d offset:%d\n", -1, offset);
    board::fbClose(fd);
    return 0;
  }
  fbfd = fd;
  pageOffset = offset;
  fbMem = static_cast<unsigned char*>(p);
  mapLen_ = len;
  varInfo = var;
  fixInfo = fix;
  return 1;
}

void VUxDispDev::closeDev() {
  // The pixel memory lets go of the address before the unmapping, so data() is null once the pages
  // are gone. The checks below make a second call harmless.
  memory.setMemPtr(nullptr);
  memory.setMemParam(0, 0, 0);
  if (fbMem != nullptr) board::fbUnmap(fbMem, mapLen_);
  if (fbfd >= 0) board::fbClose(fbfd);
  fbfd = -1;
  fbMem = nullptr;
  mapLen_ = 0;
  pageOffset = 0;
  varInfo = fb_var_screeninfo{};
  fixInfo = fb_fix_screeninfo{};
}

int VUxDispDev::init() {
  const int ok = openDev();
  if (ok == 0) VPLCErrInfo::trigErrorInfo(kStatusDevice);
  VSysInfo::getFixSystemInfo(get_lcd_width(), get_lcd_height(), get_lcd_colorbits());
  VDraw::initPenTemplate();
  return ok;
}

void VUxDispDev::initObjMem() {
  const int w = get_lcd_width();
  const int h = get_lcd_height();
  frame = VRect(0, 0, w, h);
  localRect = VRect(0, 0, w, h);
  if (!isOpen()) {
    memory.setMemPtr(nullptr);
    memory.setMemParam(0, 0, 0);
    return;
  }
  // fbMem is the start of the mapping, which closeDev needs for unmapping; the first pixel lies
  // pageOffset further on.
  memory.setMemPtr(fbMem + pageOffset);
  memory.setMemParam(w, h, get_lcd_colorbits());
}

const VRect* VUxDispDev::getDirtyRect(int i) const { return UxHmiObj.getDirtyRect(i); }

int VUxDispDev::get_lcd_width() const { return isOpen() ? static_cast<int>(varInfo.xres) : 0; }
int VUxDispDev::get_lcd_height() const { return isOpen() ? static_cast<int>(varInfo.yres) : 0; }
int VUxDispDev::get_lcd_colorbits() const { return isOpen() ? static_cast<int>(varInfo.bits_per_pixel) : 0; }

int VUxDispDev::scr2Bmp() {
  if (VPLCErrInfo::isErrorSet(kStatusCopying)) return 0;
  const uint32_t medium = glob_append_info.shotStorage();
  // The medium is 1 to 3 and picks DirName_UsbLocals[medium - 1] below.
  if (medium < 1 || medium > 3) return 0;
  if (memory.data() == nullptr || memory.width() <= 0 || memory.height() <= 0) return 0;

  unsigned char raw[kTitleBytes + 2] = {};
  // An unreadable title counts as empty, and the file name then consists of date and time alone.
  if (VLwObj::Instance()->readScrFileTitle(raw) != 1) raw[0] = 0;
  const std::string title = safeTitle(raw, kTitleBytes);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::tm tm = board::panelTm();
  char name[512];
  const std::string dir = board::sysPath(DirName_UsbLocals[medium - 1]);
  // The milliseconds come from the clock reading because tm has whole seconds only: 42000000 ns
  // gives 042.
  const int n = std::snprintf(name, sizeof name, "%s%s%s%04d-%02d-%02d,%02d;%02d;%02d;%03d.bmp", dir.c_str(), "/scr/",
                              title.c_str(), tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                              tm.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
  // snprintf returns the length it needed, so a name that was cut off is refused instead of used.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof name) return 0;

  VBmpFileHead fh;
  VBmpInfoHead ih;
  uint32_t palette[kPaletteMax];
  const int entries = loadBmpInf(fh, ih, palette, 0);
  const int height = memory.height();
  const uint32_t rowLen = ih.imageSize() / static_cast<uint32_t>(height);
  // BMP rows are padded to multiples of 4 bytes and the pixel memory has no padding. For 799
  // pixels of 16 bits, 1598 bytes are copied into a row of 1600; the memset below leaves the other
  // two zero.
  const size_t copyLen = std::min<size_t>(rowLen, static_cast<size_t>(memory.rowBytes()));
  const size_t total = fh.fileSize();
  auto* block = static_cast<unsigned char*>(VMallocSysHeap2(total));
  if (block == nullptr) return 0;
  std::memset(block, 0, total);
  std::memcpy(block, fh.raw, VBmpFileHead::kSize);
  std::memcpy(block + VBmpFileHead::kSize, ih.raw, VBmpInfoHead::kSize);
  unsigned char* pal = block + VBmpFileHead::kSize + VBmpInfoHead::kSize;
  for (int i = 0; i < entries; ++i) vbytes::storeU32Le(pal + 4 * i, palette[i]);
  unsigned char* out = block + fh.pixelOffset();
  // Runs from the last screen row to the first, because a BMP with positive height stores its
  // bottom row first.
  for (int y = height - 1; y >= 0; --y, out += rowLen) std::memcpy(out, memory.getCurBufPtr(0, y), copyLen);

  const VServices& s = services();
  if (s.saveAsFile == nullptr) {
    // With no save function to hand the block to, it has to be freed here.
    VFreeSysHeap2(block);
    return 0;
  }
  return s.saveAsFile(name, block, static_cast<int>(total)) == 1 ? 1 : 0;
}

void VUxDispDev::registerCrashPainter() { setCrashPainter(&crashPainter); }
const char16_t* VUxDispDev::crashText() { return recordedText; }
