/*
 * Checks point rotation, the mapping between screen orientations, and the flip flag read from the
 * SRAM device. Rotation and mapping are compared with worked values on an 800 x 480 screen, and
 * the mappings also by going there and back. The flip tests use a separate fixture with a test
 * SRAM whose reads and opens are counted. Screen size and hardware model are globals, so the
 * screen fixture puts them back after each test.
 */
#include "graphics/VScreenTrans.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "testkit/SramFixture.h"

namespace {

class ScreenTransTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = system_info;
    system_info.width = 800;
    system_info.height = 480;
  }
  void TearDown() override {
    system_info = saved_;
    // The transform test changes the model, so it is set back to 0 for whatever runs next.
    setHwModelForTest(0);
  }
  VSystemInfo saved_;
};

// Sine and cosine are scaled by 65536; half of that is added before a truncating division. By 30
// degrees, (100, 0) gives 86.6 + 0.5, cut to 87, and 50 + 0.5, cut to 50. Negative angles and
// those of 360 or more act as their equivalent within one turn.
TEST_F(ScreenTransTest, RotateValues) {
  struct Case {
    VPoint p;
    int angle;
    VPoint out;
  };
  const Case cases[] = {
      {{100, 0}, 90, {0, 100}},   // C = -58, S = 65525
      {{100, 0}, 180, {-99, 0}},  // (-6553600 + 32768) / 65536 truncates toward zero
      {{100, 0}, 30, {87, 50}},  {{100, 0}, 0, {100, 0}},
      {{100, 0}, 360, {100, 0}}, {{100, 0}, -90, {0, -99}},  // 270: the sine is negative
      {{100, 0}, 270, {0, -99}}, {{100, 0}, -3600, {100, 0}},
      {{0, 100}, 90, {-99, 0}},  {{10000, 0}, 90, {-8, 9998}},  // (-580000 + 32768) / 65536
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.p.x << "," << c.p.y << ") by " << c.angle);
    EXPECT_EQ(Rotate(c.p, c.angle), c.out);
  }
}

TEST_F(ScreenTransTest, RotateNearTheEndsOfTheRange) {
  // x * C - y * S passes 2^31 here; UBSan flags a 32-bit overflow.
  struct Case {
    VPoint p;
    int angle;
    VPoint out;
  };
  // In the 45 degree case y is 2 x 32767 x 46340 = 3036845560, more than a signed 32-bit value
  // holds. Rounded and divided it is 46339, and 46339 - 65536 = -19197 after the 16-bit wrap.
  const Case cases[] = {
      {{32767, 32767}, 0, {32767, 32767}},
      {{-32768, -32768}, 0, {-32767, -32767}},   // -32767.5 truncates toward zero
      {{32767, -32768}, 180, {-32766, -32768}},  // y is 32768, wrapped at 16 bits
      {{32767, 32767}, 45, {0, -19197}},         // C = S = 46340; y 46339 wraps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.p.x << "," << c.p.y << ") by " << c.angle);
    EXPECT_EQ(Rotate(c.p, c.angle), c.out);
  }
  VPoint pts[3] = {{32767, 0}, {-32768, 32767}, {0, -32768}};
  RotatePots(pts, 3, VPoint(0, 0), 180);
  EXPECT_EQ(pts[0], VPoint(-32766, 0));
  EXPECT_EQ(pts[1], VPoint(-32768, -32766));
  EXPECT_EQ(pts[2], VPoint(0, -32768));
}

TEST_F(ScreenTransTest, RotatePotsAboutACentre) {
  VPoint pts[3] = {{200, 100}, {100, 100}, {100, 200}};
  // Points are changed in place: the centre is subtracted, the offset rotated, the centre added
  // back. (100, 200) has offset (0, 100), which rotates to (-99, 0) and ends at (1, 100).
  RotatePots(pts, 3, VPoint(100, 100), 90);
  EXPECT_EQ(pts[0], VPoint(100, 200));
  EXPECT_EQ(pts[1], VPoint(100, 100));
  EXPECT_EQ(pts[2], VPoint(1, 100));
  // There is no result to compare; the call with a null array just has to return.
  RotatePots(nullptr, 3, VPoint(0, 0), 10);
}

