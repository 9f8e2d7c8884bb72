// The component base: press timing in manual tick mode, the confirmation
// branch, drawing states, animated state pictures, the return of dead-PLC
// components to their undrawn state, and painting (memory size, forbid
// sign, focus frame, image alpha under the own memory).
#include "components/VCmpBase.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "components/VCmpMessage.h"
#include "core/project/VHmiTables.h"
#include "graphics/VDraw.h"
#include "graphics/VImage.h"
#include "graphics/VPicture.h"
#include "tests/components/CmpWorld.h"
#include "tests/graphics/GifOut.h"

namespace {

using namespace cmptest;

// The tests store this heap block in a component's exCtrl and do not delete it themselves. Both
// times default to 0, which sets no hold and no confirmation time.
VCmpExCtrl* exCtrl(uint32_t flags, int minPress = 0, int confirm = 0) {
  auto* x = new VCmpExCtrl();
  x->flags = flags;
  x->minPressTime = minPress;
  x->confirmTime = confirm;
  return x;
}

// The interval shares the flags word with the switch bits, so it is shifted into place. One unit
// is ten ticks: 2 units let a press at tick 20 through but not one at tick 10.
uint32_t intervalBits(int units) { return static_cast<uint32_t>(units) << vcmp::kExIntervalShift; }

using CmpBaseTest = CmpWorld;

// Each pass: the tick, the scan, then the presses and releases of that tick.
TEST_F(CmpBaseTest, PressTimingByHoldTimeAndInterval) {
  // The presses and releases are ticks at which the operator acts; fires is compared as a whole
  // list, so an extra or a missing operation both fail. With both limits, a press held from tick 0
  // operates once, at tick 21 and not at tick 5.
  struct Case {
    const char* what;
    int minPress;
    int intervalUnits;
    std::vector<int> presses;
    std::vector<int> releases;
    std::vector<int> fires;  // ticks at which dealButtonDown ran
  } cases[] = {
      {"no limits", 0, 0, {0}, {}, {0}},
      {"hold 5 fires on the fifth tick", 5, 0, {0}, {}, {5}},
      {"release before the hold cancels", 5, 0, {0}, {3}, {}},
      {"second press inside the interval does not restart it", 0, 2, {0, 10, 20}, {}, {0, 20}},
      {"hold and interval both", 5, 2, {0}, {}, {21}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The tables count from tick 0, so each case restarts the clock and drops the result the
    // previous case left pending.
    timerResetForTest();
    svc.pending = 0;
    TestCmp c;
    c.exCtrl = exCtrl(intervalBits(k.intervalUnits), k.minPress);
    std::vector<int> fired;
    for (int t = 0; t <= 30; ++t) {
      // Tick 0 has no scan: a press there meets a component that has not been scanned yet.
      if (t > 0) {
        tick();
        // A held press operates inside scaning(), whose return value tells about painting. The
        // change of downs is what shows that it fired.
        const int before = c.downs;
        c.scaning();
        if (c.downs != before) fired.push_back(t);
      }
      for (int p : k.presses)
        if (p == t) {
          int r = 0;
          // True means the press operated at once. False leaves it waiting for the scan or refused
          // by the interval.
          if (c.buttonDowningCmp(r)) fired.push_back(t);
        }
      // Releases come after the scan of their tick, so a release at tick 3 ends a hold of 5 before
      // the scan of tick 5 could fire it.
      for (int u : k.releases)
        if (u == t) c.buttonUpingCmp();
    }
    EXPECT_EQ(fired, k.fires);
  }
}

TEST_F(CmpBaseTest, APressFiredByTheScanReachesThePendingResult) {
  TestCmp c;
  c.exCtrl = exCtrl(0, 2);
  // Two separate bits, so that the 9 found in svc.pending below proves the whole result was passed
  // on and not just a yes or no.
  c.pressResult = 1 | 8;
  int r = 0;
  EXPECT_FALSE(c.buttonDowningCmp(r));
  tick(2);
  c.scaning();
  // A second scan within the same tick must not bring the press closer to firing. The scan after
  // the next tick does fire it.
  c.scaning();
  EXPECT_EQ(c.downs, 0);
  tick();
  c.scaning();
  EXPECT_EQ(c.downs, 1);
  EXPECT_EQ(svc.pending, 9);
  ASSERT_EQ(svc.pressed.size(), 1u);
  EXPECT_EQ(svc.pressed[0], &c);
  EXPECT_EQ(oldTouchMovMsg.kind, VCmpBase::kMovMsgPressed);
  EXPECT_EQ(oldTouchMovMsg.component, &c);
}

TEST_F(CmpBaseTest, TicksSinceTheLastOperationSaturateAt32Bits) {
  TestCmp c;
  c.exCtrl = exCtrl(intervalBits(63));  // 630 ticks
  EXPECT_EQ(c.idleCount, 0xFFFF);
  tick();
  c.scaning();
  EXPECT_EQ(c.idleCount, 0x10000);  // a 16-bit count would be 0 and refuse
  // One more tick would overflow the signed count to a negative number, and the interval check
  // would then refuse presses on a long idle component. The count has to stay at its maximum and
  // still let the press through.
  c.idleCount = INT32_MAX;
  tick();
  c.scaning();
  EXPECT_EQ(c.idleCount, INT32_MAX);
  int r = 0;
  EXPECT_TRUE(c.buttonDowningCmp(r));
}

// The confirm flag is the one flag set, so neither a hold nor an interval can delay the press. The
// head gives inclusive corners: 20..119 by 30..69 is an area of 100 x 40.
Rec confirmRecord(int32_t version, int confirmUnits) {
  ProjectBuilder::CmpCtrl ctrl;
  ProjectBuilder::CmpExCtrl x;
  x.flags = vcmp::kExConfirm;
  x.confirmTime = confirmUnits;
  ctrl.exCtrl.block = x;
  Rec r(version);
  r.head(20, 30, 119, 69).regAddr(lwBytes(100)).u32(0).u32(0).sound({}).ctrl(ctrl);
  return r;
}

TEST_F(CmpBaseTest, ConfirmationStoresTheRecordInsteadOfOperating) {
  open(26, {confirmRecord(26, 3)});
  TestCmp* c = cmp();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->maxConfirmTime(), 3);
  // The touch point lies inside the component. It is kept in the stored record as msgWord, so the
  // operation can later be carried out for the original point.
  curMsg.pos = VMsg::pack(25, 35);
  int r = 0;
  EXPECT_FALSE(c->buttonDowningCmp(r));
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c->downs, 0);
  EXPECT_EQ(OpCnfmCtrl.cmp, c);
  // The 3 units of the record become 30 ticks of waiting time.
  EXPECT_EQ(OpCnfmCtrl.remaining, 30);
  EXPECT_EQ(OpCnfmCtrl.winNo, 0);
  EXPECT_EQ(OpCnfmCtrl.mode, 0u);
  EXPECT_EQ(OpCnfmCtrl.lastTick, 0);
  EXPECT_EQ(OpCnfmCtrl.msgWord, VMsg::pack(25, 35));
  ASSERT_NE(win->childMWin(), nullptr);
  EXPECT_EQ(win->childMWin()->number(), 1);
}

