/*
 * Checks the integer geometry and colour arithmetic against results worked out by hand. Points
 * wrap at 16 bits, and rectangles hold inclusive corners, so a right edge left of the left edge
 * means empty. Most tests run a table of inputs through one function, with rows chosen at edges,
 * at rounding steps and at zero divisors. The tests need no setup or order among themselves; the
 * one piece of shared state is the static array behind getDifferenceRects, which the next call
 * overwrites.
 */
#include "graphics/VGeometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using R = VRect;
R C(int x1, int y1, int x2, int y2) { return VRect::corners(x1, y1, x2, y2); }

TEST(VGeometryTest, PointWordAndWrap) {
  const VPoint p(-2, 3);
  // x fills the low half and y the high half: -2 is 0xFFFE and 3 is 0x0003.
  EXPECT_EQ(p.word(), 0x0003FFFEu);
  EXPECT_EQ(VPoint::fromWord(0x8000FFFFu), VPoint(-1, -32768));
  EXPECT_EQ(VPoint::fromWord(p.word()), p);
  // Records rely on the 16-bit wrap.
  EXPECT_EQ(VPoint(32767, 0) + VPoint(1, 0), VPoint(-32768, 0));
  EXPECT_EQ(VPoint(0, -32768) - VPoint(0, 1), VPoint(0, 32767));
  EXPECT_EQ(VPoint(70000, -70000), VPoint(70000 - 65536, -70000 + 65536));
  // The second point relative to the first: 15 - 10 = 5 and 18 - 20 = -2.
  EXPECT_EQ(tranToDestCoord(VPoint(10, 20), VPoint(15, 18)), VPoint(5, -2));
}

TEST(VGeometryTest, RectBasics) {
  const R r(10, 20, 5, 3);
  EXPECT_EQ(r, C(10, 20, 14, 22));
  EXPECT_EQ(r.width(), 5);
  EXPECT_EQ(r.height(), 3);
  EXPECT_EQ(r.area(), 15);
  EXPECT_EQ(R(), C(0, 0, -1, -1));
  EXPECT_TRUE(R().isEmpty());
  EXPECT_EQ(R(VPoint(3, 4), VPoint(1, 2)), C(3, 4, 1, 2));  // corners as given
  // area in 64 bits over the whole 16-bit range
  EXPECT_EQ(C(-32768, -32768, 32767, 32767).area(), int64_t{65536} * 65536);

  const R a = C(0, 0, 9, 9), b = C(20, 20, 30, 30);
  // The larger left and the smaller right are kept even when they cross, 20 against 9, so the
  // caller must test isEmpty before using the corners.
  EXPECT_EQ(a & b, C(20, 20, 9, 9));
  EXPECT_TRUE((a & b).isEmpty());
  EXPECT_FALSE(a.intersects(b));
  EXPECT_TRUE(a.intersects(C(9, 9, 12, 12)));
  EXPECT_FALSE(a.intersects(C(10, 0, 12, 12)));
  // An empty operand is ignored. Merged by its corners, R() would pull the union out to (0, 0).
  EXPECT_EQ(R() | b, b);
  EXPECT_EQ(b | R(), b);
  EXPECT_EQ(a | b, C(0, 0, 30, 30));
  R u = a;
  u |= C(-5, 3, 2, 40);
  EXPECT_EQ(u, C(-5, 0, 9, 40));
  u &= a;
  EXPECT_EQ(u, a);
  EXPECT_EQ(a + 2, C(-2, -2, 11, 11));
  EXPECT_EQ(a - 3, C(3, 3, 6, 6));
  R g = a;
  g += 1;
  g -= 2;
  EXPECT_EQ(g, C(1, 1, 8, 8));
  EXPECT_NE(a, b);

  struct PointCase {
    VPoint p;
    bool loose, strict;
  };
  // Strict excludes the border itself: (9, 1) lies on the right edge, so it is contained only in
  // the loose sense.
  const PointCase pcs[] = {{{0, 0}, true, false}, {{5, 5}, true, true}, {{9, 1}, true, false}, {{10, 5}, false, false}};
  for (const PointCase& c : pcs) {
    EXPECT_EQ(a.contains(c.p), c.loose) << c.p.x << "," << c.p.y;
    EXPECT_EQ(a.contains(c.p, true), c.strict) << c.p.x << "," << c.p.y;
  }
  EXPECT_TRUE(a.contains(a));
  EXPECT_FALSE(a.contains(a, true));
  EXPECT_TRUE(a.contains(C(1, 1, 8, 8), true));
  EXPECT_FALSE(a.contains(C(1, 1, 10, 8)));
}

