/*
 * Keeps a sub-window in step with registers, one pass per isRefreshCmp(). Both kinds apply
 * visibility to the sub-window already held, run the base refresh, open or close when the draw
 * state is then kDrawUpdate, and settle the position last. Between passes subWin holds the window,
 * and lastPos the point that tells a drag from a register change.
 */
#include "components/VCmpWindow.h"

#include <new>

#include "core/project/VHmiTables.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiScr.h"

namespace {

// The flags and the position register exist above format 25.
constexpr bool hasWinTail(int32_t version) { return version > 25; }

}  // namespace

// --- the shared part ------------------------------------------------------------------

void VCmpWindow::readWinTail(VHmiFile::Cursor& c) {
  if (!hasWinTail(hmiVersion())) return;
  const uint32_t f = c.u32();
  VRegAddr pos{};
  // A record cut short keeps no flags and no position register.
  if (!c.ok() || !vcmp::readRegAddr(c, &pos)) return;
  winFlags = f;
  // The address is read even with bit 0 clear; only the bit decides whether it is bound to the
  // point slot.
  if ((winFlags & kPosReg) != 0) setSlotReg(kSlotPoint, new (std::nothrow) VCommParts(pos, 1));
}

bool VCmpWindow::subWindowOpen() const {
  const VManageWindow* w = subWin.get();
  return w != nullptr && VUxHmiScr::isWinNodeInTree(w);
}

void VCmpWindow::followVisibility() {
  if (drawState() != vcmp::kDrawRepaint || !subWindowOpen()) return;
  if ((flags & vcmp::kFlagHidden) != 0)
    subWin.get()->minimize();
  else
    subWin.get()->maximize();
}

void VCmpWindow::showWindow(int n) {
  if (parentWin == nullptr) return;
  VManageWindow* w = parentWin->creatSubWin(n, frame);
  if (w == nullptr) return;
  subWin.reset(w);
  if ((flags & vcmp::kFlagHidden) != 0) w->minimize();
  // Taken from the frame as opened, so that followPosition() does not mistake the opening position
  // for a drag.
  lastPos = w->frame.topLeft();
}

void VCmpWindow::closeWindow() {
  if (subWindowOpen()) postLastMsg(subWin.get(), VManageWindow::kMsgClose, 0, 0);
  subWin.reset();
}

void VCmpWindow::followPosition() {
  if (!subWindowOpen()) return;
  VManageWindow* w = subWin.get();
  const VPoint at = w->frame.topLeft();
  // A drag wins over the register: its point is written out and the register is not applied in
  // this pass.
  if (at != lastPos) {
    lastPos = at;
    writePosReg(at);
    return;
  }
  const VPoint d = calDifPos(lastPos);
  if (d == VPoint(0, 0)) return;
  w->move(d.x, d.y);
  // Read back instead of adding d: if move() ended elsewhere, the next pass would see a drag and
  // overwrite the register.
  lastPos = w->frame.topLeft();
}

// --- the direct window ------------------------------------------------------------------

VCmpDirectWindow::VCmpDirectWindow(int offset) : VCmpWindow(offset) {
  VHmiFile::Cursor& c = recCursor();
  const int16_t n = c.i16();
  c.skip(2);
  if (c.ok()) {
    winNumber = n;
    initDispCmpInf(c);
    readWinTail(c);
  }
  setDrawState(vcmp::kDrawInitial);
}

int VCmpDirectWindow::isRefreshCmp() {
  followVisibility();
  VCmpMessage::isRefreshCmp();
  if (drawState() == vcmp::kDrawUpdate) {
    // Only bit 0 counts: 2 closes the window, 3 shows it.
    if ((lastMajor & 1) == 0) {
      if (subWin.get() != nullptr) {
        // A window of another number is only forgotten: it stays open.
        if (subWindowOpen() && subWin.get()->number() == winNumber)
          postLastMsg(subWin.get(), VManageWindow::kMsgClose, 0, 0);
        subWin.reset();
      }
      return 1;
    }
    // Asked again while shown: the window manager refuses an open number
    // and the shown window stays.
    showWindow(winNumber);
  }
  followPosition();
  return 1;
}

// --- the indirect window ----------------------------------------------------------------

VCmpIndirectWindow::VCmpIndirectWindow(int offset) : VCmpWindow(offset) {
  VHmiFile::Cursor& c = recCursor();
  initDispCmpInf(c);
  readWinTail(c);
  setDrawState(vcmp::kDrawInitial);
}

int VCmpIndirectWindow::isRefreshCmp() {
  followVisibility();
  VCmpMessage::isRefreshCmp();
  if (drawState() == vcmp::kDrawUpdate) {
    if (subWin.get() != nullptr) closeWindow();
    const uint32_t v = static_cast<uint32_t>(lastMajor);
    // The whole value is tested for 0 first; 0x1FFFF has the low half 0xFFFF and opens window 0,
    // while 5 opens window 5.
    if (v != 0) showWindow((v & 0xFFFFu) == kWindowZero ? 0 : static_cast<int>(v));
  }
  followPosition();
  return 1;
}