TEST_F(CmpBaseTest, ConfirmationWindowThatCannotOpenDoesNothing) {
  // The last argument picks the confirmation window. As it cannot open, the record must stay
  // empty: a pending operation would have no window in which to be confirmed.
  open(26, {confirmRecord(26, 3)}, 7);  // no window 7
  TestCmp* c = cmp();
  ASSERT_NE(c, nullptr);
  int r = 0;
  EXPECT_FALSE(c->buttonDowningCmp(r));
  EXPECT_EQ(c->downs, 0);
  EXPECT_EQ(OpCnfmCtrl.cmp, nullptr);
  EXPECT_FALSE(OpCnfmCtrl.isPending());
}

TEST_F(CmpBaseTest, DrawingStatesOfTheScan) {
  // updateSets is the state that update() leaves behind, -1 for no change. State 0x200 runs
  // update() once and then paints, unless update() set 0x100; 0x300 paints without an update;
  // 0x100 waits and is kept.
  struct Case {
    uint32_t before;
    int updateSets;
    int ret;
    uint32_t after;
    int updates;
  } cases[] = {
      {0, -1, 0, 0, 0},
      {0x200, -1, 1, 0, 1},
      {0x200, 0x100, 0, 0x100, 1},  // update put it back: not repainted
      {0x200, 0x300, 1, 0, 1},
      {0x100, -1, 0, 0x100, 0},
      {0x300, -1, 1, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.before);
    TestCmp c;
    c.setDrawState(k.before);
    c.updateSets = k.updateSets;
    EXPECT_EQ(c.scaning(), k.ret);
    EXPECT_EQ(c.drawState(), k.after);
    EXPECT_EQ(c.updates, k.updates);
  }
}

