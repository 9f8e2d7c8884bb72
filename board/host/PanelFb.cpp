// The frame-buffer stand-in: a regular file mapped as the device is, and the
// screen records built from its mode line.
#include "board/PanelFb.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "board/FdWrite.h"
#include "board/PanelErrno.h"
#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

// 8192 pixels of 32 bits take 32768 bytes, so the 65536 limit on a line still leaves room for
// padded lines.
constexpr uint32_t kMaxSide = 8192;
constexpr uint32_t kMaxLine = 1u << 16;
constexpr unsigned long kPageMask = 0xFFF;

// The figures read when a descriptor was opened. Each descriptor has its own copy, so a later
// change of the mode file does not reach it. devPath is already the path inside the root; the
// colour map's file name is built from it.
struct Mode {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 0;
  uint32_t lineLength = 0;
  unsigned long smemStart = 0;
  std::string devPath;
};

std::mutex modesMutex;
// Never destroyed: a static display object may close its device at exit.
std::map<int, Mode>& openModes = *new std::map<int, Mode>;

bool validBits(uint32_t b) { return b == 4 || b == 8 || b == 16 || b == 24 || b == 32; }

// "width height bits line_length smem_start"; false for anything else or
// figures no driver would report.
bool parseMode(const char* text, Mode* m) {
  unsigned long long v[5];
  const char* p = text;
  for (unsigned long long& x : v) {
    while (*p == ' ' || *p == '\t') ++p;
    // strtoull takes a sign and would wrap "-1" to a huge number, so a figure must begin with a
    // digit.
    if (*p < '0' || *p > '9') return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 reads decimal as well as the 0x form that createFbStandIn writes for the start
    // address. A leading zero means octal: "010" is 8.
    x = std::strtoull(p, &end, 0);
    if (errno != 0 || end == p) return false;
    p = end;
  }
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  // Text after the fifth figure makes the whole line invalid.
  if (*p != 0) return false;
  if (v[0] == 0 || v[0] > kMaxSide || v[1] == 0 || v[1] > kMaxSide || !validBits(static_cast<uint32_t>(v[2])) ||
      v[3] == 0 || v[3] > kMaxLine || v[4] > 0xFFFFFFFFull)
    return false;
  m->width = static_cast<uint32_t>(v[0]);
  m->height = static_cast<uint32_t>(v[1]);
  m->bits = static_cast<uint32_t>(v[2]);
  m->lineLength = static_cast<uint32_t>(v[3]);
  m->smemStart = static_cast<unsigned long>(v[4]);
  return true;
}

// Fails on a missing or empty mode file. At most 127 bytes are read, which leaves room for the
// terminator parseMode needs.
bool readMode(const std::string& devPath, Mode* m) {
  const int fd = ::open((devPath + ".mode").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[128];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  return parseMode(buf, m);
}

constexpr uint32_t kCmapEntries = 256;
using CmapTable = std::array<std::array<uint16_t, 3>, kCmapEntries>;

// The kept map; entries the file lacks (or a missing file) stay 0.
void readCmap(const std::string& path, CmapTable* table) {
  FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return;
  unsigned i = 0, r = 0, g = 0, b = 0;
  // Reading ends at the first text that is not four numbers; entries set before that point are
  // kept. An entry with an index or colour out of range is skipped and reading goes on.
  while (std::fscanf(f, "%u %u %u %u", &i, &r, &g, &b) == 4) {
    if (i < kCmapEntries && r <= 0xFFFF && g <= 0xFFFF && b <= 0xFFFF)
      (*table)[i] = {static_cast<uint16_t>(r), static_cast<uint16_t>(g), static_cast<uint16_t>(b)};
  }
  std::fclose(f);
}

// Copies the record out under the lock, so callers can use it after another thread has closed the
// descriptor. A descriptor that did not come from fbOpen is not found.
bool lookUp(int fd, Mode* m) {
  std::lock_guard<std::mutex> lock(modesMutex);
  const auto it = openModes.find(fd);
  if (it == openModes.end()) return false;
  *m = it->second;
  return true;
}

}  // namespace

int fbOpen(const char* path) {
  if (path == nullptr) return -1;
  const std::string host = sysPath(path);
  Mode m;
  // The mode is read before the device file is opened, so a failure here leaves no descriptor to
  // close.
  if (!readMode(host, &m)) return -1;
  m.devPath = host;
  const int fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  std::lock_guard<std::mutex> lock(modesMutex);
  openModes[fd] = m;
  return fd;
}

void fbClose(int fd) {
  if (fd < 0) return;
  {
    std::lock_guard<std::mutex> lock(modesMutex);
    // The entry goes before the descriptor is closed. Once closed, the number can be handed to
    // another thread's fbOpen, and a late erase would remove that new entry.
    openModes.erase(fd);
  }
  ::close(fd);
}

int fbGetVarInfo(int fd, fb_var_screeninfo* var) {
  Mode m;
  if (var == nullptr || !lookUp(fd, &m)) return -1;
  std::memset(var, 0, sizeof *var);
  // The virtual size equals the visible one, so there is no hidden area to pan into.
  var->xres = var->xres_virtual = m.width;
  var->yres = var->yres_virtual = m.height;
  var->bits_per_pixel = m.bits;
  // 5-6-5 layout as {offset, length, msb_right}: pure red is 0xF800, green 0x07E0 and blue 0x001F.
  if (m.bits == 16) {
    var->red = {11, 5, 0};
    var->green = {5, 6, 0};
    var->blue = {0, 5, 0};
  } else if (m.bits <= 8) {
    var->grayscale = 1;
  }
  return 0;
}

