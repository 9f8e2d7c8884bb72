// fbshot: the frame-buffer stand-in of a panel root.
//   fbshot --make WxHxD ROOT   a blank stand-in (D 4, 8 or 16)
//   fbshot ROOT out.png        the frame as PNG (RGB565 widened by bit
//                              replication; 4 and 8 bit through the kept
//                              colour map, as grey without one)
//   fbshot --pixel ROOT X Y    the raw pixel value, in decimal
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "board/PanelFb.h"
#include "board/PanelPath.h"
#include "testkit/PngFile.h"

namespace {

int usage() {
  std::fputs("usage: fbshot --make WxHxD ROOT | fbshot ROOT out.png | fbshot --pixel ROOT X Y\n", stderr);
  return 2;
}

// Both limits are inclusive, and *out changes only on success. Callers pass size - 1 as hi, so 480
// is refused on an axis of 480 pixels.
bool parseInt(const char* s, long lo, long hi, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || end == s || *end != 0 || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The mapped stand-in; closed by the destructor.
struct Frame {
  // The destructor also runs after an open that failed half way, and then hands these start values
  // on for the steps not reached.
  int fd = -1;
  void* map = MAP_FAILED;
  size_t len = 0;
  fb_var_screeninfo var{};
  fb_fix_screeninfo fix{};
  const unsigned char* pixels = nullptr;

  ~Frame() {
    board::fbUnmap(map, len);
    board::fbClose(fd);
  }
  bool open(const char* root) {
    board::setPanelRoot(root);
    fd = board::fbOpen(board::kFbDevice);
    if (fd < 0 || board::fbGetVarInfo(fd, &var) != 0 || board::fbGetFixInfo(fd, &fix) != 0) {
      std::fprintf(stderr, "fbshot: no frame-buffer stand-in under %s\n", root);
      return false;
    }
    // A mapping starts on a page boundary, so the pixels begin at the low 12 bits of smem_start:
    // 0x1234 gives 0x234. The mapped length grows by the same amount.
    const size_t offset = fix.smem_start & 0xFFF;
    // Computed in 64 bits, since a 32-bit product could wrap and pass the check against smem_len.
    const uint64_t need = uint64_t{fix.line_length} * var.yres;
    const uint32_t bits = var.bits_per_pixel;
    // A row must hold its pixels rounded up to whole bytes: 5 pixels of 4 bits need (20 + 7) / 8 =
    // 3. Longer rows are fine, as pixel() steps by line_length. These checks keep pixel() inside
    // the mapping.
    if ((bits != 4 && bits != 8 && bits != 16) || fix.line_length < (uint64_t{var.xres} * bits + 7) / 8 ||
        need > fix.smem_len) {
      std::fprintf(stderr, "fbshot: unsupported mode %ux%ux%u\n", var.xres, var.yres, var.bits_per_pixel);
      return false;
    }
    len = offset + fix.smem_len;
    map = board::fbMap(fd, len);
    if (map == MAP_FAILED) {
      std::fprintf(stderr, "fbshot: cannot map the stand-in (shorter than its mode says?)\n");
      return false;
    }
    pixels = static_cast<const unsigned char*>(map) + offset;
    return true;
  }
  // Does not check x and y; callers keep them below xres and yres.
  uint32_t pixel(uint32_t x, uint32_t y) const {
    const unsigned char* p = pixels + size_t{y} * fix.line_length;
    // The low byte comes first: 00 F8 reads as 0xF800.
    if (var.bits_per_pixel == 16) return static_cast<uint32_t>(p[2 * x] | p[2 * x + 1] << 8);
    // Two pixels share a byte, the even x in the low half: 0xA3 gives 3 for x = 0 and 10 for x =
    // 1.
    if (var.bits_per_pixel == 4) return (x & 1) != 0 ? p[x / 2] >> 4 : p[x / 2] & 0xFu;
    return p[x];
  }
};

// The board's driver takes each colour-map entry as RGB565 components (red
// 0..31, green 0..63, blue 0..31); without a kept map, grey by index.
struct Palette {
  bool kept = false;
  uint16_t rgb565[256] = {};

  // Reads lines of index, red, green and blue up to the end or the first text that is no number. A
  // missing file leaves kept false, which selects grey; indexes the file does not list stay black.
  void load(const std::string& path) {
    std::ifstream in(path);
    unsigned i = 0, r = 0, g = 0, b = 0;
    while (in >> i >> r >> g >> b) {
      if (i > 255) continue;
      // Red 31 alone gives 0xF800. The masks keep a component that is too large out of its
      // neighbour's bits.
      rgb565[i] = static_cast<uint16_t>((r & 0x1F) << 11 | (g & 0x3F) << 5 | (b & 0x1F));
      kept = true;
    }
  }
  // Writes 3 samples with a kept map, else 1; returns the count.
  int samples(uint32_t v, uint32_t bits, uint8_t* s) const {
    // In the grey case a 4-bit value is multiplied by 17, so 15 becomes 255 and the full range is
    // used; 8-bit values go out unchanged.
    if (kept) {
      testkit::rgb565ToRgb8(rgb565[v & 0xFF], s);
      return 3;
    }
    *s = static_cast<uint8_t>(bits == 4 ? v * 17 : v);
    return 1;
  }
};

int make(const char* mode, const char* root) {
  int w = 0, h = 0, d = 0;
  char tail = 0;
  // The %c catches a tail: "800x480x16" fills three values, "800x480x16a" four. Ranges are left to
  // createFbStandIn.
  if (std::sscanf(mode, "%dx%dx%d%c", &w, &h, &d, &tail) != 3) return usage();
  board::setPanelRoot(root);
  std::string err;
  if (board::createFbStandIn(w, h, d, &err) != 0) {
    std::fprintf(stderr, "fbshot: %s\n", err.c_str());
    return 1;
  }
  return 0;
}

int shot(const char* root, const char* out) {
  Frame f;
  if (!f.open(root)) return 1;
  testkit::PngImage img;
  img.width = static_cast<int>(f.var.xres);
  img.height = static_cast<int>(f.var.yres);
  Palette pal;
  // Must follow f.open, which sets the panel root that sysPath resolves against.
  if (f.var.bits_per_pixel != 16) pal.load(board::sysPath(board::kFbDevice) + ".cmap");
  // Has to agree with what samples() writes per pixel, 3 or 1, because the buffer is sized from it
  // and s moves on by that count.
  img.channels = f.var.bits_per_pixel == 16 || pal.kept ? 3 : 1;
  img.samples.resize(size_t{f.var.xres} * f.var.yres * static_cast<size_t>(img.channels));
  uint8_t* s = img.samples.data();
  for (uint32_t y = 0; y < f.var.yres; ++y) {
    for (uint32_t x = 0; x < f.var.xres; ++x) {
      const uint32_t v = f.pixel(x, y);
      if (f.var.bits_per_pixel == 16) {
        testkit::rgb565ToRgb8(static_cast<uint16_t>(v), s);
        s += 3;
      } else {
        s += pal.samples(v, f.var.bits_per_pixel, s);
      }
    }
  }
  std::string err;
  if (!testkit::writePng(out, img, &err)) {
    std::fprintf(stderr, "fbshot: %s\n", err.c_str());
    return 1;
  }
  return 0;
}

int pixel(const char* root, const char* xs, const char* ys) {
  Frame f;
  if (!f.open(root)) return 1;
  long x = 0, y = 0;
  // The limits come from the opened frame's mode, so the coordinates can be parsed only now.
  if (!parseInt(xs, 0, static_cast<long>(f.var.xres) - 1, &x) ||
      !parseInt(ys, 0, static_cast<long>(f.var.yres) - 1, &y)) {
    std::fprintf(stderr, "fbshot: pixel outside %ux%u\n", f.var.xres, f.var.yres);
    return 1;
  }
  std::printf("%u\n", f.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--make") == 0) return make(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "--pixel") == 0) return pixel(argv[2], argv[3], argv[4]);
  // The dash test keeps a mistyped option from being taken for a root directory.
  if (argc == 3 && argv[1][0] != '-') return shot(argv[1], argv[2]);
  return usage();
}
