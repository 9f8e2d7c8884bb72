// The static items' fixture as a user runs it: mkproject, then render with
// its script; the window and two prints compared pixel by pixel with the
// reference pictures, here and by Pillow, and probed where the items must
// (and must not) have drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testkit/PanelRootFixture.h"
#include "testkit/PngFile.h"

namespace {

constexpr const char* kPictures[] = {"statics_window.png", "statics_print.png", "statics_print_picture.png"};

std::string ref(const char* name) { return std::string("tests/components/ref/") + name; }

uint16_t rgb565(const testkit::PngImage& p, int x, int y) {
  const uint8_t* s = p.pixel(x, y);
  return static_cast<uint16_t>((s[0] & 0xF8) << 8 | (s[1] & 0xFC) << 3 | s[2] >> 3);
}

class RenderStatics : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    out_ = renderFixture("tests/components/fixtures", "statics");
    ASSERT_FALSE(HasFailure());
  }
  testkit::PngImage read(const char* name) {
    testkit::PngImage p;
    std::string err;
    EXPECT_TRUE(testkit::readPng(path(name), p, &err)) << err;
    return p;
  }
  std::string out_;
};

TEST_F(RenderStatics, PicturesEqualTheReferences) {
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    expectPictureEquals(name, ref(name));
  }
}

// Without the references: the picture's two colours, picture 0, the text of
// kind 4 and map position 0 leave the window's grey; the map's rectangle
// (design (10, 10)-(49, 29)) lands at twice its place inside (10, 70).
TEST_F(RenderStatics, ItemsDrawWhereTheyMust) {
  const testkit::PngImage p = read("statics_window.png");
  ASSERT_EQ(p.width, 240);
  ASSERT_EQ(p.height, 180);
  EXPECT_EQ(rgb565(p, 10, 40), 0x001F);
  EXPECT_EQ(rgb565(p, 15, 40), 0xF800);
  for (int x = 60; x < 100; x += 13)
    for (int y = 40; y < 60; y += 6) EXPECT_EQ(rgb565(p, x, y), 0x8410) << "picture 0 at " << x << "," << y;
  for (int x = 120; x < 220; x += 7) EXPECT_EQ(rgb565(p, x, 20), 0x8410) << "kind 4 at " << x;
  EXPECT_EQ(rgb565(p, 225, 80), 0x8410);
  EXPECT_EQ(rgb565(p, 30, 90), 0xFFE0);    // the rectangle's corner
  EXPECT_EQ(rgb565(p, 109, 129), 0xFFE0);  // the opposite corner
  EXPECT_EQ(rgb565(p, 60, 110), 0x07E0);   // its fill
  EXPECT_EQ(rgb565(p, 20, 80), 0x8410);    // the design corner
}

TEST_F(RenderStatics, PillowFindsTheReferencePictures) {
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    expectPillowSeesPictureEquals(name, ref(name));
  }
}

}  // namespace
