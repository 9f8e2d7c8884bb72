/*
 * Makes a device name under the system root a symbolic link to a target, or just removes the name
 * when the target is empty.
 */
#include "board/PanelSerial.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {

bool setSerialLine(std::string_view device, std::string_view target) {
  if (device.empty() || device[0] != '/') return false;
  const std::string path = sysPath(device);
  if (path.empty() || path.back() == '/') return false;
  // The old name has to go first because symlink fails on an existing one; a missing name is fine.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  if (target.empty()) return true;
  const size_t cut = path.rfind('/');
  if (!host::makeDirs(path.substr(0, cut))) return false;
  return symlink(std::string(target).c_str(), path.c_str()) == 0;
}

}  // namespace board
