// The world of the co-processor targets: a temporary panel root with the
// bus device "dev/i2c" (the stand-in answers from "dev/eeprom", absent here
// unless a target makes it), removed at exit, an empty sleep and the console
// lines silenced.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "board/PanelPath.h"
#include "core/base/VPanelSleep.h"
#include "fuzz/FuzzTempDir.h"

namespace fuzzcoproc {

inline std::string rootDir;

// prefix names the temporary directory.
inline void setUpRoot(const char* prefix) {
  std::string dir = fuzztmp::makeDir(prefix);
  std::filesystem::create_directories(dir + "/dev");
  if (std::FILE* f = std::fopen((dir + "/dev/i2c").c_str(), "w")) {
    std::fclose(f);
  } else {
    std::abort();
  }
  rootDir = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(rootDir, ec);
  });
  board::setPanelRoot(dir);
  setPanelSleepHook([](uint32_t) {});
  std::freopen("/dev/null", "w", stdout);  // the console lines
}

inline unsigned char sum8(const uint8_t* b, size_t n) {
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) s += b[i];
  return static_cast<unsigned char>(s);
}

}  // namespace fuzzcoproc
