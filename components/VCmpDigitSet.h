// The numeric entry (type 0x306): shows its register by the numeric format
// record and lets the operator type a new value, checked against the format
// and the limits (from the record or a limit register) and written back,
// optionally through inverse scaling, as one queued request. Outside an
// entry a value beyond a limit takes the limit colour and can blink.
// Its variants: the display-only numeric entry (0x203 from format 8) and the
// key-panel numeric entry (0x306 on panels without a touch screen).
//
// Class part at D (behind the entry part): 28-byte numeric format record;
// from format 19 u32 digitOpts and the 16-byte limit register (bound with
// option 0x1); from format 24 u32 colour above the maximum, u32 colour below
// the minimum. Then the sound record, the control blocks and the entry tail.
#pragma once
#include <cstdint>

#include "components/VCmpInput.h"

class VCmpDigitSet : public VCmpInput {
 public:
  static constexpr int32_t kType = 0x306;
  static constexpr int kRawBytes = 8;
  // Flag bits of the flags word: blinking on; the blink phase is
  // VCmpInput::kFlagBlinkPhase.
  static constexpr uint32_t kFlagBlinking = 0x400;
  static constexpr int kStatusInputFailed = 19;
  // isDataLegal results.
  enum Legal : int { kLimitUnread = 0, kLegal = 1, kMalformed = -1, kAbove = -2, kBelow = -3 };

  explicit VCmpDigitSet(int offset);
  ~VCmpDigitSet() override;

  // --- Checks and conversion -------------------------------------------------------
  // The edit buffer's text as a value: kLegal (raw stored in out when given)
  // or one of the failures; out is written only on kLegal.
  int isDataLegal(RecvDigitDat* out);
  // 1 no limit register or unchanged, 2 changed (stored), 0 unread.
  int getLimits();
  // The limits as values and texts into LW9002..9005, LW9180.., LW9190..
  void storeLimits();
  // The limit texts storeLimits publishes (at least 32 bytes each).
  void limitTexts(char* maxTxt, char* minTxt) const;
  // The limit values storeLimits publishes.
  void limitValues(int32_t* maxVal, int32_t* minVal) const;
  // The major register's bytes into raw: 1 changed (or the first valid read).
  int readDigitCommDat();

  // --- Buffer helpers ---------------------------------------------------------------
  // Index of the first non-blank character within n; n when none.
  int findStartBuf() const;
  // Integer or fraction digits beyond I / F: 1.
  int checkInputOverflow() const;
  // From the first non-blank the text is at least n long: 1.
  int checkInputFull() const;
  // -1 misplaced '-' or a second '.', 2 with a '.', 0 without.
  int checkFmtValid() const;
  // A blank between two non-blank characters: 1.
  int checkInvalidBlankChar() const;
  // n '*' with '.' after the integer digits when F > 0.
  void dispInvalidDigit();
  // The type's character class.
  bool isTypeChar(int ch) const;
  // The register's byte size for the limit tables: 1, 2, 4 (3 and more count
  // as 4), 0 for a bit register.
  int regSize() const;

  // --- Slots --------------------------------------------------------------------------
  int doUp() override;
  int doDown() override;
  int doNext() override;
  int doPrev() override;
  int doExe() override;
  int doEsc() override;
  int dealButtonDown() override;
  void update() override;
  int isRefreshCmp() override;
  void inputHzk(int c) override { inputASC(c); }
  int inputASC(int ch) override;
  int dealEnter() override;
  void dealBackSpace() override;
  void dealClear() override;
  void dealEsc() override;
  void outPutEditor() override;

  // The field length n (at most 32).
  int fieldLen() const { return n_; }
  int cursorPos() const { return cur_; }
  void setCursorPos(int c);
  const unsigned char* editBuf() const { return buf_; }
  // Test and tool access: the text from position 0 of the n positions.
  void setEditText(const char* s);

  DigitTrait trait;
  uint32_t upColor = 0;
  uint32_t downColor = 0;
  RecvDigitDat raw;
  int32_t limHigh = 0;  // P1 as the limit register sets it
  int32_t limLow = 0;   // P2

 protected:
  // Binds the text cursor to the buffer with the cursor at cur_.
  void bindCursor();
  // Cursor column follows cur_.
  void syncCursor();
  // Steps the character under the cursor.
  int stepDigit(bool up);

 private:
  void clearBuf();
  void fillInitial();
  void copyShownText(unsigned char* out) const;
  bool isBlank(int i) const { return buf_[i] == 0 || buf_[i] == ' '; }
  int computeFieldLen() const;
  void queueWrite();

  unsigned char buf_[kEditChars] = {};
  int n_ = 0;
  int cur_ = 0;
  uint32_t lastBlinkTick_ = 0;
};

// Numeric entry on panels operated with keys: the cursor goes to the end
// the font's alignment names.
class VCmpZelDigitSet : public VCmpDigitSet {
 public:
  explicit VCmpZelDigitSet(int offset) : VCmpDigitSet(offset) {}
  int dealButtonDown() override;
};

// Numeric entry that only shows (0x203 from format 8): no press, no focus,
// no hot area, never in the entry order.
class VCmpDigitDispEx : public VCmpShowOnly<VCmpDigitSet> {
 public:
  static constexpr int32_t kType = 0x203;
  using VCmpShowOnly::VCmpShowOnly;
};

// The 0x306 factory constructor: VCmpDigitSet or VCmpZelDigitSet by the
// class name; 0x203 from format 8 builds VCmpDigitDispEx.
VUxWidget* makeDigitSet(int offset, const char* className);
// The 0x203 row: VCmpDigitDispEx for its class name, else the legacy
// display's constructor.
VUxWidget* makeDigitDisplayEx(int offset, const char* className);