TEST_F(CmpBaseTest, VisibilityAndFocusTurnStateZeroIntoRepaint) {
  TestCmp c;
  c.updateShowTag(0);
  EXPECT_NE(c.flags & vcmp::kFlagHidden, 0u);
  EXPECT_EQ(c.drawState(), vcmp::kDrawRepaint);
  EXPECT_EQ(c.scaning(), 1);  // isShow() is 1 again: shown, repainted
  EXPECT_EQ(c.flags & vcmp::kFlagHidden, 0u);
  // Focused: every fourth tick.
  c.flags |= vcmp::kFlagHasFocus;
  // The nine scans run one per tick. Those between the fourth ticks find state 0 and return 0, so
  // focus alone does not repaint on each pass.
  std::vector<int> redrawn;
  for (int t = 1; t <= 9; ++t) {
    tick();
    if (c.scaning() != 0) redrawn.push_back(t);
  }
  EXPECT_EQ(redrawn, (std::vector<int>{4, 8}));
}

// A GIF89a of two 4 x 3 frames, delay 20 hundredths each.
std::vector<unsigned char> twoFrameGif() {
  // Frame f is filled with palette index f, so the first frame is red and the second blue. The
  // encoder appends to this vector, which therefore has to outlive the GIF handle.
  std::vector<GifByteType> out;
  int err = 0;
  GifFileType* g = gifout::openInto(out, &err);
  GifColorType cols[2] = {{255, 0, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(2, cols);
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, 4, 3, 1, 0, map);
  for (int f = 0; f < 2; ++f) {
    // A control block applies to the image that follows it, so it is written before each
    // descriptor. The transparent colour must be set explicitly: the 0 from the initialiser would
    // make index 0, the red frame, transparent.
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = 1;
    gcb.DelayTime = 20;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(g, 0, 0, 4, 3, false, nullptr);
    std::vector<GifPixelType> row(4, static_cast<GifPixelType>(f));
    for (int y = 0; y < 3; ++y) EGifPutLine(g, row.data(), 4);
  }
  // Closing writes the trailer and frees the handle, so the bytes are copied out after it. The
  // colour map is still ours, as the encoder works on its own copy.
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return std::vector<unsigned char>(out.begin(), out.end());
}

TEST_F(CmpBaseTest, AnimatedPictureStepsEveryTwoTicksAndRepaints) {
  const std::vector<unsigned char> gif = twoFrameGif();
  VTmpBgBuf pic;
  pic.setDepths(16, 16);
  pic.setMemSource(gif.data(), gif.size());
  ASSERT_EQ(pic.loadGif(nullptr, 0, static_cast<unsigned>(gif.size())), 1);
  VImage img;
  ASSERT_EQ(img.prepare(&pic, VRect(0, 0, 4, 3)), 1);
  ASSERT_TRUE(img.animated());
  {
    TestCmp c;
    c.frame = VRect(0, 0, 4, 3);
    c.initObjMem();
    c.readyToRedraw();
    ASSERT_EQ(c.doImgDisp(&img, VSize(4, 3), 0, 0), 1);
    EXPECT_EQ(c.mulImg[0].state, 0);
    // The file's 20 hundredths of a second come out as 2 ticks, which gives the repaints at ticks
    // 2, 4, 6 and 8 below.
    EXPECT_EQ(c.mulImg[0].delay, 2);
    c.image = &img;
    std::vector<int> redrawn;
    for (int t = 1; t <= 8; ++t) {
      tick();
      if (c.scaning() != 0) redrawn.push_back(t);
    }
    EXPECT_EQ(redrawn, (std::vector<int>{2, 4, 6, 8}));
    tick(2);
    // Called directly, the step shows its own effect on the drawing state. The scan after it falls
    // in the same tick and returns 1 for the repaint already requested.
    EXPECT_EQ(c.runMultiImg(), 1);
    EXPECT_EQ(c.drawState(), vcmp::kDrawRepaint);  // state 0 became 0x300
    EXPECT_EQ(c.scaning(), 1);
    // A stopped animation stands still.
    c.mulImg[0].flags &= ~VMulImgInf::kRuns;
    tick(2);
    EXPECT_EQ(c.scaning(), 0);
  }
  // drawObj is shared between tests and must not keep pointing at the memory of a component that
  // is gone.
  drawObj.pMem = nullptr;
}

TEST_F(CmpBaseTest, DeadPlcReturnsTheComponentToItsUndrawnState) {
  VHashFrm::initHashArray();
  const VRegAddr major = plcAddr(10);
  // Enough missing answers in a row for CheckComNak() to report this PLC as dead. The assertion
  // below guards that precondition, without which the reset case would prove nothing.
  for (int i = 0; i < 600; ++i) VPLCErrInfo::statPLCError(&major, VPLCErrInfo::kNoResponse);
  const bool dead = VPLCErrInfo::CheckComNak(&major) != 0;
  ASSERT_TRUE(dead);
  struct Case {
    bool lb9144;
    bool plcDead;
    bool reset;
  } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
  // The reset needs both conditions: LB9144 on and the component's own PLC dead. Either one alone
  // must leave the drawing state, the pixels and lastMajor as they were.
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.lb9144 << k.plcDead);
    if (k.lb9144)
      VLwObj::Instance()->setLBDat(9144, 1);
    else
      VLwObj::Instance()->clrLBDat(9144, 1);
    TestCmp c;
    // The live case takes an address on another PLC, for which no errors were counted.
    c.setSlotReg(0, new VCommParts(k.plcDead ? major : plcAddr(20, 0, 5), 1));
    c.frame = VRect(0, 0, 10, 10);
    c.initObjMem();
    // The last argument is a run length, so one call fills a row. The non-zero colour makes a
    // cleared memory recognisable.
    for (int y = 0; y < c.memory.height(); ++y) c.memory.setMemPixel(0, y, 0x1234, c.memory.width());
    c.lastMajor = 7;
    link.status = 0;
    c.scaning();
    EXPECT_EQ(c.drawState(), k.reset ? vcmp::kDrawInitial : vcmp::kDrawNone);
    EXPECT_EQ(c.memory.getMemPixel(5, 5), k.reset ? 0u : 0x1234u);
    EXPECT_EQ(c.lastMajor, k.reset ? 0 : 7);
  }
  drawObj.pMem = nullptr;
}

