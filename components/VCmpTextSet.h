// Text entry (type 0x307): the text of a run of registers, typed anew in
// 8-bit characters (ASCII, GB2312 pairs, also from the pinyin input) or in
// UTF-16, exchanged in the configured byte and word order and written as one
// queued request on Enter.
//
// Class part at the cursor behind the entry part: the 8-byte font, from
// format 22 the u32 textOpts; then the audio record, the control blocks and
// the format-26 tail.
//
// The text is the register's first 32 bytes at most (n); UTF-16 text uses
// an even n (an odd one counts one less), and n below 2 takes no two-byte
// character.
#pragma once
#include <cstdint>

#include "components/VCmpInput.h"
#include "graphics/VFont.h"

class VCmpTextSet : public VCmpInput {
 public:
  static constexpr int kType = 0x307;
  static constexpr int kTextBytes = kEditChars;

  explicit VCmpTextSet(int offset);
  ~VCmpTextSet() override;

  int doExe() override;
  int doEsc() override;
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

  // Bytes of the text: the register's size, at most 32; even for UTF-16.
  int textLen() const;
  // Register bytes into text order (reading adds the LB9138 filter), or
  // text into register order; len bytes in place.
  void toTextOrder(unsigned char* buf, int len) const;
  void toRegOrder(unsigned char* buf, int len) const;
  const unsigned char* text() const { return text_; }

  VFont font{};

 private:
  bool leftAligned() const { return font.align == 0; }
  void bindCursor();
  void insertTwoBytes(unsigned int code, bool unicode);

  unsigned char text_[kTextBytes] = {};
};

// Text entry that only shows (0x204 from format 8): no press, no focus,
// no hot area, never in the entry order.
class VCmpTextDispEx : public VCmpShowOnly<VCmpTextSet> {
 public:
  static constexpr int32_t kType = 0x204;
  using VCmpShowOnly::VCmpShowOnly;
};

// The factory rows of the text entry (0x307) and the notepad (0x30B).
void registerTextEntryRows();
// The 0x204 row: VCmpTextDispEx for its class name, else the legacy
// display's constructor.
VUxWidget* makeTextDisplayEx(int offset, const char* className);
