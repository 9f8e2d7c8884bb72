// The static text without record: it draws the text it is given into its
// own memory, and it is the information window's text component, redrawn
// when the status codes write the window.
#include <gtest/gtest.h>

#include <vector>

#include "components/VCmpStaticText.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VSystemInfo.h"
#include "graphics/VDraw.h"
#include "graphics/VText.h"
#include "screen/VCmptFactory.h"
#include "screen/VInfoMWin.h"
#include "screen/VUxHmiScr.h"
#include "testkit/SramFixture.h"

namespace {

// Records where it is drawn and marks the target's first pixel.
class StubText : public VText {
 public:
  // The target is noted at the moment of the call, because drawObj is shared and may point
  // elsewhere by the time a test checks it. The null check lets the stub be drawn without a
  // target.
  int output(const VRect& r, int lineGap, int charGap, int fit) const override {
    calls.push_back({r, lineGap, charGap, fit, drawObj.pMem});
    if (drawObj.pMem != nullptr) drawObj.pMem->setMemPixel(0, 0, 0x1234, 1);
    return r.height();
  }
  struct Call {
    VRect r;
    int lineGap, charGap, fit;
    VMemory* target;
  };
  // Mutable because output() is const but has to append here.
  mutable std::vector<Call> calls;
};

class StaticTextTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 150));
    mapSegment(false);
    // The last number is the screen's size in bytes: 800 x 480 pixels at 16 bits, or 2 bytes, each
    // give 768000.
    system_info = VSystemInfo{800, 480, 16, 768000};
    VCmptFactory::clearRows();
    VPLCErrInfo::resetAll();
    VPLCErrInfo::setHooks(VErrInfoHooks{});
    // Cleared so that a test which scans the dirty rectangles finds only those it caused itself.
    UxHmiObj.dirtyCount = 0;
    UxHmiObj.frame = VRect(0, 0, 800, 480);
  }
  void TearDown() override {
    VInfoMWin::destroyInstance();
    VInfoMWin::setMakers(nullptr, nullptr);
    VPLCErrInfo::resetAll();
    VPLCErrInfo::setHooks(VErrInfoHooks{});
    UxHmiObj.dirtyCount = 0;
    UxHmiObj.frame = VRect();
    // The target may still point into the memory of a component that ended with the test body.
    drawObj.pMem = nullptr;
    system_info = VSystemInfo{};
    VManageWindow::curOperWindow = nullptr;
    LocalRegsFixture::TearDown();
  }
};

TEST_F(StaticTextTest, DrawsTheGivenTextInItsLocalRectangle) {
  // Declared before the component, so it is destroyed after it; the component keeps only a pointer
  // to the text.
  StubText t;
  VCmpStaticText c;
  // Corners are inclusive: 8 to 231 is 224 pixels and 8 to 51 is 44, so the local rectangle below
  // runs from (0, 0) to (223, 43).
  c.frame = VRect::corners(8, 8, 231, 51);
  c.initObjMem();
  ASSERT_NE(c.memory.data(), nullptr);
  c.readyToRedraw();
  c.display();  // no text: nothing
  c.text = &t;
  c.readyToRedraw();
  c.display();
  ASSERT_EQ(t.calls.size(), 1u);
  EXPECT_EQ(t.calls[0].r, VRect::corners(0, 0, 223, 43));
  EXPECT_EQ(t.calls[0].fit, 1);
  EXPECT_EQ(t.calls[0].target, &c.memory);
  EXPECT_EQ(c.memory.getMemPixel(0, 0), 0x1234u);
  // The language switch draws at once, without readyToRedraw() or display(), hence the second
  // recorded call.
  EXPECT_EQ(c.swLibText(), 1);
  EXPECT_EQ(t.calls.size(), 2u);

  c.frame = VRect();  // data not valid
  c.display();
  EXPECT_EQ(t.calls.size(), 2u);
}

TEST_F(StaticTextTest, IsTheInformationWindowsTextAndRedrawsWhenWritten) {
  registerInfoTextCmp();
  VPLCErrInfo::initTxtColors(16);
  VInfoMWin* w = VInfoMWin::Instance();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->open(-1), 1);
  auto* c = dynamic_cast<VCmpStaticText*>(w->textCmp());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->text, w->labelText());
  EXPECT_EQ(c->frame, VRect::corners(8, 8, 231, 51));
  EXPECT_NE(c->memory.data(), nullptr);

  VInfoMWin::bindStatusWindow();
  // A marker left in the component's memory; it survives unless the status code really causes a
  // redraw.
  c->memory.setMemPixel(0, 0, 0x1234, 1);
  VPLCErrInfo::trigErrorInfo(3);
  VPLCErrInfo::examSystemInfo();
  EXPECT_TRUE(w->isShown());
  EXPECT_GT(w->labelText()->str.length, 0);
  EXPECT_NE(c->memory.getMemPixel(0, 0), 0x1234u);  // prepared afresh and drawn
  // The rectangle sought is the text's frame moved by (280, 210) to screen coordinates: 8 + 280 =
  // 288 and 8 + 210 = 218. One dirty rectangle has to contain it whole.
  bool textDirty = false;
  for (int i = 0; i < UxHmiObj.dirtyCount && i < VUxHmiScr::kDirtyMax; ++i)
    textDirty |= UxHmiObj.dirtyRects[i].contains(VRect::corners(288, 218, 511, 261));
  EXPECT_TRUE(textDirty);
}

}  // namespace
