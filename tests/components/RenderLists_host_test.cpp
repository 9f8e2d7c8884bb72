// The value lists as a user runs them: mkproject, then render with the
// fixture's script (the drop-down opened, row 2 touched: LW200 = 30), the
// pictures compared with their references here and by Pillow; the printed
// page against the screen; and drags of the bars through the touch ring.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "components/VBrowseBar.h"
#include "components/VCmpNormList.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PngFile.h"
#include "testkit/SceneCheck.h"
#include "testkit/render/Render.h"

namespace {

constexpr const char* kPictures[] = {"list_input.png", "dropdown_open.png", "dropdown_closed.png"};

testkit::PngImage picture(const std::string& file) {
  testkit::PngImage p;
  std::string err;
  EXPECT_TRUE(testkit::readPng(file, p, &err)) << err;
  return p;
}

class RenderLists : public PanelRootFixture {};

TEST_F(RenderLists, DropDownWritesThirtyAndPicturesEqualTheReferences) {
  const std::string out = renderFixture("tests/components/fixtures", "lists", {"--dump", "LW200"});
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(out, "LW200=30\n");
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    expectPictureEquals(name, std::string("tests/components/ref/") + name);
    expectPillowSeesPictureEquals(name, std::string("tests/components/ref/") + name);
  }
}

// The page holds the window as the screen shows it: frames, rows, the
// selection and the bars. In monochrome the rows of the list input are
// black on white, the selected row's fill gone and its text kept.
TEST_F(RenderLists, PrintedPageIsTheScreenAndMonochromeRowsAreBlackAndWhite) {
  renderFixture("tests/components/fixtures", "lists");
  ASSERT_FALSE(HasFailure());
  const testkit::PngImage screen = picture(path("lists_screen.png"));
  const testkit::PngImage page = picture(path("lists_print.png"));
  const testkit::PngImage mono = picture(path("lists_print_mono.png"));
  ASSERT_EQ(page.width, 240);
  ASSERT_EQ(page.height, 160);
  EXPECT_EQ(testkit::comparePng(page, screen), 0);
  ASSERT_EQ(mono.width, 240);
  ASSERT_EQ(mono.height, 160);
  int ink = 0;
  for (int y = 11; y < 79; ++y)
    for (int x = 11; x < 79; ++x) {
      const uint8_t* s = mono.pixel(x, y);
      const bool white = s[0] == 255 && s[1] == 255 && s[2] == 255;
      const bool black = s[0] < 16 && s[1] < 16 && s[2] < 16;
      ASSERT_TRUE(white || black) << x << "," << y;
      // Row 3 ("Three") lies at y 51..70.
      if (black && y > 50) ++ink;
    }
  EXPECT_GT(ink, 20);
}

// Drags through the touch ring, as the touch thread reports them: on the
// list input's bar (track y 30..59 at x 80..99) the rows follow the thumb
// and stop at both ends; on the pop-up's bar (track y 50..89 at x 200..219)
// the open pop-up scrolls, stays open and writes nothing.
class ListDrags : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    std::ifstream f(testkit::sourcePath("tests/components/fixtures/lists.json"));
    std::stringstream s;
    s << f.rdbuf();
    std::string err;
    ASSERT_EQ(makeProject(s.str(), &err), 0) << err;
    testkit::RenderOptions o;
    o.root = root();
    ASSERT_TRUE(render_.open(path("d.hmi"), o, &err)) << err;
    ASSERT_TRUE(render_.set("LW100", 3, &err) && render_.set("LW200", 10, &err)) << err;
    render_.pass(2);
    for (VListHead* l = render_.window()->cmpList.next; l != &render_.window()->cmpList; l = l->next)
      if (auto* v = dynamic_cast<VCmpSetList*>(VUxWidget::ofCmpNode(l))) lists_.push_back(v);
    ASSERT_EQ(lists_.size(), 2u);
  }
  int lw(const char* reg) {
    int32_t v = 0;
    std::string err;
    EXPECT_TRUE(render_.read(reg, &v, &err)) << err;
    return v;
  }
  testkit::Render render_;
  std::vector<VCmpSetList*> lists_;  // the list input, the pop-up
};

TEST_F(ListDrags, ThumbDragScrollsTheListAndStopsAtBothEnds) {
  VCmpSetList* list = lists_[0];
  ASSERT_EQ(list->topRow, 1);
  render_.press(90, 36);
  render_.pass(1);
  ASSERT_EQ(VMsg::touchMoveStep.load(), VBrowseBar::kDragStep);
  EXPECT_FALSE(render_.move(90, 36 + VBrowseBar::kDragStep - 1));  // under the step: not reported
  EXPECT_EQ(list->topRow, 1);
  EXPECT_TRUE(render_.move(90, 44));  // 8 px: (220 x 8 + 10) / 20 px of rows from 20
  EXPECT_EQ(list->topRow, 5);
  EXPECT_TRUE(render_.move(90, 200));
  EXPECT_EQ(list->topRow, 8);  // (220 - 70 + 10) / 20
  EXPECT_TRUE(render_.move(90, -200));
  EXPECT_EQ(list->topRow, 0);
  EXPECT_TRUE(render_.move(90, 60));
  render_.release();
  render_.pass(1);
  EXPECT_EQ(list->topRow, 8);
  EXPECT_EQ(lw("LW100"), 3);  // a drag on the bar selects nothing
  EXPECT_EQ(list->selRow, 3);
}

TEST_F(ListDrags, PopUpBarDragScrollsTheOpenPopUpAndWritesNothing) {
  VCmpSetList* popup = lists_[1];
  render_.press(140, 20);
  render_.release();
  render_.pass(1);
  ASSERT_TRUE(popup->isShown());
  ASSERT_EQ(popup->topRow, 0);
  render_.press(210, 60);
  render_.pass(1);
  EXPECT_TRUE(render_.move(210, 100));
  EXPECT_EQ(popup->topRow, 1);  // (100 - 80 + 10) / 20
  EXPECT_TRUE(render_.move(210, 20));
  EXPECT_EQ(popup->topRow, 0);
  EXPECT_TRUE(render_.move(210, 120));
  render_.release();
  render_.pass(2);
  EXPECT_EQ(popup->topRow, 1);
  EXPECT_TRUE(popup->isShown());
  EXPECT_EQ(lw("LW200"), 10);
  // Row 2 of the scrolled pop-up (y 70..89) is value 40 now.
  render_.press(140, 80);
  render_.release();
  render_.pass(3);
  EXPECT_EQ(lw("LW200"), 40);
  EXPECT_FALSE(popup->isShown());
}

}  // namespace
