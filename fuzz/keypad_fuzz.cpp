// Any bytes as the keypad device gives them, through the keypad thread's
// pass (one 4-byte word a read, converted and posted): at most one message a
// word and nothing once the words run out; a press carries the word read,
// which is a press word of a key other than 0, and comes for every press
// while no key is held; a release carries the held key's word, comes for
// the first non-press word while a key is held and only then, and leaves
// no key held.
//
// Input: [0] bits 0-1 the model (10, 233, 234), bit 2 the key repeat on;
// [1] gui ticks between two words; then the device's bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/base/VBytes.h"
#include "core/base/VTimer.h"
#include "screen/VInputThreads.h"
#include "screen/VKeyPadCtl.h"
#include "screen/VMsgRings.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr int kModels[4] = {10, 233, 234, 10};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const int model = kModels[data[0] & 3];
  const uint32_t step = data[1];
  const uint8_t* bytes = data + 2;
  const size_t n = size - 2;
  int fds[2];
  check(pipe2(fds, O_CLOEXEC) == 0);
  check(n == 0 || write(fds[1], bytes, n) == static_cast<ssize_t>(n));
  close(fds[1]);

  resetMsgRings();
  timer_info.store(1000);
  static VMsg::VKeyHold hold;
  hold.invalidateKeyHold();
  if ((data[0] & 4) != 0) hold.validateKeyHold(1);
  VKeyPadCtl ctl(model, hold);
  uint32_t held = 0;
  size_t words = 0;
  while (keyPadPass(fds[0], ctl) != 0) {
    check(4 * ++words <= n);
    const uint32_t word = vbytes::loadU32Le(bytes + 4 * (words - 1));
    VMsg m;
    const bool got = keyMsgList.take(&m);
    check(!keyMsgList.take(nullptr));
    if (!VKeyPadCtl::isPress(word)) {
      check(got == (held != 0));
      if (got) check(m.type == VMsg::kRelease && m.pos == held);
      held = 0;
    } else if (got) {
      check(m.type == VMsg::kPress && m.pos == word && word != 1);
      held = word;
    } else {
      check(word == 1 || held != 0);
    }
    check(ctl.heldKey() == held);
    timer_info.fetch_add(step);
  }
  check(words == n / 4);
  close(fds[0]);
  return 0;
}