// The owner's memory, one dirty rectangle over all of it.
class PaintTarget : public VUxWidget {
 public:
  PaintTarget() : VUxWidget(nullptr) {
    // Cleared to 0, so a 0 read back later means that nothing was painted there.
    memory.init(200, 100, 16);
    memory.clrMemory();
    frame = VRect(0, 0, 200, 100);
  }
  void initObjMem() override {}
  int scaning() override { return 0; }
  void update() override {}
  void paint(VUxWidget*) override {}
  // The null at index 1 ends the list, leaving one rectangle that covers the whole target, so no
  // part of a paint is clipped away.
  const VRect* getDirtyRect(int i) const override { return i == 0 ? &frame : nullptr; }
};

void fill(VMemory& m, uint32_t v) {
  for (int y = 0; y < m.height(); ++y) m.setMemPixel(0, y, v, m.width());
}

// A 100 x 40 component at (10, 20) of the target.
struct Painted {
  TestCmp c;
  PaintTarget target;
  Painted() {
    drawObj.pMem = nullptr;
    VDraw::initPenTemplate();  // wide pens draw through their stamps
    c.frame = VRect(10, 20, 100, 40);
    // The same size as the frame but at the component's own origin; at() adds the (10, 20) offset
    // when it reads the target.
    c.localRect = VRect(0, 0, 100, 40);
    c.initObjMem();
    // Not 0, because a 0 in the own memory counts as transparent when it is painted.
    fill(c.memory, 0x1111);
  }
  uint32_t at(int x, int y) const { return target.memory.getMemPixel(10 + x, 20 + y); }
  // Colours found on row y of the component's area.
  std::vector<uint32_t> row(int y) const {
    std::vector<uint32_t> v;
    for (int x = 0; x < 100; ++x) v.push_back(at(x, y));
    return v;
  }
};

