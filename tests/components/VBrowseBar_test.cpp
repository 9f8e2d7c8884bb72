// The browse bars and arrows on a small browsable pane with settable
// extents, driven pass by pass on the manual tick.
#include "components/VBrowseBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "components/VBrowseArrow.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VTimer.h"
#include "screen/VMsg.h"

namespace {

// Checks the bars and arrows through their effect on a pane: a test installs them, runs a pass so
// that they take up the pane's extents, then presses, drags or ticks and reads the pane's position
// back. The pointer is the global curMsg, set by at() before a button or move call. Ticks come
// only from timerTickOnce(), and a pass does not advance them, so a test chooses how many passes
// fall on one tick.
constexpr uint32_t kTrack = VBrowseBar::kTrackColour;

// Content of info.width x info.height seen through the frame; positions
// clamp to the content like a list's do.
class Pane : public VCmpBase {
 public:
  Pane(const VRect& r, int32_t w, int32_t h) {
    frame = r;
    localRect = VRect(0, 0, r.width(), r.height());
    info.width = w;
    info.height = h;
  }
  int browseTo(int x, int y) override {
    // The largest position leaves the last full view in sight, e.g. 1000 - 100 = 900. Content
    // smaller than the frame gives 0, which also keeps the clamp's upper bound from falling below
    // its lower one.
    const int64_t mx = std::max<int64_t>(0, int64_t{info.width} - frame.width());
    const int64_t my = std::max<int64_t>(0, int64_t{info.height} - frame.height());
    const int32_t nx = static_cast<int32_t>(std::clamp<int64_t>(x, 0, mx));
    const int32_t ny = clamps ? static_cast<int32_t>(std::clamp<int64_t>(y, 0, my)) : y;
    // Compared after clamping, so a request beyond an end already reached counts as no change and
    // returns 0.
    if (nx == info.x && ny == info.y) return 0;
    info.x = nx;
    info.y = ny;
    return 1;
  }
  int browseBy(int dx, int dy) override {
    // The sum is made in 64 bits and saturated, so a large step from a large position stops at the
    // int limit and does not wrap to the other end.
    auto sat = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return browseTo(sat(int64_t{info.x} + dx), sat(int64_t{info.y} + dy));
  }
  VBrowseInfo getBrowseInfo() const override { return info; }
  int stepBrowsH(int) const override { return 10; }
  int stepBrowsV(int) const override { return 20; }
  VBrowseInfo info;
  bool clamps = true;  // false: y taken as asked, so a drag's own clamping shows
};

class BrowseBar : public testing::Test {
 protected:
  void SetUp() override {
    system_info = VSystemInfo{800, 480, 16, 768000};
    timerResetForTest();
    timerSetManual(true);
    curMsg = VMsg{};
    registerBrowseBars();
  }
  void TearDown() override {
    // The fixture owns the installed parts; the list only links them, so they are deleted while it
    // still exists.
    for (VUxWidget* p : parts) delete p;
    parts.clear();
    VUxWidget::setBrowseBarKit(nullptr);
    // A press on the thumb changes this static value, and a test may end without a release, so it
    // is put back for the next one.
    VMsg::touchMoveStep.store(0);
    timerSetManual(false);
    timerResetForTest();
    curMsg = VMsg{};
    system_info = VSystemInfo{};
  }
  // The bar and arrows installed for pane, in list order.
  std::vector<VUxWidget*> install(Pane& pane, bool vertical, unsigned opt) {
    if (vertical)
      pane.installVScrollBar(&list, opt);
    else
      pane.installHScrollBar(&list, opt);
    std::vector<VUxWidget*> got;
    for (VListHead* l = list.next; l != &list; l = l->next) got.push_back(VUxWidget::ofCmpNode(l));
    // A test may install several times on the one list. The newest three entries are its tail,
    // with the bar first and then the two arrows.
    parts.insert(parts.end(), got.end() - 3, got.end());
    return std::vector<VUxWidget*>(got.end() - 3, got.end());
  }
  static void at(int x, int y) { curMsg.pos = VMsg::pack(x, y); }
  // One pass: every part scans once.
  static void pass(const std::vector<VUxWidget*>& ps) {
    for (VUxWidget* p : ps) p->scaning();
  }
  VListHead list;
  std::vector<VUxWidget*> parts;
};

TEST_F(BrowseBar, InstallMakesBarAndArrowsBesideTheWidgetHidden) {
  Pane pane(VRect(100, 50, 200, 100), 200, 1000);
  const auto v = install(pane, true, VUxWidget::kBarKeepPress);
  ASSERT_NE(dynamic_cast<VBrowseVBar*>(v[0]), nullptr);
  ASSERT_NE(dynamic_cast<VBrowseUp*>(v[1]), nullptr);
  ASSERT_NE(dynamic_cast<VBrowseDown*>(v[2]), nullptr);
  // The pane's right edge is 100 + 200 = 300, so the bar stands just outside. Each arrow takes 20
  // of the 100 px height, which leaves 60 for the track.
  EXPECT_EQ(v[0]->frame, VRect(300, 70, 20, 60));
  EXPECT_EQ(v[1]->frame, VRect(300, 50, 20, 20));
  EXPECT_EQ(v[2]->frame, VRect(300, 130, 20, 20));
  for (VUxWidget* p : v) EXPECT_EQ(p->flags & (VUxWidget::kShown | VUxWidget::kKeepPress), VUxWidget::kKeepPress);
  const auto h = install(pane, false, VBrowseBar::kInsideWidget);
  ASSERT_NE(dynamic_cast<VBrowseLeft*>(h[1]), nullptr);
  ASSERT_NE(dynamic_cast<VBrowseRight*>(h[2]), nullptr);
  // Inside the widget the strip takes the bottom 20 rows: 50 + 100 - 20 = 130.
  EXPECT_EQ(h[0]->frame, VRect(120, 130, 160, 20));
  EXPECT_EQ(h[1]->frame, VRect(100, 130, 20, 20));
  EXPECT_EQ(h[2]->frame, VRect(280, 130, 20, 20));
}

// Thumb length wH x L / height, at least barW / 2, probed at its edges.
TEST_F(BrowseBar, ThumbLengthFollowsTheViewShareWithAFloor) {
  struct Case {
    int32_t height;
    // With a 60 px track and a 100 px view, 220 gives 6000 / 220 = 27, 50 would give 120 and is
    // cut to 60, and 1000000 would give 0 and is raised to 20 / 2 = 10.
    int thumb;
  } cases[] = {{220, 27}, {100, 60}, {50, 60}, {1000000, 10}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.height);
    Pane pane(VRect(0, 0, 100, 100), 100, k.height);
    const auto v = install(pane, true, 0);
    pass(v);
    auto* bar = static_cast<VBrowseVBar*>(v[0]);
    ASSERT_EQ(bar->frame.height(), 60);
    EXPECT_EQ(bar->parts().thumb, VRect(0, 0, 20, k.thumb));
    // A thumb that fills the track leaves no track pixel after it to probe.
    if (k.thumb < 60) {
      EXPECT_NE(bar->memory.getMemPixel(10, k.thumb - 1), kTrack);
      EXPECT_EQ(bar->memory.getMemPixel(10, k.thumb), kTrack);
    }
  }
}

