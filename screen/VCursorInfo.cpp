/*
 * Edits a caller's fixed grid of text bytes in place while keeping a cursor, a scrolled view and a
 * selection over it. The cursor is held as a column and a row inside the view, and cursorOffset
 * turns these into the byte offset that editing, selection and measuring work on. A bind has to
 * come first, as movement, editing and drawing do nothing without one. Movements and edits change
 * the position or the bytes and then run changeDispRect, which corrects both, rebuilds the cursor
 * cell and reports the position to the registers. Blinking only flips a flag and invalidates the
 * component; the mark appears when copyCursorBufTo is called.
 */
#include "screen/VCursorInfo.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/base/VSystemInfo.h"
#include "core/base/VTimer.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegHooks.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VBitBlt.h"
#include "graphics/VEncoding.h"
#include "screen/VUxHmiScr.h"
#include "screen/VUxWidget.h"

VCursorInfo cursor_info;

namespace {

// Four bytes per pixel is more than the 8 or 16 bit depth chosen in initCursor needs.
unsigned char g_cursorBits[VCursorInfo::kBitmapSide * VCursorInfo::kBitmapSide * 4];

void writeLw(int n, int v) { VLwObj::Instance()->writeLwDat(n, v); }

}  // namespace

// ---- binding

void VCursorInfo::clearAll() {
  // bitmap_ is not reset here, so the picture filled by initCursor outlives each bind and unbind.
  flags_ = 0;
  first_ = shown_ = lines_ = perLine_ = line_ = column_ = 0;
  // Offset 0 is a valid selection end, so -1 stands for no selection.
  selStart_ = selEnd_ = -1;
  win_.reset();
  cmp_ = nullptr;
  text_ = nullptr;
  cell_ = VRect();
  area_ = VRect();
  font_ = VFont{};
  clipLen_ = 0;
  std::memset(clip_, 0, sizeof clip_);
  unicode_ = false;
}

void VCursorInfo::setCorsorInfo(const VManageWindow* win, const VUxWidget* cmp, unsigned char* text, VFont font,
                                const VRect& cursorRect, const VRect& textArea, unsigned lines, unsigned perLine,
                                unsigned shown, unsigned first, int multiLine, int ttfBar, size_t bytes, bool unicode) {
  // Clearing comes before the checks, so a refused bind leaves the cursor unbound rather than on
  // the previous buffer.
  clearAll();
  // The grid is the caller's buffer: it must hold every line.
  assert(text != nullptr && perLine > 0 && static_cast<uint64_t>(lines) * perLine <= bytes);
  if (text == nullptr || perLine == 0) return;
  // Without assertions a short buffer loses its lines that do not fit.
  lines = static_cast<unsigned>(std::min<uint64_t>(lines, bytes / perLine));
  // With perLine 20 and 130 bytes, ten requested lines become 130 / 20 = 6. A buffer shorter than
  // one line gives 0 and stays unbound.
  if (lines == 0) return;
  win_.reset(win != nullptr ? const_cast<VManageWindow*>(win)->objOperWin() : nullptr);
  cmp_ = cmp;
  text_ = text;
  font_ = font;
  cell_ = cursorRect;
  area_ = textArea;
  lines_ = lines;
  perLine_ = perLine;
  shown_ = std::max(1u, std::min(shown, lines));
  first_ = std::min(first, lines - shown_);
  unicode_ = unicode;
  if (multiLine != 0) flags_ |= kMultiLine;
  if (ttfBar != 0 && font.isTtf()) flags_ |= kTtfBar;
  writePage();
}

// The invalidation needs cmp_ and win_, so it must run before the reset clears them.
void VCursorInfo::cancel() {
  invalidate();
  resetCursorInfo();
}

void VCursorInfo::resetCursorInfo() { clearAll(); }

void VCursorInfo::initCursor() {
  const int depth = system_info.bitsPerPixel == 8 ? 8 : 16;
  bitmap_ = VMemory(kBitmapSide, kBitmapSide, g_cursorBits, depth);
  const uint32_t colour = glob_append_info.cursorColor();
  for (int y = 0; y < kBitmapSide; ++y) bitmap_.setMemPixel(0, y, colour, kBitmapSide);
}

// ---- helpers

