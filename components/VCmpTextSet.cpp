/*
 * Shows the text held in a run of registers and edits it by keys. Outside an entry isRefreshCmp()
 * reads the registers, brings them into text order and asks for update() on a difference; during
 * an entry it reads nothing, so text_ belongs to the keys. dealButtonDown() starts the entry and
 * binds cursor_info to text_, the input methods change the bytes there, and dealEnter() turns them
 * back into register order and queues the write. oldInputMsg.firstKey is 0 until the first key,
 * which replaces the whole old text.
 */
#include "components/VCmpTextSet.h"

#include "components/VCmpDigitDisp.h"
#include "components/VCmpNotepad.h"
#include "screen/VCmptFactory.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/base/VUtils.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VDraw.h"
#include "graphics/VTextDraw.h"
#include "screen/VCursorInfo.h"
#include "screen/VFinishInput.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"

namespace {

bool lbSet(int n) { return (VLwObj::Instance()->readLBDat(n, 1) & 1) != 0; }
bool high(unsigned char b) { return b >= 0xA0; }

}  // namespace

VCmpTextSet::VCmpTextSet(int offset) : VCmpInput(offset) {
  VHmiFile::Cursor& c = recCursor();
  unsigned char b[VFont::kSize];
  if (c.read(b, sizeof b)) font = VFont::load(b);
  if (hmiVersion() >= 22) textOpts = c.u32();
  initAudioInf(c);
  initCtrlCmpInf(c);
  readEntryTail(c);
  std::memset(text_, ' ', sizeof text_);
}

VCmpTextSet::~VCmpTextSet() { endOwnInput(); }

int VCmpTextSet::textLen() const {
  const VCommParts* r = slotReg(vcmp::kSlotMajor);
  const int n = r == nullptr ? 0 : std::clamp(r->addr.getBytes(), 0, kTextBytes);
  // A register of 80 bytes gives 32; one of 7 bytes gives 7, or 6 for UTF-16, so that no half unit
  // is handled.
  return isUnicodeTxt() ? n & ~1 : n;
}

void VCmpTextSet::toRegOrder(unsigned char* buf, int len) const {
  if (isRevsBytes()) ReverseBytes(buf, len);
  if (isRevsWords()) ReverseWords(buf, len);
  if (isRevsWord()) ReverseWords(buf, len);
}

void VCmpTextSet::toTextOrder(unsigned char* buf, int len) const {
  toRegOrder(buf, len);
  // Control characters and blanks show as spaces; GB2312 bytes stay.
  if (lbSet(sysreg::kLbTextAsciiOnly))
    for (int i = 0; i < len; ++i)
      if (buf[i] < 33) buf[i] = ' ';
}

// --- scan and drawing --------------------------------------------------------------------

int VCmpTextSet::isRefreshCmp() {
  if (isInputNow()) {
    tryEndInput();
    return 1;
  }
  const VCommParts* r = slotReg(vcmp::kSlotMajor);
  if (r == nullptr) return 1;
  const int bytes = std::max(r->addr.getBytes(), 0);
  // Holds the whole register, which may be longer than the text: for 80 bytes the buffer has 80,
  // and the first 32 go on to now.
  std::string all(static_cast<size_t>(std::max(bytes, kTextBytes)), '\0');
  // A failed read keeps the text shown so far.
  if (r->readFromComBuf(all.data()) != vcmp::kAccDone) return 1;
  unsigned char now[kTextBytes] = {};
  const int n = textLen();
  std::memcpy(now, all.data(), static_cast<size_t>(std::min(bytes, kTextBytes)));
  toTextOrder(now, std::min(bytes, kTextBytes));
  // The initial state forces the first drawing even when the register holds the same blanks that
  // the constructor put into text_.
  if (std::memcmp(now, text_, static_cast<size_t>(n)) != 0 || vcmp::drawState(flags) == vcmp::kDrawInitial) {
    std::memcpy(text_, now, static_cast<size_t>(n));
    setDrawState(vcmp::kDrawUpdate);
  }
  return 1;
}

