// The straight scale beside a bar graph: main and sub tick marks, an
// optional base line and numeric labels along one side of its owner, in the
// owner's value range. It has no record of its own (the owner hands over
// its scale and label records) and follows the owner's visibility.
//
// Scale record (24 bytes): u32 flags (bit 0 present, bit 1 base line,
// bits 3-4 side: 0 above, 1 below, 2 left, 3 right; bit 31 drawing enabled,
// set by the owner), u32 colour, i32 N main marks (and labels), i32 S sub
// marks between two main marks, i32 main and i32 sub mark length.
// Label record (20 bytes): u32 flags (bit 0 labels), 8-byte font, u32
// unused, i32 d fraction digits.
#pragma once
#include <cstdint>

#include "components/VCmpBase.h"
#include "core/project/VHmiFile.h"
#include "graphics/VFont.h"
#include "graphics/VGeometry.h"

struct VScaleRec {
  static constexpr uint32_t kPresent = 0x1, kBaseLine = 0x2, kEnabled = 0x80000000u;
  uint32_t flags = 0;
  uint32_t colour = 0;
  int32_t mains = 0;
  int32_t subs = 0;
  int32_t mainLength = 0;
  int32_t subLength = 0;
  int side() const { return static_cast<int>((flags >> 3) & 0x3); }
  // 24 bytes from c; false (out unchanged) when they do not fit.
  static bool read(VHmiFile::Cursor& c, VScaleRec* out);
};

struct VScaleTxtRec {
  static constexpr uint32_t kShown = 0x1;
  uint32_t flags = 0;
  VFont font;
  uint32_t spare = 0;
  int32_t digits = 0;
  static bool read(VHmiFile::Cursor& c, VScaleTxtRec* out);
};

class VScalePart : public VCmpBase {
 public:
  // Marks and label reserves are held to the 16-bit coordinates.
  static constexpr int32_t kMaxDepth = 4096;

  VScalePart(const VScaleRec& scale, const VScaleTxtRec& txt, VUxWidget* owner);
  ~VScalePart() override;
  static VScalePart* MakeObj(const VScaleRec& scale, const VScaleTxtRec& txt, VUxWidget* owner);

  int swLibText() override {
    update();
    return 1;
  }
  void update() override;
  int isRefreshCmp() override;

  // 0 when the pair is unchanged; else stored, an update asked for, 1.
  int setRangeVal(int32_t a, int32_t b);
  int drawScale();

  // The label cell of the font ("0"); (0, 0) when it does not measure.
  static VSize labelCell(const VFont& f);
  // Grid divisions: j (64-bit) held to the length in pixels (at least 1
  // when the length is).
  static int capDivisions(int64_t j, int length);
  // The owner side of the tick area: the sub mark strip of depth.
  VRect subStrip() const;

  VUxWidget* owner;
  VScaleRec scale;
  VScaleTxtRec txt;
  VRect tick;
  int32_t first = 0;
  int32_t second = 0;
};