void VCursorInfo::invalidate() const {
  // The window is fetched through its handle on each call, and a handle that gives null skips the
  // update.
  if (cmp_ != nullptr && win_.get() != nullptr) win_.get()->updateInvalidRects(cmp_);
}

void VCursorInfo::writePage() const { writeLw(sysreg::kLwCursorPage, static_cast<int>(first_)); }

// Moves the view but leaves line_ alone, so the cursor keeps its row on screen and its absolute
// line shifts with the view. A caller that wants a particular absolute line must set line_
// afterwards.
void VCursorInfo::scrollTo(unsigned first) {
  if (shown_ > lines_) return;
  first = std::min(first, lines_ - shown_);
  if (first == first_) return;
  first_ = first;
  flags_ |= kViewMoved;
  writePage();
}

// A UTF-16 unit takes two bytes, so with perLine 7 columns 0 to 5 hold three units and column 6
// stays unused.
bool VCursorInfo::padded() const { return unicode_ && perLine_ >= 3 && perLine_ % 2 == 1; }

bool VCursorInfo::isPad(int off) const {
  return padded() && off % static_cast<int>(perLine_) == static_cast<int>(perLine_) - 1;
}

int VCursorInfo::lineHeight() const { return std::max(0, cell_.height()); }

// Measured in a default font sized to the line height, not in font_; changeDispRect uses this
// width as the column step.
int VCursorInfo::zeroWidth() const {
  VFont f{};
  f.size = static_cast<int16_t>(lineHeight());
  return f.charSize('0', kEncProject).width;
}

int VCursorInfo::cjkWidth() const { return VFont::fontRow(lineHeight())[1].width; }

// The result is a byte column and may be the second half of a character. With perLine 7 in UTF-16
// it is 5, which updateLineIdx then pulls back to 4.
int VCursorInfo::lastColumn() const {
  if (perLine_ == 0) return 0;
  return padded() ? static_cast<int>(perLine_) - 2 : static_cast<int>(perLine_) - 1;
}

// Outside UTF-16 a single byte decides, and the second byte of a GB2312 character is also 160 or
// more. The offset must therefore be a character's start for the answer to mean anything.
bool VCursorInfo::isDoubleAt(int off) const {
  if (text_ == nullptr || off < 0 || off >= gridBytes()) return false;
  return unicode_ || text_[off] >= 160;
}

int VCursorInfo::charBytesAt(int off) const { return isDoubleAt(off) ? 2 : 1; }

// With perLine 20, first_ 3, line_ 2 and column_ 5 this is 5 + 20 * 5 = 105.
int VCursorInfo::cursorOffset() const { return static_cast<int>(column_ + perLine_ * (first_ + line_)); }

unsigned VCursorInfo::absLine() const { return first_ + line_; }

void VCursorInfo::placeAbs(unsigned line, unsigned column) {
  if (lines_ == 0) return;
  line = std::min(line, lines_ - 1);
  if (line < first_)
    scrollTo(line);
  else if (line >= first_ + shown_)
    scrollTo(line - shown_ + 1);
  // Computed after the scrolling, because scrollTo may have changed first_.
  line_ = line - first_;
  column_ = std::min(column, perLine_ - 1);
}

void VCursorInfo::setCursorOffset(int off) {
  if (!isBound()) return;
  // Limited to the last byte, not the grid's end, so the division below names an existing line.
  off = std::clamp(off, 0, gridBytes() - 1);
  placeAbs(static_cast<unsigned>(off) / perLine_, static_cast<unsigned>(off) % perLine_);
  flags_ &= ~kAtLineEnd;
  changeDispRect();
}

// ---- queries

bool VCursorInfo::isNowCharHzk() const { return isBound() && isDoubleAt(cursorOffset()); }

int VCursorInfo::validChars() const {
  if (!isBound()) return 0;
  const int g = gridBytes();
  if (!unicode_) {
    const void* z = std::memchr(text_, 0, static_cast<size_t>(g));
    return z == nullptr ? g : static_cast<int>(static_cast<const unsigned char*>(z) - text_);
  }
  const int c = static_cast<int>(perLine_);
  if (!padded()) {
    // Stepping by whole units matters: in 41 00 00 00 the end is at 2, while a bytewise search
    // would stop at 1, inside the letter.
    for (int o = 0; o + 1 < g; o += 2)
      if (text_[o] == 0 && text_[o + 1] == 0) return o;
    return g;
  }
  // Units start at the even columns of each line.
  for (int base = 0; base < g; base += c)
    for (int col = 0; col + 1 < c; col += 2)
      if (text_[base + col] == 0 && text_[base + col + 1] == 0) return base + col;
  return g;
}