void VCmpTextSet::update() {
  if (editMem.data() == nullptr) return;
  const VRect local(0, 0, editRect.width(), editRect.height());
  const int n = textLen();
  txtAlpha.colour = 0;
  getInnerMem(font, local);
  // The text is drawn into editMem; without the old pointer put back below, later drawing through
  // drawObj would land in this field.
  VMemory* const saved = drawObj.pMem;
  drawObj.pMem = &editMem;
  if (isUnicodeTxt()) {
    uint16_t units[kTextBytes / 2];
    // The low byte stands first: bytes 41 00 give the unit 0x0041.
    for (int i = 0; i < n / 2; ++i) units[i] = static_cast<uint16_t>(text_[2 * i] | text_[2 * i + 1] << 8);
    dispOneLineUnicodeStr(drawObj, units, font, local, n / 2, kTextGrid);
  } else {
    dispOneLineString(drawObj, text_, font, local, n, isExAsc() ? kTextGrid | kTextSingleByte : kTextGrid);
  }
  drawObj.pMem = saved;
  drawObj.alphaTarget = nullptr;
}

// --- press and keys -------------------------------------------------------------------------

void VCmpTextSet::bindCursor() {
  const int n = textLen();
  if (n <= 0) return;
  // At least 1, so a font without a width for '0' still gives a cursor that can be seen.
  const int w0 = std::max<int>(font.charSize('0', kEncProject).width, 1);
  cursor_info.setCorsorInfo(parentWin, this, text_, font, VRect(0, 0, w0, editRect.height()), editArea(), 1,
                            static_cast<unsigned>(n), 1, 0, 0, 0, sizeof text_, isUnicodeTxt());
}

int VCmpTextSet::dealButtonDown() {
  if (isTrigInputActive() == 0) return 2;
  // The cursor is bound just when the entry really starts; state display, sound and macro follow a
  // press in either case.
  if (tryStartInput() == 1) {
    bindCursor();
    spellEntryStart();
    cursor_info.movToRight();
    outPutEditor();
  }
  dispState(1);
  playAudio();
  exeMacro();
  return 1;
}

// The first key blanks the text and lands at the aligned side. A later key overwrites the
// character right of the cursor; when there is none, the text moves left and the key takes the
// freed place: with n 4, "ABCD" and E become "BCDE".
int VCmpTextSet::inputASC(int ch) {
  const int n = textLen();
  setDrawState(vcmp::kDrawUpdate);
  if (n <= 0 || !cursor_info.isBoundTo(this)) return 1;
  const auto c = static_cast<unsigned char>(ch);
  if (oldInputMsg.firstKey == 0) {
    std::memset(text_, ' ', sizeof text_);
    if (leftAligned()) {
      text_[0] = c;
      cursor_info.movToLeft();
    } else {
      text_[n - 1] = c;
      cursor_info.movToRight();
    }
    oldInputMsg.firstKey = 1;
    return 1;
  }
  if (!cursor_info.atLineEnd()) {
    cursor_info.rightMovOneChar();
    if (!cursor_info.atLineEnd()) {
      text_[cursor_info.cursorColumn()] = c;
      cursor_info.changeDispRect();
      return 1;
    }
  }
  // A GB2312 pair at the front leaves as a whole, since half of it would spoil the reading of the
  // rest. With n 6, a pair and "ABCD" then give "ABCDE" and one blank; because of that blank the
  // cursor is not marked as at the line end.
  const int drop = n >= 2 && high(text_[0]) && high(text_[1]) ? 2 : 1;
  std::memmove(text_, text_ + drop, static_cast<size_t>(n - drop));
  std::memset(text_ + n - drop, ' ', static_cast<size_t>(drop));
  text_[n - drop] = c;
  cursor_info.movToRight();
  if (drop == 2) cursor_info.setAtLineEnd(false);
  return 1;
}

