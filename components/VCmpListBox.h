// The base of the scrollable list components: a multi-state component with
// a tree of text rows (VStrList nodes, children indented one pitch per
// level), a selected row, a vertical position in whole rows and a
// horizontal one in pixels, scrolled through the browse interface.
//
// Part behind the multi-state part: the 8-byte font record of the rows.
#pragma once
#include <cstdint>

#include "components/VCmpMultimode.h"
#include "core/heap/VHashFrm.h"
#include "graphics/VFont.h"

class VStrList;

class VCmpListBox : public VCmpMultimode {
 public:
  explicit VCmpListBox(int offset);
  ~VCmpListBox() override;

  // --- Browse interface -------------------------------------------------------------
  // 1 (and an update requested) when the offset or the top row changed.
  int browseTo(int x, int y) override;
  int browseBy(int dx, int dy) override;
  // {offset, p x top, max(1, content width), max(1, p x (rows + 1))}.
  VBrowseInfo getBrowseInfo() const override;
  int stepBrowsH(int) const override { return charWidth(); }
  int stepBrowsV(int) const override { return pitch(); }
  int wheel(int n) override;
  int hotRects(VRect* out) const override { return loadHotRects(out); }

  // --- Drawing and printing -----------------------------------------------------------
  int collectPrintData(VMemory& page, int flags) override;
  void update() override { dispState(0); }
  int getCommServerID(unsigned int*) override { return 0; }
  int dispState(int state) override;
  // New slot: rebuilds the rows; the base frees them.
  virtual void init();

  // --- Rows and selection ------------------------------------------------------------
  // pt in component coordinates: -1 below the last row (nothing changes), 0
  // on the selected row, else 1 with the row selected.
  int chgSelNo(const VPoint& pt);
  void delStrList();
  int strLenMax() const;
  VStrList* getSelStr() const;
  // Row pitch: row height + spacing, at least 1.
  int pitch() const;
  // Western character width of the font size (0 outside the metrics table).
  int charWidth() const;
  // Draws the rows of list from index + 1 on into dst; 1 once the view is full.
  int redraw(VMemory& dst, VListHead* list, int& index, int depth);

  void requestUpdate() { setDrawState(vcmp::kDrawUpdate); }

  // Fields.
  VFont font;
  int32_t topRow = 0;
  int32_t hOffset = 0;
  int32_t rowCount = 0;
  int32_t contentWidth = 0;
  int32_t selRow = -1;
  VListHead rows;
  int32_t rowHeight = 0;
  int32_t rowSpacing = 0;
  // Nodes the last drawing visited.
  int32_t visited = 0;
};
