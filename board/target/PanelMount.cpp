/*
 * Mounts, unmounts and measures media by direct system calls, and a failed call leaves its reason
 * in errno.
 */
#include "board/PanelMount.h"

#include <sys/mount.h>
#include <sys/statfs.h>

#include <cerrno>

namespace board {

// mountMedium() hands its flags to the kernel untranslated, so these constants must equal the
// system's.
static_assert(kMountReadOnly == MS_RDONLY && kMountSync == MS_SYNCHRONOUS);

int mountMedium(const std::string& device, const std::string& dir, const std::string& fstype, unsigned long flags,
                const std::string& options) {
  return ::mount(device.c_str(), dir.c_str(), fstype.c_str(), flags, options.c_str());
}

int umountMedium(const std::string& dir) { return ::umount(dir.c_str()); }

void setMountHook(MountHook) {}

int statMedium(const std::string& dir, MediumStats* out) {
  struct statfs sf;
  // A null out returns -1 without setting errno.
  if (out == nullptr || ::statfs(dir.c_str(), &sf) != 0) return -1;
  // Both counts are in units of blockSize: 1000 blocks of 4096 are 4,096,000 bytes. f_bfree
  // includes blocks reserved for the superuser.
  out->blocks = sf.f_blocks;
  out->freeBlocks = sf.f_bfree;
  out->blockSize = sf.f_bsize;
  return 0;
}

int insertMediumStandIn(const std::string&, uint64_t, uint64_t) {
  errno = ENOSYS;
  return -1;
}
int removeMediumStandIn(const std::string&) {
  errno = ENOSYS;
  return -1;
}
int setMediumBusy(const std::string&, bool) {
  errno = ENOSYS;
  return -1;
}

}  // namespace board
