#include "board/PanelPath.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>

#include "board/host/HostRoot.h"

namespace board {
namespace {

std::mutex rootMutex;
std::string rootDir;  // empty: not chosen yet
// Read without the lock: the clock asks on every read, from every thread. 32
// bits, as 64-bit atomics would need libatomic on the ARM build.
std::atomic<uint32_t> generation{0};

std::string workingDir() {
  std::string buf(256, '\0');
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buf.resize(buf.size() * 2);
  }
  buf.resize(buf.find('\0'));
  return buf;
}

// Caller holds rootMutex.
const std::string& rootLocked() {
  if (rootDir.empty()) rootDir = workingDir() + "/sysroot";
  return rootDir;
}

// "/a/./b//../c/" -> "/a/c/": ".." at the top stays at "/", as the kernel
// resolves it. A path naming a directory ("/", "x/", "x/.", "x/..") keeps its
// trailing "/".
std::string normaliseAbsolute(std::string_view path) {
  std::string out;
  bool dirForm = false;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    const size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    const std::string_view part = path.substr(start, i - start);
    if (part.empty()) {
      dirForm = true;  // only a run of trailing slashes gets here
      break;
    }
    dirForm = (part == "." || part == "..") || i < path.size();
    if (part == ".") continue;
    if (part == "..") {
      const size_t cut = out.rfind('/');
      out.resize(cut == std::string::npos ? 0 : cut);
      continue;
    }
    out += '/';
    out += part;
  }
  if (out.empty() || dirForm) out += '/';
  return out;
}

bool isFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Moves the log's last kLogTailBytes (from its first line start) to the
// front. Never waits: a writer stopped while it holds the cut lock must not
// stop the others, so whoever finds the lock taken leaves the cut to its holder.
void cutLog(const std::string& path, int appendFd) {
  if (flock(appendFd, LOCK_EX | LOCK_NB) != 0) return;
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);  // without O_APPEND: writes at 0
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > host::kLogCapBytes) {
    std::string tail(host::kLogTailBytes, '\0');
    const ssize_t got = pread(fd, tail.data(), tail.size(), st.st_size - static_cast<off_t>(tail.size()));
    if (got > 0) {
      tail.resize(static_cast<size_t>(got));
      const size_t line = tail.find('\n');
      const size_t from = line != std::string::npos && line + 1 < tail.size() ? line + 1 : 0;
      const size_t keep = tail.size() - from;
      if (pwrite(fd, tail.data() + from, keep, 0) == static_cast<ssize_t>(keep)) {
        [[maybe_unused]] const int cut = ftruncate(fd, static_cast<off_t>(keep));
      }
    }
  }
  if (fd >= 0) ::close(fd);
  flock(appendFd, LOCK_UN);
}

}  // namespace

std::string sysPath(std::string_view path) {
  if (path.empty() || path[0] != '/') return std::string(path);
  const std::string norm = normaliseAbsolute(path);
  std::string mapped = panelRoot() + norm;
  // The memory figures come from the PC unless a test put a fake in the root.
  if (norm == "/proc/meminfo" && !isFile(mapped)) return norm;
  return mapped;
}

void setPanelRoot(std::string_view dir) {
  std::string root(dir);
  if (!root.empty() && root[0] != '/') root = workingDir() + "/" + root;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root == "/") root.clear();  // a root of "/" would map nothing; take the default
  std::lock_guard<std::mutex> lock(rootMutex);
  rootDir = std::move(root);
  generation.fetch_add(1, std::memory_order_release);
}

std::string panelRoot() {
  std::lock_guard<std::mutex> lock(rootMutex);
  return rootLocked();
}

namespace host {

uint64_t rootGeneration() { return generation.load(std::memory_order_acquire); }

std::string readSmallFile(const std::string& path, size_t cap) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[512];
  ssize_t n;
  while (text.size() < cap && (n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

bool makeDirs(const std::string& dir) {
  if (dir.empty()) return false;
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string boardStateDir() {
  std::string dir = panelRoot() + "/board";
  return makeDirs(dir) ? dir : std::string();
}

bool appendToLog(const std::string& path, const void* data, size_t n) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool put = ::write(fd, data, n) == static_cast<ssize_t>(n);
  struct stat st;
  if (put && fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > kLogCapBytes) cutLog(path, fd);
  ::close(fd);
  return put;
}

}  // namespace host
}  // namespace board
