// Gradient brushes of the drawing object (styles 256..277): each pixel of a
// span takes a colour between the brush colours by its place in the
// reference rectangle. The pen colour word holds the current colour while a
// span is painted.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "core/base/VUtils.h"
#include "graphics/VDraw.h"

namespace {

// CalScaleColor for fractions whose terms pass 32 bits (the products of
// the diagonal styles on large references): the same rule in 64 bits.
uint32_t scaleColor(uint32_t from, uint32_t to, int64_t num, int64_t den, int depth) {
  if (den == 0) return from;
  if (num >= INT_MIN && num <= INT_MAX && den >= INT_MIN && den <= INT_MAX)
    return CalScaleColor(from, to, static_cast<int>(num), static_cast<int>(den), depth);
  int a[3];
  int b[3];
  VColor(from).loadRgbs(a, depth);
  VColor(to).loadRgbs(b, depth);
  int c[3];
  for (int i = 0; i < (depth == 16 ? 3 : 1); ++i) c[i] = static_cast<int>(a[i] + (num * (b[i] - a[i]) + den / 2) / den);
  VColor out;
  out.storeRgbs(c, depth);
  return out;
}

// One span: columns x .. x + n - 1 of row y, all inside the target (the
// pixels past the target's right edge are not painted).
class Span {
 public:
  Span(VMemory& mem, VColor& scratch, int x, int y, int n, const VRect& ref, uint32_t from, uint32_t to)
      : mem_(mem),
        scratch_(scratch),
        depth_(mem.depth()),
        x_(x),
        y_(y),
        n_(n),
        x1_(ref.x1),
        y1_(ref.y1),
        x2_(ref.x2),
        y2_(ref.y2),
        w_(ref.x2 - ref.x1 + 1),
        h_(ref.y2 - ref.y1 + 1),
        u0_(x - x1_),
        v_(y - y1_),
        from_(from),
        to_(to) {}

  // 256..259: one colour per row.
  void rows(bool mirrored) {
    if (mirrored)
      fill(0, n_, scale(std::min(v_, h_ - 1 - v_), h_ / 2));
    else
      fill(0, n_, scale(v_, h_));
  }

  // 260..263: the first pixel's colour, then 16.16 steps per column
  // (mirrored: forward up to the centre column, backward after it).
  void stepped(bool mirrored) {
    const int64_t den = mirrored ? w_ / 2 : w_;
    if (den == 0) return fill(0, n_, from_);
    uint32_t colour = scale(mirrored ? std::min(u0_, x2_ - x_) : u0_, den);
    int step[3] = {};
    CalColorStep(from_, to_, static_cast<int>(den), step, depth_);
    int a[3];
    int b[3];
    int ch[3];
    VColor(from_).loadRgbs(a, depth_);
    VColor(to_).loadRgbs(b, depth_);
    VColor(colour).loadRgbs(ch, depth_);
    const int channels = depth_ == 16 ? 3 : 1;
    int64_t acc[3] = {};
    for (int i = 0; i < channels; ++i) acc[i] = static_cast<int64_t>(ch[i]) * 0x10000;
    const int64_t centre = (x1_ + x2_) / 2;
    put(0, colour);
    for (int64_t i = 1; i < n_; ++i) {
      const bool forward = !mirrored || x_ + i <= centre;
      for (int c = 0; c < channels; ++c) {
        acc[c] += forward ? step[c] : -step[c];
        const int64_t v = (acc[c] + 0x8000) / 0x10000;
        ch[c] = static_cast<int>(std::clamp<int64_t>(v, std::min(a[c], b[c]), std::max(a[c], b[c])));
      }
      VColor packed;
      packed.storeRgbs(ch, depth_);
      colour = packed;
      put(i, colour);
    }
    flush();
  }

  // 264..271: t / T along or across a diagonal; the style selects the form.
  void diagonal(uint32_t style) {
    const int64_t wh = w_ * h_;
    for (int64_t i = 0; i < n_; ++i) {
      const int64_t hu = h_ * (u0_ + i), wv = w_ * v_;
      switch (style) {
        case 264:
        case 265: put(i, scale(hu + wv, 2 * wh)); break;
        case 266:
        case 267: put(i, scale(std::abs(hu + wv - wh), wh)); break;
        case 268:
        case 269: put(i, scale(std::abs(hu - wv + wh), 2 * wh)); break;
        default: put(i, scale(std::abs(hu - wv), wh)); break;
      }
    }
    flush();
  }

  // 272..275: L-shaped bands from the corner; the first m pixels of the span
  // (columns up to the row's share k of the width) take one rule, the rest
  // the other.
  void corner(uint32_t style) {
    if (h_ == 0) return fill(0, n_, from_);
    const int64_t d = (style == 272 || style == 274) ? v_ : y2_ - y_;
    const int64_t k = (w_ * d + h_ / 2) / h_;
    const int64_t m = std::clamp<int64_t>(k - u0_ + 1, 0, n_);
    if (style == 272 || style == 275) {
      fill(0, m, scale(d, h_));
      for (int64_t i = m; i < n_; ++i) put(i, scale(u0_ + i, w_));
    } else {
      for (int64_t i = 0; i < m; ++i) put(i, scale(x2_ - (x_ + i), w_));
      flush();
      fill(m, n_ - m, scale((y2_ - y1_) - d, h_));
    }
    flush();
  }

