/*
 * Checks two grey helpers against results worked out by hand: turning 565 pixels into one grey
 * byte each, and finding a binarising level by iterating on two means. The key level 0 stays out
 * of those means.
 */
#include "graphics/VGray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(VGrayTest, ColourToGrey) {
  const unsigned short px[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0821, 0x8410};
  // Each channel is widened by a plain shift, so full red gives 248 and not 255; 0x0821 holds 1 in
  // each channel, giving (8 + 4 + 8) / 3 = 6.
  const int want[] = {0, (248 + 252 + 248) / 3, 248 / 3, 252 / 3, 248 / 3, 20 / 3, 128};
  unsigned char out[7] = {};
  cvtColor16bitToGray(px, out, 7, 1);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], want[i]) << i;
  // Pixels starting on an odd byte are read the same.
  std::vector<unsigned char> raw(1 + sizeof px);
  std::memcpy(raw.data() + 1, px, sizeof px);
  unsigned char odd[7] = {};
  cvtColor16bitToGray(reinterpret_cast<const unsigned short*>(raw.data() + 1), odd, 7, 1);
  EXPECT_EQ(std::memcmp(odd, out, 7), 0);
}

TEST(VGrayTest, IterateThreshold) {
  struct Case {
    const char* name;
    std::vector<unsigned char> grey;
    int t;
  };
  const Case cases[] = {
      {"one level", {255, 255, 255, 255}, 255},
      {"only the key", {0, 0, 0}, 0},
      {"one level and the key", {0, 90, 0, 90}, 90},
      {"two levels", {40, 40, 200, 200}, 120},
      {"the key never enters the means", {0, 0, 0, 0, 0, 0, 40, 200}, 120},
      // 10, 20, 30, 250: T = 130, m1 = 20, m2 = 250 -> 135, m1 = 20, m2 = 250 -> 135.
      {"uneven", {10, 20, 30, 250}, 135},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty case passes 0 by 0, because data() of an empty vector may be null.
    EXPECT_EQ(IterateThreshold(c.grey.data(), static_cast<int>(c.grey.size()), c.grey.empty() ? 0 : 1), c.t);
  }
}

}  // namespace
