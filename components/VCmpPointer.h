// The dial meter (0x207): one register value as a needle on a dial, with a
// face picture and vector symbol, range bands (low, normal, high) along the
// arc, a curved scale with marks and labels, eight needle shapes and a hub.
// Limits and band limits may come from registers. Every update redraws the
// whole meter into its own memory.
//
// Part behind the message part: u32 needle style, i16 start and end angle,
// u32 needle colour, i32 minimum and maximum; above format 24 the display
// control blocks, u32 flags (bit 0 limit register, bit 8 face block) and
// the limit register's address; above 25 the scale and label records, the
// 48-byte range block, the 16-byte needle block and, with flag bit 8, the
// 8-byte face block (u32 vector symbol, u32 picture).
#pragma once
#include <cstdint>

#include "components/VCmpMessage.h"
#include "components/VScalePart.h"
#include "graphics/VGeometry.h"

struct VDialBands {
  static constexpr uint32_t kDraw = 0x1, kRegister = 0x2;
  uint32_t flags = 0;
  int32_t high = 0;  // start of the high band
  int32_t low = 0;   // end of the low band
  int32_t thickness = 0;
  int32_t outerRadius = 0;
  uint32_t highColour = 0, lowColour = 0, normalColour = 0;
};

struct VDialNeedle {
  static constexpr uint32_t kHub = 0x10;
  uint32_t flags = 0;
  int32_t lengthLimit = 0;
  int32_t hubDiameter = 0;
  uint32_t hubColour = 0;
  int type() const { return static_cast<int>(flags & 0xF); }
  int width() const { return static_cast<int>((flags >> 8) & 0xFF); }
};

class VCmpPointer : public VCmpMessage {
 public:
  static constexpr int32_t kType = 0x207;
  static constexpr int kSlotLimit = 8, kSlotBands = 9;
  static constexpr uint32_t kLimitReg = 0x1, kFace = 0x100;
  static constexpr uint32_t kImageKeyBit = 0x80000000u;
  static constexpr uint32_t kPrintParts = 2;
  // Marks handed to drawCurveScale over the arc, at most.
  static constexpr int kMaxMarks = 3600;
  static constexpr bool hasControl(int32_t v) { return v > 24; }
  static constexpr bool hasBlocks(int32_t v) { return v > 25; }

  explicit VCmpPointer(int offset);
  ~VCmpPointer() override;

  void update() override;
  void display() override;
  int dispState(int n) override;
  VImage* getImageBuf(int n) override;
  int isRefreshCmp() override;

  // 0 when a register does not read; else 2 when a pair changed, else 1.
  int getLimits();
  // The arc's span in degrees (1..360).
  int span() const;
  // The offset of v along the arc, 0..span.
  int angleOffset(int64_t v) const;
  int handLength() const;
  int coreWidth() const;
  uint32_t coreColor() const;
  // The needle's angle for the value now: start + angleOffset.
  int needleAngle() const;
  // The needle as drawn, in local coordinates: 2 points (a line) for a thin
  // needle of type 0 or 1, else the polygon; 0 for types 8..15.
  int needlePoints(VPoint out[7]) const;
  // The meter's local centre ((w - 1) / 2, (h - 1) / 2).
  VPoint centre() const;
  // The needle's tip for angle theta and length l, from the centre.
  static VPoint tipOf(VPoint c, int theta, int l);
  // The needle polygon of type 2..7 before rotation (needle coordinates),
  // its point count, 0 for other types.
  static int needleShape(int type, int l, int w, VPoint out[7]);
  // Main and sub mark counts for drawCurveScale, capped at kMaxMarks marks
  // over the arc.
  static void markCounts(int32_t mains, int32_t subs, int span, int* majors, int* minors);

  // Fields.
  uint32_t style = 0;
  int16_t start = 0, end = 0;
  uint32_t needleColour = 0;
  int32_t minimum = 0;
  int64_t maximum = 0;  // 64-bit: minimum + 1 of a repaired pair may pass 2^31 - 1
  uint32_t options = 0;
  VScaleRec scale;
  VScaleTxtRec txt;
  VDialBands bands;
  int64_t highLimit = 0;  // the band limits; high as 64-bit for the same reason
  int32_t lowLimit = 0;
  VDialNeedle needle;
  uint32_t vectId = 0, pictureId = 0;

 private:
  // The start angle reduced into 0..359 (angles and arcs are periodic).
  int firstAngle() const;
  void drawBands();
  void drawMarks();
  void drawLabels();
  void drawNeedle();
  void drawHub();
  static bool readPair(VCommParts* r, int32_t out[2]);
};
