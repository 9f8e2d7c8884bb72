// The display fixture as a user runs it: mkproject, then render with its
// script; numeric, text and date displays, the multi-state lamp, both
// scrolling lamps, the moving component, the path animation and the
// printed window, compared pixel by pixel with the reference pictures.
#include <gtest/gtest.h>

#include <string>

#include "testkit/PanelRootFixture.h"

namespace {

constexpr const char* kPictures[] = {
    "displays_numbers.png",       "displays_text.png",      "displays_text_swapped.png", "displays_text_raw.png",
    "displays_text_filtered.png", "displays_scroll_p0.png", "displays_scroll_p1.png",    "displays_scroll_p5.png",
    "displays_multi0.png",        "displays_multi1.png",    "displays_multi2.png",       "displays_multi_hidden.png",
    "displays_motion0.png",       "displays_motion1.png",   "displays_motion2.png",      "displays_print.png"};

class RenderDisplays : public PanelRootFixture {};

TEST_F(RenderDisplays, EveryDisplayShowsItsRegistersAndPrints) {
  renderFixture("tests/components/fixtures", "displays");
  ASSERT_FALSE(HasFailure());
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    expectPictureEquals(name, std::string("tests/components/ref/") + name);
  }
}

}  // namespace