// ---- blinking and drawing

int VCursorInfo::updateCursor() {
  if (!isBound()) return 0;
  invalidate();
  return 1;
}

// The component is invalidated for both phases, since the mark also has to be painted away.
void VCursorInfo::blink() {
  if (updateCursor() != 0) flags_ ^= kShown;
}

// For a TrueType font the mark's position is measured from the character widths of the line, since
// the fixed cell does not fit proportional text.
VRect VCursorInfo::getLocRect() const {
  if (!font_.isTtf()) return cell_;
  const int lh = lineHeight();
  int x = 0;
  int h = lh;
  if (font_.align == 0 && isBound()) {
    const int start = static_cast<int>(perLine_ * absLine());
    const int n = std::min<int>(static_cast<int>(column_) + 1, static_cast<int>(perLine_));
    uint16_t codes[2 * 256];
    int units = 0;
    for (int done = 0; done < n;) {
      // Chunks keep the fixed buffer sufficient for long lines. 256 is even, so a UTF-16 unit is
      // not split between two chunks.
      const int chunk = std::min(n - done, 256);
      if (unicode_) {
        // Units are stored low byte first. The test i + 1 < chunk drops a lone last byte: at
        // column 4 five bytes are taken, giving two units.
        for (int i = 0; i + 1 < chunk; i += 2)
          codes[units++ % 512] = static_cast<uint16_t>(text_[start + done + i] | (text_[start + done + i + 1] << 8));
        units %= 512;
      } else {
        units = CvtAscs2Unicodes(text_ + start + done, codes, chunk);
      }
      for (int i = 0; i < units; ++i) {
        const VSize s = font_.charSize(codes[i], unicode_ ? kEncUnicode : kEncGb2312);
        x += s.width;
        // The tallest measured character sets the mark's height and also the line step used for
        // its y position.
        h = std::max<int>(h, s.height);
      }
      units = 0;
      done += chunk;
    }
  } else {
    // With another alignment the text is not measured, and the mark goes to the right edge of the
    // text area.
    x = area_.x2 - area_.x1 - 1;
  }
  return VRect(x, h * static_cast<int>(line_), 2, h);
}

VRect VCursorInfo::getCursorCutRect() const {
  if (!isBound() || (flags_ & kShown) == 0) return VRect();
  const VRect loc = getLocRect();
  const VPoint o = area_.topLeft();
  return VRect(loc.topLeft() + o, loc.bottomRight() + o);
}

void VCursorInfo::copyCursorBufTo(VMemory& dst, const VRect& area) const {
  // Clipping to the picture's area first keeps the start point non-negative. An unbound or hidden
  // cursor gives an empty rectangle and ends here.
  const VRect part = getCursorCutRect() & area;
  if (part.isEmpty()) return;
  const VPoint at = part.topLeft() - area.topLeft();
  const uint32_t colour = glob_append_info.cursorColor();
  // With a clipped height of 20 rows 2 to 17 are filled, leaving two free at each end; under 5
  // rows nothing is drawn.
  if ((flags_ & kTtfBar) != 0) {
    // A solid bar two pixels wide.
    for (int y = at.y + 2; y <= at.y + part.height() - 3; ++y) dst.setMemPixel(at.x + 2, y, colour, 2);
    return;
  }
  if (bitmap_.data() == nullptr) return;
  const int level = VLwObj::Instance()->readLwDat(sysreg::kLwCursorBlend);
  // Zero or a negative level copies the picture opaquely; higher levels are forced into the range
  // of the blend operations.
  const int rop = level <= 0 ? kRopCopy : std::clamp(level, int(kRopBlendMin), int(kRopBlendMax));
  bitBlt(bitmap_, dst, VPoint(0, 0), at, std::min(part.width(), int(kBitmapSide)),
         std::min(part.height(), int(kBitmapSide)), rop);
}

// ---- movement

