// The bit fixture as a user runs it: mkproject, then render with its script;
// a bit switch (mode 2) and a bit lamp on LB0, their OFF and ON faces
// compared pixel by pixel with the reference pictures, here and by Pillow.
#include <gtest/gtest.h>

#include <string>

#include "testkit/PanelRootFixture.h"

namespace {

// The pictures the script writes (the component rectangles of bits.json)
// and their references in tests/components/ref.
constexpr const char* kPictures[] = {"bit_lamp_off.png", "bit_lamp_on.png", "bit_switch_off.png", "bit_switch_on.png"};

std::string ref(const char* name) { return std::string("tests/components/ref/") + name; }

class RenderBits : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    out_ = renderFixture("tests/components/fixtures", "bits", {"--dump", "LB0"});
    ASSERT_FALSE(HasFailure());
  }
  std::string out_;
};

TEST_F(RenderBits, PressTogglesTheBitAndBothShowTheirFaces) {
  // The script's dump after the press, then --dump at the end.
  EXPECT_EQ(out_, "LB0=1\nLB0=1\n");
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    expectPictureEquals(name, ref(name));
  }
}

// Pillow finds no differing pixel either.
TEST_F(RenderBits, PillowFindsTheReferencePictures) {
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    expectPillowSeesPictureEquals(name, ref(name));
  }
}

}  // namespace
