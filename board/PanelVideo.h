// The analog video decoder ("/dev/tw2835" or "/dev/5150a").
// Host: "<root>/dev/<name>" is a plain file whose presence is the device
// (never created by the board layer unless createVideoStandIn runs); every
// request is a line "<request> <hex bytes of the block>" of
// "<root>/dev/<name>.log".
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace board {

// Descriptor of the decoder at path ("/dev/tw2835", "/dev/5150a") opened
// read-write; -1 when it cannot be.
int videoOpen(const std::string& path);
void videoClose(int fd);
// A request whose argument points to an n-byte block: 0 done, -1 failed.
int videoRequest(int fd, unsigned long request, const void* block, size_t n);

// Host stand-in helpers; the target does nothing and fails.
// Creates the device file for path and empties its log.
int createVideoStandIn(const std::string& path, std::string* err = nullptr);
struct VideoLogEntry {
  unsigned long request;
  std::vector<unsigned char> block;
  bool operator==(const VideoLogEntry&) const = default;
};
std::vector<VideoLogEntry> videoLog(const std::string& path);

}  // namespace board
