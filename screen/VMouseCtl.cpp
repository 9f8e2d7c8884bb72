#include "screen/VMouseCtl.h"

#include "core/base/VTimer.h"

VMsg VMouseCtl::cvtBuf2Msg(const uint8_t packet[4]) {
  return cvtBuf2Msg(packet, timer_info.load(std::memory_order_relaxed));
}

VMsg VMouseCtl::cvtBuf2Msg(const uint8_t packet[4], uint32_t now) {
  const uint8_t flags = packet[0];
  const int dx = (flags & 0x10) != 0 ? packet[1] - 256 : packet[1];
  // The mouse counts upwards, the screen downwards.
  const int dy = (flags & 0x20) != 0 ? 256 - packet[2] : -packet[2];
  if (dx != 0 || dy != 0) clickStamp = 0;

  VMsg m;
  m.type = 0;
  if (packet[3] != 0) m.type = (packet[3] & 0x80) != 0 ? VMsg::kWheelDown : VMsg::kWheelUp;

  const int32_t b = flags & 7;
  if (b == buttons) {
    if (m.type == 0) m.type = (b & 1) != 0 ? VMsg::kMove : VMsg::kHover;
  } else {
    if ((buttons & 1) == 0 && (b & 1) != 0) {
      // A stamp of 0 is no click: a first press in the first ticks after
      // start is not a double click.
      if (clickStamp != 0 && now - clickStamp < kDblClickTicks) {
        m.type = VMsg::kDblPress;
        clickStamp = 0;
      } else {
        m.type = VMsg::kPress;
        clickStamp = now;
      }
    } else if ((buttons & 1) != 0 && (b & 1) == 0) {
      m.type = VMsg::kRelease;
    }
    buttons = b;
  }
  m.pos = VMsg::pack(dx, dy);
  return m;
}
