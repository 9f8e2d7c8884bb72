// The task bar: the three windows' frames from the task-bar record, the
// buttons from their function-key offsets, the LEDs in flag order, the icon
// layout and the removal of a pop-up's icon.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "screen/VCmptFactory.h"
#include "screen/VMsg.h"
#include "screen/VTaskBar.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/RecordingCmpt.h"
#include "testkit/SramFixture.h"

namespace {

using testkit::ProjectBuilder;
using testkit::RecordingCmpt;

// A LED or icon stand-in that says what it was made as.
class Part : public VUxWidget {
 public:
  // The base gets no parent, so making a Part attaches it to no window. The target is kept only to
  // be compared with a pop-up's address; LEDs leave it null.
  explicit Part(std::string k, VManageWindow* t = nullptr) : VUxWidget(nullptr), kind(std::move(k)), target(t) {}
  ~Part() override = default;
  void initObjMem() override {}
  int scaning() override { return 0; }
  void update() override {}
  void paint(VUxWidget*) override {}
  const VRect* getDirtyRect(int) const override { return nullptr; }
  std::string kind;
  VManageWindow* target;
};

// The entries go by position: the three LED makers, then the icon maker. LED makers set no frame,
// so the places the tests see come from the LED window, while the icon maker takes over the
// rectangle it is handed. The casts give each lambda the base pointer as its return type.
const VTaskBarMakers kMakers{
    [] { return static_cast<VUxWidget*>(new Part("touch")); },
    [] { return static_cast<VUxWidget*>(new Part("cpu")); },
    [] { return static_cast<VUxWidget*>(new Part("alarm")); },
    [](VManageWindow*, const VRect& r, VManageWindow* target, VUxWidget*) {
      auto* p = new Part("icon", target);
      p->frame = r;
      return static_cast<VUxWidget*>(p);
    },
};

// A pop-up's destructor as the pop-up kind has it.
class PopUpStandIn : public VManageWindow {
 public:
  PopUpStandIn() : VManageWindow(nullptr) {}
  // This body runs before the base destructor, so the window is still a whole VManageWindow while
  // its icon is looked up. A plain VManageWindow has no such call and leaves its icon behind.
  ~PopUpStandIn() override { VTaskClientMWin::removeIconOf(this); }
};

// Builds a 160 x 40 bar with two buttons that fill it: 0 to 79 and 80 to 159, both ends included,
// so each is 80 wide. The colour 0x1234 is there to be found again in the window headers.
ProjectBuilder::TaskBar bar(uint8_t flags, uint8_t side) {
  ProjectBuilder::TaskBar t;
  t.flags = flags;
  t.side = side;
  t.width = 160;
  t.height = 40;
  t.barColor = 0x1234;
  t.buttons = {ProjectBuilder::taskBarButton(0, 79, 39), ProjectBuilder::taskBarButton(80, 159, 39)};
  return t;
}

// The list is a ring with the window's own node as its head, so the walk ends on returning to that
// node and an empty ring gives an empty vector. The order is that of the links, which the tests
// rely on for LEDs and icons.
std::vector<VUxWidget*> cmps(const VManageWindow& w) {
  std::vector<VUxWidget*> v;
  for (VListHead* l = w.cmpList.next; l != &w.cmpList; l = l->next) v.push_back(VUxWidget::ofCmpNode(l));
  return v;
}

// Component frames are relative to their window. The second LED at x 40 in a window starting at
// 680 comes out at 720.
VRect onScreen(const VManageWindow& w, const VUxWidget* c) {
  return VRect(w.frame.x1 + c->frame.x1, w.frame.y1 + c->frame.y1, c->frame.width(), c->frame.height());
}

// The code under test works on global objects, so SetUp puts each of them into a known state and
// TearDown puts them back. Tests with several cases call the pair themselves between cases; the
// SetUp after the last case is matched by the framework's own TearDown.
class TaskBarTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 150));
    mapSegment(false);
    VLwObj::mode = 16;
    // 768000 is 800 x 480 x 2, matching 16 bits a pixel.
    system_info = VSystemInfo{800, 480, 16, 768000};
    UxHmiObj.frame = VRect(0, 0, 800, 480);
    UxHmiObj.dirtyCount = 0;
    // Rows are cleared first so that the recording component is the one registration the buttons
    // can find.
    VCmptFactory::clearRows();
    RecordingCmpt::registerFor({taskbar::kFunctionType});
    RecordingCmpt::resetLog();
    setTaskBarMakers(kMakers);
    procMsgList.reset();
    lastMsgList.reset();
  }
  void TearDown() override {
    VTaskClientMWin::Instance().reset();
    VTaskLedMWin::Instance().destroy();
    VWorkMWin::Instance().destroy();
    // A window that is not opened keeps its last frame. The short-bar test expects empty frames
    // from side windows it never opens, so frames must not survive a test.
    for (VManageWindow* w :
         {static_cast<VManageWindow*>(&VTaskClientMWin::Instance()),
          static_cast<VManageWindow*>(&VTaskLedMWin::Instance()), static_cast<VManageWindow*>(&VWorkMWin::Instance())})
      w->frame = VRect();
    setTaskBarMakers({});
    VCmptFactory::clearRows();
    // The bar windows are emptied before this, and the file object is deleted after it, so the
    // data goes only when no bar component is left.
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
    VLwObj::mode = 0;
    system_info = VSystemInfo{};
    UxHmiObj.frame = VRect();
    UxHmiObj.dirtyCount = 0;
    VManageWindow::curOperWindow = nullptr;
    procMsgList.reset();
    lastMsgList.reset();
    LocalRegsFixture::TearDown();
  }
  // Loads the image; false when the loader reported damage.
  bool load(const ProjectBuilder::Image& im) {
    // The global is overwritten here and deleted only in TearDown, so load once between SetUp and
    // TearDown.
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    // Loader messages are captured and discarded to keep the expected damage reports out of the
    // test output.
    testing::internal::CaptureStderr();
    const int r = VUxHmiScr::readGlobalData();
    testing::internal::GetCapturedStderr();
    return r == 1;
  }
  // Returns void because ASSERT_TRUE needs that. A failure leaves this helper only, and the
  // calling test goes on.
  void load(const ProjectBuilder::TaskBar& t) {
    ProjectBuilder b;
    b.setTaskBar(t);
    ASSERT_TRUE(load(b.build()));
  }
  // Opens the bar as start-up does: buttons, then LEDs and icons unless short.
  int openBar() {
    VWorkMWin::Instance().open(-1);
    if (!taskbar::hasSideWindows()) return 0;
    // The LED window's result is what the caller gets: 1 when it holds LEDs, 0 for flags 0x01.
    const int leds = VTaskLedMWin::Instance().open(-1);
    VTaskClientMWin::Instance().open(-1);
    return leds;
  }
};

