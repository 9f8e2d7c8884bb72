// The gauges' fixture as a user runs it: mkproject, then render with its
// script; bars and dials on one register at 0, 50, 100 and 150 and through
// a blink, compared pixel by pixel with the reference pictures, here and by
// Pillow.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testkit/PanelRootFixture.h"
#include "testkit/PngFile.h"

namespace {

// Picture of the run and its reference: 150 is held at the maximum, and
// 16 ticks after the blink's toggle the fill is back.
struct Shot {
  const char* picture;
  const char* reference;
};
constexpr Shot kShots[] = {
    {"bar_0.png", "bar_0.png"},
    {"bar_50.png", "bar_50.png"},
    {"bar_100.png", "bar_100.png"},
    {"bar_100_blink.png", "bar_100_blink.png"},
    {"bar_100_again.png", "bar_100.png"},
    {"bar_150.png", "bar_100.png"},
    {"dial_0.png", "dial_0.png"},
    {"dial_50.png", "dial_50.png"},
    {"dial_100.png", "dial_100.png"},
    {"dial_150.png", "dial_100.png"},
};

std::string ref(const char* name) { return std::string("tests/components/ref/") + name; }

class RenderGauges : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    renderFixture("tests/components/fixtures", "gauges");
    ASSERT_FALSE(HasFailure());
  }
  testkit::PngImage read(const char* name) {
    testkit::PngImage p;
    std::string err;
    EXPECT_TRUE(testkit::readPng(path(name), p, &err)) << err;
    return p;
  }
};

TEST_F(RenderGauges, PicturesEqualTheReferences) {
  for (const Shot& s : kShots) {
    SCOPED_TRACE(s.picture);
    expectPictureEquals(s.picture, ref(s.reference));
  }
}

TEST_F(RenderGauges, PillowFindsTheReferencePictures) {
  for (const Shot& s : kShots) {
    SCOPED_TRACE(s.picture);
    expectPillowSeesPictureEquals(s.picture, ref(s.reference));
  }
}

// Only the blinking bar changes with the blink: every pixel that differs
// lies inside its frame (8, 8)-(27, 107), and its inside differs.
TEST_F(RenderGauges, TheBlinkTouchesOnlyTheBlinkingBar) {
  const testkit::PngImage on = read("bar_100.png"), off = read("bar_100_blink.png");
  ASSERT_EQ(on.width, off.width);
  ASSERT_EQ(on.height, off.height);
  long inside = 0, outside = 0;
  for (int y = 0; y < on.height; ++y) {
    for (int x = 0; x < on.width; ++x) {
      if (std::memcmp(on.pixel(x, y), off.pixel(x, y), static_cast<size_t>(on.channels)) == 0) continue;
      if (x > 8 && x < 27 && y > 8 && y < 107)
        ++inside;
      else
        ++outside;
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(inside, 18 * 98);
}

}  // namespace
