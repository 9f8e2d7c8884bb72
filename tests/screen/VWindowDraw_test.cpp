// A window's redraw of its invalid parts, its invalid list, the screen's
// dirty list and the composition of its memory onto the screen with the
// covered parts cut out.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/base/VTimer.h"
#include "graphics/VDraw.h"
#include "screen/VManageWindow.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinServices.h"
#include "tests/screen/WinCmpDouble.h"

namespace {

using wintest::CmpDouble;
using wintest::linkLast;
using wintest::placeWindow;
using wintest::RopWindow;

constexpr uint16_t kSentinel = 0x5A5A;
constexpr uint32_t kBlue = 0x001F;
constexpr uint32_t kGreen = 0x07E0;

class TreeServices : public VWinServices {
 public:
  VListHead* curTree() override { return &tree; }
  VListHead tree;
};

class WindowDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system_info = VSystemInfo{64, 48, 16, 64 * 48 * 2};
    UxHmiObj.initObjMem();
    fillScreen(kSentinel);
    UxHmiObj.dirtyCount = 0;
    setWinServices(&services);
    wintest::callLog().clear();
  }
  void TearDown() override {
    setWinServices(nullptr);
    UxHmiObj.dirtyCount = 0;
    UxHmiObj.memory.freeMem();
    drawObj.pMem = nullptr;
    system_info = VSystemInfo{};
  }
  static void fillScreen(uint32_t v) {
    VMemory& m = UxHmiObj.memory;
    for (int y = 0; y < m.height(); ++y) m.setMemPixel(0, y, v, m.width());
  }
  static uint32_t screenAt(int x, int y) { return UxHmiObj.memory.getMemPixel(x, y); }
  static std::vector<VRect> screenDirty() { return {UxHmiObj.dirtyRects, UxHmiObj.dirtyRects + UxHmiObj.dirtyCount}; }
  // The whole screen dirty, then w painted onto it.
  static void paintAll(VManageWindow& w) {
    UxHmiObj.invalidateAll();
    w.paint(&UxHmiObj);
  }

  TreeServices services;
};

TEST_F(WindowDrawTest, BlinkCounterHidesForItsTicksOnly) {
  struct Case {
    int counter;
    bool shownAfterFirstTick;
    bool blinkingAfterFirstTick;
  };
  for (const Case& c : {Case{2, false, true}, Case{1, true, false}, Case{0, true, false}}) {
    SCOPED_TRACE(c.counter);
    VManageWindow w;
    placeWindow(w, VRect(10, 10, 20, 10));
    w.invalidCount = 0;
    w.counter = c.counter;
    w.flags |= VManageWindow::kBlinking;
    w.refreshStamp = timer_info.load();
    UxHmiObj.dirtyCount = 0;

    w.update();  // no tick yet: nothing changes
    EXPECT_TRUE(w.isShown());
    EXPECT_EQ(UxHmiObj.dirtyCount, 0);

    ++timer_info;
    w.update();
    EXPECT_EQ(w.isShown(), c.shownAfterFirstTick);
    EXPECT_EQ((w.flags & VManageWindow::kBlinking) != 0, c.blinkingAfterFirstTick);
    EXPECT_EQ(screenDirty(), std::vector<VRect>{VRect(10, 10, 20, 10)});

    ++timer_info;
    w.update();
    EXPECT_TRUE(w.isShown());
    EXPECT_EQ(w.flags & VManageWindow::kBlinking, 0u);
    EXPECT_EQ(w.counter, 0);
  }
}

TEST_F(WindowDrawTest, InvalidListWholeWindowAndMerging) {
  VManageWindow w;
  placeWindow(w, VRect(0, 0, 20, 10));
  ASSERT_EQ(w.invalidCount, VManageWindow::kInvalidMax);  // a new window is invalid as a whole
  ASSERT_NE(w.getDirtyRect(0), nullptr);
  EXPECT_EQ(*w.getDirtyRect(0), w.localRect);
  EXPECT_EQ(w.getDirtyRect(1), nullptr);

  w.invalidCount = 0;
  EXPECT_EQ(w.getDirtyRect(0), nullptr);
  w.appendInvalidRect(VRect(0, 0, 4, 4));
  w.appendInvalidRect(VRect(4, 0, 4, 4));  // joins the first into one rectangle
  w.appendInvalidRect(VRect(2, 2, 4, 4));  // overlaps: only the new part is added
  ASSERT_GE(w.invalidCount, 2);
  EXPECT_EQ(w.invalidRects[0], VRect(0, 0, 8, 4));
  int64_t area = 0;
  for (int i = 0; const VRect* r = w.getDirtyRect(i); ++i) area += r->area();
  EXPECT_EQ(area, 8 * 4 + 4 * 2);

  w.invalidCount = VManageWindow::kInvalidMax;
  w.appendInvalidRect(VRect(1, 1, 1, 1));
  EXPECT_EQ(w.invalidCount, VManageWindow::kInvalidMax);
}

