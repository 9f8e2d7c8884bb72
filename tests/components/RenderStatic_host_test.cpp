// The static-item fixture as a user runs it: mkproject, then render with its
// script; tick scales, a label text, a picture, a vector map and an entry of
// an unknown type on one window, compared pixel by pixel with the reference
// picture here and by Pillow.
#include <gtest/gtest.h>

#include "testkit/PanelRootFixture.h"

namespace {

class RenderStatic : public PanelRootFixture {};

TEST_F(RenderStatic, StaticItemsWindowEqualsItsReference) {
  renderFixture("tests/components/fixtures", "static");
  ASSERT_FALSE(HasFailure());
  expectPictureEquals("static_items.png", "tests/components/ref/static_items.png");
  expectPillowSeesPictureEquals("static_items.png", "tests/components/ref/static_items.png");
}

}  // namespace