TEST(VGeometryTest, MoveCenterAndRegion) {
  struct MoveCase {
    R r;
    VPoint p;
    R out;
  };
  const MoveCase mcs[] = {
      {C(0, 0, 9, 9), {50, 50}, C(46, 46, 55, 55)},  // w = h = 9: 50 - 4
      {C(0, 0, 10, 4), {0, 0}, C(-5, -2, 5, 2)},
      {C(3, 3, 3, 3), {-7, 8}, C(-7, 8, -7, 8)},
  };
  for (const MoveCase& c : mcs) {
    R r = c.r;
    r.moveCenter(c.p);
    EXPECT_EQ(r, c.out);
  }
  struct RegionCase {
    VPoint p;
    int bits;
  };
  const R box = C(0, 0, 99, 99);  // centre (49, 49)
  // The bits add up from the sides and the corner: left 1, right 2, top 4, bottom 8, then 16, 32,
  // 64 and 128 for top left, bottom left, top right and bottom right. (0, 0) gives 1 + 4 + 16 =
  // 21. The centre itself counts as right and bottom.
  const RegionCase rcs[] = {{{0, 0}, 21},  {{99, 99}, 138}, {{0, 99}, 41},
                            {{99, 0}, 70}, {{48, 48}, 21},  {{49, 49}, 138}};
  for (const RegionCase& c : rcs) EXPECT_EQ(box.getRegionLocation(c.p), c.bits) << c.p.x << "," << c.p.y;
}

TEST(VGeometryTest, DifferenceBandsShareOneArray) {
  const R outer = C(0, 0, 9, 9);
  // The top and bottom bands take the full width, the side bands only the hole's rows 4 to 6, so
  // no pixel is covered twice.
  const R* bands = outer.getDifferenceRects(C(3, 4, 5, 6));
  EXPECT_EQ(bands[0], C(0, 0, 9, 3));
  EXPECT_EQ(bands[1], C(0, 4, 2, 6));
  EXPECT_EQ(bands[2], C(6, 4, 9, 6));
  EXPECT_EQ(bands[3], C(0, 7, 9, 9));
  const R* again = outer.getDifferenceRects(outer);
  // Callers that still need the first bands must copy them before asking again.
  EXPECT_EQ(again, bands);  // the shared static array, overwritten
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(again[i].isEmpty()) << i;
}

TEST(VGeometryTest, SizeScale) {
  struct Case {
    VSize s;
    int w, h, mode;
    VSize out;
  };
  // Mode 1 fits the size inside the box, 2 covers the box, and 0 takes the box as it is. For 100 x
  // 50 in 40 x 40, mode 1 gives 40 * 50 / 100 = 20 as the height, mode 2 gives 40 * 100 / 50 = 80
  // as the width.
  const Case cases[] = {
      {{100, 50}, 40, 40, 1, {40, 20}}, {{100, 50}, 40, 40, 2, {80, 40}}, {{100, 50}, 40, 40, 0, {40, 40}},
      {{50, 100}, 40, 40, 1, {20, 40}}, {{50, 100}, 40, 40, 2, {40, 80}}, {{30, 30}, 7, 9, 1, {7, 7}},
      {{0, 10}, 40, 40, 1, {0, 10}},    {{10, 0}, 40, 40, 2, {10, 0}},  // no aspect: kept
  };
  for (const Case& c : cases) {
    VSize s = c.s;
    s.scale(c.w, c.h, c.mode);
    EXPECT_EQ(s, c.out) << c.s.width << "x" << c.s.height << " mode " << c.mode;
  }
  VSize t(3, 8);
  t.transpose();
  EXPECT_EQ(t, VSize(8, 3));
}

