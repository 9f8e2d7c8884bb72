// Host media: a mount links the mount point to one of the root's medium
// directories; nothing is ever mounted on the PC.
#include "board/PanelMount.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

#include "board/PanelPath.h"
#include "board/host/CommandWords.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

// Guards mountHook, and is held while mount points, medium files or the partition table are
// changed, so that each check still holds when the change follows it.
std::mutex mountMutex;
MountHook mountHook;

// "sd", "usb1", "usb2"; empty for any other device.
std::string mediumOf(const std::string& device) {
  static const std::string sdPrefix = "/dev/mmc/blk0/part";
  // The size test allows exactly one digit after the prefix: "/dev/mmc/blk0/part3" is "sd", while
  // part0, part9 and part12 are no medium.
  if (device.size() == sdPrefix.size() + 1 && device.compare(0, sdPrefix.size(), sdPrefix) == 0 &&
      device.back() >= '1' && device.back() <= '8')
    return "sd";
  if (device == "/dev/sda1") return "usb1";
  if (device == "/dev/sdb1") return "usb2";
  return {};
}

// Writes the call as a mount command line, with the flags put before the caller's own options.
void logMount(const MountCall& c) {
  std::string opts;
  if (c.flags & kMountReadOnly) opts += "ro,";
  if (c.flags & kMountSync) opts += "sync,";
  opts += c.options;
  // Each flag brings its own comma, so read-only without further options leaves "ro," and the last
  // comma has to go.
  if (!opts.empty() && opts.back() == ',') opts.pop_back();
  std::string line = "mount -t " + host::logWord(c.fstype);
  if (!opts.empty()) line += " -o " + host::logWord(opts);
  line += " " + host::logWord(c.device) + " " + host::logWord(c.dir);
  host::appendCommandLog(line);
}

// Sets errno and gives -1, so that a caller can refuse with a single return.
int fail(int err) {
  errno = err;
  return -1;
}

// The host path of an absolute mount point without trailing "/"; empty for
// the root itself.
std::string pointPath(const std::string& dir) {
  // Trailing slashes must go because lstat and readlink would follow a link named with one, and a
  // mounted point would then look like a plain directory.
  std::string point = sysPath(dir);
  while (!point.empty() && point.back() == '/') point.pop_back();
  // "/" maps to the root itself, which must never be replaced by a link, so callers get an empty
  // path to refuse.
  return point == panelRoot() ? std::string() : point;
}

bool isDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string mediaDir() { return panelRoot() + "/media"; }

bool knownMedium(const std::string& name) { return name == "sd" || name == "usb1" || name == "usb2"; }

// The medium name a mount point links to; empty when it is not a link into
// the root's media.
std::string linkedMedium(const std::string& point) {
  char buf[4096];
  const ssize_t n = readlink(point.c_str(), buf, sizeof buf - 1);
  // readlink adds no terminating null, so the text is built from the returned length. A path that
  // is no link gives -1 and ends here.
  if (n <= 0) return {};
  const std::string target(buf, static_cast<size_t>(n));
  const std::string prefix = mediaDir() + "/";
  // A target shorter than the prefix also compares unequal, so substr below always starts inside
  // the string.
  if (target.compare(0, prefix.size(), prefix) != 0) return {};
  const std::string name = target.substr(prefix.size());
  // The rest must be exactly a medium's name; a link to something deeper, such as "sd/x", does not
  // count.
  return knownMedium(name) ? name : std::string();
}

// Expects a name that passed knownMedium, since everything except "sd" and "usb1" comes out as
// "sdb1".
std::string partitionOf(const std::string& name) {
  return name == "sd" ? "mmcblk0p1" : name == "usb1" ? "sda1" : "sdb1";
}

// The partition table without the line of part (a whole word at line end).
std::vector<std::string> partitionLinesWithout(const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(host::readSmallFile(panelRoot() + "/proc/partitions", 65536));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string w, last;
    while (words >> w) last = w;
    // Comparing the whole last word keeps "mmcblk0p10" when "mmcblk0p1" is taken out. Blank lines
    // have an empty last word and stay.
    if (last != part) lines.push_back(line);
  }
  // With a missing or empty table, start a new one with the heading and the blank line under it.
  if (lines.empty()) lines = {"major minor  #blocks  name", ""};
  return lines;
}