int fbGetFixInfo(int fd, fb_fix_screeninfo* fix) {
  Mode m;
  if (fix == nullptr || !lookUp(fd, &m)) return -1;
  std::memset(fix, 0, sizeof *fix);
  std::snprintf(fix->id, sizeof fix->id, "panel-fb");
  fix->smem_start = m.smemStart;
  // Cannot overflow 32 bits: parseMode limits the factors to 65536 and 8192, whose product is
  // 536870912.
  fix->smem_len = m.lineLength * m.height;
  fix->type = FB_TYPE_PACKED_PIXELS;
  fix->visual = m.bits <= 8 ? FB_VISUAL_PSEUDOCOLOR : FB_VISUAL_TRUECOLOR;
  fix->line_length = m.lineLength;
  return 0;
}

void* fbMap(int fd, size_t len) {
  struct stat st {};
  // A file shorter than the map would fault on the first touch past its end.
  if (len == 0 || ::fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) < len) return MAP_FAILED;
  // A shared mapping, so pixels drawn here reach the file and other processes that map it.
  return ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
}

void fbUnmap(void* addr, size_t len) {
  if (addr != nullptr && addr != MAP_FAILED) ::munmap(addr, len);
}

// Merges the given range into the kept map and writes the whole map back. With start 16 and len 4,
// entries 16 to 19 change and the rest keep their stored values.
int fbPutCmap(int fd, const fb_cmap* cmap) {
  Mode m;
  // start is checked first, so the subtraction cannot go below zero; adding start and len instead
  // could wrap around. The transparency array is not looked at.
  if (cmap == nullptr || cmap->red == nullptr || cmap->green == nullptr || cmap->blue == nullptr ||
      cmap->start > kCmapEntries || cmap->len > kCmapEntries - cmap->start || !lookUp(fd, &m)) {
    errno = EINVAL;
    return -1;
  }
  const std::string path = m.devPath + ".cmap";
  CmapTable table{};
  readCmap(path, &table);
  for (uint32_t i = 0; i < cmap->len; ++i) table[cmap->start + i] = {cmap->red[i], cmap->green[i], cmap->blue[i]};
  std::string text;
  char line[48];
  for (uint32_t i = 0; i < kCmapEntries; ++i) {
    const int n = std::snprintf(line, sizeof line, "%u %u %u %u\n", i, table[i][0], table[i][1], table[i][2]);
    text.append(line, static_cast<size_t>(n));
  }
  // The map is written to a side file and renamed over the old one, so a reader finds either the
  // old map or the new one, never half of it.
  const std::string tmp = path + ".tmp";
  const int cfd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (cfd < 0) return -1;
  const bool ok = writeAll(cfd, text.data(), text.size());
  ::close(cfd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return -1;
  }
  return 0;
}

int createFbStandIn(int width, int height, int bits, std::string* err) {
  // Stores the reason when the caller gave a place for it and yields the -1 to return.
  auto fail = [err](const std::string& why) {
    if (err != nullptr) *err = why;
    return -1;
  };
  if (width <= 0 || height <= 0 || static_cast<uint32_t>(width) > kMaxSide ||
      static_cast<uint32_t>(height) > kMaxSide || (bits != 4 && bits != 8 && bits != 16))
    return fail("frame buffer size must be 1..8192 x 1..8192 x 4, 8 or 16");
  const std::string dev = sysPath(kFbDevice);
  if (!host::makeDirs(dev.substr(0, dev.rfind('/')))) return fail("cannot create " + dev.substr(0, dev.rfind('/')));
  // Rounded up to whole bytes: 5 pixels of 4 bits are 20 bits and take 3 bytes.
  const uint32_t line = (static_cast<uint32_t>(width) * static_cast<uint32_t>(bits) + 7) / 8;
  ::unlink((dev + ".cmap").c_str());
  // Adds the start address's offset within its 4 KiB page to the pixel bytes, so a map that begins
  // at the page boundary still fits. The 64-bit type keeps the sum from wrapping.
  const uint64_t bytes = (kFbStandInSmemStart & kPageMask) + uint64_t{line} * static_cast<uint32_t>(height);
  const int fd = ::open(dev.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot create " + dev + ": " + board::errnoText(errno));
  // The file was emptied on opening, so growing it gives a screen of zero bytes.
  const bool sized = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  ::close(fd);
  if (!sized) return fail("cannot size " + dev);
  char mode[96];
  // Same order as parseMode reads. For 320 x 240 x 4 the line length is 160, giving "320 240 4
  // 160" and then the start address in hex.
  const int n = std::snprintf(mode, sizeof mode, "%d %d %d %" PRIu32 " 0x%lx\n", width, height, bits, line,
                              kFbStandInSmemStart);
  const std::string modePath = dev + ".mode";
  const int mfd = ::open(modePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (mfd < 0) return fail("cannot create " + modePath);
  const bool ok = writeAll(mfd, mode, static_cast<size_t>(n));
  ::close(mfd);
  return ok ? 0 : fail("cannot write " + modePath);
}

}  // namespace board
