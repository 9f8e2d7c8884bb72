// Host media: a mount links the mount point to one of the root's medium
// directories; nothing is ever mounted on the PC.
#include "board/PanelMount.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "board/PanelPath.h"
#include "board/host/CommandWords.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

std::mutex mountMutex;
MountHook mountHook;

// "sd", "usb1", "usb2"; empty for any other device.
std::string mediumOf(const std::string& device) {
  static const std::string sdPrefix = "/dev/mmc/blk0/part";
  if (device.size() == sdPrefix.size() + 1 && device.compare(0, sdPrefix.size(), sdPrefix) == 0 &&
      device.back() >= '1' && device.back() <= '8')
    return "sd";
  if (device == "/dev/sda1") return "usb1";
  if (device == "/dev/sdb1") return "usb2";
  return {};
}

void logMount(const MountCall& c) {
  std::string opts;
  if (c.flags & kMountReadOnly) opts += "ro,";
  if (c.flags & kMountSync) opts += "sync,";
  opts += c.options;
  if (!opts.empty() && opts.back() == ',') opts.pop_back();
  std::string line = "mount -t " + host::logWord(c.fstype);
  if (!opts.empty()) line += " -o " + host::logWord(opts);
  line += " " + host::logWord(c.device) + " " + host::logWord(c.dir);
  host::appendCommandLog(line);
}

int fail(int err) {
  errno = err;
  return -1;
}

// The host path of an absolute mount point without trailing "/"; empty for
// the root itself.
std::string pointPath(const std::string& dir) {
  std::string point = sysPath(dir);
  while (!point.empty() && point.back() == '/') point.pop_back();
  return point == panelRoot() ? std::string() : point;
}

bool isDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int mountMedium(const std::string& device, const std::string& dir, const std::string& fstype, unsigned long flags,
                const std::string& options) {
  const MountCall call{device, dir, fstype, options, flags};
  logMount(call);
  MountHook hook;
  {
    std::lock_guard<std::mutex> lock(mountMutex);
    hook = mountHook;
  }
  if (hook) {
    if (const int err = hook(call); err != 0) return fail(err);
  }
  if (dir.empty() || dir[0] != '/') return fail(EINVAL);
  const std::string name = mediumOf(device);
  if (name.empty()) return fail(ENODEV);
  const std::string medium = panelRoot() + "/media/" + name;
  if (!isDir(medium)) return fail(ENXIO);

  std::lock_guard<std::mutex> lock(mountMutex);
  const std::string point = pointPath(dir);
  if (point.empty()) return fail(EBUSY);
  struct stat st;
  if (lstat(point.c_str(), &st) != 0) return fail(ENOENT);
  if (S_ISLNK(st.st_mode)) return fail(EBUSY);
  if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
  if (rmdir(point.c_str()) != 0) return fail(EBUSY);  // a medium over files would hide them
  if (symlink(medium.c_str(), point.c_str()) != 0) {
    const int err = errno;
    mkdir(point.c_str(), st.st_mode & 07777);
    return fail(err);
  }
  return 0;
}

int umountMedium(const std::string& dir) {
  host::appendCommandLog("umount " + host::logWord(dir));
  if (dir.empty() || dir[0] != '/') return fail(EINVAL);
  std::lock_guard<std::mutex> lock(mountMutex);
  const std::string point = pointPath(dir);
  if (point.empty()) return fail(EINVAL);
  struct stat st;
  if (lstat(point.c_str(), &st) != 0) return fail(ENOENT);
  if (!S_ISLNK(st.st_mode)) return fail(EINVAL);
  if (unlink(point.c_str()) != 0) return fail(errno);
  if (mkdir(point.c_str(), 0600) != 0) return fail(errno);
  return 0;
}

void setMountHook(MountHook hook) {
  std::lock_guard<std::mutex> lock(mountMutex);
  mountHook = std::move(hook);
}

}  // namespace board