  // 276, 277: shape 0 elliptical rings, 1 rectangular ones, others nothing.
  void radial(int shape) {
    const int64_t cx = (x1_ + x2_) / 2, cy = (y1_ + y2_) / 2;
    const int64_t dy = std::abs(y_ - cy);
    if (shape == 1) {
      for (int64_t i = 0; i < n_; ++i) {
        const int64_t adx = std::abs(x_ + i - cx);
        put(i, w_ * dy <= h_ * adx ? scale(2 * adx, w_) : scale(2 * dy, h_));
      }
      return flush();
    }
    if (shape != 0) return;
    const int64_t a2 = w_ * w_ / 4, b2 = h_ * h_ / 4;
    int64_t kx = 1, ky = 1, r = 0;
    if (a2 >= b2) {
      if (b2 == 0) return fill(0, n_, from_);
      kx = (a2 + h_ * h_ / 8) / b2;
      r = w_ / 2;
    } else {
      if (a2 == 0) return fill(0, n_, from_);
      ky = (b2 + w_ * w_ / 8) / a2;
      r = h_ / 2;
    }
    const uint64_t ydist = static_cast<uint64_t>(dy) * static_cast<uint64_t>(dy);
    for (int64_t i = 0; i < n_; ++i) {
      const uint64_t adx = static_cast<uint64_t>(std::abs(x_ + i - cx));
      // Past 32 bits the root exceeds every R (at most 32768): t = R.
      uint64_t p = 0, q = 0, sum = 0;
      int64_t t = r;
      if (!__builtin_mul_overflow(static_cast<uint64_t>(kx), ydist, &p) &&
          !__builtin_mul_overflow(static_cast<uint64_t>(ky), adx * adx, &q) && !__builtin_add_overflow(p, q, &sum) &&
          sum <= UINT32_MAX)
        t = std::min<int64_t>(VSqrt(static_cast<uint32_t>(sum)), r);
      put(i, scale(t, r));
    }
    flush();
  }

 private:
  uint32_t scale(int64_t t, int64_t den) const { return scaleColor(from_, to_, t, den, depth_); }

  // len pixels from span index i in colour c (through the scratch word).
  void fill(int64_t i, int64_t len, uint32_t c) {
    if (len <= 0) return;
    scratch_ = c;
    mem_.setMemPixel(static_cast<int>(x_ + i), static_cast<int>(y_), scratch_.value, static_cast<int>(len));
  }
  // Pixel i in colour c; neighbours of one colour are written as one run.
  void put(int64_t i, uint32_t c) {
    if (runLen_ > 0 && c == runColour_ && i == runStart_ + runLen_) {
      ++runLen_;
      return;
    }
    flush();
    runStart_ = i;
    runLen_ = 1;
    runColour_ = c;
  }
  void flush() {
    fill(runStart_, runLen_, runColour_);
    runLen_ = 0;
  }

  VMemory& mem_;
  VColor& scratch_;
  const int depth_;
  const int64_t x_, y_, n_;
  const int64_t x1_, y1_, x2_, y2_, w_, h_, u0_, v_;
  const uint32_t from_, to_;
  int64_t runStart_ = 0, runLen_ = 0;
  uint32_t runColour_ = 0;
};

}  // namespace

void VDraw::fillinGradient(int x, int y, int n, const VRect& ref, int shape) {
  const BrushStyle style = brush.style;
  if (!pMem || style < kBrushGradientFirst || style > kBrushGradientLast) return;
  const int depth = pMem->depth();
  if ((depth != 8 && depth != 16) || n < 1 || x < 0 || y < 0 || x >= pMem->width() || y >= pMem->height()) return;
  const uint32_t a = brush.color1.value, b = brush.color2.value;
  // Styles 256..265 start from colour 1 when even, 266..271 when odd;
  // corners always, radial 276.
  bool fromA = true;
  if (style <= 265)
    fromA = style % 2 == 0;
  else if (style <= 271)
    fromA = style % 2 == 1;
  else if (style >= 276)
    fromA = style == 276;
  const VColor saved = pen.color;
  Span span(*pMem, pen.color, x, y, std::min(n, pMem->width() - x), ref, fromA ? a : b, fromA ? b : a);
  if (style <= 259)
    span.rows(style >= 258);
  else if (style <= 263)
    span.stepped(style >= 262);
  else if (style <= 271)
    span.diagonal(style);
  else if (style <= 275)
    span.corner(style);
  else
    span.radial(shape);
  pen.color = saved;
}
