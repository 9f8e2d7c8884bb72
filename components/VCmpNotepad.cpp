/*
 * Edits a block of register text in place. While no entry is open, isRefreshCmp copies the
 * register into text_ when it differs, and update draws the shown lines from there. A press opens
 * the entry and binds the shared cursor_info to text_; the key handlers then change the text
 * through the cursor, once they find it bound to this object. dealEnter sends the text back and
 * dealEsc drops it. Both then overwrite text_ with filler, so the next scan finds a difference and
 * loads the register again, unless the register holds just that filler.
 */
#include "components/VCmpNotepad.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base/VPLCErrInfo.h"
#include "core/base/VUtils.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VDraw.h"
#include "graphics/VTextDraw.h"
#include "screen/VCursorInfo.h"
#include "screen/VFinishInput.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VSpellInfo.h"

namespace {

bool lbSet(int n) { return (VLwObj::Instance()->readLBDat(n, 1) & 1) != 0; }
bool high(unsigned char b) { return b >= 0xA0; }

}  // namespace

VCmpNotepad::VCmpNotepad(int offset) : VCmpInput(offset) {
  VHmiFile::Cursor& c = recCursor();
  unsigned char b[VFont::kSize];
  if (c.read(b, sizeof b)) font = VFont::load(b);
  lines = c.u16();
  perLine = c.u16();
  if (hmiVersion() >= 22) textOpts = c.u32();
  initAudioInf(c);
  initCtrlCmpInf(c);
  readEntryTail(c);
  // A failed read anywhere above makes the size 0, so no text is allocated.
  if (!c.ok()) lines = perLine = 0;
  const uint64_t t = uint64_t{lines} * perLine;
  if (t > 0) text_ = static_cast<unsigned char*>(VMallocSysHeap(static_cast<size_t>(t)));
  // text_ is null exactly when lines and perLine are 0; textSize and the drawing loop depend on
  // the two agreeing.
  if (text_ == nullptr)
    lines = perLine = 0;
  else
    std::memset(text_, 0, static_cast<size_t>(t));
}

VCmpNotepad::~VCmpNotepad() {
  // The entry ends before the buffer is freed, because bindCursor hands text_ to cursor_info. The
  // size passed to the heap is recomputed, so lines and perLine must not change after
  // construction.
  endOwnInput();
  if (text_ != nullptr) VFreeSysHeap(text_, static_cast<size_t>(textSize()));
}

int VCmpNotepad::regBytes() const {
  const VCommParts* r = slotReg(vcmp::kSlotMajor);
  return r == nullptr ? 0 : std::clamp(r->addr.getBytes(), 0, textSize());
}

int VCmpNotepad::shownLines() const {
  // The top byte of textOpts fixes the line count, 0x05000000 meaning 5. When it is 0 the font
  // decides: an edit area 100 high with font size 24 shows 4 lines.
  const int top = static_cast<int>(textOpts >> 24);
  if (top != 0) return top;
  return font.size > 0 ? std::max(1, editRect.height() / font.size) : 1;
}

int VCmpNotepad::bandHeight() const { return std::max(1, editRect.height() / shownLines()); }

// Serves both directions: register to text in isRefreshCmp and text to register in dealEnter.
void VCmpNotepad::toRegOrder(unsigned char* buf, int len) const {
  if (isRevsBytes()) ReverseBytes(buf, len);
  if (isRevsWords()) ReverseWords(buf, len);
  if (isRevsWord()) ReverseWords(buf, len);
}

// --- scan and drawing --------------------------------------------------------------------

int VCmpNotepad::isRefreshCmp() {
  // During an entry the register is not read, which would overwrite what the operator has typed;
  // only the cursor's scrolling is followed.
  if (isInputNow()) {
    tryEndInput();
    if (cursor_info.isBoundTo(this) && (cursor_info.flags() & VCursorInfo::kViewMoved) != 0) {
      cursor_info.clearViewMoved();
      firstShown = cursor_info.firstShown();
      setDrawState(vcmp::kDrawUpdate);
    }
    return 1;
  }
  const VCommParts* r = slotReg(vcmp::kSlotMajor);
  const int t = textSize();
  if (r == nullptr || t == 0) return 1;
  const int bytes = std::max(r->addr.getBytes(), 0);
  // Large enough for both sides: the read fills the register's bytes and the comparison covers the
  // text's.
  std::vector<unsigned char> now(static_cast<size_t>(std::max(bytes, t)), 0);
  if (r->readFromComBuf(now.data()) != vcmp::kAccDone) return 1;
  const int n = regBytes();
  // With a 10-byte register and a 16-byte text, the last 6 bytes become 0; with a 20-byte
  // register, n is 16 and the surplus is dropped.
  std::fill(now.begin() + n, now.end(), 0);
  toRegOrder(now.data(), n);
  if (lbSet(sysreg::kLbTextAsciiOnly))
    for (int i = 0; i < n; ++i)
      if (now[i] < 33) now[i] = ' ';
  // The initial state forces a drawing even when the register equals the zeroed text.
  if (std::memcmp(now.data(), text_, static_cast<size_t>(t)) != 0 || vcmp::drawState(flags) == vcmp::kDrawInitial) {
    std::memcpy(text_, now.data(), static_cast<size_t>(t));
    setDrawState(vcmp::kDrawUpdate);
  }
  return 1;
}

