// picshow: shows a picture record of a project file, or a picture file on a
// storage directory, as PNG: the decoded source, the picture prepared for a
// rectangle (--rect), or N composed animation frames side by side
// (--frames). See testkit/README.md.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/PanelPath.h"
#include "core/base/VBytes.h"
#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "graphics/VGif.h"
#include "graphics/VImage.h"
#include "graphics/VPicture.h"
#include "graphics/VPictureCache.h"
#include "testkit/PngFile.h"
#include "testkit/ProjectBuilder.h"

namespace {

int usage() {
  std::fputs(
      "usage: picshow <project> <offset> [options] -o out.png\n"
      "       picshow <project> --file sd|usb1|usb2:<name> [options] -o out.png\n"
      "options: --rect WxH  --frames N  --screen-depth 8|16  --model M  --root DIR\n",
      stderr);
  return 2;
}

// Pixel (x, y) of rows at bpp as RGB, through the palette when there is one.
void pixelRgb(const unsigned char* rows, int stride, int bpp, const uint32_t* pal, int palCount, int screenBits, int x,
              int y, uint8_t rgb[3]) {
  // Rows are stride bytes apart, which may be more than the pixels need; the size_t casts keep the
  // product from overflowing int.
  const unsigned char* row = rows + static_cast<size_t>(y) * static_cast<size_t>(stride);
  // Packed pixels start at the low end of the byte: at 1 bpp pixel 0 is bit 0, at 4 bpp pixel 0 is
  // the low nibble and pixel 1 the high one. So byte 0x3A holds 10, then 3.
  uint32_t v = 0;
  if (bpp == 1)
    v = (row[x / 8] >> (x % 8)) & 1;
  else if (bpp == 4)
    v = (row[x / 2] >> (x % 2 ? 4 : 0)) & 0xF;
  else if (bpp == 8)
    v = row[x];
  else
    v = vbytes::loadU16Le(row + 2 * x);
  // An index past the palette's end becomes 0 instead of reading beyond the table. Without a
  // palette a 4 bpp value is spread over the full grey range: 10 * 17 = 170, and 15 gives 255.
  if (pal && bpp < 16)
    v = static_cast<int>(v) < palCount ? pal[v] : 0;
  else if (bpp == 4)
    v *= 17;
  // On a 16-bit screen both palette entries and 16 bpp pixels are RGB565 values. Other pixels are
  // shown as grey.
  if (screenBits == 16 && (pal || bpp == 16)) {
    testkit::rgb565ToRgb8(static_cast<uint16_t>(v), rgb);
  } else {
    const uint8_t g = static_cast<uint8_t>(screenBits == 4 && pal ? (v & 0xF) * 17 : v & 0xFF);
    rgb[0] = rgb[1] = rgb[2] = g;
  }
}

// Draws a w by h picture into img with its left edge at column left, cutting off what passes the
// right or bottom edge. img must have three channels and its samples already sized, since each
// pixel is written at (y * width + left + x) * 3.
void paint(testkit::PngImage& img, int left, const unsigned char* rows, int w, int h, int stride, int bpp,
           const uint32_t* pal, int palCount, int screenBits) {
  for (int y = 0; y < h && y < img.height; ++y)
    for (int x = 0; x < w && left + x < img.width; ++x)
      pixelRgb(rows, stride, bpp, pal, palCount, screenBits, x, y,
               img.samples.data() + (static_cast<size_t>(y) * img.width + left + x) * 3);
}

// The project's settings record (start area, segment table, system
// segment, settings), which holds the colour depth its pictures are made for.
bool readSettings(const VHmiFile& f) {
  // Follows a chain of file offsets: the word at 20 gives the segment table, its system entry
  // gives that segment, and the segment's settings entry gives the record. The uint64_t sums keep
  // a large offset from wrapping at 32 bits. A settings offset of 0 counts as no record, and the
  // global record is only written once the whole read has succeeded.
  uint32_t segTab = 0, sysSeg = 0, settings = 0;
  unsigned char r[AppendGlobInfo::kSize];
  if (!f.readU32At(20, &segTab) || !f.readU32At(uint64_t{segTab} + 4 * kSegSystem, &sysSeg) ||
      !f.readU32At(uint64_t{sysSeg} + 4 * kSysSettings, &settings) || settings == 0 || !f.readAt(settings, r, sizeof r))
    return false;
  std::memcpy(glob_append_info.raw, r, sizeof r);
  return true;
}

// Reads "WxH", such as "320x240": the first strtol stops at the x and the second must reach the
// end of the string. Each side must be 1..4096, and w and h are set only on success.
bool parseSize(const char* s, int& w, int& h) {
  char* end = nullptr;
  const long a = std::strtol(s, &end, 10);
  if (!end || (*end != 'x' && *end != 'X')) return false;
  const long b = std::strtol(end + 1, &end, 10);
  if (!end || *end || a <= 0 || b <= 0 || a > 4096 || b > 4096) return false;
  w = static_cast<int>(a);
  h = static_cast<int>(b);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const char* project = argv[1];
  unsigned long offset = 0;
  std::string file, out, root;
  int rw = 0, rh = 0, frames = 0, depth = 16, model = -1;
  int i = 2;
  // The second argument is either "--file", left for the option loop, or the picture's offset.
  // Base 0 lets the offset be decimal or 0x hex. Offset 0 is refused because 0 later stands for no
  // offset given.
  if (std::strcmp(argv[2], "--file") != 0) {
    char* end = nullptr;
    offset = std::strtoul(argv[2], &end, 0);
    if (!end || *end || offset == 0 || offset > 0xFFFFFFFFul) return usage();
    i = 3;
  }
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--file" && more)
      file = argv[++i];
    else if (a == "--rect" && more) {
      if (!parseSize(argv[++i], rw, rh)) return usage();
    } else if (a == "--frames" && more)
      frames = std::atoi(argv[++i]);
    else if (a == "--screen-depth" && more)
      depth = std::atoi(argv[++i]);
    else if (a == "--model" && more)
      model = std::atoi(argv[++i]);
    else if (a == "--root" && more)
      root = argv[++i];
    else if (a == "-o" && more)
      out = argv[++i];
    else
      return usage();
  }
  // The last test demands exactly one source: it is true, and so an error, when both an offset and
  // --file were given or neither was.
  if (out.empty() || (depth != 8 && depth != 16) || frames < 0 || frames > 256 || (offset == 0) == file.empty())
    return usage();
  // The root, board model and screen depth are process-wide settings, so they are put in place
  // before the project is opened and any picture is looked up.
  if (!root.empty()) board::setPanelRoot(root);
  if (model >= 0) setHwModelForTest(static_cast<uint8_t>(model));
  system_info.bitsPerPixel = depth;

