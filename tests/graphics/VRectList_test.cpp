/*
 * Checks the functions that edit a list of rectangles held in a plain array with a used count and
 * a capacity. One test traces small lists by hand and compares exact entries. The other builds
 * random lists on a 64 x 64 grid, paints them into a bitset and compares pixel sets before and
 * after each call. Both depend on rectangles whose right and bottom corners belong to them.
 */
#include "graphics/VRectList.h"

#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <vector>

namespace {

constexpr int kGrid = 64;
using Pixels = std::bitset<kGrid * kGrid>;

// Corners are inclusive: C(0, 0, 9, 4) is 10 wide and 5 high, 50 pixels.
VRect C(int x1, int y1, int x2, int y2) { return VRect::corners(x1, y1, x2, y2); }

// Parts outside the grid are clipped, so they never become bits, while areaSum still counts them
// in full.
void paint(Pixels& px, const VRect& r) {
  for (int y = std::max<int>(r.y1, 0); y <= std::min<int>(r.y2, kGrid - 1); ++y)
    for (int x = std::max<int>(r.x1, 0); x <= std::min<int>(r.x2, kGrid - 1); ++x) px.set(y * kGrid + x);
}

Pixels covered(const VRect* list, int n) {
  Pixels px;
  for (int i = 0; i < n; ++i) paint(px, list[i]);
  return px;
}

// Emptied entries can stay in a list, so they are counted as 0 instead of being asked for their
// area.
int64_t areaSum(const VRect* list, int n) {
  int64_t s = 0;
  for (int i = 0; i < n; ++i) s += list[i].isEmpty() ? 0 : list[i].area();
  return s;
}

// Pixel count equal to the area sum: no two entries share a pixel.
bool overlapFree(const VRect* list, int n) {
  // Holds only for rectangles inside the grid. Two copies of C(0, 0, 1, 1) give 4 pixels against
  // an area of 8, so they are reported as overlapping.
  return static_cast<int64_t>(covered(list, n).count()) == areaSum(list, n);
}

VRect randomRect(std::mt19937& rng) {
  std::uniform_int_distribution<int> pos(0, kGrid - 1);
  std::uniform_int_distribution<int> len(1, 24);
  const int x = pos(rng), y = pos(rng);
  // The length is at least 1 and the far corner is clamped, so the result is never empty and stays
  // on the grid: x = 60 with length 24 ends at 63, not 83.
  return C(x, y, std::min(kGrid - 1, x + len(rng) - 1), std::min(kGrid - 1, y + len(rng) - 1));
}

TEST(VRectListTest, WorkedCases) {
  VRect list[8] = {C(5, 5, 14, 14)};
  // The new square shares (5, 5) to (9, 9) with entry 0, so only its other 75 pixels are added: a
  // top band of 50 and a left band of 25.
  int n = AddUnLapRects(list, 1, 8, C(0, 0, 9, 9));
  ASSERT_EQ(n, 3);
  EXPECT_EQ(list[1], C(0, 0, 9, 4));
  EXPECT_EQ(list[2], C(0, 5, 4, 9));
  EXPECT_EQ(AddUnLapRects(list, n, 8, C(6, 6, 8, 8)), 3);  // already covered
  VRect full[2] = {C(0, 0, 1, 1), C(5, 5, 6, 6)};
  // The count already equals the capacity, so nothing is added and the old entries stay.
  EXPECT_EQ(AddUnLapRects(full, 2, 2, C(20, 20, 30, 30)), 2);
  EXPECT_EQ(full[1], C(5, 5, 6, 6));

  VRect pair[2] = {C(0, 0, 9, 4), C(0, 5, 9, 9)};
  // The areas 50 + 50 equal the 10 x 10 bounding box, so the pair becomes one entry.
  ASSERT_EQ(UnitRects(pair, 2), 1);
  EXPECT_EQ(pair[0], C(0, 0, 9, 9));
  VRect over[2] = {C(0, 0, 9, 9), C(5, 5, 14, 14)};
  EXPECT_EQ(UnitRects(over, 2), 2);
  EXPECT_EQ(over[0], C(0, 0, 9, 9));
  // Two overlapping bars whose areas add up to their box: no merge (the box
  // would gain the pixel (1, 1)).
  VRect ell[2] = {C(0, 0, 1, 0), C(0, 0, 0, 1)};
  EXPECT_EQ(UnitRects(ell, 2), 2);
  EXPECT_EQ(ell[0], C(0, 0, 1, 0));
  // Emptied entries are compacted in order; entry 0 stays even when empty.
  VRect gaps[4] = {VRect(), C(0, 0, 3, 3), VRect(), C(10, 10, 11, 11)};
  ASSERT_EQ(UnitRects(gaps, 4), 3);
  EXPECT_EQ(gaps[0], VRect());
  EXPECT_EQ(gaps[1], C(0, 0, 3, 3));
  EXPECT_EQ(gaps[2], C(10, 10, 11, 11));

  VRect cov[4] = {C(0, 0, 3, 3), C(10, 10, 19, 19)};
  // Entry 0 lies wholly inside the rectangle; it is emptied but keeps its place, so the count
  // stays 2.
  EXPECT_EQ(CoverRects(cov, 2, 4, C(-1, -1, 5, 5)), 2);
  EXPECT_TRUE(cov[0].isEmpty());
  EXPECT_EQ(cov[1], C(10, 10, 19, 19));
  // Four bands into two free places: the bottom band is lost, and entry 0 is
  // not visited once the list is full.
  EXPECT_EQ(CoverRects(cov, 2, 4, C(12, 12, 13, 13)), 4);
  // The top band replaces the cut entry in place; the left and right bands take the two free
  // places.
  EXPECT_EQ(cov[1], C(10, 10, 19, 11));
  EXPECT_EQ(cov[2], C(10, 12, 11, 13));
  EXPECT_EQ(cov[3], C(14, 12, 19, 13));
  const std::vector<VRect> before(cov, cov + 4);
  EXPECT_EQ(CoverRects(cov, 4, 4, C(0, 0, 63, 63)), 4);  // full: unchanged
  EXPECT_EQ(std::vector<VRect>(cov, cov + 4), before);

  VRect out[4];
  // The result is the part of the second rectangle outside the first, and -1 when the first covers
  // it completely.
  EXPECT_EQ(SlipRects(C(0, 0, 9, 9), C(2, 2, 3, 3), out), -1);
  ASSERT_EQ(SlipRects(C(0, 0, 9, 9), C(5, 5, 14, 9), out), 1);
  EXPECT_EQ(out[0], C(10, 5, 14, 9));
}

TEST(VRectListTest, PropertiesOnRandomRectangles) {
  std::mt19937 rng(20240501);
  for (int max : {8, 32}) {
    SCOPED_TRACE(testing::Message() << "list of " << max);
    for (int trial = 0; trial < 300; ++trial) {
      std::vector<VRect> list(static_cast<size_t>(max));
      int n = 0;
      Pixels inputs;
      bool filled = false;
      const int adds = 1 + trial % 12;
      for (int k = 0; k < adds; ++k) {
        const VRect r = randomRect(rng);
        paint(inputs, r);
        n = AddUnLapRects(list.data(), n, max, r);
        ASSERT_LE(n, max);
        // Stays set for the rest of the trial: once the list has been full, pieces may have been
        // dropped, so from then on only the subset check above the equality holds.
        if (n == max) filled = true;
        ASSERT_TRUE(overlapFree(list.data(), n)) << "trial " << trial;
        const Pixels px = covered(list.data(), n);
        ASSERT_EQ((px & ~inputs).count(), 0u) << "trial " << trial;
        if (!filled) {
          ASSERT_EQ(px, inputs) << "trial " << trial;
        }
      }

      // UnitRects keeps the pixel set; each merge is an exact union.
      std::vector<VRect> united = list;
      const int un = UnitRects(united.data(), n);
      ASSERT_LE(un, n);
      EXPECT_EQ(covered(united.data(), un), covered(list.data(), n)) << "trial " << trial;
      EXPECT_TRUE(overlapFree(united.data(), un)) << "trial " << trial;
      EXPECT_EQ(areaSum(united.data(), un), areaSum(list.data(), n)) << "trial " << trial;
      for (int i = 1; i < un; ++i) EXPECT_FALSE(united[i].isEmpty()) << "trial " << trial;

      // CoverRects removes exactly the pixels of r, unless the list is or
      // becomes full.
      const VRect r = randomRect(rng);
      std::vector<VRect> cut = list;
      const int cn = CoverRects(cut.data(), n, max, r);
      ASSERT_LE(cn, max);
      Pixels rpx;
      paint(rpx, r);
      const Pixels before = covered(list.data(), n);
      const Pixels after = covered(cut.data(), cn);
      EXPECT_TRUE(overlapFree(cut.data(), cn)) << "trial " << trial;
      if (n == max) {
        EXPECT_EQ(cn, n);
        EXPECT_EQ(cut, list) << "trial " << trial;
      } else if (cn < max) {
        EXPECT_EQ(after, before & ~rpx) << "trial " << trial;
      } else {
        // Pieces may be lost and entries left uncut when the list fills up, so all that can be
        // required is that no pixel was gained.
        EXPECT_EQ((after & ~before).count(), 0u) << "trial " << trial;
      }
    }
  }
}

}  // namespace
