// The screen object's repaint and copy to a sentinel-filled frame buffer:
// dirty-list discipline, the model table, the web feed and printing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/PanelCommand.h"
#include "core/base/VPLCErrInfo.h"
#include "core/heap/VMemCtrl.h"
#include "graphics/VGeometry.h"
#include "tests/screen/ScreenFixture.h"

namespace {

using namespace screentest;

constexpr int kW = 64;
constexpr int kH = 40;
constexpr uint16_t kRed = 0xF800;
constexpr uint8_t kPlainModel = 0;

class CopyTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    // Tests that need another colour depth must set it after SetUp and before the screen is
    // opened, because this line puts 16 back on every SetUp.
    setSetting32(AppendGlobInfo::kColorBits, 16);
  }
};

TEST_F(CopyTest, OneDirtyRectangleChangesOnlyItsPixels) {
  openScreen(kPlainModel, kW, kH, 16);
  WindowDouble w(1, VRect(10, 8, 20, 12), 0x1234);
  windows.list = {&w};
  pass();
  EXPECT_EQ(UxHmiObj.dirtyCount, 0);
  for (int y = 8; y < 20; ++y)
    for (int x = 10; x < 30; ++x) ASSERT_EQ(fb(x, y), 0x1234u) << x << "," << y;
  // countOutside counts pixels outside the given rectangle that differ from the value, so 0 means
  // the copy spilled nowhere. An empty VRect excludes nothing and checks the whole frame buffer.
  EXPECT_EQ(countOutside(w.frame, kSentinel), 0);
  // The window is clean in the next pass: nothing is copied again.
  fillFb(kSentinel);
  pass();
  EXPECT_EQ(countOutside(VRect(), kSentinel), 0);
}

TEST_F(CopyTest, FortySeparateRectanglesCopyTheWholeScreenOnce) {
  openScreen(kPlainModel, kW, kH, 16);
  fillComposition(0x0F0F);
  // The 2x2 squares sit 6 apart across and 9 apart down, so none touch and none could be merged as
  // neighbours. The last, i = 39, lands at (54, 27), still inside 64x40.
  for (int i = 0; i < 40; ++i) UxHmiObj.addDirtyRect(VRect((i % 10) * 6, (i / 10) * 9, 2, 2));
  // On overflow the count stays at the maximum while slot 0 holds the whole screen and slot 1
  // reads as null. The list must therefore be walked until getDirtyRect returns null, not by
  // dirtyCount.
  EXPECT_EQ(UxHmiObj.dirtyCount, VUxHmiScr::kDirtyMax);
  ASSERT_NE(UxHmiObj.getDirtyRect(0), nullptr);
  EXPECT_EQ(*UxHmiObj.getDirtyRect(0), VRect(0, 0, kW, kH));
  EXPECT_EQ(UxHmiObj.getDirtyRect(1), nullptr);
  EXPECT_EQ(UxDispDev.getDirtyRect(0), UxHmiObj.getDirtyRect(0));
  // Calling the copy directly skips the window painting, so the 0x0F0F put into the composition is
  // exactly what must arrive.
  UxHmiObj.copyToSys(&UxDispDev);
  EXPECT_EQ(UxHmiObj.dirtyCount, 0);
  EXPECT_EQ(countOutside(VRect(), 0x0F0F), 0);
}

int drawOneMacroPixel() {
  // The pixel goes to whatever memory drawObj points at when the hook runs. The test relies on
  // doScrDraw having aimed it at the display's own memory first.
  drawObj.pMem->setMemPixel(3, 5, 0x00F8);
  return 1;
}

TEST_F(CopyTest, NoDirtyRectangleCopiesNothingButMacroDrawingReachesTheScreen) {
  openScreen(kPlainModel, kW, kH, 16);
  fillComposition(0x0F0F);
  VUxHmiScr::hooks().drawMacroRequests = drawOneMacroPixel;
  UxHmiObj.update();
  EXPECT_EQ(UxHmiObj.doScrDraw(), 1);
  EXPECT_EQ(drawObj.pMem, &UxDispDev.memory);
  // The dirty list is empty here, so paint must neither bring 0x0F0F over from the composition nor
  // wipe the macro pixel already on the display.
  UxHmiObj.paint(&UxDispDev);
  EXPECT_EQ(fb(3, 5), 0x00F8u);
  EXPECT_EQ(countOutside(VRect(3, 5, 1, 1), kSentinel), 0);
  VUxHmiScr::hooks().drawMacroRequests = nullptr;
  EXPECT_EQ(UxHmiObj.doScrDraw(), 0);
}