// A held track pages at the press, then once a pass from the fifth tick on
// until the release; at the content end nothing more changes.
TEST_F(BrowseBar, HeldTrackPagesFromTheFifthTickUntilRelease) {
  Pane pane(VRect(0, 0, 100, 100), 100, 1000);
  const auto v = install(pane, true, 0);
  pass(v);
  auto* bar = static_cast<VBrowseVBar*>(v[0]);
  at(110, 20 + 50);  // after the thumb
  ASSERT_EQ(bar->dealButtonDown(), 1);
  EXPECT_EQ(bar->pressed, VBrowseBar::kAfter);
  std::vector<int32_t> ys = {pane.info.y};
  for (int t = 1; t <= 7; ++t) {
    timerTickOnce();
    pass(v);
    ys.push_back(pane.info.y);
  }
  // The first entry is the press itself, the rest are ticks 1 to 7.
  EXPECT_EQ(ys, (std::vector<int32_t>{100, 100, 100, 100, 100, 200, 300, 400}));
  // No tick passes here, so paging goes by passes once the delay is over. It also keeps its
  // direction when the thumb reaches the pointer: at 800 the thumb starts at 48 and covers pixel
  // 50, yet the next page follows.
  for (int t = 0; t < 10; ++t) pass(v);
  EXPECT_EQ(pane.info.y, 900);  // the content end
  bar->dealButtonUp();
  pane.info.y = 0;
  timerTickOnce();
  pass(v);
  EXPECT_EQ(pane.info.y, 0);
}

