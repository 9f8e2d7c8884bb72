// The moving-picture fixture as a user runs it: mkproject, then render with
// its script; the moving component and the path animation at three values
// each and the print, compared pixel by pixel with the reference pictures.
#include <gtest/gtest.h>

#include <string>

#include "testkit/PanelRootFixture.h"

namespace {

constexpr const char* kPictures[] = {"motion_start.png", "motion_mid.png", "motion_end.png", "motion_print.png"};

class RenderMotion : public PanelRootFixture {};

TEST_F(RenderMotion, PicturesMoveAndJumpWithoutTrails) {
  renderFixture("tests/components/fixtures", "motion");
  ASSERT_FALSE(HasFailure());
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    expectPictureEquals(name, std::string("tests/components/ref/") + name);
  }
}

}  // namespace
