// The text entry cursor: one process-wide object that edits the text buffer
// of the entry in progress in place (cursor position, shown lines,
// selection, a small clipboard) and draws and blinks the cursor mark in the
// component's picture. Main loop only.
//
// The buffer is the caller's grid of lineCount lines of perLine bytes each,
// line after line; binding asserts that it holds them, and every movement
// and edit stays inside lineCount x perLine bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/VFont.h"
#include "graphics/VGeometry.h"
#include "graphics/VMemory.h"
#include "screen/VManageWindow.h"

class VUxWidget;

class VCursorInfo {
 public:
  // Flag bits.
  static constexpr uint32_t kShown = 0x1;      // blink phase
  static constexpr uint32_t kMultiLine = 0x2;  // notepad
  static constexpr uint32_t kAtLineEnd = 0x4;  // cursor behind the last column
  static constexpr uint32_t kViewMoved = 0x8;  // first shown line changed: redraw the text, clear the bit
  static constexpr uint32_t kTtfBar = 0x20;    // TrueType cursor (a thin bar)
  static constexpr int kClipBytes = 256;
  static constexpr int kBitmapSide = 144;
  static constexpr int kMaxSelectRects = 3;
  // Keyboard command messages and their codes.
  enum KeyCmd : int { kMsgMove = 262, kMsgSelect = 263, kMsgClipboard = 264 };
  enum MoveCode : int { kUp, kDown, kLeft, kRight, kLineStart, kLineEnd, kTextStart, kTextEnd };
  enum ClipCode : int { kCopy, kCut, kPaste };

  // Binding. win's operating window and cmp get the invalidations; text is
  // the caller's buffer of bytes bytes (asserted to hold lines x perLine);
  // cursorRect's height is the line height; textArea's top-left is the text
  // origin. multiLine selects the notepad mode; ttfBar allows the thin bar
  // for a TrueType font. unicode: the text is UTF-16 (an odd perLine leaves
  // each line's last byte unused). Clears selection, clipboard and
  // positions first; writes the first shown line to LW9170.
  void setCorsorInfo(const VManageWindow* win, const VUxWidget* cmp, unsigned char* text, VFont font,
                     const VRect& cursorRect, const VRect& textArea, unsigned lines, unsigned perLine, unsigned shown,
                     unsigned first, int multiLine, int ttfBar, size_t bytes, bool unicode = false);
  // Invalidates the component's rectangle and unbinds.
  void cancel();
  // Unbinds without invalidating.
  void resetCursorInfo();
  // Fills the cursor bitmap with the project's cursor colour (start-up).
  void initCursor();

  bool isBound() const { return cmp_ != nullptr; }
  bool isBoundTo(const VUxWidget* c) const { return c != nullptr && cmp_ == c; }
  const VUxWidget* component() const { return cmp_; }
  unsigned char* text() const { return text_; }

  // Blinking and drawing.
  // Bound: invalidates the component and returns 1; else 0.
  int updateCursor();
  // The blink step of every eighth tick: updateCursor, and on 1 the phase flips.
  void blink();
  // The cursor's screen rectangle while bound and shown; else empty.
  VRect getCursorCutRect() const;
  // Draws the cursor into dst, the picture that covers area (in the
  // coordinates the text area was bound in, the window's for the entries:
  // dst pixel 0,0 is area's top-left), inside area only.
  void copyCursorBufTo(VMemory& dst, const VRect& area) const;
  // The cursor's location relative to the text origin.
  VRect getLocRect() const;

  // Movement; each ends with changeDispRect.
  void upMovOneChar();
  void downMovOneChar();
  void leftMovOneChar();
  void rightMovOneChar();
  void movToLeft();
  void movToRight();
  void movToStart();
  void movToEnd();
  void moveTo(const VPoint& p);
  void turnOverPage(unsigned int line);
  void flipPage();
  // Normalises text and cursor, rebuilds the cursor rectangle, follows an
  // open selection, invalidates, mirrors the position to LW9520/9521.
  void changeDispRect();