TEST_F(CopyTest, EveryPathLeavesTheCountZero) {
  openScreen(kPlainModel, kW, kH, 16);
  using Path = void (VUxHmiScr::*)(VUxWidget*);
  const Path paths[] = {&VUxHmiScr::copyToSys, &VUxHmiScr::flipToSys, &VUxHmiScr::copyToVertSys};
  for (Path p : paths) {
    // Round 0 leaves two separate rectangles in the list, round 1 adds a whole-screen invalidation
    // on top. Each copy path has to consume both forms.
    for (int whole = 0; whole < 2; ++whole) {
      UxHmiObj.addDirtyRect(VRect(1, 1, 5, 5));
      UxHmiObj.addDirtyRect(VRect(20, 20, 5, 5));
      if (whole) UxHmiObj.invalidateAll();
      (UxHmiObj.*p)(&UxDispDev);
      EXPECT_EQ(UxHmiObj.dirtyCount, 0);
      EXPECT_EQ(UxHmiObj.getDirtyRect(0), nullptr);
    }
  }
}

// The heap refuses a screen-sized block (the scratch memory of a turned copy).
bool refuseScreenSized(size_t size) { return size >= size_t{kW} * kH * 2; }

TEST_F(CopyTest, TurnedPathWithoutScratchCopiesNothingAndKeepsTheList) {
  openScreen(kPlainModel, kW, kH, 16);
  fillComposition(0x0F0F);
  using Path = void (VUxHmiScr::*)(VUxWidget*);
  // Only the two turning paths are listed, since they are the ones that need scratch memory. The
  // straight copy has no such failure to test.
  for (Path p : {&VUxHmiScr::flipToSys, &VUxHmiScr::copyToVertSys}) {
    fillFb(kSentinel);
    const VRect a(2, 3, 6, 4), b(30, 20, 5, 5);
    UxHmiObj.addDirtyRect(a);
    UxHmiObj.addDirtyRect(b);
    // The refusal starts at 64 * 40 * 2 = 5120 bytes and is switched on only around the copy, so
    // opening the screen and filling the list are not affected.
    VHeapTest::setRefuseHook(refuseScreenSized);
    (UxHmiObj.*p)(&UxDispDev);
    VHeapTest::setRefuseHook(nullptr);
    VPLCErrInfo::clearErrorInfo(0);
    EXPECT_EQ(countOutside(VRect(), kSentinel), 0) << "nothing copied";
    ASSERT_EQ(UxHmiObj.dirtyCount, 2);
    EXPECT_EQ(*UxHmiObj.getDirtyRect(0), a);
    EXPECT_EQ(*UxHmiObj.getDirtyRect(1), b);
    // The next pass copies both rectangles.
    (UxHmiObj.*p)(&UxDispDev);
    EXPECT_EQ(UxHmiObj.dirtyCount, 0);
    // The two rectangles do not overlap, so exactly 24 + 25 = 49 pixels change. Only the number is
    // checked, because the two paths put the pixels in different places.
    EXPECT_EQ(countOutside(VRect(), kSentinel), 6 * 4 + 5 * 5);
  }
}

// ---- The model table, with one distinctive pixel.

