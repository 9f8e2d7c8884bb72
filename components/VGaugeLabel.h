// Numeric labels of the gauges (straight scale, dial meter): the value of
// each label, its text with fraction digits, and the drawing and measuring
// of a label, which a test may record instead of reading glyph pixels.
#pragma once
#include <cstdint>
#include <string>

#include "graphics/VFont.h"
#include "graphics/VGeometry.h"

class VDraw;

namespace vgauge {

// 10^d for d = 0..9, then 1 for d = 10..15.
inline constexpr int64_t power10_X[16] = {1,         10,         100, 1000, 10000, 100000, 1000000, 10000000,
                                          100000000, 1000000000, 1,   1,    1,     1,      1,       1};
// Fraction digits as drawn: above 15 taken as 15, so the table is never
// left.
constexpr int labelDigits(int32_t d) { return d > 15 ? 15 : d; }

// The decimal v when d <= 0; else |v| / 10^d, a point and |v| mod 10^d
// zero-padded to d digits, with a leading '-' for a negative v.
std::string labelText(int64_t v, int32_t d);

// Label i of n along a straight scale from a to b: j = max(n - 1, 1),
// k = i when a > b else j - i, min(a, b) + (|a - b| * k + j / 2) / j.
int64_t straightLabelValue(int32_t a, int32_t b, int64_t n, int64_t i);
// Label i of a dial from minimum to maximum with divisor k:
// minimum + ((maximum - minimum) * i) / k.
int64_t dialLabelValue(int32_t minimum, int64_t maximum, int64_t i, int64_t k);

// Draws text in box with the font (its alignment as given) through
// dispOneLineString: the whole string, no flags.
void drawLabel(VDraw& d, const std::string& text, const VFont& f, const VRect& box);
// The size of text in the font (VString::strRegion, no gaps).
VSize measureLabel(const std::string& text, const VFont& f);

// Test hooks: when set, drawLabel hands each label here (and still draws
// it), and measureLabel asks here instead of measuring.
struct LabelHooks {
  void (*drawn)(const std::string& text, const VRect& box, int align) = nullptr;
  VSize (*measure)(const std::string& text, const VFont& f) = nullptr;
};
LabelHooks& labelHooks();

}  // namespace vgauge
