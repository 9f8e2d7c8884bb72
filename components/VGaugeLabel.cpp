/*
 * Works out gauge label values in integer arithmetic, formats them as text, and draws or measures
 * that text, with measuring replaceable through the shared labelHooks() record.
 */
#include "components/VGaugeLabel.h"

#include <cstdio>
#include <vector>

#include "graphics/VDraw.h"
#include "graphics/VString.h"
#include "graphics/VTextDraw.h"

namespace vgauge {

std::string labelText(int64_t v, int32_t d) {
  char buf[64];
  if (d <= 0) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    return buf;
  }
  const int digits = labelDigits(d);
  const int64_t p = power10_X[digits];
  // The sign is printed apart from the magnitude, so -5 with d = 2 gives -0.05 and not 0.05; the
  // unsigned negation also covers the smallest int64_t.
  const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::snprintf(buf, sizeof buf, "%s%llu.%0*llu", v < 0 ? "-" : "", static_cast<unsigned long long>(mag / p), digits,
                static_cast<unsigned long long>(mag % p));
  return buf;
}

// Label 0 carries b and the last one a, rounded to nearest: for a = 0, b = 10, n = 5, label 1 has
// k = 3 and gives (30 + 2) / 4 = 8.
int64_t straightLabelValue(int32_t a, int32_t b, int64_t n, int64_t i) {
  const int64_t j = n - 1 < 1 ? 1 : n - 1;
  const int64_t k = a > b ? i : j - i;
  const int64_t lo = a < b ? a : b;
  const int64_t diff = a < b ? int64_t{b} - a : int64_t{a} - b;
  return lo + (diff * k + j / 2) / j;
}

int64_t dialLabelValue(int32_t minimum, int64_t maximum, int64_t i, int64_t k) {
  // The division truncates: 0 to 10 with i = 1 and k = 4 gives 2.
  return minimum + ((maximum - minimum) * i) / (k < 1 ? 1 : k);
}

LabelHooks& labelHooks() {
  static LabelHooks h;
  return h;
}

void drawLabel(VDraw& d, const std::string& text, const VFont& f, const VRect& box) {
  if (labelHooks().drawn != nullptr) labelHooks().drawn(text, box, f.align);
  dispOneLineString(d, reinterpret_cast<const uint8_t*>(text.c_str()), f, box, -1, 0);
}

VSize measureLabel(const std::string& text, const VFont& f) {
  if (labelHooks().measure != nullptr) return labelHooks().measure(text, f);
  std::vector<uint16_t> units(text.begin(), text.end());
  VString s;
  if (s.setUnits(units.data(), static_cast<int>(units.size())) == 0) return VSize(0, 0);
  const VRect r = s.strRegion(f, 0, 0);
  return VSize(r.width(), r.height());
}

}  // namespace vgauge
