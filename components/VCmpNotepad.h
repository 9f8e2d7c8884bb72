// Notepad (type 0x30B): a multi-line text editor over a block of registers,
// lines x characters-per-line bytes, edited in place through the cursor's
// multi-line mode and written back whole on Enter.
//
// Class part at the cursor behind the entry part: the 8-byte font, u16
// lines, u16 characters per line, from format 22 the u32 textOpts; then the
// audio record, the control blocks and the format-26 tail.
//
// Only the bytes that both the text and the register hold are read and
// written. The write is split into the link's packets and checked: a failure
// raises status 19 and keeps the entry open with the operator's text.
#pragma once
#include <cstdint>

#include "components/VCmpInput.h"
#include "graphics/VFont.h"

class VCmpNotepad : public VCmpInput {
 public:
  static constexpr int kType = 0x30B;
  static constexpr int kStatusInputFailed = 19;

  explicit VCmpNotepad(int offset);
  ~VCmpNotepad() override;
  VCmpNotepad(const VCmpNotepad&) = delete;
  VCmpNotepad& operator=(const VCmpNotepad&) = delete;

  int dealButtonDown() override;
  void update() override;
  int isRefreshCmp() override;
  int inputUnicode(int code) override;
  void inputOrientChar(unsigned int code) override;
  int inputASC(int ch) override;
  int dealEnter() override;
  void dealBackSpace() override;
  void dealClear() override;
  void dealEsc() override;
  void outPutEditor() override;

  // Text size T = lines x characters per line (0 without a text).
  int textSize() const { return text_ != nullptr ? static_cast<int>(lines * perLine) : 0; }
  // Bytes exchanged with the register: min(T, register bytes).
  int regBytes() const;
  // Shown lines, at least 1; band height h of one line, at least 1.
  int shownLines() const;
  int bandHeight() const;
  const unsigned char* text() const { return text_; }

  VFont font{};
  uint32_t perLine = 0;
  uint32_t lines = 0;
  uint32_t firstShown = 0;

 private:
  void bindCursor();
  void insertTwoBytes(unsigned int code);
  void toRegOrder(unsigned char* buf, int len) const;

  unsigned char* text_ = nullptr;
};
