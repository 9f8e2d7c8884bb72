/*
 * Stands in for a video device with a regular file and records the requests made to it. videoOpen
 * stores the host path for each descriptor, videoRequest uses it to find the refusal list and the
 * log beside that file, and videoLog parses the log back into entries. The file must exist before
 * the open, which doesn't create it.
 */
#include "board/PanelVideo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "board/PanelErrno.h"
#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

std::mutex openMutex;
std::map<int, std::string> openDevices;  // descriptor -> host path

std::string logPathOf(const std::string& hostPath) { return hostPath + ".log"; }

// Each known request has one exact block size; unknown requests are turned down.
bool takesRequest(unsigned long request, size_t n) {
  switch (request) {
    case kVideoSetRect: return n == kVideoRectBytes;
    case kVideoStop: return n == 0;
    case kVideoSetStandard: return n == sizeof(int);
    default: return false;
  }
}

bool refused(const std::string& hostPath, unsigned long request) {
  // Holds decimal request numbers and is read each time; a missing file refuses nothing.
  std::ifstream in(hostPath + ".refuse");
  unsigned long r = 0;
  while (in >> r)
    if (r == request) return true;
  return false;
}

}  // namespace

int videoOpen(const std::string& path) {
  const std::string host = sysPath(path);
  const int fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  std::lock_guard<std::mutex> lock(openMutex);
  openDevices[fd] = host;
  return fd;
}

void videoClose(int fd) {
  if (fd < 0) return;
  {
    // Forgotten before the close, because a freed number may go to another videoOpen at once and a
    // late erase would drop the new entry.
    std::lock_guard<std::mutex> lock(openMutex);
    openDevices.erase(fd);
  }
  ::close(fd);
}

int videoRequest(int fd, unsigned long request, const void* block, size_t n) {
  if (block == nullptr && n != 0) return -1;
  std::string host;
  {
    std::lock_guard<std::mutex> lock(openMutex);
    const auto it = openDevices.find(fd);
    if (it == openDevices.end()) return -1;
    // Copied so the file work below needs no lock and survives a close on another thread.
    host = it->second;
  }
  if (!takesRequest(request, n) || refused(host, request)) return -1;
  // Request 7 with bytes 1 and 255 becomes "7 01 ff": the number in decimal, the block in hex,
  // which is how videoLog reads it.
  std::string line = std::to_string(request);
  const auto* bytes = static_cast<const unsigned char*>(block);
  // Room for a space, two hex digits and the ending zero.
  char hex[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
    line += hex;
  }
  line += '\n';
  host::appendToLog(logPathOf(host), line);
  return 0;
}

int createVideoStandIn(const std::string& path, std::string* err) {
  const std::string host = sysPath(path);
  const size_t slash = host.rfind('/');
  if (slash != std::string::npos && !host::makeDirs(host.substr(0, slash))) {
    if (err) *err = "cannot make " + host.substr(0, slash);
    return -1;
  }
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (err) *err = host + ": " + board::errnoText(errno);
    return -1;
  }
  ::close(fd);
  ::unlink(logPathOf(host).c_str());
  return 0;
}

std::vector<VideoLogEntry> videoLog(const std::string& path) {
  std::vector<VideoLogEntry> out;
  std::ifstream in(logPathOf(sysPath(path)));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    VideoLogEntry e{};
    std::string w;
    if (!(words >> w)) continue;
    e.request = std::strtoul(w.c_str(), nullptr, 10);
    while (words >> w) e.block.push_back(static_cast<unsigned char>(std::strtoul(w.c_str(), nullptr, 16)));
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace board