void VCursorInfo::upMovOneChar() {
  if (!isBound()) return;
  // In the top row the view scrolls instead and line_ stays 0. The column is kept, and
  // changeDispRect corrects it if it lands inside a character.
  if (line_ > 0)
    --line_;
  else if (first_ > 0)
    scrollTo(first_ - 1);
  changeDispRect();
}

void VCursorInfo::downMovOneChar() {
  if (!isBound()) return;
  if (absLine() + 1 < lines_) {
    if (line_ + 1 < shown_)
      ++line_;
    else
      scrollTo(first_ + 1);
  }
  changeDispRect();
}

void VCursorInfo::leftMovOneChar() {
  if (!isBound()) return;
  if (column_ > 0) {
    // One byte back is enough: from column 4 to 3, with a two-byte character at column 2,
    // updateLineIdx settles on 2.
    --column_;
    flags_ &= ~kAtLineEnd;
  } else if (absLine() > 0) {
    placeAbs(absLine() - 1, static_cast<unsigned>(lastColumn()));
    flags_ |= kAtLineEnd;
  }
  changeDispRect();
}

void VCursorInfo::rightMovOneChar() {
  if (!isBound()) return;
  const int w = charBytesAt(cursorOffset());
  // With perLine 8 a two-byte character at column 6 gives 8, past the last column 7, so the cursor
  // goes on to the next line.
  if (static_cast<int>(column_) + w <= lastColumn()) {
    column_ += static_cast<unsigned>(w);
  } else if (absLine() + 1 < lines_) {
    placeAbs(absLine() + 1, 0);
    flags_ &= ~kAtLineEnd;
  } else {
    column_ = static_cast<unsigned>(lastColumn());
    flags_ |= kAtLineEnd;
  }
  changeDispRect();
}

void VCursorInfo::movToLeft() {
  if (!isBound()) return;
  column_ = 0;
  flags_ &= ~kAtLineEnd;
  changeDispRect();
}

void VCursorInfo::movToRight() {
  if (!isBound()) return;
  // This is the end of the line, not of its text; in multi-line mode updateLineIdx pulls the
  // cursor back if the text ends earlier.
  column_ = static_cast<unsigned>(lastColumn());
  flags_ |= kAtLineEnd;
  changeDispRect();
}

void VCursorInfo::movToStart() {
  if (!isBound()) return;
  scrollTo(0);
  line_ = column_ = 0;
  flags_ &= ~kAtLineEnd;
  changeDispRect();
}

void VCursorInfo::movToEnd() {
  if (!isBound()) return;
  // Scrolling comes first because line_ counts from first_: with 10 lines and 4 shown, first_
  // becomes 6 and line_ 3.
  scrollTo(lines_ - shown_);
  line_ = lines_ - 1 - first_;
  column_ = static_cast<unsigned>(lastColumn());
  flags_ |= kAtLineEnd;
  changeDispRect();
}

void VCursorInfo::moveTo(const VPoint& p) {
  if (!isBound()) return;
  const int lh = lineHeight();
  const int y = std::max<int>(0, p.y);
  // A line height of 0 selects the first row instead of dividing by it.
  unsigned line = lh > 0 ? static_cast<unsigned>(y / lh) : 0;
  // Never below the last shown line, nor below the text's last line.
  line = std::min({line, shown_ - 1, lines_ - 1 - first_});
  line_ = line;
  const int cw = font_.charSize('0', kEncProject).width;
  int x = std::max<int>(0, p.x);
  if (static_cast<int64_t>(x) >= static_cast<int64_t>(perLine_) * cw) {
    column_ = static_cast<unsigned>(lastColumn());
    flags_ |= kAtLineEnd;
  } else {
    const int start = static_cast<int>(perLine_ * absLine());
    // Walks the line by whole characters, taking off each width until x falls inside one. With a
    // digit width of 10 and x 25, a two-byte character leaves 5, and the next character, at column
    // 2, is hit.
    for (int col = 0; col < static_cast<int>(perLine_);) {
      const int bytes = charBytesAt(start + col);
      const int w = bytes == 2 ? 2 * cw : cw;
      if (x - w < 0) {
        column_ = static_cast<unsigned>(col);
        flags_ &= ~kAtLineEnd;
        break;
      }
      x -= w;
      col += bytes;
    }
  }
  changeDispRect();
}

