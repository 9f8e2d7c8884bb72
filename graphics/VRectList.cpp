#include "graphics/VRectList.h"

namespace {

// The non-empty bands of outer around inner, copied out of the shared array
// (the callers recurse, which overwrites it).
int bandsAround(const VRect& outer, const VRect& inner, VRect out[4]) {
  const VRect* bands = outer.getDifferenceRects(inner);
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    if (!bands[i].isEmpty()) out[n++] = bands[i];
  }
  return n;
}

}  // namespace

int AddUnLapRects(VRect* list, int n, int max, const VRect& r) {
  if (n >= max) return max;
  int i = 0;
  while (i < n && (list[i] & r).isEmpty()) ++i;
  if (i == n) {
    list[n] = r;
    return n + 1;
  }
  if (list[i].contains(r)) return n;
  VRect bands[4];
  const int k = bandsAround(r, list[i] & r, bands);
  if (k == 0) {
    list[n] = r;
    return n + 1;
  }
  for (int b = 0; b < k; ++b) n = AddUnLapRects(list, n, max, bands[b]);
  return n;
}

int UnitRects(VRect* list, int n) {
  bool merged = true;
  while (merged) {
    merged = false;
    for (int i = 0; i < n && !merged; ++i) {
      for (int j = i + 1; j < n; ++j) {
        const VRect& a = list[i];
        const VRect& b = list[j];
        if (a.isEmpty() || b.isEmpty()) continue;
        // Overlapping pairs can fill their box by area alone (an L of two
        // bars); only disjoint ones form it exactly.
        if (a.intersects(b) || (a | b).area() != a.area() + b.area()) continue;
        list[i] = a | b;
        list[j] = VRect::empty();
        merged = true;
        break;
      }
    }
  }
  for (int k = n - 1; k >= 1; --k) {
    if (!list[k].isEmpty()) continue;
    for (int m = k; m + 1 < n; ++m) list[m] = list[m + 1];
    --n;
  }
  return n;
}

int CoverRects(VRect* list, int n, int max, const VRect& r) {
  for (int k = n - 1; k >= 0 && n < max; --k) {
    if (!list[k].intersects(r)) continue;
    if (r.contains(list[k])) {
      list[k] = VRect::empty();
      continue;
    }
    VRect bands[4];
    const int c = bandsAround(list[k], r & list[k], bands);
    list[k] = bands[0];
    for (int b = 1; b < c && n < max; ++b) list[n++] = bands[b];
  }
  return n;
}

int SlipRects(const VRect& a, const VRect& b, VRect out[4]) {
  if (a.contains(b)) return -1;
  return bandsAround(b, a & b, out);
}
