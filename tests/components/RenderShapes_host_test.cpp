// The shape fixture as a user runs it: mkproject, then render with its
// script; the six shapes, and a bit lamp on LB0 whose faces are vector
// symbols designed at 100 x 50 and drawn into its 60 x 30 rectangle, compared
// pixel by pixel with the reference pictures, here and by Pillow.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testkit/PanelRootFixture.h"
#include "testkit/PngFile.h"

namespace {

// The pictures the script writes and their references in tests/components/ref.
constexpr const char* kPictures[] = {"shapes.png", "lamp_symbol_off.png", "lamp_symbol_on.png"};

std::string ref(const char* name) { return std::string("tests/components/ref/") + name; }

// The RGB565 value a PNG pixel was written from.
uint16_t rgb565(const testkit::PngImage& p, int x, int y) {
  const uint8_t* s = p.pixel(x, y);
  return static_cast<uint16_t>((s[0] & 0xF8) << 8 | (s[1] & 0xFC) << 3 | s[2] >> 3);
}

class RenderShapes : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    out_ = renderFixture("tests/components/fixtures", "shapes");
    ASSERT_FALSE(HasFailure());
  }
  std::string out_;
};

TEST_F(RenderShapes, PicturesEqualTheReferences) {
  EXPECT_EQ(out_, "LB0=1\n");
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    expectPictureEquals(name, ref(name));
  }
}

// Without the references: each face is its symbol scaled by 0.6, the body
// rectangle in the body colour and the ellipse of design (30, 10)-(69, 39)
// at (18, 6)-(41, 23). Drawn unscaled, (20, 15) would be body and (45, 20)
// ellipse. The pens are colour 0, which leaves the window's grey.
TEST_F(RenderShapes, LampFacesAreTheirSymbolsScaledToTheRectangle) {
  struct Face {
    const char* picture;
    uint16_t body, ellipse;
  } faces[] = {{"lamp_symbol_off.png", 0x8000, 0x4208}, {"lamp_symbol_on.png", 0xf800, 0xffe0}};
  for (const Face& f : faces) {
    SCOPED_TRACE(f.picture);
    testkit::PngImage p;
    std::string err;
    ASSERT_TRUE(testkit::readPng(path(f.picture), p, &err)) << err;
    ASSERT_EQ(p.width, 60);
    ASSERT_EQ(p.height, 30);
    EXPECT_EQ(rgb565(p, 0, 0), 0x8410);
    EXPECT_EQ(rgb565(p, 59, 29), 0x8410);
    EXPECT_EQ(rgb565(p, 5, 5), f.body);
    EXPECT_EQ(rgb565(p, 45, 20), f.body);
    EXPECT_EQ(rgb565(p, 20, 15), f.ellipse);
    EXPECT_EQ(rgb565(p, 29, 14), f.ellipse);
  }
}

// Pillow finds no differing pixel either.
TEST_F(RenderShapes, PillowFindsTheReferencePictures) {
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    expectPillowSeesPictureEquals(name, ref(name));
  }
}

}  // namespace