void VCursorInfo::turnOverPage(unsigned int line) {
  if (!isBound() || (flags_ & kMultiLine) == 0) return;
  // The absolute line is saved before first_ changes, so the cursor stays on its text line if that
  // is still in view and otherwise goes to the nearest shown row.
  const unsigned abs = absLine();
  const unsigned top = std::min(line, lines_ - shown_);
  if (top != first_) {
    first_ = top;
    flags_ |= kViewMoved;
  }
  // A page past the end reads back as the page shown.
  writePage();
  if (abs < first_)
    line_ = 0;
  else if (abs >= first_ + shown_)
    line_ = shown_ - 1;
  else
    line_ = abs - first_;
  changeDispRect();
}

// Asks for a redraw of the text and rewrites the page register without moving the view or the
// cursor.
void VCursorInfo::flipPage() {
  flags_ |= kViewMoved;
  writePage();
}

void VCursorInfo::updateLineIdx() {
  const int c = static_cast<int>(perLine_);
  const int g = gridBytes();
  // 1. A GB2312 character never starts in a line's last byte: the text from
  // there moves one byte on and the byte becomes a space. UTF-16 units start
  // at even columns only, so they always fit (an odd line's last byte is
  // left unused).
  if (!unicode_ && c >= 2) {
    // Lines go from top to bottom because a shift in one line changes the start of the next, which
    // must then be checked with its new bytes.
    for (int l = 0; l < static_cast<int>(lines_); ++l) {
      const int base = l * c;
      for (int col = 0; col < c;) {
        if (text_[base + col] < 160) {
          ++col;
          continue;
        }
        if (col == c - 1) {
          // With perLine 4 and a lead byte at column 3, that byte becomes column 0 of the next
          // line and rejoins its second byte. The grid's last byte drops off.
          std::memmove(text_ + base + col + 1, text_ + base + col, static_cast<size_t>(g - base - col - 1));
          text_[base + col] = ' ';
          break;
        }
        col += 2;
      }
    }
  }
  // 2. Never on the second byte of a character.
  if (column_ > 0) {
    const int start = c * static_cast<int>(absLine());
    int col = 0;
    // Character starts can only be found by walking from the line's beginning, as a second byte
    // looks like a first one.
    while (col < static_cast<int>(column_)) {
      const int w = charBytesAt(start + col);
      if (col + w > static_cast<int>(column_)) break;
      col += w;
    }
    if (col < static_cast<int>(column_) && col + charBytesAt(start + col) > static_cast<int>(column_))
      column_ = static_cast<unsigned>(col);
    column_ = std::min(column_, static_cast<unsigned>(lastColumn()));
  }
  // 3. Multi-line: never behind the end of the text.
  if ((flags_ & kMultiLine) != 0) {
    const int end = validChars();
    // Standing exactly at the end is allowed, so that text can be appended.
    if (cursorOffset() > end) {
      const unsigned line = static_cast<unsigned>(end / c);
      const unsigned col = std::min(column_, static_cast<unsigned>(end % c));
      // The end lies before the cursor here, so it can be above the view but not below it.
      if (line < first_) scrollTo(line);
      line_ = line - first_;
      column_ = col;
    }
  }
}

void VCursorInfo::changeDispRect() {
  if (!isBound()) return;
  // Must run first: the cell, the selection end and the registers below all use the corrected
  // position.
  updateLineIdx();
  const int lh = lineHeight();
  const int zw = zeroWidth();
  const int w = isDoubleAt(cursorOffset()) ? cjkWidth() : zw;
  cell_ = VRect(zw * static_cast<int>(column_), lh * static_cast<int>(line_), w, lh);
  // Only the end follows the cursor, so it may lie before the start until reviseSelectIdx swaps
  // them.
  if (hasSelection()) selEnd_ = cursorOffset();
  invalidate();
  writeLw(sysreg::kLwCursorPos, static_cast<int>(column_));
  // This is the row within the view, not the absolute line.
  writeLw(sysreg::kLwCursorPos + 1, static_cast<int>(line_));
}

// ---- editing

int VCursorInfo::nextUsable(int off) const {
  ++off;
  if (isPad(off)) ++off;
  return off;
}

int VCursorInfo::prevUsable(int off) const {
  --off;
  if (off >= 0 && isPad(off)) --off;
  return off;
}

