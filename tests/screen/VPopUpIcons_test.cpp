// Task-bar icons of real pop-ups: one per pop-up with a control bar, in
// opening order, removed by the pop-up's destructor whether or not the
// pop-up joined the pop-up list.
#include <gtest/gtest.h>

#include <vector>

#include "screen/VCmptFactory.h"
#include "screen/VManageWindow.h"
#include "screen/VPopUpMWin.h"
#include "screen/VTaskBar.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/RecordingCmpt.h"
#include "tests/screen/MWinWorld.h"

namespace {

using mwintest::win;
using testkit::ProjectBuilder;
using testkit::RecordingCmpt;

// Ties two halves together: withBar writes this type into the window record and SetUp registers a
// factory row for it, so opening such a window makes the component with the control bar.
constexpr int32_t kCtlBarType = 0x202;

// A window record whose second component is a control-bar key.
ProjectBuilder::Window withBar() {
  ProjectBuilder::Window w = win(10, 10, 109, 109);
  ProjectBuilder::WinEntry e;
  e.type = kCtlBarType;
  ProjectBuilder::CmptDouble d;
  d.right = 19;
  d.bottom = 9;
  d.flags = 1;
  e.record = ProjectBuilder::cmptDoubleRecord(d);
  w.entries.push_back(e);
  return w;
}

// Opens real windows over a built project and reads the icons back from the global task-bar
// object. The icons, the window tree and the press table outlive a test, so TearDown empties them.
class PopUpIconsTest : public mwintest::MWinTest {
 protected:
  VWinServices& services() override { return svc; }
  void SetUp() override {
    MWinTest::SetUp();
    VCmptFactory::Row row;
    row.type = kCtlBarType;
    row.make = [](const VCmptArgs& a) -> VUxWidget* {
      auto* c = new RecordingCmpt(a);
      // Set before the component is handed back, so the window finds a control bar when it takes
      // the component in.
      c->ctlBar = true;
      return c;
    };
    row.install = VCmptInstall::Prepared;
    ASSERT_TRUE(VCmptFactory::registerRow(row));
  }
  void TearDown() override {
    VTaskClientMWin::Instance().reset();
    // The tree head is global while base is a member of the fixture, so the head is linked to
    // itself and keeps no pointer to a window that is about to go.
    UxHmiObj.winTrees[0].selfLink();
    for (VPressEntry& e : UxHmiObj.pressTable) e = VPressEntry{};
    MWinTest::TearDown();
  }
  // Base window 0 in the tree; pop-ups 1, 3 and 4 with a bar, 2 without.
  void loadWithBar(uint8_t barFlags) {
    ProjectBuilder b(26);
    ProjectBuilder::TaskBar t;
    t.flags = barFlags;
    t.width = 160;
    t.height = 40;
    b.setTaskBar(t);
    // Window numbers follow the order of these calls, starting with 0 for the base window.
    b.addWindow(win(0, 0, 799, 479));
    b.addWindow(withBar());
    b.addWindow(win(10, 10, 109, 109));
    b.addWindow(withBar());
    b.addWindow(withBar());
    load(b);
    ASSERT_EQ(base.open(0), 1);
    UxHmiObj.appendToTree(&base);
  }
  // Lists the owners by icon index, so one comparison of the vector checks the number of icons,
  // their order and whose they are.
  std::vector<VManageWindow*> iconOwners() {
    std::vector<VManageWindow*> v;
    const VTaskClientMWin& ic = VTaskClientMWin::Instance();
    for (int i = 0; i < ic.icons(); ++i) v.push_back(ic.popupOf(i));
    return v;
  }