  VHmiFile* hmi = VHmiFile::open(project);
  if (!hmi) {
    std::fprintf(stderr, "picshow: cannot open project %s\n", project);
    return 1;
  }
  pfile = hmi;
  // A project without a settings record isn't fatal; the picture is still shown after this
  // warning.
  if (!readSettings(*hmi)) std::fprintf(stderr, "picshow: no settings record; project depth taken as 16\n");
  VPictureCache::initPictureCaches();

  testkit::ProjectBuilder::Bytes record;
  if (!file.empty()) {
    // Only the first colon separates the medium from the name, so the name may hold further
    // colons: "usb1:a.gif" gives code 2 and "a.gif". With no colon dev is empty, code is 0 and the
    // usage is printed before substr is reached.
    const size_t colon = file.find(':');
    const std::string dev = colon == std::string::npos ? "" : file.substr(0, colon);
    const uint32_t code = dev == "sd" ? 1 : dev == "usb1" ? 2 : dev == "usb2" ? 3 : 0;
    if (code == 0) return usage();
    record = testkit::ProjectBuilder::exflRecord(code, file.substr(colon + 1));
    offset = 1;  // the number the built-in record is cached under
  }
  // Null for a picture inside the project, which is then found by its offset. Otherwise it points
  // into record, which must stay unchanged while the lookups below use it.
  const void* mem = record.empty() ? nullptr : record.data();
  VTmpBgBuf* src = VPictureCache::lookupBgBufHashTab(static_cast<unsigned>(offset), mem, record.size());
  // An animation may have no pixels of its own, so an empty source is an error only when it has no
  // animation state either.
  if (!src || (src->empty() && !src->gifState())) {
    std::fprintf(stderr, "picshow: no picture at %s\n", file.empty() ? argv[2] : file.c_str());
    return 1;
  }
  // Null for a still picture, which is then reported as one frame with no delays.
  const VImgState* st = src->gifState();
  std::printf("source: size %dx%d depth %d stride %d frames %d delays", src->width(), src->height(), src->bpp(),
              src->stride(), st ? st->frameCount() : 1);
  for (int k = 0; st && k < st->frameCount(); ++k) std::printf(" %u", st->item(k)->ctrl.delay());
  std::printf("\n");