TEST_F(WindowDrawTest, ComponentChangeReachesWindowAndScreenLists) {
  VManageWindow w;
  placeWindow(w, VRect(50, 40, 20, 20));  // partly off the 64 x 48 screen
  w.invalidCount = 0;
  CmpDouble* c = CmpDouble::addTo(w, "c", VRect(2, 2, 16, 16));
  c->dirty = {VRect(2, 2, 16, 16), VRect(30, 30, 4, 4)};  // the second lies outside the window

  w.updateInvalidRects(c);
  ASSERT_EQ(w.invalidCount, 1);
  EXPECT_EQ(w.invalidRects[0], VRect(2, 2, 16, 16));
  // Shifted to the screen and cut to the visible part of the window.
  EXPECT_EQ(screenDirty(), std::vector<VRect>{VRect::corners(52, 42, 63, 47)});
}

TEST_F(WindowDrawTest, UpdateRedrawsOnlyInvalidPartsInsideTheFrame) {
  struct Case {
    uint32_t brush;
    uint32_t expectInvalid;
  };
  for (const Case& k : {Case{kBlue, kBlue}, Case{0, 0}}) {
    SCOPED_TRACE(k.brush);
    VManageWindow w;
    placeWindow(w, VRect(0, 0, 30, 20), k.brush);
    w.header.frameByte = 2;  // frame width 2
    VMemory& m = w.memory;
    for (int y = 0; y < m.height(); ++y) m.setMemPixel(0, y, kSentinel, m.width());
    CmpDouble::addTo(w, "c", VRect(20, 10, 4, 4), kGreen);
    w.invalidCount = 0;
    w.appendInvalidRect(VRect(0, 0, 10, 10));

    w.update();
    EXPECT_EQ(w.invalidCount, 0);
    EXPECT_EQ(m.getMemPixel(1, 1), kSentinel);  // the frame is not redrawn
    // Every pixel of the invalid part inside the frame, its edges included:
    // no outline is drawn around the rectangle.
    for (int y = 2; y < 10; ++y)
      for (int x = 2; x < 10; ++x) ASSERT_EQ(m.getMemPixel(x, y), k.expectInvalid) << x << "," << y;
    EXPECT_EQ(m.getMemPixel(10, 5), kSentinel);
    EXPECT_EQ(m.getMemPixel(21, 11), kGreen);  // components paint themselves

    m.setMemPixel(21, 11, kSentinel);
    w.update();  // nothing invalid: nothing drawn
    EXPECT_EQ(m.getMemPixel(21, 11), kSentinel);
  }
}

TEST_F(WindowDrawTest, HiddenOrEmptyWindowDrawsNothing) {
  VManageWindow hidden;
  placeWindow(hidden, VRect(0, 0, 10, 10), kBlue);
  hidden.flags |= VUxWidget::kCmpHidden;
  hidden.memory.clrMemory();
  hidden.update();
  EXPECT_EQ(hidden.memory.getMemPixel(5, 5), 0u);
  EXPECT_EQ(hidden.invalidCount, VManageWindow::kInvalidMax);

  VManageWindow empty;  // no frame, no memory
  empty.update();
  paintAll(empty);
  EXPECT_EQ(screenAt(0, 0), kSentinel);
}

