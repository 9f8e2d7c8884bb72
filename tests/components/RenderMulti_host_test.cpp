// The multi-state fixture as a user runs it: mkproject, then render with its
// script; the lamp's picture, symbol and text states and the hidden lamp
// compared pixel by pixel with the reference pictures.
#include <gtest/gtest.h>

#include <string>

#include "testkit/PanelRootFixture.h"

namespace {

constexpr const char* kPictures[] = {"multi_state0.png", "multi_state1.png", "multi_state2.png", "multi_hidden.png"};

class RenderMulti : public PanelRootFixture {};

TEST_F(RenderMulti, LampShowsEachFaceKindAndHides) {
  renderFixture("tests/components/fixtures", "multi");
  ASSERT_FALSE(HasFailure());
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    expectPictureEquals(name, std::string("tests/components/ref/") + name);
  }
}

}  // namespace
