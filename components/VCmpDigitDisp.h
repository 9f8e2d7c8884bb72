// The legacy numeric and text displays (types 0x203 and 0x204, project
// formats up to 7). The numeric display shows its register by the numeric
// format record; the text display shows the register's bytes as text.
//
// Numeric display class part at R+24: the 28-byte numeric format record.
// Text display class part at R+24: the 8-byte font.
#pragma once
#include <cstdint>

#include "components/VCmpMessage.h"
#include "graphics/VFont.h"

class VCmpDigitDisp : public VCmpMessage {
 public:
  static constexpr int32_t kType = 0x203;
  static constexpr int kMaxChars = 64;
  static constexpr int kRawBytes = 8;

  explicit VCmpDigitDisp(int offset);
  ~VCmpDigitDisp() override;

  // A valid read that differs from the last raw value (or the first): stored,
  // drawing state 0x200. Always 1.
  int isRefreshCmp() override;
  // The text in as many characters as '0' fits across the component; a row
  // of '*' when the value does not fit.
  void update() override;
  // n characters '*', a '.' at the integer digits when there are fraction
  // digits.
  void dispInvalidDigit(unsigned char* buf, int n) const;
  // Characters across the component: width / width of '0', at most 64; 0
  // for a font whose '0' has no width.
  int charCount() const;
  // The characters update draws into buf (kMaxChars bytes): their count.
  int shownText(unsigned char* buf) const;

  DigitTrait trait;
  RecvDigitDat last;
};

class VCmpTextDisp : public VCmpMessage {
 public:
  static constexpr int32_t kType = 0x204;
  static constexpr int kTextBytes = 32;

  explicit VCmpTextDisp(int offset);
  ~VCmpTextDisp() override;

  // The register's bytes (at most 32) whatever their read status, byte pairs
  // swapped under LB9137, filtered to printable ASCII under LB9138; a change
  // is stored with drawing state 0x200. Always 1.
  int isRefreshCmp() override;
  void update() override;
  // The register's byte size, at most 32.
  int textBytes() const;

  VFont font;
  unsigned char last[kTextBytes] = {};
};

// The constructors of the factory rows: the legacy class for its class
// name, the placeholder for the newer (Ex) names.
VUxWidget* makeDigitDisplay(int offset, const char* className);
VUxWidget* makeTextDisplay(int offset, const char* className);
