/*
 * Turns RGB565 pixels into grey bytes and finds a threshold for such bytes. IterateThreshold
 * builds a histogram once, then moves the threshold to the midpoint of the means on either side
 * until it settles.
 */
#include "graphics/VGray.h"

#include <cstdint>
#include <cstring>

void cvtColor16bitToGray(const unsigned short* src, unsigned char* dst, int width, int height) {
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return;
  // Bytewise: pixel memories over a caller's buffer need not be 2-aligned.
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < n; ++i) {
    uint16_t v;
    std::memcpy(&v, s + 2 * i, 2);
    // The low bits stay 0, so white 0xFFFF gives (248 + 252 + 248) / 3 = 249, not 255.
    const int r8 = (v >> 8) & 0xF8;
    const int g8 = (v >> 3) & 0xFC;
    const int b8 = (v & 0x1F) * 8;
    dst[i] = static_cast<unsigned char>((r8 + g8 + b8) / 3);
  }
}

int IterateThreshold(const unsigned char* grey, int width, int height) {
  if (grey == nullptr || width <= 0 || height <= 0) return 0;
  int64_t hist[256] = {};
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < n; ++i) ++hist[grey[i]];
  int max = 0;
  int min = 255;
  for (int v = 255; v > 0; --v) {
    if (hist[v] != 0) {
      max = v;
      break;
    }
  }
  for (int v = 1; v < 256; ++v) {
    if (hist[v] != 0) {
      min = v;
      break;
    }
  }
  // A picture of 0 alone gives 0; a single nonzero level is its own threshold.
  if (max == 0 || max == min) return max;
  // Both ranges hold min or max, so neither count is 0.
  auto mean = [&hist](int lo, int hi) {
    int64_t sum = 0;
    int64_t count = 0;
    for (int v = lo; v <= hi; ++v) {
      sum += hist[v] * v;
      count += hist[v];
    }
    return static_cast<int>(sum / count);
  };
  int t = (max + min + 1) / 2;
  for (int i = 0; i < 98; ++i) {
    // Level t counts in both means. With only levels 10 and 200, t starts at 105 and (10 + 200 +
    // 1) / 2 = 105 ends the loop.
    const int next = (mean(min, t) + mean(t, max) + 1) / 2;
    if (next == t) break;
    t = next;
  }
  return t;
}
