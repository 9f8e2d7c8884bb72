/*
 * Tests the pixel row functions by running them and a plain pixel loop on identical copies of a
 * buffer and comparing the buffers whole, so a stray write beside the row fails as surely as a
 * wrong pixel. Deterministic byte patterns supply the contents, and a source builder places zero
 * pixels, which are the colour key, at known positions. The first tests call the row functions
 * directly, on separate and on overlapping rows. The later ones reach drawing through
 * VDraw::fillRect and bitBlt, using a fixture that restores the global state they share.
 */
#include "graphics/VPixelRow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Starts across a 16-byte boundary, odd ones included; lengths around a
// 64-bit word and a 64-byte block.
constexpr size_t kStarts[] = {0, 1, 2, 3, 6, 7, 8, 14, 15, 16, 17};
// The longest row, 129 two-byte pixels, takes 258 bytes. At the largest start, 16 + 17, it ends at
// byte 291, which still fits the 320- and 512-byte buffers below; larger entries need larger
// buffers.
constexpr size_t kLengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 31, 32, 33, 36, 63, 64, 65, 100, 129};

// Depends on nothing but n and seed, so a failing case repeats with the same bytes.
Bytes noise(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 131 + seed * 29 + (i >> 3)) ^ 0xA5);
  return b;
}

// The pixel-by-pixel loops the row functions replace.
void refFill16(unsigned char* p, uint16_t c, size_t n) {
  // memcpy, because p may be odd and a direct uint16_t store would then be misaligned.
  for (size_t i = 0; i < n; ++i) std::memcpy(p + 2 * i, &c, 2);
}
void refKey16(const unsigned char* s, unsigned char* d, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint16_t sv, dv;
    std::memcpy(&sv, s + 2 * i, 2);
    std::memcpy(&dv, d + 2 * i, 2);
    // Under a key pixel the destination's own value is written back, so it stays as it was.
    dv = sv != 0 ? sv : dv;
    std::memcpy(d + 2 * i, &dv, 2);
  }
}
void refKey8(const unsigned char* s, unsigned char* d, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = s[i] != 0 ? s[i] : d[i];
}

// Every third pixel the key, and the first and last pixel of a row the key
// or not as asked.
Bytes keyedSource(size_t pixels, int pixelBytes, bool keyAtEdges, unsigned seed) {
  Bytes s = noise(pixels * pixelBytes, seed);
  for (size_t i = 0; i < pixels; ++i) {
    unsigned char* p = s.data() + i * pixelBytes;
    // With 6 pixels and keyAtEdges set, the keys are pixels 0, 1, 4 and 5; without it, 1 and 4.
    const bool key = i % 3 == 1 || (keyAtEdges && (i == 0 || i + 1 == pixels));
    if (key) std::memset(p, 0, pixelBytes);
    // A pixel that is not the key keeps a byte that is not 0.
    else if (p[0] == 0 && (pixelBytes == 1 || p[1] == 0))
      p[0] = 1;
  }
  // Halves of 16-bit pixels that are 0 on one side only.
  if (pixelBytes == 2 && pixels > 5) {
    // Clears byte 6, the first of pixel 3, and byte 11, the second of pixel 5. Neither index is 1
    // modulo 3, so the loop did not place a key there for that reason. A key test that looked at
    // single bytes instead of whole pixels would go wrong here.
    s[2 * 3] = 0;
    s[2 * 5 + 1] = 0;
  }
  return s;
}

TEST(PixelRowTest, Fill16EqualsThePixelLoopAtEveryStartAndLength) {
  const uint16_t colours[] = {0x5AEB, 0x0000, 0xFFFF, 0x1234, 0x00FF, 0xFF00};
  for (uint16_t c : colours) {
    for (size_t start : kStarts) {
      for (size_t n : kLengths) {
        SCOPED_TRACE(testing::Message() << "colour " << c << " start " << start << " pixels " << n);
        // 16-byte aligned storage, the row at a byte offset, guards around it.
        alignas(16) unsigned char got[512];
        alignas(16) unsigned char want[512];
        // Both buffers start from the same noise, so any later difference comes from the two
        // fills. With n = 0 the row must leave it untouched.
        const Bytes before = noise(sizeof got, static_cast<unsigned>(start + n));
        std::memcpy(got, before.data(), sizeof got);
        std::memcpy(want, before.data(), sizeof want);
        pixrow::fill16(got + 16 + start, c, n);
        refFill16(want + 16 + start, c, n);
        ASSERT_EQ(0, std::memcmp(got, want, sizeof got));
      }
    }
  }
}