// Puts one two-byte character into the text, low byte of code first: 0x4E2D is stored as 2D 4E.
// Both encodings share this path and differ in the filler byte and in how much leaves the front
// when the line is full.
void VCmpTextSet::insertTwoBytes(unsigned int code, bool unicode) {
  const int n = textLen();
  setDrawState(vcmp::kDrawUpdate);
  // No room for two bytes.
  if (n < 2 || !cursor_info.isBoundTo(this)) return;
  const auto lo = static_cast<unsigned char>(code & 0xFF);
  const auto hi = static_cast<unsigned char>((code >> 8) & 0xFF);
  auto put = [&](int at) {
    text_[at] = lo;
    text_[at + 1] = hi;
  };
  if (oldInputMsg.firstKey == 0) {
    std::memset(text_, unicode ? 0 : ' ', sizeof text_);
    if (leftAligned()) {
      put(0);
      cursor_info.movToLeft();
      // inputASC() steps before it writes, but a pair is written at the cursor itself, so the
      // cursor must already stand behind this one.
      cursor_info.rightMovOneChar();
    } else {
      put(n - 2);
      cursor_info.movToRight();
    }
    oldInputMsg.firstKey = 1;
    return;
  }
  const bool end = cursor_info.atLineEnd();
  const int col = static_cast<int>(cursor_info.cursorColumn());
  // Both bytes must fit behind the cursor: with n 8 the last column that still takes a pair is 6.
  if (leftAligned() && col < n - 1 && !end) {
    put(col);
    cursor_info.changeDispRect();
    cursor_info.rightMovOneChar();
    return;
  }
  // By default two bytes leave the front and the new pair takes the last two, 6 and 7 for n 8.
  // UTF-16 needs nothing more, as its characters all have two bytes here.
  int drop = 2;
  int at = n - 2;
  bool keepEnd = true;
  if (!unicode) {
    // Whole characters leave the front so that the new one fits.
    const bool frontPair = high(text_[0]) && high(text_[1]);
    const bool secondPair = n >= 3 && high(text_[1]) && high(text_[2]);
    if (frontPair) {
      drop = 2;
      // Off the line end the last byte counts as a spare blank. With n 8 it moves from 7 to 5, the
      // new pair covers 5 and 6, and 7 is the spare one again.
      if (!end && n >= 3) at = n - 3, keepEnd = false;
    } else if (secondPair) {
      // Dropping two bytes here would cut the second character. At the line end the single byte
      // and the pair go together, and with n 8 the new pair stands at 5 and 6 with a blank at 7;
      // otherwise the single byte alone makes room.
      drop = end ? 3 : 1;
      if (end) at = n - 3, keepEnd = false;
    } else {
      drop = end ? 2 : 1;
    }
  }
  std::memmove(text_, text_ + drop, static_cast<size_t>(n - drop));
  std::memset(text_ + n - drop, ' ', static_cast<size_t>(drop));
  if (unicode) std::memset(text_ + n - drop, 0, static_cast<size_t>(drop));
  text_[n - 1] = ' ';
  put(at);
  cursor_info.movToRight();
  if (!unicode) cursor_info.setAtLineEnd(keepEnd ? end : false);
}

int VCmpTextSet::inputUnicode(int code) {
  insertTwoBytes(static_cast<unsigned int>(code), true);
  return 1;
}

void VCmpTextSet::inputOrientChar(unsigned int code) {
  if (!isInputNow()) return;
  insertTwoBytes(code, false);
}

void VCmpTextSet::dealBackSpace() {
  const int n = textLen();
  setDrawState(vcmp::kDrawUpdate);
  if (n <= 0 || !cursor_info.isBoundTo(this)) return;
  // Left-aligned text is zeroed at the cursor and the rest stays in place. Once the first byte is
  // zero, firstKey is reset and the next key starts a new text.
  if (leftAligned()) {
    const int c = static_cast<int>(cursor_info.cursorColumn());
    const bool two = c + 1 < n && (isUnicodeTxt() || (high(text_[c]) && high(text_[c + 1])));
    text_[c] = 0;
    if (two) text_[c + 1] = 0;
    if (text_[0] == 0) oldInputMsg.firstKey = 0;
    cursor_info.leftMovOneChar();
    return;
  }
  const int s = n >= 2 && (isUnicodeTxt() || (high(text_[n - 1]) && high(text_[n - 2]))) ? 2 : 1;
  // Right-aligned text closes up from the left: with n 4, "ABCD" becomes a zero byte and "ABC".
  std::memmove(text_ + s, text_, static_cast<size_t>(n - s));
  std::memset(text_, 0, static_cast<size_t>(s));
  cursor_info.movToRight();
}

