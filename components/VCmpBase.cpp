/*
 * Runs the per-pass scan and the press gate that components share. scaning refreshes visibility,
 * animation and register values, then turns the drawing state into at most one update call and a
 * result. Presses go through buttonDowningCmp, which can hold them back until a minimum time is
 * reached; tickStep counts that time and calls the gate again.
 */
#include "components/VCmpBase.h"

#include <climits>

#include "components/VCmpRecord.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VTimer.h"
#include "core/project/VGlobInfo.h"
#include "graphics/VImage.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VWinServices.h"

// --- construction -------------------------------------------------------------------

VCmpBase::VCmpBase() : VUxWidget(curOperWindow) {}

VCmpBase::VCmpBase(VManageWindow* owner) : VUxWidget(owner) {}

VCmpBase::VCmpBase(int offset)
    : VUxWidget(curOperWindow), rec_(offset > 0 ? pfile : nullptr, offset > 0 ? static_cast<uint64_t>(offset) : 0) {
  recordOffset = offset;
  VCmpRecHead head;
  if (head.read(rec_)) {
    frame = head.rect();
    localRect = VRect(0, 0, frame.width(), frame.height());
  }
}

VCmpBase::~VCmpBase() {
  // OpCnfmCtrl may still point at this component, so it is told to forget it before the object
  // goes.
  OpCnfmCtrl.forget(this);
  cmpNode.unlink();
  txtAlpha.freeMem();
  for (VImgAlphaInf& a : imgAlpha) a.freeMem();
}

void VCmpBase::initObjMem() {
  if (memory.data() != nullptr || !isCmpDataValid()) return;
  if ((flags & vcmp::kFlagShown) == 0 || (flags & vcmp::kFlagHidden) != 0) return;
  const int depth = system_info.bitsPerPixel > 0 ? system_info.bitsPerPixel : 16;
  memory.init(frame.width(), frame.height() + kSpareRows, depth);
}

int VCmpBase::dealTouchMov() {
  oldTouchMovMsg = VDragMsg{};
  return 0;
}

int VCmpBase::swLibText() {
  setDrawState(vcmp::kDrawInitial);
  return 0;
}

// Leaves a pending update or initial state alone, since a repaint request must not replace it.
void VCmpBase::markRepaint() {
  if (drawState() == vcmp::kDrawNone) setDrawState(vcmp::kDrawRepaint);
}

// --- scan -----------------------------------------------------------------------------

void VCmpBase::updateShowTag(int shown) {
  const bool visible = (flags & vcmp::kFlagHidden) == 0;
  if ((shown != 0) == visible) return;
  flags ^= vcmp::kFlagHidden;
  markRepaint();
}

void VCmpBase::updateEnabTag() {
  const bool enabledNow = (flags & vcmp::kFlagDisabled) == 0;
  if ((isEnable(1) != 0) == enabledNow) return;
  flags ^= vcmp::kFlagDisabled;
  markRepaint();
}

void VCmpBase::checkCondCtrl() {
  updateShowTag(isShow());
  if (hasForbidSign() != 0) updateEnabTag();
}

// Runs after the scan has stored the new lastTick. Ticks 4, 8 and 12 each ask for a repaint, and
// focusColour alternates between them because bit 2 flips.
int VCmpBase::updateFocusFlashtime() {
  if ((flags & vcmp::kFlagHasFocus) == 0 || lastTick % 4 != 0 || drawState() != vcmp::kDrawNone) return 0;
  setDrawState(vcmp::kDrawRepaint);
  return 1;
}

// With a minimum press time of 5, the press sets holdCount to 1 and the fifth new tick brings 6,
// which calls the gate again. If the gate refuses because of the interval, the count stays and the
// next tick retries.
void VCmpBase::tickStep() {
  if (holdCount > 0) {
    ++holdCount;
    if (holdCount > minPressTime()) {
      int result = 0;
      if (buttonDowningCmp(result) && parentWin != nullptr) parentWin->updateInvalidRects(this);
      winServices().orPendingResult(result);
    }
  }
  // Saturates: a wrapped count would refuse presses for a whole interval.
  if (idleCount < INT32_MAX) ++idleCount;
}

int VCmpBase::scaning() {
  checkCondCtrl();
  runMultiImg();
  isRefreshCmp();
  checkRegOffset();
  const uint32_t tick = timer_info.load(std::memory_order_relaxed);
  if (tick != lastTick) {
    lastTick = tick;
    updateFocusFlashtime();
    tickStep();
  }
  // The initial state returns 0 without being cleared, so it lasts until something else changes
  // it. The state is read again after update because update may set it.
  uint32_t s = drawState();
  if (s == vcmp::kDrawNone) return 0;
  if (s == vcmp::kDrawUpdate) {
    update();
    s = drawState();
  }
  if (s == vcmp::kDrawInitial) return 0;
  setDrawState(vcmp::kDrawNone);
  return 1;
}

// --- press gate ---------------------------------------------------------------------

bool VCmpBase::buttonDowningCmp(int& result) {
  if (idleCount < minOpTmVal()) return false;
  // Getting past the interval test restarts the interval, even for a press that only begins the
  // hold.
  idleCount = 0;
  if (holdCount < minPressTime()) {
    ++holdCount;
    return false;
  }
  holdCount = 0;
  // With a confirmation time the press is not carried out here: the window is opened, and the
  // press is stored in OpCnfmCtrl only once that window exists.
  if (maxConfirmTime() > 0) {
    if (parentWin == nullptr) return false;
    VManageWindow* box = parentWin->creatSubWin(glob_append_info.confirmWin(), VRect());
    if (box == nullptr) return false;
    box->mov2Center();
    OpCnfmCtrl = getOpCnfmInf();
    return false;
  }
  VWinServices& s = winServices();
  const int r = dealButtonDown();
  if (r != 0) {
    result |= r;
    s.addButtDownMsg(this, parentWin);
    oldTouchMovMsg = VDragMsg{kMovMsgPressed, curMsg.pos, 0, parentWin != nullptr ? parentWin->objOperWin() : nullptr,
                              this};
  }
  // The trigger runs even when dealButtonDown took nothing, and either one makes the press count
  // as taken.
  const int t = trigExe();
  if (t != 0) {
    result |= t;
    s.addButtDownMsg(trigTarget, parentWin);
    if (parentWin != nullptr) parentWin->objOperWin()->updateInvalidRects(trigTarget);
    return true;
  }
  return r != 0;
}

int VCmpBase::buttonUpingCmp() {
  holdCount = 0;
  return dealButtonUp();
}

VOpConfirmCtrl VCmpBase::getOpCnfmInf() {
  VOpConfirmCtrl c;
  c.lastTick = 0;
  c.remaining = maxConfirmTime() * vcmp::kTicksPerUnit;
  c.mode = 0;
  c.winNo = parentWin != nullptr ? parentWin->number() : -1;
  c.cmp = this;
  c.msgWord = curMsg.pos;
  return c;
}

// --- multi-frame pictures ------------------------------------------------------------

int VMulImgInf::checkDelays(VImage* image) {
  if ((flags & kRuns) == 0 || image == nullptr || delay == -1) return 0;
  const int f = image->checkFrame(period);
  if (f == frame) return 0;
  frame = f;
  return 1;
}

int VCmpBase::runMultiImg() {
  VMulImgInf& m = mulImg[0];
  if (m.state < 0) return 0;
  // The state is redrawn only when a new frame is due, and the repaint is asked for only after
  // dispState has drawn it.
  if (m.checkDelays(getImageBuf(m.state)) == 0 || dispState(m.state) == 0) return 0;
  markRepaint();
  return 1;
}
