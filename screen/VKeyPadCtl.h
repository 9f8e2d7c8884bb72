// The panel keypad's event words as messages: a press of a key that is not
// held, repeats of the held key while VKeyHold says one is due, and one
// release per held key carrying the held key's word. The keypad thread feeds
// it every word it reads and appends the message, if any, to the key ring.
#pragma once
#include <cstdint>

#include "screen/VMsg.h"

class VKeyPadCtl {
 public:
  // model: the hardware model code; hold: the repeat timing to ask.
  explicit VKeyPadCtl(int model, VMsg::VKeyHold& hold = VMsg::keyHoldProg) : model_(model), hold_(hold) {}

  // The event word of the 4 bytes read (byte 0 lowest).
  static uint32_t wordOf(const uint8_t bytes[4]);
  // Byte 0 of a press word is 1; bytes 1-3 name the key, byte 1 is its code.
  static bool isPress(uint32_t word) { return (word & 0xFF) == 1; }
  static int keyCode(uint32_t word) { return static_cast<int>((word >> 8) & 0xFF); }
  // Models whose keypad switches straight from one held key to another and
  // repeats keys 100 and 101 at every word.
  static bool isDirectModel(int model) { return model == 233 || model == 234; }

  // 1 with *out set when the word gives a message (type 1 press or 2
  // release, code word in pos), else 0.
  int cvtWord2Msg(uint32_t word, VMsg* out);

  uint32_t heldKey() const { return held_; }

 private:
  int model_;
  VMsg::VKeyHold& hold_;
  uint32_t held_ = 0;  // word of the held key; 0 none
};