TEST_F(BrowseBar, HeldArrowStepsAtTicksZeroFiveSevenNine) {
  Pane pane(VRect(0, 0, 100, 100), 100, 1000);
  const auto v = install(pane, true, 0);
  pass(v);
  auto* down = static_cast<VBrowseArrow*>(v[2]);
  ASSERT_TRUE(down->isShown());
  ASSERT_EQ(down->dealButtonDown(), 1);
  std::vector<int> stepsAt;
  int32_t last = 0;
  // Round 0 has neither tick nor pass, so a change seen there comes from the press alone.
  for (int t = 0; t <= 10; ++t) {
    if (t > 0) {
      timerTickOnce();
      pass(v);
    }
    if (pane.info.y != last) stepsAt.push_back(t);
    last = pane.info.y;
  }
  EXPECT_EQ(stepsAt, (std::vector<int>{0, 5, 7, 9}));
  down->dealButtonUp();
  // This is tick 11, where the rhythm 5, 7, 9 would step again if the arrow were still held.
  timerTickOnce();
  pass(v);
  EXPECT_EQ(pane.info.y, last);
}

TEST_F(BrowseBar, HideFlagWithNarrowContentHidesAndScrollsBack) {
  Pane hides(VRect(0, 0, 100, 100), 80, 100);
  // Set directly, since browseTo would clamp it to 0 for content narrower than the view.
  hides.info.x = 30;
  const auto a = install(hides, false, VBrowseBar::kHideWhenFits);
  pass(a);
  EXPECT_FALSE(a[0]->isShown());
  EXPECT_EQ(hides.info.x, 0);
  Pane stays(VRect(0, 0, 100, 100), 80, 100);
  const auto b = install(stays, false, 0);
  pass(b);
  EXPECT_TRUE(b[0]->isShown());
  auto* bar = static_cast<VBrowseHBar*>(b[0]);
  // The unflagged bar stays with a full thumb: 60 x 100 / 80 = 75, cut to the track's 60.
  EXPECT_EQ(bar->parts().thumb, VRect(0, 0, bar->frame.width(), 20));
}

TEST_F(BrowseBar, ScrolledPastTheEndIsPulledBackOnTheNextPass) {
  Pane pane(VRect(0, 0, 100, 100), 100, 1000);
  pane.info.y = 980;
  const auto v = install(pane, true, 0);
  pass(v);
  EXPECT_EQ(pane.info.y, 900);
}

TEST_F(BrowseBar, VerticalDragIsClampedAndHorizontalDragOutsideDoesNothing) {
  // The same drag ending at the bar's last pixel and far beyond it.
  int32_t ends[2] = {};
  for (int i = 0; i < 2; ++i) {
    Pane pane(VRect(0, 0, 100, 100), 100, 1000);
    pane.clamps = false;
    const auto v = install(pane, true, 0);
    pass(v);
    auto* bar = static_cast<VBrowseVBar*>(v[0]);
    // The track starts at y 20, so this grabs the 10 px thumb 5 px below its top. The last pixel,
    // 59, is then 59 - 5 = 54 px of travel.
    at(110, 25);
    ASSERT_EQ(bar->dealButtonDown(), 1);
    EXPECT_EQ(bar->pressed, VBrowseBar::kThumb);
    EXPECT_EQ(VMsg::touchMoveStep.load(), VBrowseBar::kDragStep);
    at(110, i == 0 ? 20 + 30 : 5000);
    EXPECT_EQ(bar->dealTouchMov(), 1);
    at(110, i == 0 ? 20 + 59 : 20000);
    bar->dealTouchMov();
    ends[i] = pane.info.y;
  }
  // 54 px below the anchor: (1000 x 54 + 25) / 50, never more.
  EXPECT_EQ(ends[0], 1080);
  EXPECT_EQ(ends[1], 1080);

  Pane wide(VRect(0, 0, 100, 100), 1000, 100);
  const auto h = install(wide, false, 0);
  pass(h);
  auto* bar = static_cast<VBrowseHBar*>(h[0]);
  at(25, 110);
  ASSERT_EQ(bar->dealButtonDown(), 1);
  ASSERT_EQ(bar->pressed, VBrowseBar::kThumb);
  // One pixel past the track's end, far past it, and one pixel before its start. The press
  // survives all three, as the move back inside still drags.
  for (int x : {20 + 60, 20 + 500, 19}) {
    at(x, 110);
    EXPECT_EQ(bar->dealTouchMov(), 0) << x;
    EXPECT_EQ(wide.info.x, 0) << x;
  }
  at(20 + 30, 110);  // 25 px right: (30 + 1000 x 25) / 60
  EXPECT_EQ(bar->dealTouchMov(), 1);
  EXPECT_EQ(wide.info.x, 417);
}

