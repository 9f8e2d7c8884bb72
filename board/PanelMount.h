// Mounting a storage medium (SD card, USB disk) at a directory of the panel.
#pragma once
#include <cstdint>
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
// A medium marked busy (setMediumBusy) fails with EBUSY and stays linked.
int umountMedium(const std::string& dir);

// Host test hook: sees each mount call before it is done and answers 0 to go
// on or an errno to fail it. An empty hook removes it. Target: ignored.
struct MountCall {
  std::string device, dir, fstype, options;
  unsigned long flags = 0;
};
using MountHook = std::function<int(const MountCall& call)>;
void setMountHook(MountHook hook);

// File-system figures of the medium mounted at dir (or of the file system
// that holds dir). 0 done; -1 with errno otherwise.
// Target: statfs(2). Host: "<root>/media/<name>.statfs" ("blocks N",
// "free N", "bsize N" lines) for a mount point linked to medium name when
// that file exists, else the host's statvfs of the folder.
struct MediumStats {
  uint64_t blocks = 0;  // total blocks
  uint64_t freeBlocks = 0;
  uint64_t blockSize = 0;
};
int statMedium(const std::string& dir, MediumStats* out);

// Host stand-ins of a medium being plugged in and out (the panelroot tool
// and tests), under the panel root; name is "sd", "usb1" or "usb2".
// Insert: "<root>/media/<name>" is created (its files kept when it exists),
// the partition ("mmcblk0p1", "sda1", "sdb1" with blocks, at least 1000)
// added to "<root>/proc/partitions"; blocks > 0 also writes the .statfs file
// with free (a free above blocks is cut to blocks), 0 removes it. Remove:
// the partition line goes; the medium's files stay. Busy: unmounting it
// fails while set. Each 0 done, -1 for another name or when the root cannot
// be written. Target: -1.
int insertMediumStandIn(const std::string& name, uint64_t blocks, uint64_t freeBlocks);
int removeMediumStandIn(const std::string& name);
int setMediumBusy(const std::string& name, bool busy);

}  // namespace board
