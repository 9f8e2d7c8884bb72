// The bar graph (0x208): one register value as a filled rectangle growing in
// one of four directions or a filled ring segment along an angle, with alarm
// limits and their colours, a target colour, blinking, a bias origin, limits
// and range from registers, a picture and vector symbol laid over it, and a
// straight scale (VScalePart) beside a rectangular bar.
//
// Part behind the message part: u8 direction, u8 flags, 2 unused, u32 fill,
// background (0 transparent), frame and below-low colours, i32 high limit,
// low limit, maximum, minimum, u32 vector symbol, picture, above-high colour;
// above format 18 the alarm-limit and range register addresses; above 24
// the display control blocks; above 25 the 32-byte shape block and the
// scale and label records.
#pragma once
#include <cstdint>

#include "components/VCmpMessage.h"
#include "components/VScalePart.h"
#include "graphics/VMemory.h"

struct VBarShape {
  static constexpr uint32_t kBias = 0x10, kTarget = 0x20, kCounterClockwise = 0x40;
  uint32_t flags = 0;
  int32_t bias = 0;
  int32_t target = 0;
  int32_t tolerance = 0;
  uint32_t targetColour = 0;
  int32_t holeWidth = 0;
  int32_t holeHeight = 0;
  int16_t start = 0;
  int16_t end = 0;
  int shape() const { return static_cast<int>(flags & 0xF); }
};

class VCmpBar : public VCmpMessage {
 public:
  static constexpr int32_t kType = 0x208;
  static constexpr int kSlotRange = 8, kSlotLimit = 9;
  static constexpr uint8_t kLimitReg = 0x1, kRangeReg = 0x2, kBlinkHigh = 0x4, kBlinkLow = 0x8;
  static constexpr int kShapeRect = 0, kShapeArc = 1;
  static constexpr uint32_t kImageKeyBit = 0x80000000u;
  static constexpr bool hasHighColour(int32_t v) { return v >= 6; }
  static constexpr bool hasRegisters(int32_t v) { return v > 18; }
  static constexpr bool hasShape(int32_t v) { return v > 25; }

  explicit VCmpBar(int offset);
  ~VCmpBar() override;

  int collectPrintData(VMemory& print, int flags) override;
  void update() override;
  void paint(VUxWidget* target) override;
  void display() override;
  int dispState(int n) override;
  VImage* getImageBuf(int n) override;
  int isRefreshCmp() override;

  // The position of v along the bar: pixels (rectangle) or degrees (arc).
  int calPos(int64_t v) const;
  // The bar's length: the inner height or width, or the arc's span.
  int barLength() const;
  bool reversed() const;
  // The colour the fill gets now (target, limits, blink).
  uint32_t fillColour() const;
  // The band [from, to) of the fill along the bar: the positions of the
  // origin and of the value, in order.
  void fillBand(int* from, int* to) const;
  // The factory's scale part of a bar (VCmptOps::scalePart).
  static VUxWidget* scalePartOf(VUxWidget* bar);

  // Fields.
  uint8_t direction = 0;
  uint8_t options = 0;
  uint32_t fill = 0, background = 0, frameColour = 0, lowColour = 0, highColour = 0;
  int32_t highLimit = 0, lowLimit = 0;
  int32_t minimum = 0;
  int64_t maximum = 0;  // 64-bit: minimum + 1 of a repaired pair may pass 2^31 - 1
  uint32_t vectId = 0, pictureId = 0;
  VBarShape shape;
  VScalePart* scalePart = nullptr;
  VMemory overlay;
  int32_t value = 0;
  bool blinkOn = false;

 private:
  void passRange();
  void drawBkGrd();
  void drawFrame();
  void redraw(uint32_t colour);
  void drawRectBar(uint32_t colour, int from, int to);
  void drawArcBar(uint32_t colour, int from, int to);
  // A register of n elements read into out; false when it does not read.
  static bool readElements(VCommParts* r, int n, int32_t* out);
};