TEST_F(BrowseBar, InsideFlagShrinksTheLocalRectangleWhileTheBarShows) {
  Pane pane(VRect(0, 0, 100, 100), 100, 1000);
  const auto v = install(pane, true, VBrowseBar::kInsideWidget | VBrowseBar::kHideWhenFits);
  EXPECT_EQ(v[0]->frame.x1, 80);
  pass(v);
  EXPECT_EQ(pane.localRect.x2, 79);
  // Only the extent changes; the next pass must notice it, hide the bar and give the 20 columns
  // back.
  pane.info.height = 50;  // fits now
  pass(v);
  EXPECT_FALSE(v[0]->isShown());
  EXPECT_EQ(pane.localRect.x2, 99);
}

TEST_F(BrowseBar, BarAndArrowsFollowTheWidgetAndHiddenArrowsDoNothing) {
  Pane pane(VRect(0, 0, 100, 100), 100, 1000);
  const auto v = install(pane, true, 0);
  pass(v);
  for (VUxWidget* p : v) EXPECT_TRUE(p->isShown());
  pane.flags |= VUxWidget::kCmpHidden;
  pass(v);
  for (VUxWidget* p : v) EXPECT_FALSE(p->isShown());
  EXPECT_EQ(v[2]->dealButtonDown(), 0);
  // On a shown bar this point lies on the track after the thumb and would page.
  at(110, 70);
  EXPECT_EQ(v[0]->dealButtonDown(), 0);
  EXPECT_EQ(pane.info.y, 0);
  pane.flags &= ~VUxWidget::kCmpHidden;
  pass(v);
  for (VUxWidget* p : v) EXPECT_TRUE(p->isShown());
}

// 2^30 px of content: thumb at its floor, positions and drag steps in 64 bits.
TEST_F(BrowseBar, HugeContentMovesTheThumbWithoutOverflow) {
  Pane pane(VRect(0, 0, 100, 100), 1 << 30, 100);
  const auto h = install(pane, false, 0);
  pass(h);
  auto* bar = static_cast<VBrowseHBar*>(h[0]);
  EXPECT_EQ(bar->parts().thumb, VRect(0, 0, 10, 20));
  pane.info.x = (1 << 30) - 100;
  pass(h);
  const VBrowseBar::Parts p = bar->parts();
  // 60 x (2^30 - 100) / 2^30 is just under 60 and truncates to 59; the product needs more than 32
  // bits.
  EXPECT_EQ(p.thumb.x1, 59);  // 60 x x / width
  EXPECT_GT(p.thumb.x2, 59);  // past the track end, cut off by the image
  // Back at the start, with a pass, so that the thumb lies under the press at track pixel 5.
  pane.info.x = 0;
  pass(h);
  at(25, 110);
  ASSERT_EQ(bar->dealButtonDown(), 1);
  at(26, 110);
  EXPECT_EQ(bar->dealTouchMov(), 1);
  EXPECT_EQ(pane.info.x, static_cast<int32_t>((30 + (int64_t{1} << 30)) / 60));
}

}  // namespace