TEST_F(TaskBarTest, WindowsLieOnTheBottomBandByFlagsAndSide) {
  struct Case {
    uint8_t flags, side;
    VRect work, leds, icons;
    std::vector<std::string> ledKinds;
    int ledsOpen;
  };
  // Corners are inclusive, so 680 to 799 is 120 wide, three LEDs of 40. The icons get the rest:
  // 800 - 160 - 120 = 520. Side 1 mirrors the order, with the buttons at 640 and the LEDs at 0.
  // Flags 0x0B lack bit 0x04, which drops the cpu LED and moves the LED window's left edge to 720.
  const Case cases[] = {
      {0x0F,
       0,
       VRect::corners(0, 440, 159, 479),
       VRect::corners(680, 440, 799, 479),
       VRect::corners(160, 440, 679, 479),
       {"touch", "cpu", "alarm"},
       1},
      {0x0F,
       1,
       VRect::corners(640, 440, 799, 479),
       VRect::corners(0, 440, 119, 479),
       VRect::corners(120, 440, 639, 479),
       {"touch", "cpu", "alarm"},
       1},
      {0x0B,
       0,
       VRect::corners(0, 440, 159, 479),
       VRect::corners(720, 440, 799, 479),
       VRect::corners(160, 440, 719, 479),
       {"touch", "alarm"},
       1},
      // No LED: width 0, the icon window runs to the screen edge.
      {0x01,
       0,
       VRect::corners(0, 440, 159, 479),
       VRect(760 + 40, 440, 0, 40),
       VRect::corners(160, 440, 799, 479),
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " side " << int(c.side));
    load(bar(c.flags, c.side));
    EXPECT_EQ(openBar(), c.ledsOpen);
    VWorkMWin& work = VWorkMWin::Instance();
    VTaskLedMWin& led = VTaskLedMWin::Instance();
    VTaskClientMWin& ic = VTaskClientMWin::Instance();
    EXPECT_EQ(work.frame, c.work);
    // Without LEDs only the zero width is checked; where such an empty window lies is left open.
    EXPECT_EQ(led.frame.width(), c.leds.width());
    if (!c.leds.isEmpty()) {
      EXPECT_EQ(led.frame, c.leds);
    }
    EXPECT_EQ(ic.frame, c.icons);
    EXPECT_EQ(ic.frame.width(), c.icons.width());
    for (VManageWindow* w :
         {static_cast<VManageWindow*>(&work), static_cast<VManageWindow*>(&led), static_cast<VManageWindow*>(&ic)}) {
      EXPECT_EQ(w->header.brush, VBrush(kBrushSolid, 0x1234, 0x1234));
      EXPECT_EQ(w->localRect, VRect(0, 0, w->frame.width(), 40));
      EXPECT_EQ(w->onWndMovMsg(), 0) << "the bar cannot be dragged";
    }

    // Buttons at their records' places; LEDs 40 x 40 side by side in flag order.
    const auto keys = cmps(work);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(work.header.count, 2);
    // The records hold places inside the bar, so with side 1 the same two buttons show up at 640
    // and 720.
    EXPECT_EQ(onScreen(work, keys[0]), VRect::corners(c.work.x1, 440, c.work.x1 + 79, 479));
    EXPECT_EQ(onScreen(work, keys[1]), VRect::corners(c.work.x1 + 80, 440, c.work.x1 + 159, 479));
    const auto leds = cmps(led);
    ASSERT_EQ(leds.size(), c.ledKinds.size());
    EXPECT_EQ(led.header.count, static_cast<int>(c.ledKinds.size()));
    for (size_t i = 0; i < leds.size(); ++i) {
      // The cast holds because SetUp installed makers that produce nothing but Part objects.
      EXPECT_EQ(static_cast<Part*>(leds[i])->kind, c.ledKinds[i]);
      EXPECT_EQ(onScreen(led, leds[i]), VRect(c.leds.x1 + 40 * static_cast<int>(i), 440, 40, 40));
      EXPECT_EQ(leds[i]->localRect, VRect(0, 0, 40, 40));
    }
    TearDown();
    SetUp();
  }
}

