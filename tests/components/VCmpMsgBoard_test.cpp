// The message board in the render kit: board A (window 0, 100 x 80 at
// (10, 10), frame 2) makes the canvas, board B (window 1, 150 x 120 at
// (20, 20), its own frame and background) is larger and uses it unchanged.
// Strokes go through the touch ring and the window's dispatch.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "components/VCmpMsgBoard.h"
#include "core/heap/VMemCtrl.h"
#include "core/regs/VLwObj.h"
#include "graphics/VGeometry.h"
#include "screen/VMsg.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"
#include "testkit/render/Render.h"

namespace {

using B = testkit::ProjectBuilder;
using testkit::Render;

constexpr uint32_t kWinA = 0x8410, kWinB = 0xC618;
constexpr uint32_t kBgA = 0x2945, kBgB = 0xF800, kFrameA = 0x07E0, kFrameB = 0xFFFF;
constexpr uint32_t kRed = 0xF800, kBlue = 0x001F, kGreen = 0x07E0, kWhite = 0xFFFF;
constexpr int kAx = 10, kAy = 10, kAw = 100, kAh = 80, kAf = 2;
constexpr int kBx = 20, kBy = 20, kBw = 150, kBh = 120;

B::Window boardWindow(uint32_t winColour, int x, int y, int w, int h, const B::MsgBoard& m) {
  B::Window win;
  win.right = 319;
  win.bottom = 239;
  win.brushStyle = 1;
  win.brushColor1 = winColour;
  B::CmpRecord r(26);
  r.head(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w - 1),
         static_cast<int16_t>(y + h - 1))
      .msgBoard(m);
  win.entries.push_back(r.entry(VCmpMsgBoard::kType));
  return win;
}

B::Bytes project() {
  B b(26);
  b.settings().setStartWindow(0);
  b.addWindow(boardWindow(kWinA, kAx, kAy, kAw, kAh, {{1, kBgA, 0}, kAf, kFrameA}));
  b.addWindow(boardWindow(kWinB, kBx, kBy, kBw, kBh, {{1, kBgB, 0}, 5, kFrameB}));
  return b.build().bytes();
}

class MsgBoard : public SramFixture {
 protected:
  void SetUp() override {
    SramFixture::SetUp();
    bytes_ = project();
  }
  void TearDown() override {
    r_.reset();
    VHeapTest::setRefuseHook(nullptr);
    SramFixture::TearDown();
  }
  void open() {
    std::string err;
    ASSERT_TRUE(r_->openImage(bytes_.data(), bytes_.size(), {}, &err)) << err;
    r_->pass(1);
  }
  void set(const char* reg, int32_t v) { ASSERT_TRUE(r_->set(reg, v, nullptr)) << reg; }
  // A press at the first point of board A's coordinates, moves to the
  // others, a release and a pass.
  void stroke(std::initializer_list<VPoint> points, bool released = true) {
    const VPoint* p = points.begin();
    r_->press(kAx + p->x, kAy + p->y);
    for (++p; p != points.end(); ++p) r_->move(kAx + p->x, kAy + p->y);
    if (released) r_->release();
    r_->pass(1);
  }
  uint32_t canvas(int x, int y) const { return msgBdInfo.canvas.getMemPixel(x, y); }
  uint32_t onA(int x, int y) const { return r_->pixel(kAx + x, kAy + y); }
  uint32_t onB(int x, int y) const { return r_->pixel(kBx + x, kBy + y); }
  void switchToB() {
    std::string err;
    ASSERT_TRUE(r_->switchWindow(1, &err)) << err;
    r_->pass(1);
  }

  B::Bytes bytes_;
  std::unique_ptr<Render> r_ = std::make_unique<Render>();
};