bool holds(const std::vector<uint32_t>& v, uint32_t c) { return std::find(v.begin(), v.end(), c) != v.end(); }

TEST_F(CmpBaseTest, MemoryHasFourSpareRowsAndForbidSignSquare) {
  Painted p;
  EXPECT_EQ(p.c.memory.width(), 100);
  EXPECT_EQ(p.c.memory.height(), 44);
  EXPECT_EQ(p.c.memory.depth(), 16);
  // A 35 pixel square centred as far as whole pixels allow: 33 columns to its left and 32 to its
  // right, 3 rows above and 2 below.
  EXPECT_EQ(VCmpBase::forbidSignRect(100, 40), VRect(33, 3, 35, 35));
  // Not shown or hidden: no memory.
  TestCmp hidden;
  hidden.frame = VRect(0, 0, 10, 10);
  hidden.flags |= vcmp::kFlagHidden;
  hidden.initObjMem();
  EXPECT_EQ(hidden.memory.data(), nullptr);

  p.c.flags |= vcmp::kFlagDisabled;
  p.c.paint(&p.target);
  // The colour depends on the project version and the depth, so it is asked for here and not
  // written as a number.
  const uint32_t sign = glob_append_info.forbidColor(hmiVersion(), 16);
  // The bar runs from (33 + 35/6, 3 + 35/6) to (67 - 5, 37 - 5).
  EXPECT_EQ(p.at(50, 20), sign);
  EXPECT_EQ(p.at(5, 30), 0x1111u);
  EXPECT_EQ(p.c.memory.getMemPixel(50, 20), 0x1111u);  // drawn on a copy
  EXPECT_EQ(drawObj.pMem, nullptr);                    // not left on the copy
}

TEST_F(CmpBaseTest, FocusFrameBlinksBetweenOneAndWhite) {
  // The phase comes from lastTick. Four ticks apart is also the rhythm at which a focused
  // component asks for its repaint.
  for (uint32_t t : {0u, 4u}) {
    SCOPED_TRACE(t);
    Painted p;
    p.c.flags |= vcmp::kFlagHasFocus;
    p.c.lastTick = t;
    p.c.paint(&p.target);
    const std::vector<uint32_t> top = p.row(0);
    // The row is searched for the colour because the test does not rely on which pixels of the
    // edge the frame covers.
    EXPECT_EQ(holds(top, 1), t == 4);
    EXPECT_EQ(holds(top, 0xFFFF), t == 0);
    EXPECT_EQ(p.at(50, 20), 0x1111u);
  }
}