void VCmpNotepad::update() {
  if (editMem.data() == nullptr) return;
  editMem.clrMemory();
  if (text_ == nullptr) return;
  const int h = bandHeight();
  const int shown = shownLines();
  VMemory* const saved = drawObj.pMem;
  drawObj.pMem = &editMem;
  std::vector<uint16_t> units(perLine / 2 + 1);
  for (int i = 0; i < shown && firstShown + static_cast<uint32_t>(i) < lines; ++i) {
    // firstShown 2, i 1 and perLine 20 give byte 60. The loop condition stops at lines, so a view
    // near the end leaves the bands below it blank.
    const unsigned char* line = text_ + (firstShown + i) * perLine;
    const VRect band(0, i * h, editRect.width(), h);
    if (isUnicodeTxt()) {
      const int n = static_cast<int>(perLine / 2);
      // Units are stored low byte first, as insertTwoBytes writes them.
      for (int k = 0; k < n; ++k) units[k] = static_cast<uint16_t>(line[2 * k] | line[2 * k + 1] << 8);
      dispOneLineUnicodeStr(drawObj, units.data(), font, band, n, kTextGrid);
    } else {
      dispOneLineString(drawObj, line, font, band, static_cast<int>(perLine),
                        isExAsc() ? kTextGrid | kTextSingleByte : kTextGrid);
    }
  }
  // The selection inverts pixels already drawn, so it has to follow the text.
  if (isInputNow() && cursor_info.isBoundTo(this) && cursor_info.hasSelection()) {
    VRect r[VCursorInfo::kMaxSelectRects];
    const int n = cursor_info.loadSelectRect(r);
    for (int i = 0; i < n; ++i) editMem.inverseRect(r[i] & editMem.tranToRect());
  }
  drawObj.pMem = saved;
}

// --- press and keys -------------------------------------------------------------------------

void VCmpNotepad::bindCursor() {
  // Without a text nothing is bound, and the key handlers then leave the text alone.
  if (textSize() == 0) return;
  const int w0 = std::max<int>(font.charSize('0', kEncProject).width, 1);
  cursor_info.setCorsorInfo(parentWin, this, text_, font, VRect(0, 0, w0, bandHeight()), editArea(), lines, perLine,
                            static_cast<unsigned>(shownLines()), firstShown, 1, 1, static_cast<size_t>(textSize()),
                            isUnicodeTxt());
}

int VCmpNotepad::dealButtonDown() {
  if (isTrigInputActive() == 0) return 2;
  if (tryStartInput() == 1) {
    // The cursor must be bound before it can be moved to the start of this text. A press during an
    // open entry skips all this and only moves the cursor.
    bindCursor();
    spellEntryStart();
    cursor_info.movToStart();
    outPutEditor();
  } else if (cursor_info.isBoundTo(this)) {
    const VPoint o = (parentWin != nullptr ? parentWin->frame.topLeft() : VPoint(0, 0)) + frame.topLeft();
    const VPoint at = curMsg.point() - o - editRect.topLeft();
    cursor_info.moveTo(at);
    if (cursor_info.hasSelection()) setDrawState(vcmp::kDrawUpdate);
  }
  dispState(1);
  playAudio();
  exeMacro();
  return 1;
}

int VCmpNotepad::inputASC(int ch) {
  setDrawState(vcmp::kDrawUpdate);
  if (!cursor_info.isBoundTo(this)) return 1;
  cursor_info.wipeOffSelectText();
  const unsigned char c = static_cast<unsigned char>(ch);
  // The selection is removed first, so the offset read here belongs to the shortened text.
  cursor_info.insertText(cursor_info.cursorOffset(), &c, 1);
  cursor_info.rightMovOneChar();
  return 1;
}

