// A picture file on the SD directory as an external record names it. The
// input is a 4-byte header and the file's bytes, written to
// <root>/disk/sd/pic under a temporary panel root:
//
//   [0]      screen depth: 4, 8, 16 by [0] % 3
//   [1] [2]  rectangle width and height, 1..256
//   [3]      unused
//   [4..]    the file
//
// The record (in memory) picks the BMP, JPEG or GIF loader by the file's
// magic; the picture is then prepared for the rectangle and an animated one
// is run through every frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

#include "board/PanelPath.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "fuzz/FuzzTempDir.h"
#include "graphics/VGif.h"
#include "graphics/VImage.h"
#include "graphics/VPicture.h"
#include "graphics/VPictureCache.h"

namespace {

constexpr size_t kHeader = 4;
constexpr int kDepths[3] = {4, 8, 16};
constexpr unsigned kNumber = 1;  // the built-in record's cache number

std::string rootDir;

// The 44-byte external record: tag, storage code 1 (SD), the name.
struct ExflRecord {
  unsigned char raw[VExFileInf::kSize] = {0, 0, 0, 0, 'e', 'x', 'f', 'l', 1, 0, 0, 0, 'p', 'i', 'c'};
};

void check(bool ok) {
  if (!ok) std::abort();
}

std::string setUp() {
  const std::string dir = fuzztmp::makeDir("pic_file");
  rootDir = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(rootDir, ec);
  });
  std::error_code ec;
  std::filesystem::create_directories(rootDir + "/disk/sd", ec);
  if (ec) std::abort();
  board::setPanelRoot(rootDir);
  setPanelSleepHook([](uint32_t) {});
  VPictureCache::initPictureCaches();
  return rootDir + "/disk/sd/pic";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = setUp();
  static const ExflRecord rec;
  const unsigned char* record = rec.raw;
  if (size < kHeader) return 0;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  const bool written = std::fwrite(data + kHeader, 1, size - kHeader, f) == size - kHeader;
  if (std::fclose(f) != 0 || !written) std::abort();

  system_info.bitsPerPixel = kDepths[data[0] % 3];
  {
    VTmpBgBuf b;
    b.setMemSource(record, sizeof rec.raw);
    if (b.readBgData(0) && b.pixels()) {
      check(b.stride() >= (static_cast<size_t>(b.width()) * b.bpp() + 7) / 8);
      check(b.pixelBytes() >= static_cast<size_t>(b.stride()) * b.height());
    }
  }
  const VRect rect(0, 0, data[1] + 1, data[2] + 1);
  VImage* img = VPictureCache::lookupImgBufHashTab(kNumber, rect, record, 0, sizeof rec.raw);
  for (int i = 0; img && img->animated() && i <= img->nFrms(); ++i) img->sw2Next();
  VPictureCache::dropAllForTest();
  return 0;
}
