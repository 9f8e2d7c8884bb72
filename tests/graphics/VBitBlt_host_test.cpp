// bitBlt and the solid fillRect against pixman, an independent compositor, on
// random RGB565 memories.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"

namespace {

// An even width makes a 16-bit row a whole number of 32-bit words (64 pixels, 128 bytes), as
// pixman requires of a stride.
constexpr int kW = 64;
constexpr int kH = 48;

// Random pixels, about half of them the transparency key 0.
void randomise(VMemory& m, std::mt19937& rng, bool withKeys) {
  // Starts at 1, so that 0 appears only where a key is drawn.
  std::uniform_int_distribution<int> px(1, 0xFFFF);
  std::bernoulli_distribution key(0.5);
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x) m.setMemPixel(x, y, withKeys && key(rng) ? 0u : static_cast<uint32_t>(px(rng)));
}

// Wraps the memory's own buffer without a copy: pixman draws straight into m, which must outlive
// the image.
pixman_image_t* wrap565(VMemory& m) {
  return pixman_image_create_bits(PIXMAN_r5g6b5, m.width(), m.height(), reinterpret_cast<uint32_t*>(m.data()),
                                  m.rowBytes());
}

// 255 where the source pixel is not the key, 0 where it is.
std::vector<uint32_t> keyMask(const VMemory& src, int& stride) {
  // Rounds the one-byte mask row up to a multiple of 4 for pixman: a width of 61 would give 64.
  // The uint32_t vector keeps the bytes aligned for it too.
  stride = (src.width() + 3) / 4 * 4;
  std::vector<uint32_t> bits(static_cast<size_t>(stride * src.height() / 4));
  auto* b = reinterpret_cast<unsigned char*>(bits.data());
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) b[y * stride + x] = src.getMemPixel(x, y) != 0 ? 255 : 0;
  return bits;
}

class PixmanCrossCheck : public ::testing::Test {
 protected:
  // bitBlt depends on the global screen depth, so it is fixed at 16 here and the whole of
  // system_info is put back afterwards.
  void SetUp() override {
    saved_ = system_info;
    system_info.bitsPerPixel = 16;
  }
  void TearDown() override { system_info = saved_; }
  VSystemInfo saved_;
};

TEST_F(PixmanCrossCheck, CopyAndColourKeyEqualPixman) {
  // The fixed seed repeats the same trials on each run, so a failing trial number can be run
  // again.
  std::mt19937 rng(5150);
  for (int trial = 0; trial < 200; ++trial) {
    const bool keyed = trial % 2 == 1;
    SCOPED_TRACE(testing::Message() << "trial " << trial << (keyed ? " rop 1" : " rop 0"));
    VMemory src(kW, kH, 16), ours(kW, kH, 16), theirs(kW, kH, 16);
    randomise(src, rng, keyed);
    randomise(ours, rng, false);
    // Both targets start byte for byte equal, so a later difference comes from the drawing alone.
    std::memcpy(theirs.data(), ours.data(), static_cast<size_t>(ours.bufferSize()));

    // A block that lies inside both memories, so that no clipping rule is compared.
    std::uniform_int_distribution<int> wd(1, kW), hd(1, kH);
    const int w = wd(rng), h = hd(rng);
    // The upper bound keeps the block inside: a width of 64 leaves only column 0.
    const int sx = std::uniform_int_distribution<int>(0, kW - w)(rng);
    const int sy = std::uniform_int_distribution<int>(0, kH - h)(rng);
    const int dx = std::uniform_int_distribution<int>(0, kW - w)(rng);
    const int dy = std::uniform_int_distribution<int>(0, kH - h)(rng);

    ASSERT_EQ(bitBlt(src, ours, VPoint(sx, sy), VPoint(dx, dy), w, h, keyed ? kRopTransparent : kRopCopy), kBltDone);

    pixman_image_t* ps = wrap565(src);
    pixman_image_t* pd = wrap565(theirs);
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(pd, nullptr);
    // RGB565 has no alpha, so OVER with this mask takes the source where it is 255 and keeps the
    // target where it is 0. The mask is laid out like the source and takes the same sx, sy.
    if (keyed) {
      int stride = 0;
      std::vector<uint32_t> bits = keyMask(src, stride);
      pixman_image_t* pm = pixman_image_create_bits(PIXMAN_a8, kW, kH, bits.data(), stride);
      ASSERT_NE(pm, nullptr);
      pixman_image_composite32(PIXMAN_OP_OVER, ps, pm, pd, sx, sy, sx, sy, dx, dy, w, h);
      pixman_image_unref(pm);
    } else {
      pixman_image_composite32(PIXMAN_OP_SRC, ps, nullptr, pd, sx, sy, 0, 0, dx, dy, w, h);
    }
    // Frees only the wrappers; the pixels stay with the memories and are compared below.
    pixman_image_unref(ps);
    pixman_image_unref(pd);

    // Counts over the whole memory, so a pixel written outside the block fails the trial as well.
    int diff = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) diff += ours.getMemPixel(x, y) != theirs.getMemPixel(x, y);
    EXPECT_EQ(diff, 0) << w << "x" << h << " from " << sx << "," << sy << " to " << dx << "," << dy;
  }
}

TEST_F(PixmanCrossCheck, SolidFillRectEqualsPixmanFill) {
  std::mt19937 rng(6160);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    VMemory ours(kW, kH, 16), theirs(kW, kH, 16);
    randomise(ours, rng, false);
    std::memcpy(theirs.data(), ours.data(), static_cast<size_t>(ours.bufferSize()));
    std::uniform_int_distribution<int> wd(1, kW), hd(1, kH);
    const int w = wd(rng), h = hd(rng);
    const int x = std::uniform_int_distribution<int>(0, kW - w)(rng);
    const int y = std::uniform_int_distribution<int>(0, kH - h)(rng);
    const uint32_t colour = std::uniform_int_distribution<uint32_t>(0, 0xFFFF)(rng);

    VDraw d;
    d.pMem = &ours;
    // Both brush colours are the same, so the result does not depend on which one a solid fill
    // uses.
    d.brush = VBrush(kBrushSolid, colour, colour);
    d.fillRect(x, y, w, h);
    // pixman_fill counts its stride in 32-bit words, hence the division: 128 bytes are 32. It
    // returns false when it cannot fill, which would leave nothing to compare with.
    ASSERT_TRUE(pixman_fill(reinterpret_cast<uint32_t*>(theirs.data()), theirs.rowBytes() / 4, 16, x, y, w, h, colour));

    int diff = 0;
    for (int py = 0; py < kH; ++py)
      for (int px = 0; px < kW; ++px) diff += ours.getMemPixel(px, py) != theirs.getMemPixel(px, py);
    EXPECT_EQ(diff, 0) << w << "x" << h << " at " << x << "," << y << " colour " << colour;
  }
}

}  // namespace
