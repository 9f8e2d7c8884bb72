// The scrolling-lamp fixture as a user runs it: mkproject, then render with
// its script; both lamps after 0, 1 and 5 periods, after a change of state
// and printed, compared pixel by pixel with the reference pictures.
#include <gtest/gtest.h>

#include <string>

#include "testkit/PanelRootFixture.h"

namespace {

constexpr const char* kPictures[] = {"scroll_p0.png", "scroll_p1.png", "scroll_p5.png", "scroll_changed.png",
                                     "scroll_print.png"};

class RenderScroll : public PanelRootFixture {};

TEST_F(RenderScroll, LampsScrollTheirTextsAndPrintThem) {
  renderFixture("tests/components/fixtures", "scroll");
  ASSERT_FALSE(HasFailure());
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    expectPictureEquals(name, std::string("tests/components/ref/") + name);
  }
}

}  // namespace