TEST(VGeometryTest, ColourChannels) {
  int out[3] = {};
  VColor(0xF800).loadRgbs(out, 16);
  // Channels come out blue, green, red. The five or six bits are shifted up without filling the
  // low ones, so full red is 248 and not 255.
  EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{0, 0, 248}));
  VColor(0x07E0).loadRgbs(out, 16);
  EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{0, 252, 0}));
  VColor(0x12AB).loadRgbs(out, 8);
  EXPECT_EQ(out[0], 0xAB);
  VColor c;
  const int white[3] = {248, 252, 248};
  c.storeRgbs(white, 16);
  EXPECT_EQ(c.value, 0xFFFFu);
  const int low[3] = {7, 3, 7};  // below one step of each channel
  c.storeRgbs(low, 16);
  EXPECT_EQ(c.value, 0u);
  const int grey[1] = {0x1C5};
  c.storeRgbs(grey, 8);
  EXPECT_EQ(c.value, 0xC5u);
  for (uint32_t v : {0x0000u, 0xFFFFu, 0x1234u, 0xA5A5u}) {
    int ch[3];
    VColor(v).loadRgbs(ch, 16);
    VColor back;
    back.storeRgbs(ch, 16);
    EXPECT_EQ(back.value, v);
  }
}

TEST(VGeometryTest, ScaleColour) {
  struct Case {
    uint32_t from, to;
    int num, den, depth;
    uint32_t out;
  };
  // The change is (difference * num + den / 2) / den, truncated towards zero, so falling and
  // rising channels round differently. At 1/4, red falls by (-248 + 2) / 4 = -61 while blue rises
  // by (248 + 2) / 4 = 62.
  const Case cases[] = {
      {0, 255, 128, 256, 8, 128},
      {255, 0, 128, 256, 8, 128},  // 255 + (-32640 + 128) / 256 = 255 - 127
      {0, 8, 1, 2, 8, 4},
      {10, 20, 0, 5, 8, 10},
      {10, 20, 5, 5, 8, 20},
      {0x0000, 0xFFFF, 128, 256, 16, VColor::pack565(124, 126, 124)},  // (128 * 248 + 128) / 256 = 124
      {0xFFFF, 0x0000, 128, 256, 16, VColor::pack565(248 - 123, 252 - 125, 248 - 123)},
      {0xF800, 0x001F, 1, 4, 16, VColor::pack565(248 - 61, 0, 62)},
      {0x1234, 0x5678, 3, 0, 16, 0x1234},  // den 0: from
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CalScaleColor(c.from, c.to, c.num, c.den, c.depth), c.out)
        << c.from << "->" << c.to << " " << c.num << "/" << c.den;
  }
  int step[3] = {9, 9, 9};
  CalColorStep(0x0000, 0xFFFF, 10, step, 16);
  // Steps are 16.16 fixed point, so the fraction of 24.8 per step is not lost.
  EXPECT_EQ(step[0], (248 << 16) / 10);
  EXPECT_EQ(step[1], (252 << 16) / 10);
  EXPECT_EQ(step[2], (248 << 16) / 10);
  CalColorStep(200, 100, 3, step, 8);
  EXPECT_EQ(step[0], (-100 * 65536) / 3);
  CalColorStep(200, 100, 0, step, 8);
  EXPECT_EQ(step[0], 0);
}

TEST(VGeometryTest, PointFunctions) {
  // Each point is the top left of a 5 x 4 block: the right edge is 10 + 5 - 1 = 14, the bottom 30
  // + 4 - 1 = 33.
  EXPECT_EQ(jointPointsToRect(VPoint(10, 10), VPoint(0, 30), 5, 4), C(0, 10, 14, 33));
  const VPoint pts[] = {{3, 9}, {-2, 4}, {7, -1}};
  EXPECT_EQ(CheckPolyPts(pts, 3), C(-2, -1, 7, 9));
  // With no points the starting limits come back unchanged; they are crossed, so the result counts
  // as empty.
  EXPECT_EQ(CheckPolyPts(pts, 0), C(9999, 9999, -9999, -9999));
  EXPECT_TRUE(CheckPolyPts(nullptr, 0).isEmpty());

  struct Case {
    VPoint a, b, p, out;
  };
  const Case cases[] = {
      {{0, 0}, {10, 0}, {4, 7}, {4, 0}},              // horizontal line
      {{0, 0}, {0, 10}, {4, 7}, {0, 7}},              // vertical: y is p.y
      {{0, 0}, {10, 10}, {10, 0}, {5, 5}},            // diagonal
      {{5, 5}, {5, 5}, {1, 2}, {5, 5}},               // a = b: a
      {{-30000, 0}, {30000, 1}, {0, 30000}, {0, 0}},  // products beyond 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calProjection(c.a, c.b, c.p), c.out) << c.p.x << "," << c.p.y;
  }
}

}  // namespace
