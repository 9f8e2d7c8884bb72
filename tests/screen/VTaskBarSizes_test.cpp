// Task-bar sizes from the file that do not fit on the screen: the bar
// windows stay on the screen's bottom band and their memories stay small.
#include <gtest/gtest.h>

#include <vector>

#include "screen/VPopUpMWin.h"
#include "screen/VTaskBar.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProjectBuilder.h"
#include "tests/screen/MWinWorld.h"

namespace {

using testkit::ProjectBuilder;

// Loads a project whose task-bar width or height is out of range, opens the three bar windows and
// compares their frames. Each case runs load, then open on the button, LED and icon window, then
// the checks. The windows are singletons, so whatever a case leaves in them would reach the next
// one; TearDown empties them and clears their frames before the base fixture goes down. bar()
// fixes the order in which the expectations are listed.
class TaskBarSizesTest : public mwintest::MWinTest {
 protected:
  VWinServices& services() override { return svc; }
  void TearDown() override {
    VTaskClientMWin::Instance().reset();
    VTaskLedMWin::Instance().destroy();
    VWorkMWin::Instance().destroy();
    for (VManageWindow* w : bar()) w->frame = VRect();
    MWinTest::TearDown();
  }
  static std::vector<VManageWindow*> bar() {
    return {&VWorkMWin::Instance(), &VTaskLedMWin::Instance(), &VTaskClientMWin::Instance()};
  }
  VScrWinServices svc;
};

TEST_F(TaskBarSizesTest, SizesOffTheScreenGiveNoWindowInsteadOfAWrappedOne) {
  // 480 - (-32677) is 33157, above the int16_t limit of 32767, so a wrapped top edge would turn
  // negative. A bad height empties all three windows; a bad width (-5 or 801) empties just the
  // buttons, and the icons then start at 0 and grow from 520 to 680.
  struct Case {
    int16_t width, height;
    VRect buttons, leds, icons;
  } cases[] = {
      {160, 40, VRect(0, 440, 160, 40), VRect(680, 440, 120, 40), VRect(160, 440, 520, 40)},
      {160, -32677, VRect(), VRect(), VRect()},
      {160, 481, VRect(), VRect(), VRect()},
      {-5, 40, VRect(), VRect(680, 440, 120, 40), VRect(0, 440, 680, 40)},
      {801, 40, VRect(), VRect(680, 440, 120, 40), VRect(0, 440, 680, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    ProjectBuilder b(26);
    ProjectBuilder::TaskBar t;
    t.flags = 0x0F;
    t.width = c.width;
    t.height = c.height;
    b.setTaskBar(t);
    b.addWindow(mwintest::win(0, 0, 799, 479));
    load(b);
    VWorkMWin::Instance().open(-1);
    VTaskLedMWin::Instance().open(-1);
    VTaskClientMWin::Instance().open(-1);
    const VRect want[] = {c.buttons, c.leds, c.icons};
    for (int i = 0; i < 3; ++i) {
      VManageWindow* w = bar()[static_cast<size_t>(i)];
      if (want[i].isEmpty()) {
        EXPECT_TRUE(w->frame.isEmpty()) << i;
        EXPECT_EQ(w->memory.data(), nullptr) << i;
      } else {
        EXPECT_EQ(w->frame, want[i]) << i;
      }
    }
    TearDown();
    SetUp();
  }
}

}  // namespace
