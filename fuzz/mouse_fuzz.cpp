// Any bytes as the mouse device gives them, through the mouse thread's pass
// (4-byte packets after partial reads, overflow packets skipped, the rest
// converted and posted): one message for every whole packet without an
// overflow bit and nothing for a partial one; the movement is the packet's
// 9-bit x and the negated 9-bit y; a press or double press only on a
// left-button edge down and a release only on an edge up; a double press
// only within 3 ticks of a plain press with no movement since.
//
// Input: [0] gui ticks between two packets, then the device's bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/base/VTimer.h"
#include "screen/VInputThreads.h"
#include "screen/VMouseCtl.h"
#include "screen/VMsgRings.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool knownType(int32_t t) { return t >= 0 && t <= VMsg::kWheelUp; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const uint32_t step = data[0];
  const uint8_t* bytes = data + 1;
  const size_t n = size - 1;
  int fds[2];
  check(pipe2(fds, O_CLOEXEC) == 0);
  check(n == 0 || write(fds[1], bytes, n) == static_cast<ssize_t>(n));
  close(fds[1]);

  resetMsgRings();
  timer_info.store(1000);
  VMouseCtl ctl;
  bool left = false;       // the left button as the messages tell it
  bool moved = true;       // movement since the last plain press
  uint32_t pressTick = 0;  // tick of the last plain press
  bool lastWasPlain = false;
  size_t packets = 0;
  while (mousePass(fds[0], ctl) != 0) {
    check(4 * ++packets <= n);
    const uint8_t* p = bytes + 4 * (packets - 1);
    VMsg m;
    if (VMouseCtl::isOverflowPacket(p)) {
      check(!mouseMsgList.take(&m));
      timer_info.fetch_add(step);
      continue;
    }
    check(mouseMsgList.take(&m) && !mouseMsgList.take(nullptr));
    const int dx = (p[0] & 0x10) != 0 ? p[1] - 256 : p[1];
    const int dy = (p[0] & 0x20) != 0 ? p[2] - 256 : p[2];
    check(m.x() == dx && m.y() == -dy && knownType(m.type) && m.window == -1 && m.target == nullptr);
    const uint32_t now = timer_info.load();
    if (dx != 0 || dy != 0) moved = true;
    const bool down = (p[0] & 1) != 0;
    if (m.type == VMsg::kPress || m.type == VMsg::kDblPress) check(!left && down);
    if (m.type == VMsg::kRelease) check(left && !down);
    if (down != left) check(m.type == (down ? VMsg::kPress : VMsg::kRelease) || m.type == VMsg::kDblPress);
    if (m.type == VMsg::kDblPress) {
      check(lastWasPlain && !moved && now - pressTick < VMouseCtl::kDblClickTicks);
      lastWasPlain = false;
    } else if (m.type == VMsg::kPress) {
      lastWasPlain = true;
      moved = false;
      pressTick = now;
    }
    if (m.type == VMsg::kMove) check(down && left);
    left = down;
    timer_info.fetch_add(step);
  }
  check(packets == n / 4);
  close(fds[0]);
  return 0;
}
