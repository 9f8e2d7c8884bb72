// Mounting a storage medium (SD card, USB disk) at a directory of the panel.
#pragma once
#include <functional>
#include <string>

namespace board {

// Mount flags (the kernel's values).
inline constexpr unsigned long kMountReadOnly = 1;  // read-only
inline constexpr unsigned long kMountSync = 16;     // synchronous writes

// Mounts device at dir (an absolute path of the panel) with the file system
// type and its options. 0 done; -1 with errno otherwise.
// Target: mount(2).
// Host: the media are the directories "<root>/media/sd" (device
// "/dev/mmc/blk0/partN"), "<root>/media/usb1" ("/dev/sda1") and
// "<root>/media/usb2" ("/dev/sdb1"). The mount point must be a directory of
// the root (ENOENT, ENOTDIR); it is replaced by a link to the medium. A
// missing medium directory fails (ENXIO), an unknown device too (ENODEV), a
// mount point that is a link already gives EBUSY. Every call is a line
// "mount -t TYPE [-o ro,sync,OPTIONS] DEVICE DIR" of the command log.
int mountMedium(const std::string& device, const std::string& dir, const std::string& fstype, unsigned long flags,
                const std::string& options);

// Unmounts dir. 0 done; -1 with errno otherwise (EINVAL: nothing mounted).
// Target: umount(2). Host: the link is replaced by the empty mount
// directory again (mode 0600); the call is a line "umount DIR" of the log.
int umountMedium(const std::string& dir);

// Host test hook: sees each mount call before it is done and answers 0 to go
// on or an errno to fail it. An empty hook removes it. Target: ignored.
struct MountCall {
  std::string device, dir, fstype, options;
  unsigned long flags = 0;
};
using MountHook = std::function<int(const MountCall& call)>;
void setMountHook(MountHook hook);

}  // namespace board
