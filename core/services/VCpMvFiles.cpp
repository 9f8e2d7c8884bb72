#include "core/services/VCpMvFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "board/PanelPath.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VThread.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegHooks.h"
#include "core/regs/VSysRegs.h"

namespace {

// path is root or lies below it.
bool atOrBelow(std::string_view path, std::string_view root) {
  return path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

namespace cpmv {

bool resolveStoragePath(std::string_view text, std::string* out) {
  if (text.empty() || text[0] != '/') return false;
  std::string path;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == '/') ++i;
    size_t end = i;
    while (end < text.size() && text[end] != '/') ++end;
    const std::string_view part = text.substr(i, end - i);
    i = end;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const size_t slash = path.rfind('/');
      path.erase(slash == std::string::npos ? 0 : slash);
      continue;
    }
    if (part.find('\0') != std::string_view::npos) return false;
    path += '/';
    path += part;
  }
  for (const char* root : kStorageRoots) {
    if (atOrBelow(path, root)) {
      *out = std::move(path);
      return true;
    }
  }
  return false;
}

namespace {

constexpr int kMaxDepth = 64;  // folder levels a copy goes down
constexpr mode_t kFileMode = 0644, kDirMode = 0755;

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

// The medium root of a resolved path and the names below it.
bool splitOnMedium(const std::string& path, std::string* root, std::vector<std::string>* names) {
  for (const char* r : kStorageRoots) {
    if (!atOrBelow(path, r)) continue;
    *root = r;
    names->clear();
    for (size_t i = std::strlen(r); i < path.size();) {
      const size_t end = path.find('/', i + 1);
      const std::string part = path.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      if (!part.empty()) names->push_back(part);
      i = end == std::string::npos ? path.size() : end;
    }
    return true;
  }
  errno = EINVAL;
  return false;
}

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder that holds the last name (the root itself for a root path).
int openParent(const std::string& path, std::string* name) {
  std::string root;
  std::vector<std::string> names;
  if (!splitOnMedium(path, &root, &names)) return -1;
  // The root is a fixed system path: the only name whose links are followed.
  Fd dir(::open(board::sysPath(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return -1;
  if (names.empty()) {
    *name = root.substr(root.rfind('/') + 1);
    return dir.release();
  }
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    Fd next(::openat(dir.fd, names[i].c_str(), kDirFlags));
    if (next.fd < 0) return -1;
    std::swap(dir.fd, next.fd);
  }
  *name = names.back();
  return dir.release();
}

// A regular file or a folder by name in dir, never through a link. O_NONBLOCK
// keeps a FIFO planted there from stalling the open.
int openEntry(int dir, const char* name, bool folder) {
  if (folder) return ::openat(dir, name, kDirFlags);
  Fd f(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (f.fd < 0 || fstat(f.fd, &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  return f.release();
}

int fail() { return errno != 0 ? errno : EIO; }

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The file name in srcDir to the same name in dstDir.
int copyFile(int srcDir, int dstDir, const char* name) {
  Fd in(openEntry(srcDir, name, false));
  if (in.fd < 0) return fail();
  struct stat from {};
  if (fstat(in.fd, &from) != 0) return fail();
  Fd out(::openat(dstDir, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kFileMode));
  if (out.fd < 0) return fail();
  struct stat to {};
  if (fstat(out.fd, &to) != 0) return fail();
  // Written only when it is a plain file of its own: not a FIFO or device,
  // not a hard link to a file elsewhere, not the source itself.
  if (!S_ISREG(to.st_mode) || to.st_nlink > 1 || (to.st_dev == from.st_dev && to.st_ino == from.st_ino)) return EINVAL;
  const int flags = fcntl(out.fd, F_GETFL);
  if (flags < 0 || fcntl(out.fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ftruncate(out.fd, 0) != 0) return fail();
  char buf[16384];
  for (;;) {
    const ssize_t r = ::read(in.fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail();
    if (r == 0) break;
    if (!writeAll(out.fd, buf, static_cast<size_t>(r))) return fail();
  }
  return ::close(out.release()) == 0 ? 0 : fail();
}

// The folder src (open) as name in dstDir, with what lies below it.
int copyTree(int src, int dstDir, const char* name, int depth) {
  if (depth > kMaxDepth) return ELOOP;
  if (::mkdirat(dstDir, name, kDirMode) != 0 && errno != EEXIST) return fail();
  Fd dst(::openat(dstDir, name, kDirFlags));
  if (dst.fd < 0) return fail();
  const int listFd = ::dup(src);
  DIR* list = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (list == nullptr) {
    if (listFd >= 0) ::close(listFd);
    return fail();
  }
  int result = 0;
  while (dirent* e = readdir(list)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    if (fstatat(src, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      result = fail();
      continue;
    }
    int r = 0;
    if (S_ISDIR(st.st_mode)) {
      Fd child(::openat(src, e->d_name, kDirFlags));
      r = child.fd < 0 ? fail() : copyTree(child.fd, dst.fd, e->d_name, depth + 1);
    } else if (S_ISREG(st.st_mode)) {
      r = copyFile(src, dst.fd, e->d_name);
    }
    // Links, FIFOs and devices are not copied.
    if (r != 0) result = r;
  }
  closedir(list);
  return result;
}

// Removes name in dir with what lies below it, never through a link.
int removeTree(int dir, const char* name, int depth) {
  if (depth > kMaxDepth) return ELOOP;
  Fd d(::openat(dir, name, kDirFlags));
  if (d.fd < 0) return ::unlinkat(dir, name, 0) == 0 ? 0 : fail();
  const int listFd = ::dup(d.fd);
  DIR* list = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (list == nullptr) {
    if (listFd >= 0) ::close(listFd);
    return fail();
  }
  int result = 0;
  while (dirent* e = readdir(list)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const int r = removeTree(d.fd, e->d_name, depth + 1);
    if (r != 0) result = r;
  }
  closedir(list);
  if (result == 0 && ::unlinkat(dir, name, AT_REMOVEDIR) != 0) result = fail();
  return result;
}

}  // namespace

int openOnMedium(const std::string& path, bool dir) {
  std::string name;
  Fd parent(openParent(path, &name));
  if (parent.fd < 0) return -1;
  std::string root;
  std::vector<std::string> names;
  // A root path: its folder is the one opened.
  if (splitOnMedium(path, &root, &names) && names.empty()) {
    if (!dir) {
      errno = EISDIR;
      return -1;
    }
    return parent.release();
  }
  return openEntry(parent.fd, name.c_str(), dir);
}

int copyInto(const std::string& src, const std::string& dst, bool folder, bool move) {
  errno = 0;
  std::string name;
  // Never into itself.
  if (folder && atOrBelow(dst, src)) return EINVAL;
  std::string root;
  std::vector<std::string> srcNames;
  if (!splitOnMedium(src, &root, &srcNames)) return fail();
  // A medium is copied, never moved.
  if (move && srcNames.empty()) return EINVAL;
  Fd from(openParent(src, &name));
  Fd into(openOnMedium(dst, true));
  if (from.fd < 0 || into.fd < 0) return fail();
  // The name already there may not be a link: it is refused, not replaced.
  struct stat there {};
  if (fstatat(into.fd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(there.st_mode)) return EEXIST;
  if (move) {
    if (::renameat(from.fd, name.c_str(), into.fd, name.c_str()) == 0) return 0;
    if (errno != EXDEV) return fail();
  }
  int r;
  if (folder) {
    // A medium root is copied from its own folder.
    Fd dir(srcNames.empty() ? from.release() : ::openat(from.fd, name.c_str(), kDirFlags));
    r = dir.fd < 0 ? fail() : copyTree(dir.fd, into.fd, name.c_str(), 0);
  } else {
    r = copyFile(from.fd, into.fd, name.c_str());
  }
  // A move to another medium: the source goes once all of it is copied.
  if (r == 0 && move) r = removeTree(from.fd, name.c_str(), 0);
  return r;
}

}  // namespace cpmv

namespace {

using namespace sysreg;

bool opensOnMedium(const std::string& path, bool dir) {
  const int fd = cpmv::openOnMedium(path, dir);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The source's name in the destination folder is a link.
bool linkThere(const std::string& src, const std::string& dst) {
  const int fd = cpmv::openOnMedium(dst, true);
  if (fd < 0) return false;
  const std::string name = src.substr(src.rfind('/') + 1);
  struct stat st {};
  const bool link = fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
  ::close(fd);
  return link;
}

bool isStorageRoot(const std::string& path) {
  for (const char* root : cpmv::kStorageRoots)
    if (path == root) return true;
  return false;
}

// A NUL-terminated text of words LW first..
std::string readText(VLwObj& lw, int first, int words) {
  char b[2 * 32 + 1] = {};
  if (lw.readLwRegion(static_cast<uint32_t>(first), words, b) != 1) return {};
  b[2 * words] = '\0';
  return std::string(b);
}

}  // namespace

VCpMvFiles& VCpMvFiles::Instance() {
  static VCpMvFiles inst;
  return inst;
}

int VCpMvFiles::exe(VLwObj& lw) {
  const VSysRegHooks& h = sysRegHooks();
  if (busy() || (h.projectCopyState != nullptr && h.projectCopyState() == 1)) return 0;
  const int cmd = lw.readLwDat(kLwCpMvCmd);
  if (cmd == 0) return 0;
  const std::string dir = readText(lw, kLwCurUsbDir, kLwCurUsbDirWords);
  if ((cmd == kCopy || cmd == kMove) && !dir.empty()) {
    const std::string file = readText(lw, kLwCurUsbFile, kLwCurUsbFileWords);
    if (file.empty()) {
      source_ = dir;
      kind_ = kFolder;
    } else {
      source_ = dir.back() == '/' ? dir + file : dir + '/' + file;
      kind_ = kFile;
    }
    oper_ = cmd;
  } else if (cmd == 3 && !dir.empty() && kind_ != kNoSource && oper_ != kNone) {
    paste(dir);
  }
  lw.writeLwDat(kLwCpMvCmd, 0);
  return 1;
}

void VCpMvFiles::paste(const std::string& dir) {
  Job job;
  job.folder = kind_ == kFolder;
  job.move = oper_ == kMove;
  // Both ends on a medium, reached without a link; a move takes a file or
  // folder, never a medium; a folder never goes into itself; the name it
  // gets there may not be a link.
  const bool valid = dir != "/disk/" && cpmv::resolveStoragePath(source_, &job.src) &&
                     cpmv::resolveStoragePath(dir, &job.dst) && !(job.move && isStorageRoot(job.src)) &&
                     !(job.folder && atOrBelow(job.dst, job.src)) && opensOnMedium(job.src, job.folder) &&
                     opensOnMedium(job.dst, true) && !linkThere(job.src, job.dst);
  if (!valid) {
    VPLCErrInfo::trigErrorInfo(kInvalidFile);
    return;
  }
  if (!start(std::move(job))) VPLCErrInfo::trigErrorInfo(kCopyFailed);
  if (oper_ == kMove) {
    oper_ = kNone;
    kind_ = kNoSource;
    source_.clear();
  }
}

bool VCpMvFiles::start(Job job) {
  join();
  job_ = std::move(job);
  running_.store(true, std::memory_order_release);
  if (createThread(&threadGroup[kThreadFileCopy], &VCpMvFiles::thread, this, 0) != 1) {
    running_.store(false, std::memory_order_release);
    return false;
  }
  worker_ = static_cast<pthread_t>(threadGroup[kThreadFileCopy]);
  joinable_ = true;
  return true;
}

void* VCpMvFiles::thread(void* self) {
  auto* me = static_cast<VCpMvFiles*>(self);
  VPLCErrInfo::trigErrorInfo(kCopying);
  const int r = cpmv::copyInto(me->job_.src, me->job_.dst, me->job_.folder, me->job_.move);
  VPLCErrInfo::clearErrorInfo(kCopying);
  if (r != 0) VPLCErrInfo::trigErrorInfo(kCopyFailed);
  {
    std::lock_guard<std::mutex> g(me->mutex_);
    me->running_.store(false, std::memory_order_release);
  }
  me->idle_.notify_all();
  return nullptr;
}

void VCpMvFiles::join() {
  if (!joinable_) return;
  pthread_join(worker_, nullptr);
  joinable_ = false;
}

bool VCpMvFiles::waitIdle(int ms) {
  std::unique_lock<std::mutex> g(mutex_);
  return idle_.wait_for(g, std::chrono::milliseconds(ms), [this] { return !busy(); });
}

void VCpMvFiles::reset() {
  join();
  oper_ = kNone;
  kind_ = kNoSource;
  source_.clear();
}

int VLwObj::CpMvFiles() { return VCpMvFiles::Instance().exe(*this); }
