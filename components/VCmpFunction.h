// The keypad side of the function key: the keypad codes 0x101..0x108 act on
// the entry in progress (the component of oldInputMsg). The console
// keyboard's messages 257..264 are the same codes. The function key
// component itself builds on this class.
#pragma once
#include <cstdint>

#include "screen/VUxHmiDispatch.h"

class VCmpFunction {
 public:
  enum KeypadCode : int {
    kEnter = 0x101,
    kBackspace = 0x102,
    kClear = 0x103,
    kEsc = 0x104,
    kChar = 0x105,
    kCursorMove = 0x106,
    kSelection = 0x107,
    kClipboard = 0x108,
  };

  // A keypad code for the active entry: the entry's result (1 done, 2
  // refused); 0 when no entry is active or code is no keypad code.
  static int keyboardInput(int code, int parameter);
};

// The caps-lock mapping of a typed character (LB9140).
int CapsLock(int c);

// The input services of the components: the console keyboard goes to
// keyboardInput; everything else keeps the defaults.
class VCmpInputServices : public VInputServices {
 public:
  void keyboardInput(int type, uint32_t code) override;
  // The one instance, registered by registerComponentRows.
  static VCmpInputServices& instance();
};