// Bit 0x80 is what makes the bar short: flags 0x01 alone still open the icon window. The record
// carries two buttons, yet only the first is made.
TEST_F(TaskBarTest, ShortBarHasOneButtonAndNoSideWindows) {
  load(bar(0x81, 0));
  EXPECT_EQ(openBar(), 0);
  VWorkMWin& work = VWorkMWin::Instance();
  EXPECT_EQ(work.header.count, 1);
  const auto keys = cmps(work);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0]->frame, VRect::corners(0, 0, 79, 39));
  EXPECT_EQ(taskbar::buttonOffset(1), 0) << "the second offset is cleared in memory";
  EXPECT_FALSE(taskbar::hasSideWindows());
  EXPECT_TRUE(VTaskLedMWin::Instance().frame.isEmpty());
  EXPECT_TRUE(VTaskClientMWin::Instance().frame.isEmpty());
}

TEST_F(TaskBarTest, ButtonOffsetsThatNameNoRecordMakeNoButton) {
  struct Case {
    const char* what;
    std::optional<int32_t> first, second;  // nullopt: a real record
    size_t buttons;
  };
  // The last offset lies 15 below the int32_t maximum, so adding even 16 to it would overflow; a
  // range check has to cope with that. In the first three cases the second button is intact and
  // must still appear.
  const Case cases[] = {
      {"zero", 0, std::nullopt, 1},
      {"negative", -5, std::nullopt, 1},
      {"past the end", 0x7FFFFFF0, std::nullopt, 1},
      {"both missing", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProjectBuilder::TaskBar t = bar(0x0F, 0);
    // The test is for presence, not value: an offset of 0 still replaces the button, while nullopt
    // keeps the real one.
    if (c.first) t.buttons[0] = ProjectBuilder::TaskBarButton{{}, {}, c.first};
    if (c.second) t.buttons[1] = ProjectBuilder::TaskBarButton{{}, {}, c.second};
    load(t);
    VWorkMWin::Instance().open(-1);
    EXPECT_EQ(cmps(VWorkMWin::Instance()).size(), c.buttons);
    // The header count is therefore no measure of how many components the list holds.
    EXPECT_EQ(VWorkMWin::Instance().header.count, 2) << "the count stays 2";
    TearDown();
    SetUp();
  }
}

TEST_F(TaskBarTest, RecordIsTakenOnlyWhenAllOfItIsInTheFile) {
  ProjectBuilder b;
  b.setTaskBar(bar(0x0F, 0));
  ProjectBuilder::Image im = b.build();
  // The first 43 bytes of the record stay in the file, so a partial copy would leave nonzero bytes
  // in raw.
  ASSERT_TRUE(im.truncateAt(im.offsetOf(ProjectBuilder::Part::TaskBar) + 43));
  // The loader's verdict is not checked here; what matters is that the record in memory stays
  // zero.
  load(im);
  for (unsigned char c : taskbar_info.raw) ASSERT_EQ(c, 0);
  EXPECT_FALSE(taskbar::exists());
}

TEST_F(TaskBarTest, IconsShareTheWindowFromTheButtonsSide) {
  for (uint8_t side : {0, 1}) {
    SCOPED_TRACE(int(side));
    load(bar(0x0F, side));
    openBar();
    VTaskClientMWin& ic = VTaskClientMWin::Instance();
    ASSERT_EQ(ic.frame.width(), 520);
    std::vector<std::unique_ptr<VManageWindow>> pops;
    // An icon is 130 wide until the window is full, then the width is shared: 520 / 5 = 104, and
    // 520 / 6 = 86 with 4 pixels left over.
    const int widths[] = {130, 130, 130, 130, 104, 86};
    for (int n = 1; n <= 6; ++n) {
      SCOPED_TRACE(n);
      pops.push_back(std::make_unique<VManageWindow>(nullptr));
      // Both counters are zeroed before each addition, so the checks below see what this one icon
      // caused: the whole window marked for redraw once.
      UxHmiObj.dirtyCount = 0;
      ic.invalidCount = 0;
      EXPECT_EQ(ic.newItem(pops.back().get(), nullptr), 1);
      EXPECT_EQ(ic.header.count, n);
      EXPECT_EQ(ic.invalidCount, VManageWindow::kInvalidMax);
      ASSERT_EQ(UxHmiObj.dirtyCount, 1);
      EXPECT_EQ(UxHmiObj.dirtyRects[0], ic.frame);
      const int g = widths[n - 1];
      const auto icons = cmps(ic);
      ASSERT_EQ(icons.size(), static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        // Side 0 fills from the left, side 1 from the right. With six icons on side 1 the first
        // sits at 520 - 86 = 434 and the last at 4. Every icon is checked again after each
        // addition because older ones shrink too.
        const int x = side == 0 ? i * g : 520 - (i + 1) * g;
        EXPECT_EQ(icons[static_cast<size_t>(i)]->frame, VRect(x, 0, g, 40)) << i;
        EXPECT_EQ(icons[static_cast<size_t>(i)]->localRect, VRect(0, 0, g, 40)) << i;
        EXPECT_EQ(icons[static_cast<size_t>(i)]->flags & VUxWidget::kRedrawMask, VUxWidget::kRedrawFull) << i;
        EXPECT_EQ(static_cast<Part*>(icons[static_cast<size_t>(i)])->target, pops[static_cast<size_t>(i)].get());
      }
    }
    // Runs while the pop-ups still exist, so the icons are gone before their targets are destroyed
    // at the end of the loop body.
    TearDown();
    SetUp();
  }
}

TEST_F(TaskBarTest, ClosingAPopUpRemovesItsOwnIcon) {
  load(bar(0x0F, 0));
  openBar();
  VTaskClientMWin& ic = VTaskClientMWin::Instance();
  // Raw pointers, since the moment of deletion is what the test controls.
  auto* p1 = new PopUpStandIn;
  auto* p2 = new PopUpStandIn;
  auto* p3 = new PopUpStandIn;
  for (VManageWindow* p : {p1, p2, p3}) ic.newItem(p, nullptr);
  delete p2;
  ASSERT_EQ(ic.icons(), 2);
  EXPECT_EQ(ic.header.count, 2);
  const auto icons = cmps(ic);
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(static_cast<Part*>(icons[0])->target, p1);
  EXPECT_EQ(static_cast<Part*>(icons[1])->target, p3);
  // The third icon closes the gap, moving from 260 to 130.
  EXPECT_EQ(icons[1]->frame, VRect(130, 0, 130, 40)) << "laid out again";
  EXPECT_EQ(ic.rmvItem(p2), 0) << "gone already";
  EXPECT_EQ(ic.rmvItem(nullptr), 0);

  // A pop-up that never joined the pop-up list (no parent) still takes its
  // icon with it.
  auto* orphan = new PopUpStandIn;
  ic.newItem(orphan, nullptr);
  ASSERT_EQ(ic.icons(), 3);
  delete orphan;
  EXPECT_EQ(ic.icons(), 2);
  EXPECT_EQ(cmps(ic).size(), 2u);
  delete p1;
  delete p3;
  EXPECT_EQ(ic.icons(), 0);
  EXPECT_EQ(ic.header.count, 0);
}

TEST_F(TaskBarTest, WithoutRegisteredClassesThePlaceholdersStandIn) {
  // Undoes what SetUp registered, and must come before the windows open, as that is when the
  // components are made.
  VCmptFactory::clearRows();
  setTaskBarMakers({});
  load(bar(0x0F, 0));
  EXPECT_EQ(openBar(), 1);
  EXPECT_EQ(cmps(VWorkMWin::Instance()).size(), 2u);
  const auto leds = cmps(VTaskLedMWin::Instance());
  ASSERT_EQ(leds.size(), 3u);
  // A checked cast, because the class made here is the very thing in question.
  EXPECT_NE(dynamic_cast<VCmpDummy*>(leds[2]), nullptr);
  EXPECT_EQ(leds[2]->frame, VRect(80, 0, 40, 40));
  VManageWindow pop(nullptr);
  VTaskClientMWin& ic = VTaskClientMWin::Instance();
  EXPECT_EQ(ic.newItem(&pop, nullptr), 1);
  EXPECT_EQ(cmps(ic)[0]->frame, VRect(0, 0, 130, 40));
  // The pop-up is a plain window on the stack whose destructor removes no icon, so the icon is
  // taken out before the pop-up goes out of scope.
  EXPECT_EQ(ic.rmvItem(&pop), 1);
}

}  // namespace