class ModelTest : public CopyTest {
 protected:
  // The whole composition copied once, with red (or value) at (0, 0).
  // mark: SRAM bytes 2..3 (the EEPROM copy's flip mark) when not negative.
  void copyWithPixel(uint8_t model, uint32_t value = kRed, bool portrait = false, int mark = -1) {
    openScreen(model, kW, kH, 16);
    if (mark >= 0) {
      // The mark is stored low byte first, so 121 becomes the bytes 121, 0. It is written after
      // openScreen, which means the copy has to read it later than that.
      ASSERT_TRUE(testkit::writeSram(2, {static_cast<unsigned char>(mark), 0}));
    }
    if (portrait) {
      setSetting32(AppendGlobInfo::kPortrait, 1);
      // Swapping the sizes makes the composition 40 wide and 64 high while the frame buffer stays
      // 64x40. initObjMem must follow the swap so that the composition memory gets the new shape.
      std::swap(system_info.width, system_info.height);
      UxHmiObj.initObjMem();
    }
    // A single pixel in a corner is enough to identify the turn: the corner where it comes out
    // tells which mapping was used.
    UxHmiObj.memory.setMemPixel(0, 0, value);
    UxHmiObj.invalidateAll();
    UxHmiObj.paint(&UxDispDev);
    EXPECT_EQ(UxHmiObj.dirtyCount, 0);
  }
};

TEST_F(ModelTest, GreyPanelsConvertAndOthersKeepColour) {
  copyWithPixel(47);
  EXPECT_EQ(fb(0, 0), VColor::pack565(82, 82, 82));  // (248 + 0 + 0) / 3
  // Running TearDown and SetUp by hand gives the next model a fresh fixture within one test. The
  // calls end with SetUp because the framework runs its own TearDown at the end.
  TearDown();
  SetUp();
  setSetting32(AppendGlobInfo::kColorBits, 8);  // cells hold an 8-bit grey
  copyWithPixel(47, 0x0080);
  EXPECT_EQ(fb(0, 0), VColor::pack565(128, 128, 128));
  TearDown();
  SetUp();
  copyWithPixel(48);
  EXPECT_EQ(fb(0, 0), kRed);
}

