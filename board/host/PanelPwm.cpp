/*
 * Plays the PWM devices on small files that hold the level as decimal text. A request finds its
 * device from the descriptor, locks the file, then sets, steps or returns the level and logs
 * itself beside the file. createPwmStandIns has to make the files first, because pwmOpen does not
 * create them. pwmLevel and pwmLog show the outcome afterwards.
 */
#include "board/PanelPwm.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/PanelErrno.h"
#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

std::string devPath(int index) { return sysPath("/dev/pwm" + std::to_string(index)); }

// Requests that store their argument as the level. One that is neither here nor in isRead is taken
// as a step.
bool isSet(unsigned long r) {
  return r == 3 || r == 0x4002EF03 || r == 0x4002F003 || r == 0x40040203 || r == 0x40040303;
}
bool isRead(unsigned long r) { return r == 2 || r == 0x8002EF02 || r == 0x8002F002; }

// Descriptor -> device index: the stand-in keeps its state by path.
int indexOf(int fd) {
  struct stat a;
  if (fd < 0 || fstat(fd, &a) != 0) return -1;
  for (int i = 0; i < kPwmDevices; ++i) {
    struct stat b;
    // Device and inode number together identify a file, so the match does not depend on the path
    // used to open it.
    if (stat(devPath(i).c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return i;
  }
  return -1;
}

bool readLevel(int fd, long* level) {
  char buf[32] = {};
  const ssize_t got = pread(fd, buf, sizeof buf - 1, 0);
  if (got <= 0) return false;
  char* end = nullptr;
  *level = std::strtol(buf, &end, 10);
  // strtol leaves end at the start when there are no digits, which tells a stored 0 from text
  // without a number.
  return end != buf;
}

bool writeLevel(int fd, long level) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%ld\n", level);
  // Emptied first, so that a shorter number leaves no old digits behind, as "5" written over "100"
  // would.
  if (n <= 0 || ftruncate(fd, 0) != 0) return false;
  return pwrite(fd, buf, static_cast<size_t>(n), 0) == n;
}

void logRequest(int index, unsigned long request, unsigned long arg) {
  char line[48];
  const int n = std::snprintf(line, sizeof line, "0x%08lx %lu\n", request, arg);
  if (n > 0) host::appendToLog(devPath(index) + ".log", line, static_cast<size_t>(n));
}

// One request under the device's lock: stores, steps or gives the level.
int request(int fd, unsigned long req, unsigned long arg, uint16_t* out) {
  const int index = indexOf(fd);
  // The lock covers reading, changing and writing the level, so two openers stepping at once do
  // not lose a step.
  if (index < 0 || flock(fd, LOCK_EX) != 0) return -1;
  int rc = -1;
  long level = 0;
  if (readLevel(fd, &level)) {
    // out tells the direction: a read request without it, or another request with it, fails and is
    // not logged.
    if (out != nullptr) {
      if (isRead(req)) {
        *out = static_cast<uint16_t>(level);
        logRequest(index, req, *out);
        rc = 0;
      }
    } else if (!isRead(req)) {
      logRequest(index, req, arg);
      if (isSet(req)) {
        level = static_cast<long>(arg);
      } else {
        // Odd requests step up and even ones down, and the result is held between 0 and
        // kPwmStandInMax. A set level is stored without these limits.
        level += (req & 1u) ? kPwmStandInStep : -kPwmStandInStep;
        if (level < 0) level = 0;
        if (level > kPwmStandInMax) level = kPwmStandInMax;
      }
      rc = writeLevel(fd, level) ? 0 : -1;
    }
  }
  flock(fd, LOCK_UN);
  return rc;
}

}  // namespace

int pwmOpen(int index) {
  if (index < 0 || index >= kPwmDevices) return -1;
  const int fd = ::open(devPath(index).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // Only a regular file can hold the level text, so a device node or directory is refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void pwmClose(int fd) {
  if (fd >= 0) ::close(fd);
}

int pwmIoctl(int fd, unsigned long req, unsigned long value) { return request(fd, req, value, nullptr); }

int pwmReadIoctl(int fd, unsigned long req, uint16_t* value) {
  if (value == nullptr) return -1;
  return request(fd, req, 0, value);
}

// Starts each device afresh at the given level, emptying existing files and deleting their logs.
// It stops at the first failure, with the devices before it already reset.
int createPwmStandIns(int level, std::string* err) {
  if (!host::makeDirs(sysPath("/dev"))) {
    if (err) *err = "cannot make " + sysPath("/dev");
    return -1;
  }
  for (int i = 0; i < kPwmDevices; ++i) {
    const int fd = ::open(devPath(i).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && writeLevel(fd, level);
    if (fd >= 0) ::close(fd);
    if (!ok) {
      if (err) *err = devPath(i) + ": " + board::errnoText(errno);
      return -1;
    }
    ::unlink((devPath(i) + ".log").c_str());
  }
  return 0;
}

int pwmLevel(int index) {
  const int fd = pwmOpen(index);
  if (fd < 0) return -1;
  long level = -1;
  // readLevel stores 0 even when it finds no digits, so the failure value has to be set again.
  if (!readLevel(fd, &level)) level = -1;
  ::close(fd);
  return static_cast<int>(level);
}

// Gives the logged requests from oldest to newest, up to the first line that does not parse. A bad
// index or a missing log gives an empty list.
std::vector<PwmLogEntry> pwmLog(int index) {
  std::vector<PwmLogEntry> out;
  if (index < 0 || index >= kPwmDevices) return out;
  FILE* f = std::fopen((devPath(index) + ".log").c_str(), "re");
  if (f == nullptr) return out;
  uint32_t r, a;
  while (std::fscanf(f, " 0x%" SCNx32 " %" SCNu32, &r, &a) == 2) out.push_back({r, a});
  std::fclose(f);
  return out;
}

}  // namespace board
