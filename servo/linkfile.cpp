/*
 * Turns names received over the link into paths that may be written, picks their modes, and
 * replaces files by writing a temporary one and renaming it. A ReplacedFile is used in the order
 * open, write as often as needed, commit; discard, which the destructor also runs, drops an
 * unfinished file. A caller must not commit after a failed write, because commit does not remember
 * the failure.
 */
#include "servo/linkfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/PanelPath.h"

namespace servo {

namespace {

bool plain(std::string_view s) { return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos; }

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string link_name(const unsigned char* p, size_t n) {
  const char* c = reinterpret_cast<const char*>(p);
  return std::string(c, strnlen(c, n));
}

std::string link_file_path(std::string_view name, bool upload) {
  if (name.size() > kLinkNameMax) return {};
  if (plain(name)) return std::string(name);
  // The length limit counts the mount too: "/disk/usb1/" takes 11 of the 19 characters and leaves
  // 8 for the name. A further "/" after the mount fails plain(), so subfolders are refused.
  for (const char* mount : {"/disk/sd/", "/disk/usb1/", "/disk/usb2/"}) {
    const std::string_view m(mount);
    if (name.substr(0, m.size()) == m && plain(name.substr(m.size()))) return board::sysPath(name);
  }
  if (upload && (name == "/var/hmi.jpg" || name == "/var/hmi.gif")) return board::sysPath(name);
  return {};
}

mode_t link_file_mode(std::string_view name) {
  const size_t slash = name.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (endsWith(base, ".so")) return 0755;
  for (const char* program : {"gui", "plcgate", "servo.bak", "fbserver"})
    if (base == program) return 0755;
  return 0644;
}

bool ReplacedFile::open(const std::string& path, mode_t mode) {
  discard();
  struct stat st {};
  // lstat looks at a link itself, where stat would follow it and report the file behind it.
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = EISDIR;
    if (S_ISLNK(st.st_mode)) errno = ELOOP;
    return false;
  }
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary file shares the target's folder because rename cannot cross file systems.
  std::string pattern = dir + "." + base + ".XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return false;
  fd_ = fd;
  mode_ = mode;
  path_ = path;
  temp_ = buf.data();
  return true;
}

bool ReplacedFile::write(const void* data, size_t n) {
  if (fd_ < 0) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool ReplacedFile::commit() {
  if (fd_ < 0) return false;
  // mkostemp creates the file with mode 0600, so the wanted mode is set while the descriptor is
  // still open.
  bool ok = fchmod(fd_, mode_) == 0;
  // The close stands before "&& ok" so that it runs even when fchmod failed.
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok) ok = ::rename(temp_.c_str(), path_.c_str()) == 0;
  if (!ok) {
    const int e = errno;
    ::unlink(temp_.c_str());
    errno = e;
  }
  temp_.clear();
  return ok;
}

void ReplacedFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool write_replaced_file(const std::string& path, const void* data, size_t n) {
  ReplacedFile f;
  return f.open(path, link_file_mode(path)) && f.write(data, n) && f.commit();
}

}  // namespace servo
