/*
 * Plays flash partitions on ordinary files under the panel root. Opening records the host path
 * under the descriptor, and later calls use it to find the files beside the partition: ".info"
 * with its sizes, ".faults" with failures to act out, and ".log" for erases and writes. Sizes and
 * faults are read anew on each call that needs them, so they can be changed while a partition is
 * open. For a descriptor without a recorded path, information and erase fail, while reads and
 * writes go straight to the file.
 */
#include "board/PanelMtd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

// Host path of each open partition, for its description, log and faults.
std::mutex openMutex;
std::map<int, std::string> openPaths;

std::string pathOf(int fd) {
  std::lock_guard<std::mutex> hold(openMutex);
  const auto it = openPaths.find(fd);
  return it == openPaths.end() ? std::string() : it->second;
}

// Lines "<word> <number>"; other lines are skipped.
std::vector<std::pair<std::string, unsigned long>> readPairs(const std::string& path) {
  std::vector<std::pair<std::string, unsigned long>> out;
  const std::string text = host::readSmallFile(path);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    char word[32];
    unsigned long v = 0;
    // %li takes the base from the prefix, so "0x20000" and "131072" are the same number. The width
    // of 31 leaves room for the null in word.
    if (std::sscanf(line.c_str(), "%31s %li", word, &v) == 2) out.emplace_back(word, v);
  }
  return out;
}

bool loadInfo(const std::string& path, MtdInfo& info) {
  MtdInfo m;
  // One bit for each required key; 1, 2 and 4 add up to 7 once all three were seen, in whatever
  // order.
  int seen = 0;
  for (const auto& [word, v] : readPairs(path + ".info")) {
    if (v > UINT32_MAX) return false;
    const auto u = static_cast<uint32_t>(v);
    if (word == "size") m.size = u, seen |= 1;
    if (word == "erasesize") m.erasesize = u, seen |= 2;
    if (word == "writesize") m.writesize = u, seen |= 4;
  }
  // Zero sizes are refused here because mtdErase takes remainders by erasesize. The caller's info
  // is untouched on failure.
  if (seen != 7 || m.erasesize == 0 || m.writesize == 0) return false;
  info = m;
  return true;
}

void logLine(const std::string& path, const char* what, uint64_t offset, uint64_t length) {
  char line[80];
  const int n = std::snprintf(line, sizeof line, "%s %llu %llu\n", what, static_cast<unsigned long long>(offset),
                              static_cast<unsigned long long>(length));
  if (n > 0) host::appendToLog(path + ".log", line, static_cast<size_t>(n));
}

// The description of an open partition, or errno and false.
bool infoOf(int fd, std::string& path, MtdInfo& info) {
  path = pathOf(fd);
  if (path.empty()) {
    errno = EBADF;
    return false;
  }
  if (!loadInfo(path, info)) {
    // ENOTTY is what an ioctl gives on a descriptor that does not support it.
    errno = ENOTTY;
    return false;
  }
  return true;
}

}  // namespace

int mtdOpen(const char* path) {
  const std::string host = sysPath(path);
  const int fd = ::open(host.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
  if (fd < 0) return -1;
  std::lock_guard<std::mutex> hold(openMutex);
  openPaths[fd] = host;
  return fd;
}

void mtdClose(int fd) {
  if (fd < 0) return;
  {
    // The entry goes before the descriptor is closed: once closed, its number may be given to
    // another mtdOpen, whose new entry would then be erased.
    std::lock_guard<std::mutex> hold(openMutex);
    openPaths.erase(fd);
  }
  ::close(fd);
}

int mtdGetInfo(int fd, MtdInfo& info) {
  std::string path;
  return infoOf(fd, path, info) ? 0 : -1;
}

int mtdErase(int fd, uint32_t start, uint32_t length) {
  std::string path;
  MtdInfo info;
  if (!infoOf(fd, path, info)) return -1;
  // Added in 64 bits, so a start near the 32-bit limit cannot wrap round and pass the size check.
  const uint64_t end = uint64_t{start} + length;
  if (length == 0 || start % info.erasesize != 0 || length % info.erasesize != 0 || end > info.size) {
    errno = EINVAL;
    return -1;
  }
  logLine(path, "erase", start, length);
  // Erase faults name block numbers: with blocks of 131072 bytes, "erase 3" fails any range
  // covering offset 393216. They are checked before the first block is filled, so such a failure
  // leaves the data as it was.
  for (const auto& [word, v] : readPairs(path + ".faults")) {
    const uint64_t block = uint64_t{v} * info.erasesize;
    if (word == "erase" && block >= start && block < end) {
      errno = EIO;
      return -1;
    }
  }
  // Erased flash reads as 0xFF. pwrite leaves the descriptor's position alone, so a following read
  // or write goes on from where it was.
  const std::vector<uint8_t> ones(info.erasesize, 0xFF);
  for (uint64_t at = start; at < end; at += info.erasesize) {
    if (::pwrite(fd, ones.data(), ones.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(ones.size())) {
      errno = EIO;
      return -1;
    }
  }
  return 0;
}

ssize_t mtdRead(int fd, void* buf, size_t n) {
  const std::string path = pathOf(fd);
  // Taken before the read moves it, since fault offsets count from the start of the partition.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  const ssize_t got = ::read(fd, buf, n);
  if (got <= 0 || path.empty() || at < 0) return got;
  auto* p = static_cast<uint8_t*>(buf);
  for (const auto& [word, v] : readPairs(path + ".faults")) {
    // Flips the byte in the caller's buffer only: after a read from 4096, "readback 4100" changes
    // byte 4 and the file keeps its value.
    if (word == "readback" && v >= static_cast<unsigned long>(at) && v < static_cast<unsigned long>(at + got))
      p[v - static_cast<unsigned long>(at)] ^= 0xFF;
  }
  return got;
}

ssize_t mtdWrite(int fd, const void* data, size_t n) {
  std::string path;
  MtdInfo info;
  if (!infoOf(fd, path, info)) return ::write(fd, data, n);
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  // A flash partition does not grow.
  if (static_cast<uint64_t>(at) + n > info.size) {
    errno = ENOSPC;
    return -1;
  }
  logLine(path, "write", static_cast<uint64_t>(at), n);
  return ::write(fd, data, n);
}

int64_t mtdFreeSpace(const char* device) {
  constexpr int64_t kDefault = 64 * 1024 * 1024;
  const std::string text = host::readSmallFile(sysPath(std::string(device) + ".free"), 64);
  if (text.empty()) return kDefault;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // Text that does not start with a number, or a negative number, gives -1; a missing or empty
  // file gave the default above.
  return end == text.c_str() || v < 0 ? -1 : static_cast<int64_t>(v);
}

}  // namespace board