// Gives the count that removeText expects: from 4 to 9 with perLine 7 the usable bytes are 4, 5, 7
// and 8, so 4.
int VCursorInfo::usableIn(int s, int e) const {
  if (!padded()) return e - s;
  int n = 0;
  for (int o = s; o < e; ++o)
    if (!isPad(o)) ++n;
  return n;
}

int VCursorInfo::insertText(int off, const unsigned char* src, int n) {
  if (!isBound() || n <= 0) return 0;
  const int g = gridBytes();
  off = std::clamp(off, 0, g);
  if (isPad(off)) off = nextUsable(off);
  if (!padded()) {
    // In a grid of 20 bytes, 8 bytes inserted at 15 are cut to 5, and the old tail is lost.
    const int fit = std::min(n, g - off);
    if (fit <= 0) return 0;
    std::memmove(text_ + off + fit, text_ + off, static_cast<size_t>(g - off - fit));
    std::memcpy(text_ + off, src, static_cast<size_t>(fit));
    return fit;
  }
  // Move the text from off on n usable positions on, from the end backwards.
  int dst = g - 1;
  if (isPad(dst)) dst = prevUsable(dst);
  int srcPos = dst;
  for (int i = 0; i < n && srcPos >= off; ++i) srcPos = prevUsable(srcPos);
  // Copying from the end backwards reads each byte before it is overwritten. If n reaches past the
  // remaining text, srcPos is already below off and nothing is moved.
  for (; srcPos >= off; srcPos = prevUsable(srcPos), dst = prevUsable(dst)) text_[dst] = text_[srcPos];
  int fit = 0;
  for (int o = off; o < g && fit < n; o = nextUsable(o)) text_[o] = src[fit++];
  return fit;
}

void VCursorInfo::removeText(int off, int n) {
  if (!isBound() || n <= 0) return;
  const int g = gridBytes();
  off = std::clamp(off, 0, g);
  if (isPad(off)) off = nextUsable(off);
  if (!padded()) {
    n = std::min(n, g - off);
    std::memmove(text_ + off, text_ + off + n, static_cast<size_t>(g - off - n));
    std::memset(text_ + g - n, 0, static_cast<size_t>(n));
    return;
  }
  int src = off;
  // src skips n usable bytes, so the later text closes the gap while each line's unused byte stays
  // untouched.
  for (int i = 0; i < n && src < g; ++i) src = nextUsable(src);
  int dst = off;
  for (; src < g; src = nextUsable(src), dst = nextUsable(dst)) text_[dst] = text_[src];
  for (; dst < g; dst = nextUsable(dst)) text_[dst] = 0;
}

void VCursorInfo::reviseSelectIdx() {
  if (selStart_ > selEnd_) std::swap(selStart_, selEnd_);
}

void VCursorInfo::openSelection() {
  if (!isBound()) return;
  selStart_ = selEnd_ = cursorOffset();
}

void VCursorInfo::closeSelection() { selStart_ = selEnd_ = -1; }

int VCursorInfo::copyTextToBuf() {
  if (!isBound() || !hasSelection()) return 0;
  reviseSelectIdx();
  const int g = gridBytes();
  const int s = std::min<int>(selStart_, g);
  const int e = std::min<int>(selEnd_, g);
  // The previous contents are replaced even by an empty selection, which still returns 1.
  clipLen_ = 0;
  for (int o = s; o < e && clipLen_ < kClipBytes; ++o)
    if (!isPad(o)) clip_[clipLen_++] = text_[o];
  return 1;
}

int VCursorInfo::cutTextToBuf() {
  if (copyTextToBuf() == 0) return 0;
  return wipeOffSelectText();
}

int VCursorInfo::wipeOffSelectText() {
  if (!isBound() || !hasSelection()) return 0;
  reviseSelectIdx();
  const int g = gridBytes();
  // Held to the last byte so that placeAbs below gets a line inside the grid.
  const int s = std::min<int>(selStart_, g - 1);
  const int e = std::min<int>(selEnd_, g);
  // The selection must be closed before changeDispRect, which would otherwise move its end to the
  // cursor and keep it open.
  closeSelection();
  if (e > s) removeText(s, usableIn(s, e));
  placeAbs(static_cast<unsigned>(s) / perLine_, static_cast<unsigned>(s) % perLine_);
  flags_ &= ~kAtLineEnd;
  changeDispRect();
  return 1;
}