  testkit::PngImage png;
  png.channels = 3;
  // An animation's source keeps no pixels of its own: show its first frame.
  if (rw == 0 && frames == 0 && !src->pixels()) frames = 1;
  // Shows the decoded source as it is, in its own size and depth. Either --rect or --frames leads
  // to the prepared picture instead.
  if (rw == 0 && frames == 0) {
    png.width = src->width();
    png.height = src->height();
    png.samples.assign(static_cast<size_t>(png.width) * png.height * 3, 0);
    paint(png, 0, src->pixels(), src->width(), src->height(), src->stride(), src->bpp(), src->palette(),
          src->paletteCount(), depth);
  } else {
    // With --frames but no --rect the picture is prepared at its natural size: the animation's
    // screen size, or a still picture's own. parseSize sets both sides together, so testing rw is
    // enough.
    if (rw == 0) {
      rw = st ? st->screenWidth : src->width();
      rh = st ? st->screenHeight : src->height();
    }
    VImage* img = VPictureCache::lookupImgBufHashTab(static_cast<unsigned>(offset), VRect(0, 0, rw, rh), mem, 0,
                                                     record.size());
    if (!img || img->empty()) {
      std::fprintf(stderr, "picshow: the picture could not be prepared\n");
      return 1;
    }
    // A still picture gives one panel whatever --frames says, and an animation at least one. With
    // a prepared size of 100x50 and --frames 3 the PNG becomes 300x50.
    const int n = img->animated() ? (frames > 0 ? frames : 1) : 1;
    std::printf("prepared: size %dx%d depth %d stride %d frames %d delays", img->width, img->height, img->bpp,
                img->stride, img->nFrms());
    png.width = img->width * n;
    png.height = img->height;
    png.samples.assign(static_cast<size_t>(png.width) * png.height * 3, 0);
    for (int k = 0; k < n; ++k) {
      if (img->animated()) {
        // Advances the animation before its delay and pixels are read. Each step changes the same
        // img, so the frame must be painted before the next call, and the panels come out in
        // playing order from left to right.
        img->sw2Next();
        std::printf(" %d", img->delays());
      }
      // The prepared image carries no palette count, so it is taken from the depth: 16 entries at
      // 4 bpp, 256 at 8.
      paint(png, k * img->width, img->pixels, img->width, img->height, img->stride, img->bpp, img->palette,
            img->palette ? (1 << img->bpp) : 0, depth);
    }
    std::printf("%s\n", img->animated() ? " (ticks)" : "");
  }
  std::string err;
  if (!testkit::writePng(out, png, &err)) {
    std::fprintf(stderr, "picshow: %s\n", err.c_str());
    return 1;
  }
  // The cached pictures go first, while the project is still open; then the global pointer is
  // cleared so that it never refers to the deleted file object. src and img must not be used after
  // this.
  VPictureCache::dropAllForTest();
  pfile = nullptr;
  delete hmi;
  return 0;
}
