// Any bytes as the web server's touch file "/var/touchpos.dat" of a
// temporary panel root, through getWebPos: with the mirror off, or a file
// shorter than 12 bytes or with a zero flag word, nothing happens (0, file
// unchanged, no trigger); otherwise the flag word is cleared and nothing
// else in the file changes (1), and exactly a point on the screen is queued
// as a press and a release at that point.
//
// Input: [0] bit 0 the mirror on; [1..8] the screen's corners (4 x i16 LE);
// then the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "board/PanelPath.h"
#include "core/base/VBytes.h"
#include "fuzz/FuzzTempDir.h"
#include "screen/VMsgRings.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWebMirror.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string rootDir, touchFile;

void setUp() {
  std::string dir = fuzztmp::makeDir("touchpos_fuzz");
  rootDir = dir;
  std::filesystem::create_directories(dir + "/var");
  touchFile = dir + "/var/touchpos.dat";
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(rootDir, ec);
  });
  board::setPanelRoot(dir);
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (rootDir.empty()) setUp();
  constexpr size_t kHead = 9;
  if (size < kHead || size > 4096) return 0;
  const bool on = (data[0] & 1) != 0;
  const VRect screen = VRect::corners(vbytes::loadI16Le(data + 1), vbytes::loadI16Le(data + 3),
                                      vbytes::loadI16Le(data + 5), vbytes::loadI16Le(data + 7));
  const std::string before(reinterpret_cast<const char*>(data + kHead), size - kHead);
  {
    std::ofstream out(touchFile, std::ios::binary | std::ios::trunc);
    out << before;
    check(out.good());
  }
  resetMsgRings();
  const uint32_t savedFlags = UxHmiObj.scrFlags;
  const VRect savedFrame = UxHmiObj.frame;
  UxHmiObj.scrFlags = on ? (savedFlags | VUxHmiScr::kScrWebOn) : (savedFlags & ~VUxHmiScr::kScrWebOn);
  UxHmiObj.frame = screen;

  const int r = getWebPos();

  UxHmiObj.scrFlags = savedFlags;
  UxHmiObj.frame = savedFrame;
  const std::string after = readAll(touchFile);
  const auto* b = reinterpret_cast<const unsigned char*>(before.data());
  const bool touch = on && before.size() >= 12 && vbytes::loadU32Le(b) != 0;
  check(r == (touch ? 1 : 0));
  if (!touch) {
    check(after == before && trigMsgList.empty());
    return 0;
  }
  check(after.size() == before.size() && after.compare(0, 4, std::string(4, '\0')) == 0 &&
        after.compare(4, std::string::npos, before, 4, std::string::npos) == 0);
  const int32_t x = vbytes::loadI32Le(b + 4), y = vbytes::loadI32Le(b + 8);
  const bool inside = x >= screen.x1 && x <= screen.x2 && y >= screen.y1 && y <= screen.y2;
  VMsg m;
  if (inside) {
    for (int32_t type : {int32_t{VMsg::kPress}, int32_t{VMsg::kRelease}}) {
      check(trigMsgList.take(&m) && m.type == type && m.x() == x && m.y() == y && m.window == -1 &&
            m.target == nullptr);
    }
  }
  check(trigMsgList.empty());
  return 0;
}