TEST_F(MsgBoard, FirstBoardMakesTheCanvasAndALineOnAShowsOnTheLargerB) {
  open();
  ASSERT_TRUE(msgBdInfo.hasCanvas());
  EXPECT_EQ(msgBdInfo.canvas.width(), kAw);
  EXPECT_EQ(msgBdInfo.canvas.height(), kAh);
  EXPECT_EQ(onA(0, 0), kFrameA);
  EXPECT_EQ(onA(kAf, kAf), kBgA);
  set("LW9008", static_cast<int32_t>(kRed));
  stroke({{20, 30}, {60, 30}});
  EXPECT_EQ(canvas(40, 30), kRed);
  EXPECT_EQ(onA(40, 30), kRed);
  EXPECT_EQ(onA(40, 31), kBgA);

  switchToB();
  ASSERT_EQ(msgBdInfo.canvas.width(), kAw);  // never resized
  EXPECT_EQ(onB(40, 30), kRed);
  // The first board's frame and background, not B's own.
  EXPECT_EQ(onB(0, 0), kFrameA);
  EXPECT_EQ(onB(50, 50), kBgA);
  // Beyond the canvas B stays cleared: the window shows through.
  EXPECT_EQ(onB(kAw, 10), kWinB);
  EXPECT_EQ(onB(10, kAh), kWinB);
  EXPECT_EQ(onB(kBw - 1, kBh - 1), kWinB);

  // A stroke on B beyond the canvas draws nothing there and reads nothing
  // past it (ASan); the part on the canvas lands on it.
  set("LW9008", static_cast<int32_t>(kBlue));
  r_->press(kBx + 30, kBy + 60);
  r_->move(kBx + 140, kBy + 60);
  r_->move(kBx + 140, kBy + 110);
  r_->release();
  r_->pass(1);
  EXPECT_EQ(onB(50, 60), kBlue);
  EXPECT_EQ(onB(120, 60), kWinB);
  EXPECT_EQ(onB(140, 100), kWinB);
  EXPECT_NE(canvas(kAw - kAf, 60), kBlue);  // the frame band stays
  EXPECT_EQ(canvas(kAw - kAf - 1, 60), kBlue);
}

TEST_F(MsgBoard, PressInTheFrameBandDrawsNothingAndTheFirstMoveIsClamped) {
  open();
  set("LW9007", 3);
  set("LW9008", static_cast<int32_t>(kRed));
  r_->pass(1);
  VMsg::touchMoveStep.store(0);
  r_->press(kAx + 1, kAy + 40);
  EXPECT_EQ(VMsg::touchMoveStep.load(), 1);
  r_->pass(1);
  for (int x = 0; x < 8; ++x) EXPECT_NE(canvas(x, 40), kRed) << x;
  // The first move at x = 0 is clamped to F + P = 3 and starts the stroke.
  r_->move(kAx + 0, kAy + 40);
  r_->move(kAx + 20, kAy + 40);
  r_->release();
  r_->pass(1);
  EXPECT_EQ(canvas(1, 40), canvas(1, 20));  // the frame, untouched
  EXPECT_EQ(canvas(2, 40), kRed);           // the stamp's left column around x = 3
  EXPECT_EQ(canvas(3, 40), kRed);
  EXPECT_EQ(canvas(20, 40), kRed);
  EXPECT_EQ(onA(3, 40), kRed);
}

TEST_F(MsgBoard, EraserOutlineFollowsTheDragAndGoesOnRelease) {
  open();
  set("LW9008", static_cast<int32_t>(kRed));
  for (int y = 20; y <= 50; y += 2) stroke({{10, static_cast<int16_t>(y)}, {90, static_cast<int16_t>(y)}});
  set("LW9006", 1);
  r_->pass(1);
  stroke({{20, 25}}, false);
  // The square (20, 25)..(35, 40) is erased and outlined in white.
  EXPECT_EQ(canvas(28, 30), kBgA);
  EXPECT_EQ(onA(20, 30), kWhite);
  EXPECT_EQ(onA(35, 30), kWhite);
  EXPECT_EQ(onA(28, 32), kBgA);
  r_->move(kAx + 50, kAy + 25);
  r_->pass(1);
  // The outline moved; the old one is gone, what it erased stays erased.
  EXPECT_EQ(onA(20, 30), kBgA);
  EXPECT_EQ(onA(50, 30), kWhite);
  EXPECT_EQ(onA(65, 30), kWhite);
  EXPECT_EQ(canvas(58, 30), kBgA);
  EXPECT_EQ(canvas(70, 30), kRed);
  r_->release();
  r_->pass(1);
  EXPECT_EQ(onA(50, 30), kBgA);
  EXPECT_EQ(onA(65, 30), kBgA);
  EXPECT_EQ(canvas(70, 30), kRed);
}

TEST_F(MsgBoard, RectangleEraserClearsOnlyOnRelease) {
  open();
  set("LW9008", static_cast<int32_t>(kRed));
  stroke({{10, 40}, {90, 40}});
  set("LW9006", 2);
  r_->pass(1);
  stroke({{20, 20}, {40, 30}, {60, 60}}, false);
  // A rubber band, nothing erased yet; the band of the first move is gone.
  EXPECT_EQ(canvas(40, 40), kRed);
  EXPECT_EQ(onA(40, 40), kRed);
  EXPECT_EQ(onA(20, 40), kWhite);
  EXPECT_EQ(onA(60, 40), kWhite);
  EXPECT_EQ(onA(40, 60), kWhite);
  EXPECT_EQ(onA(40, 30), kBgA);
  r_->release();
  r_->pass(1);
  for (int x : {20, 40, 60}) {
    EXPECT_EQ(canvas(x, 40), kBgA) << x;
    EXPECT_EQ(onA(x, 40), kBgA) << x;
  }
  EXPECT_EQ(canvas(61, 40), kRed);
  EXPECT_EQ(canvas(19, 40), kRed);
}