bool writeFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first so that the file is closed even after a short write; it also reports errors
  // that only show when the buffer is flushed.
  return std::fclose(f) == 0 && ok;
}

bool writePartitions(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  // The directory is made first, as fopen creates a file but not its parents.
  return host::makeDirs(panelRoot() + "/proc") && writeFile(panelRoot() + "/proc/partitions", text);
}

}  // namespace

// Turns the empty directory at dir into a link to the medium's directory. The call is logged
// before any check, so refused mounts appear in the log too.
int mountMedium(const std::string& device, const std::string& dir, const std::string& fstype, unsigned long flags,
                const std::string& options) {
  const MountCall call{device, dir, fstype, options, flags};
  logMount(call);
  // The hook is copied under the lock but called without it, so a hook may itself use the
  // functions here that take mountMutex, which cannot be locked twice by one thread.
  MountHook hook;
  {
    std::lock_guard<std::mutex> lock(mountMutex);
    hook = mountHook;
  }
  if (hook) {
    // A value other than 0 from the hook becomes errno and ends the mount; 0 lets the normal
    // checks and the link follow.
    if (const int err = hook(call); err != 0) return fail(err);
  }
  if (dir.empty() || dir[0] != '/') return fail(EINVAL);
  const std::string name = mediumOf(device);
  if (name.empty()) return fail(ENODEV);
  const std::string medium = panelRoot() + "/media/" + name;
  // A known device whose directory is absent counts as a drive without a medium, unlike ENODEV
  // above for a device not known at all.
  if (!isDir(medium)) return fail(ENXIO);

  std::lock_guard<std::mutex> lock(mountMutex);
  const std::string point = pointPath(dir);
  if (point.empty()) return fail(EBUSY);
  struct stat st;
  // lstat looks at the link itself, so a point that is already mounted is seen as a link and
  // refused as busy.
  if (lstat(point.c_str(), &st) != 0) return fail(ENOENT);
  if (S_ISLNK(st.st_mode)) return fail(EBUSY);
  if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
  // The name must be free before symlink can take it, and rmdir only removes an empty directory.
  if (rmdir(point.c_str()) != 0) return fail(EBUSY);  // a medium over files would hide them
  if (symlink(medium.c_str(), point.c_str()) != 0) {
    // Keep the error of symlink, as the mkdir that puts the mount point back may overwrite errno.
    // The mask passes on the old permission bits without the file type.
    const int err = errno;
    mkdir(point.c_str(), st.st_mode & 07777);
    return fail(err);
  }
  return 0;
}

// Undoes mountMedium by putting an empty directory where the link was. A point that is not a link
// is not mounted and gives EINVAL.
int umountMedium(const std::string& dir) {
  host::appendCommandLog("umount " + host::logWord(dir));
  if (dir.empty() || dir[0] != '/') return fail(EINVAL);
  std::lock_guard<std::mutex> lock(mountMutex);
  const std::string point = pointPath(dir);
  if (point.empty()) return fail(EINVAL);
  struct stat st;
  if (lstat(point.c_str(), &st) != 0) return fail(ENOENT);
  if (!S_ISLNK(st.st_mode)) return fail(EINVAL);
  // A "<name>.busy" file beside the medium, made by setMediumBusy, stands for open files on it. A
  // link to anywhere else has no medium name and skips this test.
  if (const std::string name = linkedMedium(point);
      !name.empty() && access((mediaDir() + "/" + name + ".busy").c_str(), F_OK) == 0)
    return fail(EBUSY);
  if (unlink(point.c_str()) != 0) return fail(errno);
  if (mkdir(point.c_str(), 0600) != 0) return fail(errno);
  return 0;
}

