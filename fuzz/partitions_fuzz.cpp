// Any bytes as "/proc/partitions" under a temporary panel root through
// testMass: the device name stays within its buffer and is either untouched
// or an SD partition 1..8 exactly when bit 1 is set; the USB bits follow the
// names in the first 1024 bytes. Gui's media watcher finds the same media
// and the same SD partition.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "board/PanelPath.h"
#include "fuzz/FuzzTempDir.h"
#include "history/VUsbDev.h"
#include "servo/storage.h"

namespace {

using namespace servo;

std::string rootDir;

void setUpRoot() {
  std::string dir = fuzztmp::makeDir("partitions_fuzz");
  std::filesystem::create_directories(dir + "/proc");
  rootDir = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(rootDir, ec);
  });
  board::setPanelRoot(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (rootDir.empty()) setUpRoot();
  const std::string file = rootDir + "/proc/partitions";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  // Exactly the room the interface asks for: ASan sees any overrun.
  std::unique_ptr<char[]> device(new char[kMediumDeviceSize]);
  std::memset(device.get(), 0, kMediumDeviceSize);
  const int bits = testMass(device.get());
  if (bits & ~7) std::abort();
  const std::string_view seen(reinterpret_cast<const char*>(data), size < 1024 ? size : 1024);
  if (((bits & 2) != 0) != (seen.find("sda1") != std::string_view::npos)) std::abort();
  if (((bits & 4) != 0) != (seen.find("sdb1") != std::string_view::npos)) std::abort();
  const std::string_view name(device.get(), strnlen(device.get(), kMediumDeviceSize));
  if (bits & 1) {
    if (name.size() != 19 || name.substr(0, 18) != "/dev/mmc/blk0/part" || name[18] < '1' || name[18] > '8')
      std::abort();
    if (seen.find("mmcblk0p" + std::string(1, name[18])) == std::string_view::npos) std::abort();
  } else if (!name.empty()) {
    std::abort();
  }
  if (testMass(nullptr) != bits) std::abort();

  // Gui's watcher.
  VUsbDev dev;
  if (dev.testMass() != bits) std::abort();
  if ((bits & 1) != 0 ? name != dev.devName(0) : dev.devName(0)[0] != '\0') std::abort();
  return 0;
}
