// A component's text running through it like a ticker: the text is rendered
// once into a bitmap of its own; each step moves a window over the
// component, first growing from the entry edge, then standing while the text
// moves inside it, wrapping around endlessly. Owned by the scrolling lamps.
// Main thread only.
//
// Scroll record (4 bytes at an offset the owner gives): u8 direction (0 the
// text moves right, 1 left, 2 down, 3 up), u8 step in pixels, u16 period in
// gui ticks between steps (the owner's clock).
#pragma once
#include <cstdint>

#include "core/heap/VUxGui.h"
#include "graphics/VGeometry.h"
#include "graphics/VMemory.h"

class VCmpBase;
class VText;

struct VScrollRec {
  static constexpr int kSize = 4;
  static constexpr uint8_t kRight = 0, kLeft = 1, kDown = 2, kUp = 3;

  uint8_t direction = kRight;
  uint8_t step = 0;
  uint16_t period = 0;

  bool horizontal() const { return direction == kRight || direction == kLeft; }
  bool vertical() const { return direction == kDown || direction == kUp; }
};

// W and H are the owner's width and height, C = (0, 0)-(W - 1, H - 1) its
// own coordinates, T the text's rectangle in them (Tw x Th). An empty T, a
// text bitmap the heap refuses, a side of T above 32767 or a direction
// above 3 leave the item empty: it never scrolls nor paints.
class VScrollItem : public VUxGui {
 public:
  // Reads the record at the absolute offset of the project file (all 0
  // when it does not lie in the file). The bitmap and window are empty.
  VScrollItem(int offset, const VCmpBase* owner);
  VScrollItem(const VScrollItem&) = delete;
  VScrollItem& operator=(const VScrollItem&) = delete;

  // Renders text into a new bitmap of Tw x Th at ref's depth, cleared to 0:
  // an 8-bit alpha plane when ref has one (the owner's drawObj.alphaTarget),
  // TrueType coverage then going into it; then the start window by direction.
  void ready(VText* text, const VMemory& ref);
  // One step of the record's size; the offset stays in 0..Tw - 1 (0..Th - 1).
  void scroll(const VText* text);
  // Paints the window into dst at the owner's frame, limited to clip (dst's
  // coordinates): pieces of the bitmap side by side across the wrap, with
  // rop 1 (0 transparent), or with an alpha plane in the text's font colour
  // through it (rop 200).
  void scrollDisp(VMemory& dst, const VRect& clip, const VText* text) const;

  const VScrollRec& record() const { return rec_; }
  const VMemory& bitmap() const { return bitmap_; }
  // In the owner's coordinates; the offset is the bitmap column (row) at
  // the window's left (top) edge.
  const VRect& window() const { return window_; }
  VPoint offset() const { return offset_; }
  bool isEmpty() const { return bitmap_.data() == nullptr; }

 private:
  void clear();
  // Nothing to scroll or paint for text.
  bool idle(const VText* text) const;

  const VCmpBase* owner_;
  VScrollRec rec_;
  VMemory bitmap_;
  VRect window_;
  VPoint offset_;
};
