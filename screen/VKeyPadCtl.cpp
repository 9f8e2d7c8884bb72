/*
 * Turns each 4-byte keypad word into at most one VMsg. cvtWord2Msg compares the word with held_,
 * the only state kept between calls, to choose a press, a repeat, a release or nothing.
 */
#include "screen/VKeyPadCtl.h"

#include "core/base/VBytes.h"

namespace {

void keyMsg(VMsg* out, int32_t type, uint32_t word) {
  *out = VMsg();
  out->pos = word;
  out->type = type;
}

}  // namespace

uint32_t VKeyPadCtl::wordOf(const uint8_t bytes[4]) { return vbytes::loadU32Le(bytes); }

int VKeyPadCtl::cvtWord2Msg(uint32_t word, VMsg* out) {
  if (!isPress(word)) {
    if (held_ == 0) return 0;
    // The message takes the stored key's word, so it is built before held_ is cleared.
    keyMsg(out, VMsg::kRelease, held_);
    held_ = 0;
    return 1;
  }
  // Key 0 pressed: nothing.
  if (word == 1) return 0;
  if (held_ == 0) {
    held_ = word;
    keyMsg(out, VMsg::kPress, word);
    return 1;
  }
  if ((word >> 8) == (held_ >> 8)) {
    const int code = keyCode(word);
    if (hold_.isKeepDoing() == 0 && !(isDirectModel(model_) && (code == 100 || code == 101))) return 0;
    keyMsg(out, VMsg::kPress, word);
    return 1;
  }
  // Direct models move from 0x6401 to 0x6501 with a new press and no release for key 100; other
  // models ignore the second key.
  if (!isDirectModel(model_)) return 0;
  held_ = word;
  keyMsg(out, VMsg::kPress, word);
  return 1;
}