TEST_F(MsgBoard, AfterAClearTheFirstBoardToScanRedrawsAndALaterOneShowsIt) {
  open();
  set("LW9008", static_cast<int32_t>(kRed));
  stroke({{10, 40}, {90, 40}});
  ASSERT_EQ(onA(50, 40), kRed);
  msgBdInfo.clearMsgBoard();
  EXPECT_EQ(msgBdInfo.flags & VMsgBoardInfo::kCleared, VMsgBoardInfo::kCleared);
  EXPECT_EQ(canvas(50, 40), kBgA);
  EXPECT_EQ(canvas(0, 0), kFrameA);  // the inner area only
  // A second clear before the boards redrew changes nothing.
  msgBdInfo.pen.color = kBlue;
  msgBdInfo.startMsgBoard(VPoint(30, 30));
  msgBdInfo.clearMsgBoard();
  EXPECT_EQ(canvas(30, 30), kBlue);
  EXPECT_EQ(onA(50, 40), kRed);  // not redrawn before its scan
  r_->pass(1);
  EXPECT_EQ(msgBdInfo.flags & VMsgBoardInfo::kCleared, 0u);
  for (int x = 10; x <= 90; x += 10) EXPECT_EQ(onA(x, 40), kBgA) << x;
  EXPECT_EQ(onA(30, 30), kBlue);
  switchToB();
  EXPECT_EQ(onB(50, 40), kBgA);
  EXPECT_EQ(onB(30, 30), kBlue);
}

TEST_F(MsgBoard, PenWidthAndColourComeFromLw9007AndLw9008) {
  open();
  struct Step {
    int32_t mode, width, colour;
    int y;            // the horizontal line drawn
    int from, to;     // rows of the colour around y
    uint32_t expect;  // its colour
  } steps[] = {
      {0, 5, static_cast<int32_t>(kBlue), 20, 18, 22, kBlue},
      // LW9006 = 3 and LW9007 = 0 change nothing: still the pen, width 5.
      {3, 0, static_cast<int32_t>(kGreen), 40, 38, 42, kGreen},
      {0, 1, static_cast<int32_t>(kRed), 60, 60, 60, kRed},
      {0, 9, static_cast<int32_t>(kBlue), 70, 70, 70, kBlue},  // 9: still width 1
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.y);
    set("LW9006", s.mode);
    set("LW9007", s.width);
    set("LW9008", s.colour);
    r_->pass(1);
    stroke({{20, static_cast<int16_t>(s.y)}, {80, static_cast<int16_t>(s.y)}});
    for (int y = s.from - 1; y <= s.to + 1; ++y) {
      const bool in = y >= s.from && y <= s.to;
      EXPECT_EQ(canvas(50, y) == s.expect, in) << "row " << y;
      EXPECT_EQ(onA(50, y) == s.expect, in) << "row " << y;
    }
  }
}

TEST_F(MsgBoard, ACanvasTheHeapRefusesLeavesEveryBoardEmpty) {
  static constexpr size_t kCanvasBytes = size_t{kAw} * kAh * 2;
  VHeapTest::setRefuseHook([](size_t n) { return n == kCanvasBytes; });
  open();
  EXPECT_FALSE(msgBdInfo.hasCanvas());
  EXPECT_EQ(onA(0, 0), kWinA);
  EXPECT_EQ(onA(50, 40), kWinA);
  set("LW9008", static_cast<int32_t>(kRed));
  for (int mode = 0; mode < 3; ++mode) {
    set("LW9006", mode);
    r_->pass(1);
    stroke({{20, 40}, {60, 40}, {70, 50}});
    EXPECT_EQ(onA(40, 40), kWinA);
  }
  msgBdInfo.clearMsgBoard();
  EXPECT_EQ(msgBdInfo.flags, 0u);
  // B (another size) gets one.
  VHeapTest::setRefuseHook(nullptr);
  switchToB();
  ASSERT_TRUE(msgBdInfo.hasCanvas());
  EXPECT_EQ(msgBdInfo.canvas.width(), kBw);
  EXPECT_EQ(onB(0, 0), canvas(0, 0));  // B's frame, shaded by drawFrame
  EXPECT_NE(onB(0, 0), kWinB);
  EXPECT_EQ(onB(50, 50), kBgB);
}

}  // namespace
