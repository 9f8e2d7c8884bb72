// Static text (0x109): one fixed text in the component's rectangle. The
// record form reads its text; the form without record draws the text object
// it is given (owned by whoever gave it; the information window's texts).
//
// Record part behind the 8-byte head: u8 text kind (1 label, 2 library,
// 3 picture text; other values no text), 3 unused bytes, then the text
// record itself.
#pragma once
#include <cstdint>

#include "components/VCmpBase.h"

class VText;

class VCmpStaticText : public VCmpBase {
 public:
  static constexpr int32_t kType = 0x109;

  static constexpr int kKindSize = 4;

  // No record and no text yet.
  VCmpStaticText();
  // From the record at offset; a text that does not fit the file leaves
  // the component without text.
  explicit VCmpStaticText(int offset);
  ~VCmpStaticText() override;
  VCmpStaticText(const VCmpStaticText&) = delete;
  VCmpStaticText& operator=(const VCmpStaticText&) = delete;

  // The text in the local rectangle (TrueType with alpha where the text
  // alpha flag asks for it); nothing without text or valid data.
  void display() override;
  // Language switch: redrawn in place.
  int swLibText() override;
  int collectPrintData(VMemory& dst, int mode) override;

  const VText* text = nullptr;  // the record's own text, or one given

 private:
  VText* own_ = nullptr;  // the record's text, deleted with the component
};

// Makes the information window's text component from this class.
void registerInfoTextCmp();