void VCmpNotepad::insertTwoBytes(unsigned int code) {
  setDrawState(vcmp::kDrawUpdate);
  const int t = textSize();
  if (!cursor_info.isBoundTo(this) || t < 2) return;
  cursor_info.wipeOffSelectText();
  const unsigned char b[2] = {static_cast<unsigned char>(code & 0xFF), static_cast<unsigned char>(code >> 8)};
  const int p = cursor_info.cursorOffset();
  // At the last byte a pair no longer fits and replaces the final two bytes instead: with t = 40
  // and p = 39 it goes to 38 and 39.
  if (p < t - 1) {
    cursor_info.insertText(p, b, 2);
  } else {
    text_[t - 2] = b[0];
    text_[t - 1] = b[1];
  }
  cursor_info.rightMovOneChar();
}

int VCmpNotepad::inputUnicode(int code) {
  insertTwoBytes(static_cast<unsigned int>(code));
  return 1;
}

void VCmpNotepad::inputOrientChar(unsigned int code) {
  if (!isInputNow()) return;
  insertTwoBytes(code);
}

void VCmpNotepad::dealBackSpace() {
  setDrawState(vcmp::kDrawUpdate);
  if (!cursor_info.isBoundTo(this)) return;
  cursor_info.wipeOffSelectText();
  const int p = cursor_info.cursorOffset();
  if (p <= 0) return;
  // Deletes a whole character: 2 bytes in Unicode or when the two bytes before the cursor are both
  // 0xA0 or above, else 1. For 41 B0 A1 with p = 3, two bytes go and the cursor lands at 1.
  const int s = isUnicodeTxt() || (p >= 2 && high(text_[p - 1]) && high(text_[p - 2])) ? std::min(2, p) : 1;
  cursor_info.removeText(p - s, s);
  cursor_info.setCursorOffset(p - s);
}

void VCmpNotepad::dealClear() {
  setDrawState(vcmp::kDrawUpdate);
  if (cursor_info.isBoundTo(this)) {
    cursor_info.wipeOffSelectText();
    cursor_info.movToStart();
  }
  if (text_ != nullptr) std::memset(text_, 0, static_cast<size_t>(textSize()));
}

int VCmpNotepad::dealEnter() {
  recOper();
  if (cursor_info.isBoundTo(this) && cursor_info.hasSelection()) {
    cursor_info.closeSelection();
    setDrawState(vcmp::kDrawUpdate);
  }
  const int n = regBytes();
  const int t = textSize();
  if (n > 0) {
    // A copy is reordered and sent, so text_ is still in display order if the write fails and the
    // entry stays open.
    std::vector<unsigned char> out(text_, text_ + t);
    toRegOrder(out.data(), n);
    // Only the bytes that text and register both hold; split into packets.
    VRegAddr target = getWriteReg();
    // Narrows the write to the text: a 40-byte register with reg_type 2 and a 30-byte text gets a
    // width of 15.
    if (target.reg_type > 0 && target.getBytes() > n) target.reg_data_width = static_cast<int16_t>(n / target.reg_type);
    if (VComObj::sendDataDividePacks(target, out.data(), vcmp::kSlotMajor) == 0) {
      // The operator's text stays for another try.
      VPLCErrInfo::trigErrorInfo(kStatusInputFailed);
      return 1;
    }
  }
  finishInput();
  closeKeyWin();
  if (text_ != nullptr) std::memset(text_, ' ', static_cast<size_t>(t));
  if (firstShown != 0) {
    firstShown = 0;
    setDrawState(vcmp::kDrawUpdate);
  }
  return 1;
}

void VCmpNotepad::dealEsc() {
  // While this input mode is on, Esc only switches it off; the entry stays open and needs another
  // Esc.
  if ((hzkSpellInfo.flags & VSpellInfo::kPinyinOn) != 0) {
    VLwObj::Instance()->clrLBDat(sysreg::kLbPinyin, 1);
    return;
  }
  if (!isInputNow()) return;
  if (cursor_info.isBoundTo(this)) cursor_info.closeSelection();
  finishInput();
  closeKeyWin();
  if (text_ != nullptr) std::memset(text_, 0, static_cast<size_t>(textSize()));
  setDrawState(vcmp::kDrawUpdate);
}

void VCmpNotepad::outPutEditor() {
  const int n = std::min(VCmpInput::kEditChars, textSize());
  unsigned char buf[VCmpInput::kEditChars] = {};
  // The start of the text is placed at the end of the buffer with zeros ahead of it; the
  // left-align setting then moves it to the front, after the byte swap over the full buffer.
  if (n > 0) std::memcpy(buf + VCmpInput::kEditChars - n, text_, static_cast<size_t>(n));
  if (lbSet(sysreg::kLbTextByteSwap)) ReverseBytes(buf, VCmpInput::kEditChars);
  if (lbSet(sysreg::kLbNumLeftAlign) && n > 0 && n < VCmpInput::kEditChars) LeftMoveBuf(buf, VCmpInput::kEditChars, n);
  VLwObj::Instance()->storeInputContent(buf);
}