void VCmpTextSet::dealClear() {
  if (leftAligned() && cursor_info.isBoundTo(this)) cursor_info.movToLeft();
  std::memset(text_, isUnicodeTxt() ? 0 : ' ', sizeof text_);
  setDrawState(vcmp::kDrawUpdate);
}

int VCmpTextSet::dealEnter() {
  const int n = textLen();
  // Room for 32 text bytes, both brackets and the final zero.
  char detail[kTextBytes + 3] = "(";
  size_t len = 0;
  while (len < static_cast<size_t>(n) && text_[len] != 0) ++len;
  std::memcpy(detail + 1, text_, len);
  detail[len + 1] = ')';
  detail[len + 2] = '\0';
  recDetail(detail);
  recOper();
  // Swaps text_ itself, so the operation record must be made before this, from the readable text.
  toRegOrder(text_, n);
  int data[8];
  std::memcpy(data, text_, sizeof data);
  // A register longer than the text is written in its first 32 bytes only.
  VRegAddr target = getWriteReg();
  // The width counts elements, not bytes: with reg_type 2 it becomes 32 / 2 = 16.
  if (target.reg_type > 0 && target.getBytes() > kTextBytes)
    target.reg_data_width = static_cast<int16_t>(kTextBytes / target.reg_type);
  if (n > 0) AddWrRegItem(getWrRegInf(target, data, 8, vcmp::kCmdWrite));
  finishInput();
  closeKeyWin();
  if (isUnicodeTxt()) {
    // A UTF-16 blank is the byte pair 20 00; plain spaces would read as 0x2020.
    for (int i = 0; i < kTextBytes; i += 2) text_[i] = ' ', text_[i + 1] = 0;
  } else {
    std::memset(text_, ' ', sizeof text_);
  }
  return 1;
}

void VCmpTextSet::dealEsc() {
  if (!isInputNow()) return;
  finishInput();
  closeKeyWin();
  // The zeros differ from a text in the registers, so the next scan after the entry loads that
  // text again.
  std::memset(text_, 0, sizeof text_);
  setDrawState(vcmp::kDrawUpdate);
}

int VCmpTextSet::doEsc() {
  dealEsc();
  return 1;
}

int VCmpTextSet::doExe() {
  if (isInputNow()) dealEnter();
  return 1;
}

void VCmpTextSet::outPutEditor() {
  const int n = textLen();
  unsigned char buf[kTextBytes] = {};
  // The text stands at the end of the 32 bytes: with n 10 it fills 22 to 31, with zeros before it.
  if (n > 0) std::memcpy(buf + kTextBytes - n, text_, static_cast<size_t>(n));
  if (lbSet(sysreg::kLbTextByteSwap)) ReverseBytes(buf, kTextBytes);
  if (leftAligned() && lbSet(sysreg::kLbNumLeftAlign) && n > 0 && n < kTextBytes) LeftMoveBuf(buf, kTextBytes, n);
  VLwObj::Instance()->storeInputContent(buf);
}

void registerTextEntryRows() {
  for (int32_t type : {VCmpTextSet::kType, VCmpNotepad::kType}) {
    VCmptFactory::Row row;
    row.type = type;
    // The plus signs turn both lambdas into plain function pointers, which gives the conditional
    // one common type.
    row.make = type == VCmpTextSet::kType ? +[](const VCmptArgs& a) -> VUxWidget* { return new VCmpTextSet(a.offset); }
                                          : +[](const VCmptArgs& a) -> VUxWidget* { return new VCmpNotepad(a.offset); };
    row.install = VCmptFactory::tableInstall(type);
    VCmptFactory::registerRow(row);
  }
}

// --- display-only variant -------------------------------------------------------------------

VUxWidget* makeTextDisplayEx(int offset, const char* className) {
  if (className != nullptr && std::strcmp(className, "VCmpTextDispEx") == 0) return new VCmpTextDispEx(offset);
  return makeTextDisplay(offset, className);
}