TEST_F(ModelTest, FlippingPanelFollowsItsEepromMark) {
  for (const uint16_t mark : {uint16_t{121}, uint16_t{120}}) {
    SCOPED_TRACE(mark);
    copyWithPixel(110, kRed, false, mark);
    if (mark == 121) {
      EXPECT_EQ(fb(kW - 1, kH - 1), kRed);
      // The opposite corner must be 0 and not the sentinel, which shows that the whole composition
      // was copied and not just the red pixel.
      EXPECT_EQ(fb(0, 0), 0u);
    } else {
      EXPECT_EQ(fb(0, 0), kRed);
      EXPECT_EQ(fb(kW - 1, kH - 1), 0u);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(ModelTest, ScreenFlagTurnsThePicture) {
  openScreen(kPlainModel, kW, kH, 16);
  UxHmiObj.scrFlags = VUxHmiScr::kScrTurned;
  WindowDouble w(1, VRect(0, 0, 4, 2), kRed);
  windows.list = {&w};
  pass();
  // A half turn sends (x, y) to (63 - x, 39 - y), so the 4x2 window at the origin covers x 60..63
  // and y 38..39.
  EXPECT_EQ(fb(kW - 1, kH - 1), kRed);
  EXPECT_EQ(fb(kW - 4, kH - 2), kRed);
  EXPECT_EQ(countOutside(VRect(kW - 4, kH - 2, 4, 2), kSentinel), 0);
}

TEST_F(ModelTest, PortraitPanelsTurnOppositeWays) {
  // The composition is kH wide and kW high; its (0, 0) reaches one corner
  // or the other of the landscape frame buffer.
  copyWithPixel(53, kRed, true);
  EXPECT_EQ(fb(kW - 1, 0), kRed);
  EXPECT_EQ(fb(0, kH - 1), 0u);
  TearDown();
  SetUp();
  copyWithPixel(52, kRed, true);
  EXPECT_EQ(fb(0, kH - 1), kRed);
  EXPECT_EQ(fb(kW - 1, 0), 0u);
}

TEST_F(ModelTest, PortraitRectangleLandsTurned) {
  openScreen(53, kW, kH, 16);
  setSetting32(AppendGlobInfo::kPortrait, 1);
  std::swap(system_info.width, system_info.height);
  UxHmiObj.initObjMem();
  WindowDouble w(1, VRect(2, 3, 5, 2), kRed);  // x 2..6, y 3..4 of the portrait screen
  windows.list = {&w};
  pass();
  // (x, y) goes to (kW - 1 - y, x).
  const VRect turned = VRect::corners(kW - 1 - 4, 2, kW - 1 - 3, 6);
  for (int y = turned.y1; y <= turned.y2; ++y)
    for (int x = turned.x1; x <= turned.x2; ++x) EXPECT_EQ(fb(x, y), kRed) << x << "," << y;
  EXPECT_EQ(countOutside(turned, kSentinel), 0);
}

TEST_F(ModelTest, NothingIsPaintedDuringTouchCalibration) {
  openScreen(kPlainModel, kW, kH, 16);
  GlobHmiStatus = kHmiStatusCalibrating;
  WindowDouble w(1, VRect(0, 0, kW, kH), kRed);
  windows.list = {&w};
  pass();
  UxHmiObj.invalidateAll();
  UxHmiObj.invalidateScreen();
  EXPECT_EQ(countOutside(VRect(), kSentinel), 0);
  GlobHmiStatus = 0;
  // No further pass is run after the status is cleared, so invalidateScreen by itself has to bring
  // the whole picture to the display.
  UxHmiObj.invalidateScreen();
  EXPECT_EQ(countOutside(VRect(), kRed), 0);
}

// ---- The web feed.

std::atomic<int> webThreadRuns{0};
void* webThreadDouble(void*) {
  ++webThreadRuns;
  return nullptr;
}

class WebFeedTest : public CopyTest {
 protected:
  void SetUp() override {
    CopyTest::SetUp();
    webThreadRuns = 0;
    board::setCommandHook([this](const std::vector<std::string>& words) {
      // Only commands whose first word is the server program are counted. SetUp does not reset the
      // counter, so it keeps adding up in a test that calls SetUp again.
      if (!words.empty() && words[0] == "/home/boa") ++serverStarts;
    });
    VUxHmiScr::hooks().touchWebServer = webThreadDouble;
  }
  // passes passes, each with a window changed.
  void runPasses(int passes) {
    WindowDouble w(1, VRect(4, 4, 8, 8), 0x1111);
    windows.list = {&w};
    for (int i = 0; i < passes; ++i) {
      // A pass leaves the window clean, so it has to be marked again or the later passes would
      // have nothing to copy.
      w.dirty = true;
      pass();
    }
    // The list holds a pointer to the local window, so it must be emptied before the function
    // returns.
    windows.list.clear();
  }
  int commandLogLines(const std::string& word) const {
    const std::string log = readFile("board/commands.log");
    int n = 0;
    // This counts occurrences of the word, so two on the same log line count as two.
    for (size_t at = log.find(word); at != std::string::npos; at = log.find(word, at + 1)) ++n;
    return n;
  }
  int serverStarts = 0;
};

TEST_F(WebFeedTest, FeedingModelStartsTheServerOnceAndFeedsEveryPass) {
  openScreen(36, kW, kH, 16);
  UxHmiObj.scrFlags = VUxHmiScr::kScrWebOn;
  runPasses(3);
  EXPECT_EQ(serverStarts, 1);
  EXPECT_EQ(commandLogLines("/home/boa"), 1);
  EXPECT_NE(threadGroup[kThreadWeb], 0u);
  // The join must come before webThreadRuns is read, since only then has the thread surely done
  // its increment. The id is cleared because a joined thread may not be joined again.
  pthread_join(threadGroup[kThreadWeb], nullptr);
  threadGroup[kThreadWeb] = 0;
  EXPECT_EQ(webThreadRuns, 1);
  EXPECT_EQ(dirtRectList.size(), 3);
  VRect r;
  ASSERT_TRUE(dirtRectList.pop(&r));
  // The window is only 8x8, yet the entry taken from the ring covers the whole screen.
  EXPECT_EQ(r, VRect(0, 0, kW, kH));
}

TEST_F(WebFeedTest, ModelsAndPathsThatNeverFeed) {
  struct Case {
    uint8_t model;
    uint32_t flags;
  };
  // The first two cases vary the model with the web flag on. The last two keep model 36, which
  // does feed, and block it by the turned path and by the missing flag.
  for (const Case c : {Case{20, VUxHmiScr::kScrWebOn}, Case{112, VUxHmiScr::kScrWebOn},
                       Case{36, VUxHmiScr::kScrWebOn | VUxHmiScr::kScrTurned}, Case{36, 0}}) {
    SCOPED_TRACE(testing::Message() << int{c.model} << " flags " << c.flags);
    openScreen(c.model, kW, kH, 16);
    UxHmiObj.scrFlags = c.flags;
    runPasses(2);
    EXPECT_EQ(serverStarts, 0);
    EXPECT_EQ(threadGroup[kThreadWeb], 0u);
    EXPECT_EQ(dirtRectList.size(), 0);
    if ((c.flags & VUxHmiScr::kScrTurned) != 0) {
      // The window's first pixel (4, 4) turns to (63 - 4, 39 - 4) = (59, 35).
      EXPECT_EQ(fb(kW - 5, kH - 5), 0x1111u);  // the flip path ran
    }
    TearDown();
    SetUp();
  }
}

TEST_F(WebFeedTest, AFullRingIsNotOverrun) {
  openScreen(36, kW, kH, 16);
  UxHmiObj.scrFlags = VUxHmiScr::kScrWebOn;
  runPasses(VDirtRectList::kSlots + 8);
  // The ring holds one entry fewer than it has slots. The surplus passes must leave that number
  // unchanged and still complete normally.
  EXPECT_EQ(dirtRectList.size(), VDirtRectList::kSlots - 1);
  int popped = 0;
  while (dirtRectList.pop(nullptr)) ++popped;
  EXPECT_EQ(popped, VDirtRectList::kSlots - 1);
  EXPECT_EQ(serverStarts, 1);
}

// ---- Printing.

struct PrintRecord {
  int calls = 0;
  VRect rect;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint8_t ctrl[3] = {};
  int answer = 1;
};
// recordPrint is a plain function without a context argument, so its record lives outside the
// fixture and PrintTest::SetUp resets it for each test.
PrintRecord printRec;

int recordPrint(const VRect& rect, VMemory* image, const uint8_t ctrl[3]) {
  ++printRec.calls;
  printRec.rect = rect;
  printRec.width = image->width();
  printRec.height = image->height();
  printRec.pixels.clear();
  for (int y = 0; y < image->height(); ++y)
    for (int x = 0; x < image->width(); ++x) printRec.pixels.push_back(image->getMemPixel(x, y));
  std::copy(ctrl, ctrl + 3, printRec.ctrl);
  // An answer of 1 means the request was accepted and the receiver frees the image. With any other
  // answer it stays with the caller, so the pixels are copied out before this point.
  if (printRec.answer == 1) delete image;  // the queue owns it now
  return printRec.answer;
}

int printWinCalls = 0;
int printInPrintWinDouble(int, int) { return ++printWinCalls; }

class PrintTest : public CopyTest {
 protected:
  void SetUp() override {
    CopyTest::SetUp();
    printRec = PrintRecord{};
    printWinCalls = 0;
    VUxHmiScr::hooks().sendPrintRequest = recordPrint;
    VUxHmiScr::hooks().printInPrintWin = printInPrintWinDouble;
    // Ten windows make 0 to 9 the valid numbers, which is why print(0, 10) is turned away.
    setSetting32(AppendGlobInfo::kWinCount, 10);
  }
};

TEST_F(PrintTest, AWindowOnScreenGivesAnImageOfItsSize) {
  openScreen(kPlainModel, kW, kH, 16);
  WindowDouble w(3, VRect(5, 6, 12, 7), 0x2222);
  w.flags = 0;  // not shown: shown while it renders, hidden again after
  windows.list = {&w};
  // The top byte 0xAA goes to ctrl[0], 0xBB to ctrl[2], 0xCC to ctrl[1], and the low byte 0x05
  // becomes the print mode. Bit 9 is clear in 0xCC05, so the image is not turned.
  UxHmiObj.print(static_cast<int>(0xAABBCC05u), 3);
  ASSERT_EQ(printRec.calls, 1);
  EXPECT_EQ(printRec.width, 12);
  EXPECT_EQ(printRec.height, 7);
  EXPECT_EQ(printRec.rect, VRect(0, 0, 12, 7));
  EXPECT_EQ(printRec.ctrl[0], 0xAA);
  EXPECT_EQ(printRec.ctrl[1], 0xCC);
  EXPECT_EQ(printRec.ctrl[2], 0xBB);
  EXPECT_EQ(std::count(printRec.pixels.begin(), printRec.pixels.end(), 0x2222u), 12 * 7);
  EXPECT_EQ(w.printFrame, VRect(0, 0, 12, 7));
  EXPECT_EQ(w.printFlags & 1u, 1u);
  EXPECT_EQ(w.printMode, 0x05);
  EXPECT_EQ(VUxHmiScr::curPrintFunc, 0x05);
  // Rendering uses a print frame at the origin, but the window's own frame and flags must come out
  // unchanged or the screen would show it moved.
  EXPECT_EQ(w.frame, VRect(5, 6, 12, 7));
  EXPECT_EQ(w.flags, 0u);
  EXPECT_EQ(printWinCalls, 0);
}

TEST_F(PrintTest, Bit9TurnsTheImage) {
  openScreen(kPlainModel, kW, kH, 16);
  WindowDouble w(3, VRect(5, 6, 12, 7), 0x2222);
  windows.list = {&w};
  UxHmiObj.print(0x200, 3);
  ASSERT_EQ(printRec.calls, 1);
  EXPECT_EQ(printRec.width, 7);
  EXPECT_EQ(printRec.height, 12);
  EXPECT_EQ(printRec.rect, VRect(0, 0, 7, 12));
}

TEST_F(PrintTest, WholeScreenWithoutContributorsIsAllZero) {
  openScreen(kPlainModel, kW, kH, 16);
  WindowDouble w(3, VRect(5, 6, 12, 7), 0x2222);
  windows.list = {&w};
  windows.contribute = false;
  UxHmiObj.print(0, -1);
  ASSERT_EQ(printRec.calls, 1);
  EXPECT_EQ(printRec.width, kW);
  EXPECT_EQ(printRec.height, kH);
  EXPECT_EQ(std::count(printRec.pixels.begin(), printRec.pixels.end(), 0u), kW * kH);
  windows.contribute = true;
  UxHmiObj.print(0, -1);
  // With contributors the background is white, 0xFFFF, except for the window's 84 pixels: 2560 -
  // 84 = 2476. recordPrint clears its pixels on each call, so the first print does not add to the
  // count.
  EXPECT_EQ(std::count(printRec.pixels.begin(), printRec.pixels.end(), 0xFFFFu), kW * kH - 12 * 7);
}

TEST_F(PrintTest, WindowsNotOnScreenAndOtherNumbers) {
  openScreen(kPlainModel, kW, kH, 16);
  UxHmiObj.print(0, 4);  // not open: the print window takes it
  EXPECT_EQ(printWinCalls, 1);
  UxHmiObj.print(0, 10);  // not a window of the project
  // Only -1 stands for the whole screen. Other negative numbers are ignored like those past the
  // window count, reaching neither the print window nor the print queue.
  UxHmiObj.print(0, -2);
  EXPECT_EQ(printWinCalls, 1);
  EXPECT_EQ(printRec.calls, 0);
}

// LeakSanitizer shows that both refusals free the image.
TEST_F(PrintTest, ARefusedRequestFreesTheImage) {
  openScreen(kPlainModel, kW, kH, 16);
  printRec.answer = 0;
  UxHmiObj.print(0, -1);
  // The turned print is refused as well, so the image made for the turn needs freeing too.
  UxHmiObj.print(0x200, -1);
  EXPECT_EQ(printRec.calls, 2);
  VUxHmiScr::hooks().sendPrintRequest = nullptr;
  // Without a hook nobody can take the image, so print itself has to free it. The record's count
  // stays at 2.
  UxHmiObj.print(0, -1);
}

}  // namespace