TEST(PixelRowTest, KeyEqualsThePixelLoopAtEveryAlignment) {
  for (int pb : {1, 2}) {
    for (bool keyAtEdges : {false, true}) {
      for (size_t sStart : {size_t{0}, size_t{1}, size_t{6}, size_t{15}}) {
        for (size_t dStart : kStarts) {
          for (size_t n : kLengths) {
            SCOPED_TRACE(testing::Message() << pb << " byte(s), key at the edges " << keyAtEdges << ", source at "
                                            << sStart << ", destination at " << dStart << ", pixels " << n);
            alignas(16) unsigned char src[320];
            alignas(16) unsigned char got[320];
            alignas(16) unsigned char want[320];
            const Bytes keyed = keyedSource(n, pb, keyAtEdges, static_cast<unsigned>(n));
            const Bytes before = noise(sizeof got, static_cast<unsigned>(dStart));
            // The bytes around the source row are not 0, so a copy running past the row would put
            // 0x77 into the destination instead of passing unnoticed as key pixels.
            std::memset(src, 0x77, sizeof src);
            // For n = 0 the vector is empty and data() may be null, which memcpy does not accept
            // even for a size of 0.
            if (!keyed.empty()) std::memcpy(src + 16 + sStart, keyed.data(), keyed.size());
            std::memcpy(got, before.data(), sizeof got);
            std::memcpy(want, before.data(), sizeof want);
            if (pb == 2) {
              pixrow::key16(src + 16 + sStart, got + 16 + dStart, n);
              refKey16(src + 16 + sStart, want + 16 + dStart, n);
            } else {
              pixrow::key8(src + 16 + sStart, got + 16 + dStart, n);
              refKey8(src + 16 + sStart, want + 16 + dStart, n);
            }
            ASSERT_EQ(0, std::memcmp(got, want, sizeof got));
          }
        }
      }
    }
  }
}

// Source and destination rows in one buffer: the result is that of the pixel
// loop, which reads pixels it has written already.
TEST(PixelRowTest, OverlappingRowsKeepThePixelOrder) {
  // With one-byte pixels and shift 1, each write lands on the next pixel to be read: byte 150 is
  // not the key, so the loop spreads it over bytes 151 to 250. A block copy that loaded several
  // pixels ahead would give another result.
  const long shifts[] = {-130, -64, -9, -2, -1, 1, 2, 3, 8, 64, 130};
  for (int pb : {1, 2}) {
    for (long shift : shifts) {
      SCOPED_TRACE(testing::Message() << pb << " byte(s), destination " << shift << " bytes from the source");
      const size_t n = 100;
      // 600 / pb pixels make 600 bytes at either size. Destinations start between 20 and 280 and
      // rows take at most 200 bytes, so they end by 480.
      const Bytes keyed = keyedSource(600 / pb, pb, true, 7);
      Bytes got = keyed, want = keyed;
      const size_t s = 150;
      // Added as signed values because shift can be negative: 150 - 130 gives 20.
      const size_t d = static_cast<size_t>(static_cast<long>(s) + shift);
      if (pb == 2) {
        pixrow::key16(got.data() + s, got.data() + d, n);
        refKey16(want.data() + s, want.data() + d, n);
      } else {
        pixrow::key8(got.data() + s, got.data() + d, n);
        refKey8(want.data() + s, want.data() + d, n);
      }
      ASSERT_EQ(got, want);
    }
  }
}

// Keeps global state from leaking between tests: system_info is saved before each test and put
// back after it, and drawObj is replaced with a fresh VDraw.
class PixelRowDrawTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = system_info; }
  void TearDown() override {
    system_info = saved_;
    drawObj = VDraw();
  }
  VSystemInfo saved_;
};