TEST_F(CmpBaseTest, ImageAlphaGoesUnderTheOwnMemory) {
  Painted p;
  // The pair has the size of the own memory, spare rows included, so the same coordinates meet in
  // both.
  ASSERT_TRUE(p.c.imgAlpha[0].createMem(VSize(100, 44)));
  fill(*p.c.imgAlpha[0].image, 0x07E0);
  fill(*p.c.imgAlpha[0].mask, 255);
  p.c.imgAlpha[0].flags |= VImgAlphaInf::kHasAlpha;
  for (int y = 0; y < 44; ++y) p.c.memory.setMemPixel(0, y, 0, 50);  // left half transparent
  p.c.paint(&p.target);
  EXPECT_EQ(p.at(10, 5), 0x07E0u);
  // The image covers this point fully too, so the own colour here proves the order: painted the
  // other way round, it would be 0x07E0.
  EXPECT_EQ(p.at(70, 5), 0x1111u);
  EXPECT_EQ(p.target.memory.getMemPixel(5, 5), 0u);  // outside the component

  // Hidden: nothing painted.
  Painted q;
  q.c.flags |= vcmp::kFlagHidden;
  q.c.paint(&q.target);
  EXPECT_EQ(q.at(50, 20), 0u);
}

TEST_F(CmpBaseTest, TrueTypeTextAlphaIsPaintedInItsColourAfterTheMemory) {
  Painted p;
  VFont ttf;
  ttf.color = 0x01000000u | 0x001F;  // TrueType font 1, blue
  VFont bitmap;
  bitmap.color = 0x001F;
  // The flag is static and outlives the test, so its value is kept and put back at the end.
  const uint32_t saved = VTxtAlphaInf::flag;
  VTxtAlphaInf::flag = 0;
  // Text goes to an alpha plane when the flag is on and the font is TrueType. These two calls each
  // lack one of the two, and the third has both.
  EXPECT_EQ(p.c.doTtfAlpha(ttf, VRect(0, 0, 100, 40)), 0);
  VTxtAlphaInf::flag = 1;
  EXPECT_EQ(p.c.doTtfAlpha(bitmap, VRect(0, 0, 100, 40)), 0);
  ASSERT_EQ(p.c.doTtfAlpha(ttf, VRect(0, 0, 100, 40)), 1);
  EXPECT_EQ(drawObj.alphaTarget, p.c.txtAlpha.mem);
  EXPECT_EQ(p.c.txtAlpha.colour, ttf.color.value);
  p.c.txtAlpha.mem->setMemPixel(30, 10, 255);  // full coverage at one pixel
  p.c.paint(&p.target);
  // The font number in the upper byte must not reach the pixel: 0x0100001F is painted as 0x001F.
  // The neighbour has no coverage and keeps the memory's colour.
  EXPECT_EQ(p.at(30, 10), ttf.color.value & 0xFFFF);
  EXPECT_EQ(p.at(31, 10), 0x1111u);
  // The target belongs to p, which is destroyed at the end of this test, so the shared pointer is
  // cleared first.
  drawObj.alphaTarget = nullptr;
  VTxtAlphaInf::flag = saved;
}

TEST_F(CmpBaseTest, HotRectOnlyWhileShownAndEnabled) {
  TestCmp c;
  c.frame = VRect(5, 6, 20, 10);
  VRect r[4];
  // The return value is the number of rectangles written to r, so r[0] means something only after
  // a 1.
  ASSERT_EQ(c.hotRects(r), 1);
  EXPECT_EQ(r[0], c.frame);
  c.enbCtrl = new VRegGradeCtrl();
  // A condition that can never hold disables the component, and the touch area goes with it
  // although the frame is unchanged.
  c.enbCtrl->flags = vcmp::kCondNever;
  EXPECT_EQ(c.hotRects(r), 0);
  // Besides returning 0, the call leaves the component in its undrawn state, the same one a dead
  // PLC brings about.
  EXPECT_EQ(c.swLibText(), 0);
  EXPECT_EQ(c.drawState(), vcmp::kDrawInitial);
}

}  // namespace