// Takes the sizes from the medium's ".statfs" file when dir links to a medium that has one, and
// otherwise from the PC's file system behind the path.
int statMedium(const std::string& dir, MediumStats* out) {
  if (out == nullptr || dir.empty() || dir[0] != '/') return fail(EINVAL);
  const std::string point = pointPath(dir);
  if (const std::string name = point.empty() ? std::string() : linkedMedium(point); !name.empty()) {
    const std::string text = host::readSmallFile(mediaDir() + "/" + name + ".statfs");
    if (!text.empty()) {
      MediumStats m;
      std::istringstream in(text);
      std::string key;
      unsigned long long v = 0;
      // Pairs may come in any order and unknown keys are passed over; reading stops at the first
      // pair without a number.
      while (in >> key >> v) {
        if (key == "blocks")
          m.blocks = v;
        else if (key == "free")
          m.freeBlocks = v;
        else if (key == "bsize")
          m.blockSize = v;
      }
      if (m.blockSize == 0) m.blockSize = 512;
      *out = m;
      return 0;
    }
  }
  struct statvfs sv;
  if (statvfs(sysPath(dir).c_str(), &sv) != 0) return -1;
  out->blocks = sv.f_blocks;
  // f_bavail leaves out the blocks reserved for privileged users, so this is the space a normal
  // program can fill.
  out->freeBlocks = sv.f_bavail;
  // f_blocks and f_bavail count in units of f_frsize; f_bsize serves only when that is 0.
  out->blockSize = sv.f_frsize != 0 ? sv.f_frsize : sv.f_bsize;
  return 0;
}

// Makes the medium's directory, its size file and its partition line. It does not mount anything;
// mountMedium finds the directory afterwards.
int insertMediumStandIn(const std::string& name, uint64_t blocks, uint64_t freeBlocks) {
  if (!knownMedium(name)) return fail(EINVAL);
  std::lock_guard<std::mutex> lock(mountMutex);
  const std::string medium = mediaDir() + "/" + name;
  if (!host::makeDirs(medium)) return -1;
  const std::string statfs = medium + ".statfs";
  if (blocks > 0) {
    // Free space is capped at the whole: 100 blocks with 500 free are stored as 100 free.
    if (freeBlocks > blocks) freeBlocks = blocks;
    if (!writeFile(statfs,
                   "blocks " + std::to_string(blocks) + "\nfree " + std::to_string(freeBlocks) + "\nbsize 512\n"))
      return -1;
  } else {
    // With 0 blocks no sizes are given, so an old size file must go for statMedium to fall back to
    // the PC's figures.
    unlink(statfs.c_str());
  }
  const std::string part = partitionOf(name);
  // Dropping the old line first means that inserting the same medium twice still leaves one line
  // for it.
  std::vector<std::string> lines = partitionLinesWithout(part);
  // The table never lists fewer than 1000 blocks, so an insert with 0 blocks still shows a
  // partition of 1000.
  const uint64_t listed = blocks >= 1000 ? blocks : 1000;
  char line[96];
  std::snprintf(line, sizeof line, "%4d %7d %10llu %s", name == "sd" ? 179 : 8,
                name == "sd"     ? 1
                : name == "usb1" ? 1
                                 : 17,
                static_cast<unsigned long long>(listed), part.c_str());
  lines.push_back(line);
  return writePartitions(lines) ? 0 : -1;
}

// Only takes the partition line away. The medium's directory, its size file and an existing link
// stay, so a mounted point still has to be unmounted.
int removeMediumStandIn(const std::string& name) {
  if (!knownMedium(name)) return fail(EINVAL);
  std::lock_guard<std::mutex> lock(mountMutex);
  return writePartitions(partitionLinesWithout(partitionOf(name))) ? 0 : -1;
}

int setMediumBusy(const std::string& name, bool busy) {
  if (!knownMedium(name)) return fail(EINVAL);
  std::lock_guard<std::mutex> lock(mountMutex);
  const std::string mark = mediaDir() + "/" + name + ".busy";
  // A mark that is already gone counts as cleared, so clearing twice succeeds.
  if (!busy) return unlink(mark.c_str()) == 0 || errno == ENOENT ? 0 : -1;
  return host::makeDirs(mediaDir()) && writeFile(mark, "") ? 0 : -1;
}

// An empty hook switches the hook off again.
void setMountHook(MountHook hook) {
  std::lock_guard<std::mutex> lock(mountMutex);
  mountHook = std::move(hook);
}

}  // namespace board