// The solid fillRect against single pixels inside the clipped rectangle, on
// memories whose rows start at odd and even bytes.
TEST_F(PixelRowDrawTest, SolidFillRectEqualsSinglePixels) {
  struct Rect {
    int x, y, w, h;
  };
  // Covers rectangles inside, cut at each side, wholly outside, and of zero or negative size. For
  // example {-5, 2, 12, 3} leaves columns 0 to 6, while {5, 2, -3, 4} must draw nothing.
  const Rect rects[] = {{0, 0, 37, 9}, {1, 1, 3, 2},  {-5, 2, 12, 3}, {30, -3, 20, 20},
                        {3, 4, 1, 1},  {36, 0, 1, 9}, {0, 8, 37, 5},  {-100, -100, 400, 400},
                        {40, 0, 5, 5}, {0, 9, 5, 5},  {5, 2, 0, 4},   {5, 2, -3, 4}};
  for (int depth : {8, 16}) {
    for (int offset : {0, 1, 6}) {
      for (const Rect& r : rects) {
        SCOPED_TRACE(testing::Message() << "depth " << depth << " offset " << offset << " rect " << r.x << "," << r.y
                                        << " " << r.w << "x" << r.h);
        const int w = 37, h = 9;
        // At depth 8 a row is 37 bytes, so successive rows alternate between odd and even starts;
        // at depth 16 it is 74, and offset alone decides.
        const int rowBytes = w * depth / 8;
        // The 8 extra bytes make room for the largest offset, 6, and leave at least 2 bytes behind
        // the last row to show an overrun.
        std::vector<unsigned char> a = noise(size_t(rowBytes) * h + 8, 3), b = a;
        VMemory ma(w, h, a.data() + offset, depth), mb(w, h, b.data() + offset, depth);
        const uint32_t colour = depth == 8 ? 0x5A : 0x5AEB;
        VDraw d;
        d.brush = VBrush(kBrushSolid, colour, colour);
        d.pMem = &ma;
        d.fillRect(r.x, r.y, r.w, r.h);
        // max and min do the clipping independently of fillRect; an empty or outside rectangle
        // makes a loop run zero times.
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, h); ++y)
          for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, w); ++x)
            std::memcpy(mb.getCurBufPtr(x, y), &colour, depth / 8);
        ASSERT_EQ(a, b);
      }
    }
  }
}

// bitBlt rop 1 between views at odd and even bytes, against the pixel loop.
TEST_F(PixelRowDrawTest, ColourKeyBlitEqualsThePixelLoop) {
  for (int depth : {8, 16}) {
    system_info.bitsPerPixel = depth;
    const int pb = depth / 8;
    for (int sOff : {0, 1}) {
      for (int dOff : {0, 1, 3}) {
        for (int w : {1, 3, 4, 5, 33, 70}) {
          SCOPED_TRACE(testing::Message() << "depth " << depth << " offsets " << sOff << "/" << dOff << " width " << w);
          const int h = 3;
          const size_t row = size_t(w) * pb;
          // Rows are packed without padding, and the 4 extra bytes hold the offsets, of which 3 is
          // the largest.
          Bytes src(row * h + 4), got = noise(row * h + 4, 11);
          for (int y = 0; y < h; ++y) {
            // Rows 0 and 2 begin and end with a key pixel, while row 1 begins with one that must
            // be copied.
            const Bytes k = keyedSource(w, pb, y != 1, static_cast<unsigned>(y + w));
            std::memcpy(src.data() + sOff + y * row, k.data(), row);
          }
          // Has to be copied before the blit, since the reference loop needs the destination's
          // original pixels.
          Bytes want = got;
          VMemory s(w, h, src.data() + sOff, depth), d(w, h, got.data() + dOff, depth);
          ASSERT_EQ(bitBlt(s, d, {0, 0}, {0, 0}, w, h, kRopTransparent), kBltDone);
          for (int y = 0; y < h; ++y) {
            const unsigned char* sr = src.data() + sOff + y * row;
            unsigned char* dr = want.data() + dOff + y * row;
            if (pb == 2)
              refKey16(sr, dr, size_t(w));
            else
              refKey8(sr, dr, size_t(w));
          }
          ASSERT_EQ(got, want);
        }
      }
    }
  }
}

}  // namespace
