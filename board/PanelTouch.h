// The touch controller ("/dev/ads7846"): whole samples and the driver's
// commands. Host: "<root>/dev/ads7846" is a FIFO of 12-byte records
// {u16 pen, i16 x, i16 y, u16 stamp, u32 pressure} (little-endian), opened
// read-write so that a writer closing it never gives end of file; a missing
// FIFO is a missing device. Every command is a line "<request> <argument>" of
// "<root>/dev/ads7846.log"; the driver state (size, edge points, scaling)
// persists in "<root>/dev/ads7846.state". With scaling on, a sample is mapped
// linearly so that edge point 1 gives 0 and edge point 2 the width (height).
#pragma once
#include <cstdint>
#include <string>

namespace board {

// One sample record.
struct TouchRecord {
  static constexpr int kBytes = 12;
  static constexpr int kEventBytes = 8;  // what gui reads: the record without pressure
  uint16_t pen = 0;
  int16_t x = 0;
  int16_t y = 0;
  uint16_t stamp = 0;
  uint32_t pressure = 0;

  void store(uint8_t out[kBytes]) const;
  static TouchRecord load(const uint8_t in[kBytes]);
};

// Driver commands and their meaning on the host stand-in.
enum TouchCommand : unsigned long {
  kTouchEdge1X = 3,
  kTouchEdge1Y = 4,
  kTouchWidth = 5,
  kTouchHeight = 6,
  kTouchEdge2X = 10,
  kTouchEdge2Y = 11,
  kTouchScaling = 13,  // 0 off, 1 on
  kTouchFlush = 14,    // drops the queued samples
  kTouchPenUp = 0x12,
  kTouchMoving = 0x13,
  kTouchPressure = 0x40044102,  // pressure threshold, through touchSetPressure
};

// The driver state the host stand-in keeps.
struct TouchDriverState {
  int width = 0;
  int height = 0;
  int edge1x = 0, edge1y = 0, edge2x = 0, edge2y = 0;
  bool scaling = false;

  // The sample as the driver hands it out: scaled when scaling is on and an
  // axis has distinct edges, else unchanged (held to 16 bits).
  void scale(int& x, int& y) const;
  // Text form of the state file; parse gives false for a damaged text.
  std::string text() const;
  static bool parse(const std::string& text, TouchDriverState& out);
};

// Opens the device for reading (host: read-write, see above). The
// descriptor, or -1 with errno set.
int touchOpen();
void touchClose(int fd);
// Reads one whole sample. 1 done; 0 at end of file; -1 on an error (errno,
// EINTR included). withPressure: the 12-byte record (servo), else the first
// 8 bytes (pressure left 0).
int touchRead(int fd, TouchRecord& out, bool withPressure = false);
// A driver command. 0 done, -1 failed.
int touchCommand(int fd, unsigned long request, long arg);
// The pressure threshold (kTouchPressure takes a pointer to a 32-bit value);
// the host logs it as "<request> <value>". 0 done, -1 failed.
int touchSetPressure(int fd, uint32_t value);

// Host: the paths of the stand-in under the panel root and the state as the
// state file holds it (the default state when there is none).
std::string touchLogPath();
std::string touchStatePath();
TouchDriverState touchState();

}  // namespace board