TEST_F(WindowDrawTest, CoveredPartsAreNotCopied) {
  // Back window over the whole screen, a window in front of its left half
  // that is opaque, blending, hidden, or a child of the back window.
  struct Case {
    const char* name;
    int rop;
    bool hidden;
    bool child;
    bool leftCopied;
  };
  const Case cases[] = {
      {"opaque", 0, false, false, false},
      {"blending", 50, false, false, true},
      {"hidden", 0, true, false, true},
      {"child", 0, false, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fillScreen(kSentinel);
    RopWindow back;
    placeWindow(back, VRect(0, 0, 64, 48), kBlue);
    back.update();
    RopWindow front(k.child ? &back : nullptr, k.rop);
    placeWindow(front, VRect(0, 0, 32, 48), kGreen, 2);
    if (k.hidden) front.flags &= ~VUxWidget::kShown;
    if (k.child) {
      linkLast(front, back.childList);
    } else {
      linkLast(back, services.tree);
      linkLast(front, services.tree);
    }

    paintAll(back);
    EXPECT_EQ(screenAt(40, 10), kBlue);
    EXPECT_EQ(screenAt(10, 10), k.leftCopied ? kBlue : kSentinel);
  }
}

TEST_F(WindowDrawTest, OnlyDirtyPartsOfTheTargetAreCopied) {
  VManageWindow w;
  placeWindow(w, VRect(0, 0, 64, 48), kBlue);
  w.update();
  UxHmiObj.addDirtyRect(VRect(5, 5, 3, 3));
  w.paint(&UxHmiObj);
  EXPECT_EQ(screenAt(6, 6), kBlue);
  EXPECT_EQ(screenAt(9, 6), kSentinel);
}

TEST_F(WindowDrawTest, CutIntoTooManyPiecesRepaintsTheUncutArea) {
  // Small opaque children scattered over the window cut it into more than
  // the list holds: the uncut area is copied, under the children too. Few
  // children leave the covered parts alone.
  for (const int children : {2, 30}) {
    SCOPED_TRACE(children);
    fillScreen(kSentinel);
    VManageWindow back;
    placeWindow(back, VRect(0, 0, 64, 48), kBlue);
    back.update();
    std::vector<std::unique_ptr<VManageWindow>> kids;
    for (int i = 0; i < children; ++i) {
      kids.push_back(std::make_unique<VManageWindow>(&back));
      placeWindow(*kids.back(), VRect(2 + (i % 6) * 10 + (i / 6) % 2, 2 + (i / 6) * 9 + i % 2, 4, 4), kGreen, 10 + i);
      linkLast(*kids.back(), back.childList);
    }
    VRect pieces[VUxHmiScr::kDirtyMax] = {VRect(0, 0, 64, 48)};
    const int n = back.calPaintRects(pieces, 1, VUxHmiScr::kDirtyMax);
    EXPECT_EQ(n >= VUxHmiScr::kDirtyMax, children == 30) << n;

    paintAll(back);
    EXPECT_EQ(screenAt(3, 3), children == 30 ? kBlue : kSentinel);  // under the first child
    EXPECT_EQ(screenAt(1, 1), kBlue);
    kids.clear();
  }
}

TEST_F(WindowDrawTest, PrintTakesShownComponentsAndTheBackgroundOnRequest) {
  VManageWindow w;
  placeWindow(w, VRect(4, 4, 10, 10), kBlue);
  CmpDouble::addTo(w, "shown", VRect(0, 0, 2, 2));
  CmpDouble::addTo(w, "hidden", VRect(0, 0, 2, 2))->flags |= VUxWidget::kCmpHidden;
  CmpDouble::addTo(w, "noshow", VRect(0, 0, 2, 2))->shows = false;
  VMemory print(64, 48, 16);
  print.clrMemory();
  VMemory* const target = drawObj.pMem;

  EXPECT_EQ(w.collectPrintData(print, 0x20), 1);
  EXPECT_EQ(drawObj.pMem, target);  // the page is freed after a print
  EXPECT_EQ(wintest::callLog(), std::vector<std::string>{"shown:print32"});
  EXPECT_EQ(print.getMemPixel(4, 4), kBlue);
  EXPECT_EQ(print.getMemPixel(3, 4), 0u);

  w.flags &= ~VUxWidget::kShown;
  EXPECT_EQ(w.collectPrintData(print, 0x20), 0);
}

TEST_F(WindowDrawTest, LanguageSwitchInvalidatesChangedComponents) {
  VManageWindow w;
  placeWindow(w, VRect(0, 0, 30, 30));
  w.invalidCount = 0;
  CmpDouble::addTo(w, "same", VRect(0, 0, 5, 5));
  CmpDouble::addTo(w, "changed", VRect(10, 10, 5, 5))->swResult = 1;
  EXPECT_EQ(w.swLibText(), 1);
  ASSERT_EQ(w.invalidCount, 1);
  EXPECT_EQ(w.invalidRects[0], VRect(10, 10, 5, 5));
}

}  // namespace
