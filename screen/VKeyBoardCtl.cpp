/*
 * Cuts a buffer of console bytes into groups and turns each into one VMsg. cvtBuf2Msg has
 * findKeyCodes move the position to the next group and give its length, looks up the byte or the
 * sequence, then steps past it. Callers repeat this while isValid holds. The position is the only
 * state that changes, so nothing carries over to the next buffer.
 */
#include "screen/VKeyBoardCtl.h"

namespace {

constexpr uint8_t kEscByte = 27;

VMsg keyMsg(int32_t type, uint32_t code) {
  VMsg m;
  m.pos = code;
  m.type = type;
  return m;
}

}  // namespace

VKeyBoardCtl::VKeyBoardCtl(const uint8_t* bytes, int n) : data(bytes), length(bytes != nullptr && n > 0 ? n : 0) {}

int VKeyBoardCtl::findKeyCodes() {
  if (!isValid()) return 0;
  const int p = position;
  const uint8_t first = data[p];
  bool run = true;
  // A lone last byte counts as a run too. Eight equal bytes give two messages: the position goes
  // to 4 and steps to 5, then goes to 7 and steps to 8.
  for (int i = p + 1; i < length && run; ++i) run = data[i] == first;
  if (run) {
    // A held key fills the buffer with its byte: one message for up to five.
    position = p + 4 < length - 1 ? p + 4 : length - 1;
    return 1;
  }
  // With a, ESC, [, A the group starts at 1 and is 3 long, so the a gives no message.
  for (int i = p; i < length; ++i) {
    if (data[i] != kEscByte) continue;
    int end = i + 1;
    while (end < length && data[end] != kEscByte) ++end;
    position = i;
    return end - i;
  }
  return 1;
}

VMsg VKeyBoardCtl::cvtBuf2Msg() {
  const int n = findKeyCodes();
  if (n == 0) return keyMsg(kUnknown, 0);
  const VMsg m = n == 1 ? cvtCode2Msg(data[position]) : cvtCodes2Msg(data + position, n);
  position += n;
  return m;
}

VMsg VKeyBoardCtl::cvtCode2Msg(uint8_t byte) {
  switch (byte) {
    case 13: return keyMsg(kEnter, 0);
    case 127: return keyMsg(kBackspace, 0);
    case kEscByte: return keyMsg(kEsc, 0);
    case 3: return keyMsg(kEditKey, 0);
    case 24: return keyMsg(kEditKey, 1);
    case 22: return keyMsg(kEditKey, 2);
    case 9: return keyMsg(kTab, 0);
    default: return keyMsg(kChar, byte);
  }
}

VMsg VKeyBoardCtl::cvtCodes2Msg(const uint8_t* seq, int n) {
  if (seq == nullptr || n <= 0) return keyMsg(kUnknown, 0);
  if (n == 1) return cvtCode2Msg(seq[0]);
  // -1 past the end: no table byte matches it.
  auto at = [seq, n](int i) { return i < n ? static_cast<int>(seq[i]) : -1; };
  if (at(0) != kEscByte || at(1) != '[') return keyMsg(kUnknown, 0);
  const int c3 = at(3);
  switch (at(2)) {
    case 'A': return keyMsg(kCursor, 0);
    case 'B': return keyMsg(kCursor, 1);
    case 'D': return keyMsg(kCursor, 2);
    case 'C': return keyMsg(kCursor, 3);
    case '3': return keyMsg(kDelete, 0);
    case '4': return keyMsg(kCursor, 5);
    case '[':
      // ESC [ [ C gives 'C' - 'A' + 1 = 3, so F3 with code 768.
      if (c3 >= 'A' && c3 <= 'E') return keyMsg(kFuncKey, static_cast<uint32_t>(c3 - 'A' + 1) << 8);
      break;
    case '1':
      if (c3 == '~') return keyMsg(kCursor, 4);
      // ESC [ 1 8 ~ gives 1 + 6 = 7, so F7 with code 1792.
      if (c3 >= '7' && c3 <= '9' && at(4) == '~') return keyMsg(kFuncKey, static_cast<uint32_t>(c3 - '7' + 6) << 8);
      break;
    case '2':
      if (c3 >= '0' && c3 <= '9' && at(4) == '~') {
        uint32_t fn = 0;
        // The digits skip 2, so they are listed instead of computed; 2 and 5 to 9 leave fn at 0.
        switch (c3) {
          case '0': fn = 9; break;
          case '1': fn = 10; break;
          case '3': fn = 11; break;
          case '4': fn = 12; break;
          default: break;
        }
        return keyMsg(kFuncKey, fn << 8);
      }
      break;
    default: break;
  }
  return keyMsg(kUnknown, 0);
}
