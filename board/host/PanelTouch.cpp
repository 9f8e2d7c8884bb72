#include "board/PanelTouch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "board/FdWrite.h"
#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

// The driver state of this process, kept in the state file between commands.
std::mutex stateMutex;

std::string readSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[256];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Writes through a temporary name, so a reader never sees half a state.
void writeState(const TouchDriverState& s) {
  const std::string path = touchStatePath();
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = s.text();
  const bool ok = writeAll(fd, text.data(), text.size());
  ::close(fd);
  if (ok) ::rename(tmp.c_str(), path.c_str());
}

void logCommand(unsigned long request, long arg) {
  char line[48];
  const int n = std::snprintf(line, sizeof line, "%lu %ld\n", request, arg);
  if (n > 0) host::appendToLog(touchLogPath(), line, static_cast<size_t>(n));
}

// Reads and drops what the FIFO holds now.
void flushQueued(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  fcntl(fd, F_SETFL, flags);
}

}  // namespace

std::string touchLogPath() { return sysPath("/dev/ads7846.log"); }
std::string touchStatePath() { return sysPath("/dev/ads7846.state"); }

TouchDriverState touchState() {
  TouchDriverState s;
  TouchDriverState::parse(readSmallFile(touchStatePath()), s);
  return s;
}

int touchOpen() {
  const std::string path = sysPath("/dev/ads7846");
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISFIFO(st.st_mode)) {
    errno = ENODEV;
    return -1;
  }
  // Read-write: the FIFO stays open for writing here, so a tool that closes
  // it after its samples never ends the reader.
  return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

void touchClose(int fd) {
  if (fd >= 0) ::close(fd);
}

int touchRead(int fd, TouchRecord& out, bool withPressure) {
  uint8_t buf[TouchRecord::kBytes];
  size_t got = 0;
  while (got < sizeof buf) {
    const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return 0;
    // Inside a record the rest is waited for; before it the caller decides.
    if (errno == EINTR && got > 0) continue;
    return -1;
  }
  TouchRecord r = TouchRecord::load(buf);
  if (!withPressure) r.pressure = 0;
  const TouchDriverState s = touchState();
  int x = r.x, y = r.y;
  s.scale(x, y);
  r.x = static_cast<int16_t>(x);
  r.y = static_cast<int16_t>(y);
  out = r;
  return 1;
}

int touchCommand(int fd, unsigned long request, long arg) {
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  std::lock_guard<std::mutex> hold(stateMutex);
  if (request == kTouchFlush) {
    // Logged after the drop: a writer that waits for the line writes into
    // an empty FIFO.
    flushQueued(fd);
    logCommand(request, arg);
    return 0;
  }
  logCommand(request, arg);
  TouchDriverState s = touchState();
  const int v = static_cast<int>(arg);
  switch (request) {
    case kTouchEdge1X: s.edge1x = v; break;
    case kTouchEdge1Y: s.edge1y = v; break;
    case kTouchWidth: s.width = v; break;
    case kTouchHeight: s.height = v; break;
    case kTouchEdge2X: s.edge2x = v; break;
    case kTouchEdge2Y: s.edge2y = v; break;
    case kTouchScaling: s.scaling = arg != 0; break;
    default: return 0;
  }
  writeState(s);
  return 0;
}

int touchSetPressure(int fd, uint32_t value) {
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  std::lock_guard<std::mutex> hold(stateMutex);
  logCommand(kTouchPressure, static_cast<long>(value));
  return 0;
}

}  // namespace board