  // Editing; 0 when there was nothing to act on.
  int copyTextToBuf();
  int cutTextToBuf();
  int wipeOffSelectText();
  int pasteTextFromBuf();
  void reviseSelectIdx();
  // Highlight rectangles (relative to the text origin) into out[0..2]; their number.
  int loadSelectRect(VRect* out) const;
  // Inserts n bytes at off: the text from off moves on by n, what passes
  // the grid's end is lost; returns the bytes that fit.
  int insertText(int off, const unsigned char* src, int n);
  // Removes n bytes at off: the rest moves left, the freed tail becomes 0.
  void removeText(int off, int n);
  void openSelection();
  void closeSelection();
  bool hasSelection() const { return selStart_ >= 0 && selEnd_ >= 0; }

  // Keyboard commands 262..264: 1 when the command acted (the component
  // then redraws its text).
  int dealKeyCmd(int msg, int code);

  // Queries.
  bool isUnicodeMod() const { return unicode_; }
  bool isNowCharHzk() const;
  // Text length in bytes up to its end.
  int validChars() const;
  // Byte offset of the cursor in the buffer.
  int cursorOffset() const;
  // Places the cursor at a byte offset (clamped to the grid), view following.
  void setCursorOffset(int off);
  // Bytes of the grid: lines x perLine.
  int gridBytes() const { return static_cast<int>(lines_ * perLine_); }
  // Last column a character may start at (perLine - 1; UTF-16 with odd
  // perLine: perLine - 2).
  int lastColumn() const;

  uint32_t flags() const { return flags_; }
  bool atLineEnd() const { return (flags_ & kAtLineEnd) != 0; }
  void setAtLineEnd(bool on) { flags_ = on ? flags_ | kAtLineEnd : flags_ & ~kAtLineEnd; }
  void clearViewMoved() { flags_ &= ~kViewMoved; }
  unsigned firstShown() const { return first_; }
  unsigned linesShown() const { return shown_; }
  unsigned lineCount() const { return lines_; }
  unsigned perLine() const { return perLine_; }
  unsigned cursorLine() const { return line_; }
  unsigned cursorColumn() const { return column_; }
  int selStart() const { return selStart_; }
  int selEnd() const { return selEnd_; }
  int clipLength() const { return static_cast<int>(clipLen_); }
  const unsigned char* clipboard() const { return clip_; }
  const VFont& font() const { return font_; }
  const VRect& textArea() const { return area_; }
  const VRect& cursorRect() const { return cell_; }
  const VMemory& cursorBitmap() const { return bitmap_; }

 private:
  void clearAll();
  void invalidate() const;
  void writePage() const;
  void scrollTo(unsigned first);
  void updateLineIdx();
  int lineHeight() const;
  int zeroWidth() const;
  int cjkWidth() const;
  bool isDoubleAt(int off) const;
  int charBytesAt(int off) const;
  unsigned absLine() const;
  // The cursor to an absolute line and column, the view following it.
  void placeAbs(unsigned line, unsigned column);
  // UTF-16 with an odd line length: each line's last byte stays unused.
  bool padded() const;
  bool isPad(int off) const;
  int nextUsable(int off) const;
  int prevUsable(int off) const;
  int usableIn(int s, int e) const;

  uint32_t flags_ = 0;
  unsigned first_ = 0;
  unsigned shown_ = 0;
  int32_t selStart_ = -1;
  int32_t selEnd_ = -1;
  unsigned lines_ = 0;
  unsigned perLine_ = 0;
  unsigned line_ = 0;
  unsigned column_ = 0;
  VWinHandle win_;
  const VUxWidget* cmp_ = nullptr;
  unsigned char* text_ = nullptr;
  VRect cell_;
  VRect area_;
  VFont font_{};
  VMemory bitmap_;
  uint32_t clipLen_ = 0;
  unsigned char clip_[kClipBytes] = {};
  bool unicode_ = false;
};

extern VCursorInfo cursor_info;

// The start-up hook: the cursor bitmap and the blink step on kBfCursorBlink.
void initTextCursor();
// initTextCursor and the LW9170 / end-of-entry hooks into their tables.
void registerTextCursorHooks();
