// The console keyboard's bytes as messages: one buffer read from the console
// is parsed group by group; each group gives one message of type 257..266
// (or 0 for an escape sequence the panel does not know). The keyboard thread
// appends them to its ring.
#pragma once
#include <cstdint>

#include "screen/VMsg.h"

class VKeyBoardCtl {
 public:
  // Keyboard message types; the code word is in VMsg::pos.
  enum Type : int32_t {
    kUnknown = 0,
    kEnter = 257,
    kBackspace = 258,
    kDelete = 259,
    kEsc = 260,
    kChar = 261,     // code: the byte
    kCursor = 262,   // code: 0 up, 1 down, 2 left, 3 right, 4 Home, 5 End
    kEditKey = 264,  // code: 0 Ctrl-C, 1 Ctrl-X, 2 Ctrl-V
    kTab = 265,
    kFuncKey = 266,  // code: n * 256 for Fn (0 for an unknown ESC [ 2 d ~)
  };

  // A parser at position 0 over the caller's bytes (not copied). A null
  // buffer or a negative length is an empty one.
  VKeyBoardCtl(const uint8_t* data, int length);

  bool isValid() const { return position < length; }

  // The next message of the buffer; the position moves past its group. With
  // nothing left: type 0, the position unchanged.
  VMsg cvtBuf2Msg();
  // The length of the next group (0 when nothing is left), the position
  // moved to its start: a run of equal bytes to the end gives its byte at
  // most four on; else an ESC at or after the position starts a group that
  // ends before the next ESC (the bytes before it are skipped); else the
  // byte at the position.
  int findKeyCodes();

  // Single bytes.
  static VMsg cvtCode2Msg(uint8_t byte);
  // Escape sequences, matched on their leading bytes; one byte goes through
  // the single-byte table.
  static VMsg cvtCodes2Msg(const uint8_t* seq, int length);

  const uint8_t* data;
  int length;
  int position = 0;
};
