// A candidate field of the pinyin window: one GB2312 character from the
// 16-dot font file. A press on a character hands it to the text entry in
// progress; a press on an empty field starts moving the window.
#pragma once
#include <cstdint>

#include "components/VCmpBase.h"
#include "screen/VSpellInfo.h"

class VCmpSpellItem : public VCmpBase, public VSpellField {
 public:
  static constexpr uint32_t kColour = 0x8888;

  // field: one of hzkSpellInfo's candidate fields (until it goes).
  VCmpSpellItem(const VRect& frame, bool field);
  ~VCmpSpellItem() override;

  void setSpellCode(uint16_t gb) override { code = gb; }
  // Marks the field for update when its code is not the one drawn.
  int isRefreshCmp() override;
  // Cleared; a character is drawn (when the font file gives it) at
  // (input font height - 16) / 2 in x and y.
  void update() override;
  void display() override { update(); }
  int dealButtonDown() override;
  int dealButtonUp() override { return 0; }

  uint16_t code = 0;
  uint16_t drawn = 0;

 private:
  bool field_;
};

// The pinyin window's items and the information window's spell item.
VUxWidget* makeSpellField(const VRect& frame);
VUxWidget* makeSpellItem(const VRect& frame);
// Registers makeSpellField with the pinyin window.
void registerSpellItems();
