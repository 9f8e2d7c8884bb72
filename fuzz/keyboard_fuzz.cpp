// Console keyboard buffers: any bytes, parsed group by group as the keyboard
// thread does. Every message moves the position forward and no group reaches
// past the buffer, which is a heap copy of exactly the input's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "screen/VKeyBoardCtl.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool knownType(int32_t t) { return t == 0 || (t >= 257 && t <= 262) || (t >= 264 && t <= 266); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The thread reads at most 12 bytes at a time; longer buffers test the
  // parser's bounds all the same.
  if (size > 4096) return 0;
  const int n = static_cast<int>(size);
  std::unique_ptr<uint8_t[]> buf(new uint8_t[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(buf.get(), data, size);
  const uint8_t* bytes = size > 0 ? buf.get() : nullptr;

  VKeyBoardCtl ctl(bytes, n);
  int messages = 0;
  while (ctl.isValid()) {
    const int before = ctl.position;
    VKeyBoardCtl probe = ctl;
    const int group = probe.findKeyCodes();
    check(group >= 1 && probe.position >= before && probe.position + group <= n);
    const VMsg m = ctl.cvtBuf2Msg();
    check(ctl.position == probe.position + group);
    check(ctl.position > before && ctl.position <= n);
    check(knownType(m.type) && m.window == -1 && m.target == nullptr);
    check(++messages <= n);
  }
  check(ctl.position == n);
  const VMsg last = ctl.cvtBuf2Msg();
  check(last.type == 0 && ctl.position == n);

  // The tables on their own, on the whole buffer and on every tail.
  for (int i = 0; i < n; ++i) {
    check(knownType(VKeyBoardCtl::cvtCode2Msg(bytes[i]).type));
    check(knownType(VKeyBoardCtl::cvtCodes2Msg(bytes + i, n - i).type));
  }
  return 0;
}