TEST_F(ScreenTransTest, ScreenTransforms) {
  // Each coordinate is mirrored as size - 1 - value, so applying it twice gives the point back.
  EXPECT_EQ(tran2FlipDisp(VPoint(0, 0)), VPoint(799, 479));
  EXPECT_EQ(tran2FlipDisp(VPoint(799, 479)), VPoint(0, 0));
  EXPECT_EQ(tran2FlipDisp(tran2FlipDisp(VPoint(123, 45))), VPoint(123, 45));
  // The result is (height - 1 - y, x): 6 - 1 - 1 = 4, and 3.
  EXPECT_EQ(tran2VertByRect(VPoint(3, 1), VSize(10, 6)), VPoint(4, 3));

  EXPECT_EQ(VertModes.size(), 256u);
  for (int m = 0; m < 256; ++m) EXPECT_EQ(VertModes[m], (m == 52 || m == 232 || m == 233) ? 1 : 0) << m;

  struct Case {
    uint8_t model;
    VPoint p, vert;
  };
  // With table value 0, (x, y) goes to (y, 479 - x): (10, 20) becomes (20, 469). With table value
  // 1 it goes to (799 - y, x): (10, 20) becomes (779, 10).
  const Case cases[] = {
      {0, {0, 0}, {0, 479}},     {0, {10, 20}, {20, 469}},      {232, {0, 0}, {799, 0}},
      {52, {10, 20}, {779, 10}}, {233, {799, 479}, {320, 799}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.model));
    setHwModelForTest(c.model);
    EXPECT_EQ(tranHorigToVertCoord(c.p), c.vert);
    EXPECT_EQ(tranVertToHorigCoord(c.vert), c.p);
  }
  // Both round trips on a spread of points, in both table modes.
  for (uint8_t model : {uint8_t{0}, uint8_t{52}}) {
    setHwModelForTest(model);
    // The spread includes points off the screen, so a transform that clamped its input would fail
    // the round trip.
    for (int x = -50; x < 900; x += 37) {
      for (int y = -50; y < 600; y += 41) {
        const VPoint p(x, y);
        EXPECT_EQ(tranVertToHorigCoord(tranHorigToVertCoord(p)), p);
        EXPECT_EQ(tranHorigToVertCoord(tranVertToHorigCoord(p)), p);
      }
    }
  }
}

class HwFlipTest : public SramFixture {};

TEST_F(HwFlipTest, OnlyFlippingModelsReadTheEepromCopy) {
  struct Case {
    uint8_t model;
    uint16_t mark;
    int flip;
  };
  const Case cases[] = {
      {110, 121, 1}, {111, 121, 1}, {110, 120, 0}, {111, 120, 0}, {52, 121, 0}, {112, 121, 0}, {0, 121, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << int{c.model} << " mark " << c.mark);
    ASSERT_TRUE(testkit::createSram(32768, c.model));
    // The mark is stored at address 2 with its low byte first: 121 is written as 121, 0.
    ASSERT_TRUE(
        testkit::writeSram(2, {static_cast<unsigned char>(c.mark & 0xFF), static_cast<unsigned char>(c.mark >> 8)}));
    testkit::SramReadCounter counter;
    ASSERT_TRUE(counter.ok());
    EXPECT_EQ(IsHwFlip(), c.flip);
    const bool flipping = c.model == 110 || c.model == 111;
    if (flipping) {
      EXPECT_GE(counter.reads(), 1);
    } else {
      // For other models the answer must come from the model number alone, before the device is
      // even opened.
      EXPECT_EQ(counter.reads(), 0);
      EXPECT_EQ(counter.opens(), 0);
    }
  }
  // A flipping model without the device: not flipped (its open retries are
  // not waited for).
  ASSERT_TRUE(testkit::createSram(32768, 110));
  // createSram has already selected model 110; removing the device afterwards leaves a flipping
  // model with nothing to read.
  ASSERT_TRUE(testkit::removeSram());
  setPanelSleepHook([](uint32_t) {});
  EXPECT_EQ(IsHwFlip(), 0);
}

}  // namespace