int VCursorInfo::pasteTextFromBuf() {
  if (!isBound() || clipLen_ == 0) return 0;
  if (hasSelection()) wipeOffSelectText();
  // insertText does not advance the cursor, so it stays in front of the pasted text.
  insertText(cursorOffset(), clip_, static_cast<int>(clipLen_));
  changeDispRect();
  return 1;
}

// out must have room for three rectangles. A selection wholly outside the view gives 0.
int VCursorInfo::loadSelectRect(VRect* out) const {
  if (!isBound() || !hasSelection() || perLine_ == 0) return 0;
  const int s = std::min(selStart_, selEnd_);
  const int e = std::max(selStart_, selEnd_);
  const int l = lineHeight();
  const int w = zeroWidth();
  const int f = static_cast<int>(first_);
  const int n = static_cast<int>(shown_);
  const int c = static_cast<int>(perLine_);
  int sl = s / c - f, sc = s % c;
  // A start above the view is moved to the first shown row, and an end below it to the last column
  // of the last row.
  if (sl < 0) sl = 0, sc = 0;
  int el = e / c - f, ec = e % c;
  if (el >= n) el = n - 1, ec = c - 1;
  if (el - sl < 0) return 0;
  if (el == sl) {
    out[0] = VRect(sc * w, sl * l, (ec - sc) * w, l);
    return 1;
  }
  // With w 10, l 20 and c 20, a selection from row 1, column 5 to row 4, column 3 gives 150 wide
  // at y 20, 40 wide at y 80, and a full-width block of rows 2 and 3, 40 high at y 40.
  out[0] = VRect(sc * w, sl * l, (c - sc) * w, l);
  out[1] = VRect(0, el * l, (ec + 1) * w, l);
  if (el - sl < 2) return 2;
  out[2] = VRect(0, (sl + 1) * l, c * w, (el - sl - 1) * l);
  return 3;
}

// ---- keyboard commands

int VCursorInfo::dealKeyCmd(int msg, int code) {
  if (!isBound()) return 0;
  // Movement and selection commands are refused outside multi-line mode, while the clipboard
  // commands work in both.
  const bool multi = (flags_ & kMultiLine) != 0;
  switch (msg) {
    case kMsgMove:
      if (!multi) return 0;
      switch (code) {
        case kUp: upMovOneChar(); return 1;
        case kDown: downMovOneChar(); return 1;
        case kLeft: leftMovOneChar(); return 1;
        case kRight: rightMovOneChar(); return 1;
        case kLineStart: movToLeft(); return 1;
        case kLineEnd: movToRight(); return 1;
        case kTextStart: movToStart(); return 1;
        case kTextEnd: movToEnd(); return 1;
        default: return 0;
      }
    case kMsgSelect:
      if (!multi) return 0;
      if (code == 0)
        openSelection();
      else
        closeSelection();
      invalidate();
      return 1;
    case kMsgClipboard:
      switch (code) {
        case kCopy: return copyTextToBuf();
        case kCut: return cutTextToBuf();
        case kPaste: return pasteTextFromBuf();
        default: return 0;
      }
    default: return 0;
  }
}

// ---- start-up and the system-register hooks

void initTextCursor() {
  cursor_info.initCursor();
  setBfTimerStep(kBfCursorBlink, [] { cursor_info.blink(); });
}

// Only stores the functions; the cursor picture and the blink step are set up when the start-up
// hook is called.
void registerTextCursorHooks() {
  VUxHmiScr::hooks().initTextCursor = initTextCursor;
  VSysRegHooks& r = sysRegHooks();
  // LW9170 is read every pass: only a changed page moves the view.
  r.setCursorPage = [](int page) {
    if (!cursor_info.isBound() || (cursor_info.flags() & VCursorInfo::kMultiLine) == 0) return;
    // A negative page counts as 0. Pages written by the cursor itself read back equal to
    // firstShown and cause no move.
    const unsigned p = page < 0 ? 0u : static_cast<unsigned>(page);
    if (p != cursor_info.firstShown()) cursor_info.turnOverPage(p);
  };
  r.cancelTextCursor = [] { cursor_info.cancel(); };
}
