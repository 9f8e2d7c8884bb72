// The value lists: one row per state text, each row standing for a value.
// VCmpNormList follows its register (the row of the current value selected
// and scrolled into view), VCmpSetList writes the value of a touched row,
// and VCmpDropList is the drop button that opens and closes a drop-down
// list's pop-up.
//
// Part behind the state texts: N s32 row values (their first 8 bytes are
// also the list box's font record), the write register, the sound record
// (format 24 on), 16 bytes of control-block offsets (read above 24), the
// pop-up height, selection, background and frame colours, and the row
// spacing (above 25). Below 24 the 20 bytes after the write register end
// with the pop-up height.
#pragma once
#include <cstdint>
#include <vector>

#include "components/VBrowseArrow.h"
#include "components/VCmpListBox.h"

class VCmpNormList : public VCmpListBox {
 public:
  static constexpr int32_t kListType = 0x30F;
  static constexpr int32_t kDropType = 0x310;
  static constexpr unsigned kHideOnTouch = 0x1;  // the pop-up
  static constexpr unsigned kNoHighlight = 0x2;  // the one-row display
  static constexpr int kSlotWrite = 1;
  static constexpr int kNoTextsRowHeight = 16;

  // rect replaces the record's rectangle when valid.
  VCmpNormList(int offset, unsigned mode, const VRect& rect);
  ~VCmpNormList() override;

  int collectPrintData(VMemory& page, int flags) override;
  void update() override { dispState(0); }
  int getCommServerID(unsigned int* ids) override { return VCmpMessage::getCommServerID(ids); }
  int maxConfirmTime() const override { return VCmpBase::maxConfirmTime(); }
  int dispState(int state) override;
  int isRefreshCmp() override;

  // 1 when the rows need a vertical browse bar.
  int hasVBrows() const;
  // The first row of value v, else -1.
  int getMapIdx(int v) const;
  // The rows into the drawing target; 0 without texts.
  int redraw();
  bool hasTexts() const;

  std::vector<int32_t> values;
  uint32_t selColour = 0;
  uint32_t bgColour = 0;
  uint32_t frameColour = 0;
  unsigned mode;

 private:
  void drawFrame(int x, int y);
};

class VCmpSetList : public VCmpNormList {
 public:
  VCmpSetList(int offset, unsigned mode, const VRect& rect) : VCmpNormList(offset, mode, rect) {}
  // Writes the touched row's value (1); 2 below the last row; 0 not shown.
  int dealButtonDown() override;
  int maxConfirmTime() const override { return VCmpMessage::maxConfirmTime(); }
};

class VCmpDropList : public VBrowseDown {
 public:
  // Lays out display, button and pop-up from the record rectangle and the
  // pop-up height, bounded to 1..H-1 (a record under 2 pixels high leaves
  // an empty pop-up that never shows).
  VCmpDropList(int offset, VUxWidget* display, VUxWidget* popup);
  int isRefreshCmp() override { return 0; }
  // Toggles the pop-up.
  void exe() override;

  VUxWidget* popup;
  int32_t popupHeight = 0;  // as bounded
};

// The factory rows of 0x30F and 0x310 (install modes List, DropList).
void registerListRows();
