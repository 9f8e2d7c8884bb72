// A PS/2 wheel mouse's 4-byte packets as messages: the movement (x low, y
// high, down positive), press, release, double click, moves with and without
// the left button, wheel steps. The mouse thread appends them to its ring.
#pragma once
#include <cstdint>

#include "screen/VMsg.h"

class VMouseCtl {
 public:
  // Sample rates 200, 100, 80: switches the mouse to 4-byte packets.
  static constexpr uint8_t kInitSequence[6] = {0xF3, 0xC8, 0xF3, 0x64, 0xF3, 0x50};
  // Ticks within which a second left press is a double click.
  static constexpr uint32_t kDblClickTicks = 3;

  // A packet with an overflow bit carries no usable movement: it is skipped.
  static bool isOverflowPacket(const uint8_t packet[4]) { return (packet[0] & 0xC0) != 0; }

  // The message of one packet at the current gui tick.
  VMsg cvtBuf2Msg(const uint8_t packet[4]);
  // The same at tick now.
  VMsg cvtBuf2Msg(const uint8_t packet[4], uint32_t now);

  int32_t buttons = 0;      // bits 0-2 of the last packet
  uint32_t clickStamp = 0;  // tick of a left press that may start a double click; 0 none
};
