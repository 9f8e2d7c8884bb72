// Static text. The form without record draws the text object it is given
// (owned by whoever gave it) in its rectangle.
#pragma once
#include <cstdint>

#include "components/VCmpBase.h"

class VText;

class VCmpStaticText : public VCmpBase {
 public:
  static constexpr int32_t kType = 0x109;

  // No record and no text yet.
  VCmpStaticText();
  ~VCmpStaticText() override;

  // The text in the local rectangle (TrueType with alpha where the text
  // alpha flag asks for it); nothing without text or valid data.
  void display() override;
  // Language switch: redrawn in place.
  int swLibText() override;
  int collectPrintData(VMemory& dst, int mode) override;

  const VText* text = nullptr;  // not owned
};

// Makes the information window's text component from this class.
void registerInfoTextCmp();
