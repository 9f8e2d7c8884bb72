#include "board/PanelMount.h"

#include <sys/mount.h>

namespace board {

static_assert(kMountReadOnly == MS_RDONLY && kMountSync == MS_SYNCHRONOUS);

int mountMedium(const std::string& device, const std::string& dir, const std::string& fstype, unsigned long flags,
                const std::string& options) {
  return ::mount(device.c_str(), dir.c_str(), fstype.c_str(), flags, options.c_str());
}

int umountMedium(const std::string& dir) { return ::umount(dir.c_str()); }

void setMountHook(MountHook) {}

}  // namespace board
