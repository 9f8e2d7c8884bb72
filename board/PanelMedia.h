// The panel's storage media by number: 1 the SD card, 2 and 3 the USB disks,
// and the directories where they are mounted (system paths: resolve them
// through sysPath).
#pragma once

namespace board {

inline constexpr int kMediaCount = 3;
inline constexpr const char* kMediaRoots[kMediaCount] = {"/disk/sd", "/disk/usb1", "/disk/usb2"};

// The mount directory of medium 1..3; null for any other number.
constexpr const char* mediumRoot(int medium) {
  return medium >= 1 && medium <= kMediaCount ? kMediaRoots[medium - 1] : nullptr;
}

}  // namespace board
