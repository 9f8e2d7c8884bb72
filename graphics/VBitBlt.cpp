/*
 * Copies, combines, blends and scales rectangles of pixels between two VMemory objects. bitBltPen,
 * which bitBlt calls, clips the rectangle, fetches the start addresses and then takes one of three
 * ways: the masked loop, a percentage blend, or a row function from a table indexed by the raster
 * code. The row functions check no bounds themselves and rely on the clipping done before them.
 * stretchBlt clips its two rectangles, gives areas of equal size to bitBlt and passes the rest to
 * stretching. Nothing is remembered between calls; the pen colour of drawObj and the screen depth
 * of system_info are read when needed.
 */
#include "graphics/VBitBlt.h"

#include <algorithm>
#include <cstring>

#include "core/base/VSystemInfo.h"
#include "graphics/VDraw.h"
#include "graphics/VPixelRow.h"

namespace {

using uchar = unsigned char;

// Pixel memories may be views on any byte: 16-bit pixels go through memcpy,
// which becomes a plain halfword access once the rows are known to be aligned.
inline uint16_t ld16(const uchar* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void st16(uchar* p, uint16_t v) { std::memcpy(p, &v, 2); }

// One test covers four values: ORed together, they have bit 0 set as soon as one of them is odd.
// The strides count too, because an even start with a stride of 101 puts the second row on an odd
// address.
bool aligned2(const uchar* s, const uchar* d, int ss, int ds) {
  return ((reinterpret_cast<uintptr_t>(s) | reinterpret_cast<uintptr_t>(d) | static_cast<uintptr_t>(ss) |
           static_cast<uintptr_t>(ds)) &
          1u) == 0;
}

// op gets the destination pixel first and the source pixel second, and its result replaces the
// destination pixel. Strides are in bytes while w counts pixels, hence the 2 * i.
template <class Op>
inline void rowLoop16(const uchar* s, uchar* d, int w, int h, int ss, int ds, Op op) {
  for (int y = 0; y < h; ++y) {
    const uchar* sr = s + static_cast<ptrdiff_t>(y) * ss;
    uchar* dr = d + static_cast<ptrdiff_t>(y) * ds;
    for (int i = 0; i < w; ++i) st16(dr + 2 * i, op(ld16(dr + 2 * i), ld16(sr + 2 * i)));
  }
}

template <class Op>
void each16(const uchar* s, uchar* d, int w, int h, int ss, int ds, Op op) {
  // __builtin_assume_aligned is a promise to the compiler, and breaking it is undefined behaviour,
  // so aligned2 has to come first. Both branches run the same loop and give the same pixels.
  if (aligned2(s, d, ss, ds)) {
    rowLoop16(static_cast<const uchar*>(__builtin_assume_aligned(s, 2)),
              static_cast<uchar*>(__builtin_assume_aligned(d, 2)), w, h, ss, ds, op);
  } else {
    rowLoop16(s, d, w, h, ss, ds, op);
  }
}

template <class Op>
void each8(const uchar* s, uchar* d, int w, int h, int ss, int ds, Op op) {
  for (int y = 0; y < h; ++y) {
    const uchar* sr = s + static_cast<ptrdiff_t>(y) * ss;
    uchar* dr = d + static_cast<ptrdiff_t>(y) * ds;
    for (int i = 0; i < w; ++i) dr[i] = op(dr[i], sr[i]);
  }
}

// Rows without padding on either side form one block and move in a single call, for example 100
// pixels of 16 bits with both strides 200. Otherwise each row moves alone and the bytes between
// rows stay untouched. memmove allows the two ranges of a call to overlap, which memcpy does not.
void copyRows(const uchar* s, uchar* d, size_t rowLen, int h, int ss, int ds) {
  if (static_cast<size_t>(ss) == rowLen && static_cast<size_t>(ds) == rowLen) {
    std::memmove(d, s, rowLen * static_cast<size_t>(h));
    return;
  }
  for (int y = 0; y < h; ++y) {
    std::memmove(d + static_cast<ptrdiff_t>(y) * ds, s + static_cast<ptrdiff_t>(y) * ss, rowLen);
  }
}

void bltDatRopNorm16(const uchar* s, uchar* d, int w, int h, int ss, int ds) {
  copyRows(s, d, static_cast<size_t>(w) * 2, h, ss, ds);
}
void bltDatRopTransPanent16(const uchar* s, uchar* d, int w, int h, int ss, int ds) {
  for (int y = 0; y < h; ++y)
    pixrow::key16(s + static_cast<ptrdiff_t>(y) * ss, d + static_cast<ptrdiff_t>(y) * ds, static_cast<size_t>(w));
}
void bltDatRopAnd16(const uchar* s, uchar* d, int w, int h, int ss, int ds) {
  each16(s, d, w, h, ss, ds, [](uint16_t dv, uint16_t sv) { return static_cast<uint16_t>(dv & sv); });
}
void bltDatRopOr16(const uchar* s, uchar* d, int w, int h, int ss, int ds) {
  each16(s, d, w, h, ss, ds, [](uint16_t dv, uint16_t sv) { return static_cast<uint16_t>(dv | sv); });
}
void bltDatRopXor16(const uchar* s, uchar* d, int w, int h, int ss, int ds) {
  each16(s, d, w, h, ss, ds, [](uint16_t dv, uint16_t sv) { return static_cast<uint16_t>(dv ^ sv); });
}
void bltDatRopNotXor16(const uchar* s, uchar* d, int w, int h, int ss, int ds) {
  // A source pixel of all ones leaves the destination as it is and a source of 0 inverts it. ~sv
  // is computed as int and sets the upper bits too, so the cast back to 16 bits is needed.
  each16(s, d, w, h, ss, ds, [](uint16_t dv, uint16_t sv) { return static_cast<uint16_t>(dv ^ ~sv); });
}

void bltDatRopNorm8(const uchar* s, uchar* d, int w, int h, int ss, int ds) {
  copyRows(s, d, static_cast<size_t>(w), h, ss, ds);
}
void bltDatRopTransPanent8(const uchar* s, uchar* d, int w, int h, int ss, int ds) {
  for (int y = 0; y < h; ++y)
    pixrow::key8(s + static_cast<ptrdiff_t>(y) * ss, d + static_cast<ptrdiff_t>(y) * ds, static_cast<size_t>(w));
}
void bltDatRopAnd8(const uchar* s, uchar* d, int w, int h, int ss, int ds) {
  each8(s, d, w, h, ss, ds, [](uchar dv, uchar sv) { return static_cast<uchar>(dv & sv); });
}
void bltDatRopOr8(const uchar* s, uchar* d, int w, int h, int ss, int ds) {
  each8(s, d, w, h, ss, ds, [](uchar dv, uchar sv) { return static_cast<uchar>(dv | sv); });
}
void bltDatRopXor8(const uchar* s, uchar* d, int w, int h, int ss, int ds) {
  each8(s, d, w, h, ss, ds, [](uchar dv, uchar sv) { return static_cast<uchar>(dv ^ sv); });
}
void bltDatRopNotXor8(const uchar* s, uchar* d, int w, int h, int ss, int ds) {
  each8(s, d, w, h, ss, ds, [](uchar dv, uchar sv) { return static_cast<uchar>(dv ^ ~sv); });
}

// Percent of the destination kept.
void blend16(const uchar* s, uchar* d, int w, int h, int ss, int ds, int keep) {
  // keep and give add up to 100, and the added 50 rounds the division to the nearest value. Each
  // channel is mixed by itself, since weighting the packed 16-bit value would carry from one
  // channel into the next.
  const int give = 100 - keep;
  each16(s, d, w, h, ss, ds, [keep, give](uint16_t dv, uint16_t sv) {
    const int r = (VColor::red8(dv) * keep + VColor::red8(sv) * give + 50) / 100;
    const int g = (VColor::green8(dv) * keep + VColor::green8(sv) * give + 50) / 100;
    const int b = (VColor::blue8(dv) * keep + VColor::blue8(sv) * give + 50) / 100;
    return static_cast<uint16_t>(VColor::pack565(r, g, b));
  });
}
void blend8(const uchar* s, uchar* d, int w, int h, int ss, int ds, int keep) {
  // With keep 20, a destination of 200 and a source of 100 give (4000 + 8000 + 50) / 100 = 120.
  const int give = 100 - keep;
  each8(s, d, w, h, ss, ds,
        [keep, give](uchar dv, uchar sv) { return static_cast<uchar>((dv * keep + sv * give + 50) / 100); });
}

// Little-endian pixel of pb (1..4) bytes.
uint32_t ldN(const uchar* p, int pb) {
  uint32_t v = 0;
  for (int i = 0; i < pb; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
// Stores the low pb bytes of v, lowest first, so that ldN reads the same value back; higher bits
// are dropped.
void stN(uchar* p, uint32_t v, int pb) {
  for (int i = 0; i < pb; ++i) p[i] = static_cast<uchar>(v >> (8 * i));
}

// Codes 6 to 19 and 101 to 199 fall in the gaps and are refused. bitBltPen depends on this when it
// indexes the six-entry tables with rop.
bool definedRop(int rop) {
  return (rop >= kRopCopy && rop <= kRopNotXor) || (rop >= kRopBlendMin && rop <= kRopBlendMax) || rop == kRopPenMask ||
         rop == kRopSourceMask;
}

// Byte offset of a start pixel within its row.
int64_t rowOffset(const VMemory& m, int x) { return static_cast<int64_t>(x) * m.pixelBytes(); }

// Pixels of size pb that fit from column x to the end of a row.
int64_t fitInRow(const VMemory& m, int x, int pb) { return pb <= 0 ? 0 : (m.rowBytes() - rowOffset(m, x)) / pb; }

}  // namespace

// The entries stand in the order of kRopCopy to kRopNotXor, because the raster code is the index;
// both tables must change together with the enum.
const BltRopFunc ropFunc16[6] = {bltDatRopNorm16, bltDatRopTransPanent16, bltDatRopAnd16,
                                 bltDatRopOr16,   bltDatRopXor16,         bltDatRopNotXor16};
const BltRopFunc ropFunc8[6] = {bltDatRopNorm8, bltDatRopTransPanent8, bltDatRopAnd8,
                                bltDatRopOr8,   bltDatRopXor8,         bltDatRopNotXor8};

int bltWorkDepth(const VMemory& src, const VMemory& dst) {
  return src.depth() == dst.depth() ? dst.depth() : system_info.bitsPerPixel;
}

int bitBlt(const VMemory& src, VMemory& dst, VPoint srcPt, VPoint dstPt, int w, int h, int rop, const VMemory* mask) {
  // The pen colour is read at the time of the call and matters for kRopPenMask alone.
  return bitBltPen(src, dst, srcPt, dstPt, w, h, rop, mask, drawObj.pen.color.value);
}

int bitBltPen(const VMemory& src, VMemory& dst, VPoint srcPt, VPoint dstPt, int w, int h, int rop, const VMemory* mask,
              uint32_t penColour) {
  if (!definedRop(rop) || w <= 0 || h <= 0) return kBltNothing;
  int sx = srcPt.x, sy = srcPt.y, dx = dstPt.x, dy = dstPt.y;
  // The columns left of the destination are skipped in the source as well, or the picture would
  // slide. A destination x of -5 with source x 3 and w 20 becomes destination 0, source 8 and w
  // 15.
  if (dx < 0) {
    sx -= dx;
    w += dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    h += dy;
    dy = 0;
  }
  // A start point at or past the right or bottom edge gives a size of 0 or less here, which ends
  // as kBltNothing before an address is asked for.
  int64_t cw = std::min<int64_t>({w, static_cast<int64_t>(src.width()) - sx, static_cast<int64_t>(dst.width()) - dx});
  int64_t ch = std::min<int64_t>({h, static_cast<int64_t>(src.height()) - sy, static_cast<int64_t>(dst.height()) - dy});
  if (cw <= 0 || ch <= 0) return kBltNothing;
  const uchar* s = src.getCurBufPtr(sx, sy);
  uchar* d = dst.getCurBufPtr(dx, dy);
  if (s == nullptr || d == nullptr) return kBltNoAddress;
  const int pb = dst.pixelBytes();
  const int ss = src.rowBytes();
  const int ds = dst.rowBytes();

  if (rop == kRopPenMask || rop == kRopSourceMask) {
    if (mask == nullptr || mask->depth() != 8 || mask->data() == nullptr) return kBltNoMask;
    // The mask is read at the source coordinates, so it must reach as far from sx and sy as the
    // transfer does; a smaller mask shortens the transfer.
    cw = std::min<int64_t>({cw, static_cast<int64_t>(mask->width()) - sx, fitInRow(dst, dx, pb)});
    ch = std::min<int64_t>(ch, static_cast<int64_t>(mask->height()) - sy);
    // Source pixels are read at pb, the destination's pixel size, so the source row needs a bound
    // at that size. kRopPenMask reads no source pixel, though the source still took part in the
    // clipping above.
    if (rop == kRopSourceMask) cw = std::min(cw, fitInRow(src, sx, pb));
    if (pb < 1 || pb > 4 || cw <= 0 || ch <= 0) return kBltNothing;
    const uchar* m = mask->getCurBufPtr(sx, sy);
    if (m == nullptr) return kBltNoAddress;
    const int ms = mask->rowBytes();
    for (int64_t y = 0; y < ch; ++y) {
      const uchar* mr = m + y * ms;
      const uchar* sr = s + y * ss;
      uchar* dr = d + y * ds;
      for (int64_t i = 0; i < cw; ++i) {
        // A mask value of 0 leaves the pixel alone and 255 stores the colour unmixed; the values
        // between go through CalScaleColor with the pixel already there.
        const int a = mr[i];
        if (a == 0) continue;
        uchar* dp = dr + i * pb;
        const uint32_t c = rop == kRopPenMask ? penColour : ldN(sr + i * pb, pb);
        stN(dp, a == 255 ? c : CalScaleColor(ldN(dp, pb), c, a, 256, dst.depth()), pb);
      }
    }
    return kBltDone;
  }

  const bool wide = bltWorkDepth(src, dst) == 16;
  const int q = wide ? 2 : 1;
  // Depths that differ are read and written at the working pixel size: keep
  // every row inside both memories' row bytes.
  cw = std::min({cw, fitInRow(src, sx, q), fitInRow(dst, dx, q)});
  // A row of 100 bytes in 8-bit pixels, used from column 90 at 2 bytes a pixel, leaves (100 - 90)
  // / 2 = 5 pixels. The bound can reach 0, so the width is tested again.
  if (cw <= 0) return kBltNothing;
  const int iw = static_cast<int>(cw);
  const int ih = static_cast<int>(ch);
  // The mask codes have returned above, so rop is now 20 to 100 or 0 to 5. A blend code is itself
  // the percentage: 30 keeps 30 % of the destination and takes 70 % of the source.
  if (rop >= kRopBlendMin) {
    (wide ? blend16 : blend8)(s, d, iw, ih, ss, ds, rop);
  } else {
    (wide ? ropFunc16 : ropFunc8)[rop](s, d, iw, ih, ss, ds);
  }
  return kBltDone;
}

void stretching(const VStretchInf& info) {
  if (info.src == nullptr || info.dst == nullptr || info.dstHeight <= 0 || info.dstWidth <= 0 || info.srcWidth <= 0 ||
      info.srcHeight <= 0 || info.pixelBytes <= 0)
    return;
  const uint64_t sw = static_cast<uint32_t>(info.srcWidth);
  const uint64_t sh = static_cast<uint32_t>(info.srcHeight);
  const uint64_t tw = static_cast<uint32_t>(info.dstWidth);
  const uint64_t th = static_cast<uint32_t>(info.dstHeight);
  const size_t pb = static_cast<size_t>(info.pixelBytes);
  for (uint64_t i = 0; i < th; ++i) {
    // Adding th / 2 rounds to the nearest source row, and the clamp catches the end. Scaling 2
    // rows to 4 gives 0, 1, 1 and 8 / 4 = 2, which is cut to 1. The products are 64 bits wide and
    // cannot overflow for 32-bit sizes.
    const uint64_t sy = std::min((th / 2 + i * sh) / th, sh - 1);
    const uchar* srow = info.src + static_cast<ptrdiff_t>(sy) * info.srcStride;
    uchar* drow = info.dst + static_cast<ptrdiff_t>(i) * info.dstStride;
    for (uint64_t j = 0; j < tw; ++j) {
      const uint64_t sx = std::min((tw / 2 + j * sw) / tw, sw - 1);
      std::memcpy(drow + j * pb, srow + sx * pb, pb);
    }
  }
}

void stretchBlt(const VMemory& src, VMemory& dst, const VRect& srcRect, const VRect& dstRect) {
  const int depth = bltWorkDepth(src, dst);
  const int pb = (depth + 7) / 8;
  // Both rectangles are cut to their memories before sizes are compared, so the scale is the ratio
  // of the clipped sizes.
  const VRect sr = srcRect & src.tranToRect(0);
  const VRect dr = dstRect & dst.tranToRect(0);
  if (!sr.isEmpty() && !dr.isEmpty() && sr.width() == dr.width() && sr.height() == dr.height()) {
    bitBlt(src, dst, sr.topLeft(), dr.topLeft(), sr.width(), sr.height(), kRopCopy, nullptr);
    return;
  }
  if (sr.isEmpty() || dr.isEmpty() || pb <= 0) return;
  VStretchInf info;
  info.src = src.getCurBufPtr(sr.x1, sr.y1);
  info.dst = dst.getCurBufPtr(dr.x1, dr.y1);
  if (info.src == nullptr || info.dst == nullptr) return;
  // At a working size other than a memory's own, keep its rows inside it.
  info.srcWidth = static_cast<int32_t>(std::min<int64_t>(sr.width(), fitInRow(src, sr.x1, pb)));
  info.dstWidth = static_cast<int32_t>(std::min<int64_t>(dr.width(), fitInRow(dst, dr.x1, pb)));
  info.srcHeight = sr.height();
  info.dstHeight = dr.height();
  info.srcStride = src.rowBytes();
  info.dstStride = dst.rowBytes();
  info.pixelBytes = pb;
  // The row bound may have left a width of 0 or less; stretching turns that away in its first
  // test.
  stretching(info);
}
