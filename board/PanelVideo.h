// The analog video decoder ("/dev/tw2835" or "/dev/5150a"). Both take
// request 0 (the 12-byte overlay rectangle record), 2 (stop the overlay, no
// block) and 3 (the TV standard, an int).
// Host: "<root>/dev/<name>" is a plain file whose presence is the device
// (never created by the board layer unless createVideoStandIn runs); every
// request taken is a line "<request> <hex bytes of the block>" of
// "<root>/dev/<name>.log". Other requests or block sizes fail, and so do the
// request numbers listed (one a line) in "<root>/dev/<name>.refuse".
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace board {

// Descriptor of the decoder at path ("/dev/tw2835", "/dev/5150a") opened
// read-write; -1 when it cannot be.
int videoOpen(const std::string& path);
void videoClose(int fd);
inline constexpr unsigned long kVideoSetRect = 0;
inline constexpr unsigned long kVideoStop = 2;
inline constexpr unsigned long kVideoSetStandard = 3;
inline constexpr size_t kVideoRectBytes = 12;
// A request whose argument points to an n-byte block (null for none): 0
// done, -1 failed.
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