  VScrWinServices svc;
  VManageWindow base;
};

TEST_F(PopUpIconsTest, ClosingTheMiddleOfThreeKeepsTheOthersInOrder) {
  loadWithBar(ProjectBuilder::kBarOn);
  VManageWindow* p1 = base.creatSubWin(1, VRect());
  VManageWindow* plain = base.creatSubWin(2, VRect());
  VManageWindow* p2 = base.creatSubWin(3, VRect(200, 0, 100, 100));
  VManageWindow* p3 = base.creatSubWin(4, VRect(400, 0, 100, 100));
  ASSERT_NE(p1, nullptr);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(p2, nullptr);
  ASSERT_NE(p3, nullptr);
  EXPECT_EQ(iconOwners(), (std::vector<VManageWindow*>{p1, p2, p3}));
  EXPECT_NE(p2->flags & VManageWindow::kHasCtlBar, 0u);
  EXPECT_EQ(plain->flags & VManageWindow::kHasCtlBar, 0u);
  p2->close();  // deletes it
  EXPECT_EQ(iconOwners(), (std::vector<VManageWindow*>{p1, p3}));
  EXPECT_EQ(VTaskClientMWin::Instance().header.count, 2);
  // Closing the base window's pop-ups takes their icons.
  base.closeSubWin();
  EXPECT_TRUE(iconOwners().empty());
  EXPECT_TRUE(UxHmiObj.popUpList.isEmpty());
}

TEST_F(PopUpIconsTest, APopUpWithoutParentLeavesNoIcon) {
  loadWithBar(ProjectBuilder::kBarOn);
  VManageWindow* listed = base.creatSubWin(1, VRect());
  ASSERT_NE(listed, nullptr);
  auto* orphan = new VPopUpMWin(nullptr, VRect());
  ASSERT_EQ(orphan->open(3), 1);
  // Without a parent the insert is refused with 0, so this pop-up is not in the pop-up list, yet
  // opening it has already made its icon.
  EXPECT_EQ(orphan->insert(), 0);
  EXPECT_EQ(iconOwners(), (std::vector<VManageWindow*>{listed, orphan}));
  // Deleted directly instead of closed, which shows that the destructor takes the icon away
  // without help from the list.
  delete orphan;
  EXPECT_EQ(iconOwners(), (std::vector<VManageWindow*>{listed}));
  EXPECT_EQ(UxHmiObj.FindPopMWin(1), listed);
  listed->close();
  EXPECT_TRUE(iconOwners().empty());
}

TEST_F(PopUpIconsTest, AHeldIconIsNotReleasedAfterItsPopUpCloses) {
  loadWithBar(ProjectBuilder::kBarOn);
  VManageWindow* p = base.creatSubWin(1, VRect());
  ASSERT_NE(p, nullptr);
  VTaskClientMWin& ic = VTaskClientMWin::Instance();
  ASSERT_EQ(ic.icons(), 1);
  VUxWidget* icon = ic.icon(0);
  // The press table now refers to the icon, which the close below deletes.
  ASSERT_EQ(UxHmiObj.addButtDownMsg(icon, &ic), 1);
  p->close();  // deletes the pop-up and its icon
  // The pointer dangles here and serves only as a value to look up. The 0 means that no press was
  // found for it, so closing the pop-up has dropped the entry as well.
  EXPECT_EQ(UxHmiObj.doObjButtonUp(icon), 0);
  for (const VPressEntry& e : UxHmiObj.pressTable) EXPECT_FALSE(e.pressed());
  UxHmiObj.dealButtonUp();  // ASan: nothing freed is touched
}

TEST_F(PopUpIconsTest, OnlyABarWithSideWindowsGetsIcons) {
  for (uint8_t flags : {uint8_t{0x00}, uint8_t{ProjectBuilder::kBarOn | ProjectBuilder::kBarShort}}) {
    SCOPED_TRACE(static_cast<int>(flags));
    loadWithBar(flags);
    VManageWindow* p = base.creatSubWin(1, VRect());
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->flags & VManageWindow::kHasCtlBar, 0u) << "the flag goes with the bar key";
    EXPECT_TRUE(iconOwners().empty());
    base.closeSubWin();
    // base is opened again in the next round, so it is closed and taken out of the tree and the
    // project is released before loadWithBar runs again. Clearing pfile leaves no pointer to the
    // deleted project.
    base.close();
    base.sibNode.unlink();
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

}  // namespace
