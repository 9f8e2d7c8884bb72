#include "core/base/VBootScript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "board/PanelPath.h"

namespace {
constexpr const char* kScript = "/etc/init.d/rcS";
constexpr const char* kUpgradeLine = "mv servo.bak servo";
constexpr const char* kStartCmd = "./servo";
// A boot script is a few lines; anything this large is not one.
constexpr off_t kMaxScript = 1 << 20;

bool readAll(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) return false;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > static_cast<size_t>(kMaxScript)) return false;
  }
}

bool writeAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The new text goes to a temporary file beside the script, which then replaces
// it in one rename: a power loss leaves either the old or the new script.
bool replaceFile(const std::string& path, const std::string& text, mode_t mode) {
  std::string tmp = path + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0 && writeAll(fd, text) && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  const std::string dir = path.substr(0, path.find_last_of('/') + 1);
  const int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}
}  // namespace

int SetInitRcs() {
  const std::string path = board::sysPath(kScript);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  std::string text;
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxScript && readAll(fd, text);
  close(fd);
  if (!ok) return -1;
  if (text.find(kUpgradeLine) != std::string::npos) return 0;
  const size_t at = text.find(kStartCmd);
  if (at == std::string::npos) return -1;
  text.insert(at, std::string(kUpgradeLine) + "\n");
  return replaceFile(path, text, st.st_mode & 07777) ? 1 : -1;
}
