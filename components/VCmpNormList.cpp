/*
 * Reads the lists' records, draws their rows and turns touches into register writes. On a scan,
 * isRefreshCmp maps the register value to selRow and scrolls that row into view; dispState then
 * paints the frame, the image and, through redraw, the texts from topRow down. A touch goes the
 * other way: dealButtonDown turns its y position into a row and queues that row's value. A
 * drop-down list is built as display, pop-up and button in that order, because the button's
 * constructor divides the display's rectangle among all three.
 */
#include "components/VCmpNormList.h"

#include <algorithm>
#include <new>

#include "components/VCmpCtrlBlocks.h"
#include "components/VRegWrCtrl.h"
#include "core/base/VSystemInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VText.h"
#include "screen/VCmptFactory.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"

namespace {

constexpr uint64_t kRegBytes = 16;
// Below format 24: bytes between the write register and the colours, the
// last word of them the pop-up height.
constexpr uint64_t kOldGapBytes = 20;

void setLocal(VUxWidget* w) { w->localRect = VRect(0, 0, w->frame.width(), w->frame.height()); }

}  // namespace

VCmpNormList::VCmpNormList(int offset, unsigned m, const VRect& rect) : VCmpListBox(offset), mode(m) {
  if (rect.x1 <= rect.x2 && rect.y1 <= rect.y2) {
    frame = rect;
    setLocal(this);
  }
  rowHeight = kNoTextsRowHeight;
  if (hasTexts()) {
    // Starts from 1 so that texts of zero height cannot give a zero row height; otherwise the
    // tallest text decides.
    rowHeight = 1;
    for (const VText* t : texts)
      if (t != nullptr) rowHeight = std::max<int32_t>(rowHeight, t->rect.height());
  }
  VHmiFile::Cursor& c = recCursor();
  // The row values begin on the 8 bytes already consumed as the list box's font, so the cursor
  // steps back over them. The position test keeps the unsigned subtraction from wrapping.
  if (c.ok() && c.pos() >= VFont::kSize) c.seek(c.pos() - VFont::kSize);
  values.assign(static_cast<size_t>(states), 0);
  for (int32_t& v : values) v = c.i32();
  // A table that was cut short becomes all zeros rather than half filled. Its size stays at
  // states, which dealButtonDown relies on when it indexes by row.
  if (!c.ok()) values.assign(static_cast<size_t>(states), 0);
  if (!values.empty()) lastMajor = values[0];
  // VCommParts is given the register's own offset, so the position is taken before the cursor
  // skips the 16 bytes.
  const uint64_t writeAt = c.pos();
  if (c.skip(kRegBytes) && writeAt <= INT32_MAX)
    setSlotReg(kSlotWrite, new (std::nothrow) VCommParts(static_cast<int>(writeAt), 0));
  const int32_t version = hmiVersion();
  if (vcmp::hasSoundRecord(version)) {
    initAudioInf(c);
    // Format 24 leaves the control-block record uninterpreted in place.
    if (vcmp::hasCtrlBlocks(version))
      initCtrlCmpInf(c);
    else
      c.skip(kRegBytes);
    c.skip(4);  // the pop-up height, the drop button's
  } else {
    c.skip(kOldGapBytes);
  }
  selColour = c.u32();
  bgColour = c.u32();
  frameColour = c.u32();
  if (version > 25) rowSpacing = c.i32();
  if (!c.ok()) rowSpacing = 0;
  contentWidth = frame.width();
  // No row is selected yet, so the first matching value seen by isRefreshCmp counts as a change
  // and is scrolled into view.
  selRow = -1;
  topRow = 0;
  rowCount = states;
  hOffset = 0;
}

VCmpNormList::~VCmpNormList() = default;

bool VCmpNormList::hasTexts() const {
  return std::any_of(texts.begin(), texts.end(), [](const VText* t) { return t != nullptr; });
}

int VCmpNormList::hasVBrows() const {
  // One row more than states is counted: with a pitch of 20 and 5 states, a frame 119 high asks
  // for a bar and one 120 high does not.
  return int64_t{frame.height()} < int64_t{pitch()} * (int64_t{states} + 1) ? 1 : 0;
}

int VCmpNormList::getMapIdx(int v) const {
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i] == v) return static_cast<int>(i);
  return -1;
}

int VCmpNormList::isRefreshCmp() {
  VCmpMessage::isRefreshCmp();
  if (drawState() != vcmp::kDrawUpdate) return 1;
  const int g = getMapIdx(lastMajor);
  if (g == selRow) return 1;
  // Stored even when it is -1, so a value without a row removes the highlight but leaves the
  // scroll position alone.
  selRow = g;
  if (g < 0 || g >= states) return 1;
  const int p = pitch();
  // With a pitch of 20 and a frame of 100, 5 rows are visible. From topRow 0, row 7 gives 20 * (7
  // - 5 + 1) = 60, which puts row 3 at the top and row 7 at the bottom; a row above topRow goes to
  // the top itself.
  const int visible = frame.height() / p;
  if (g < topRow)
    browseTo(0, static_cast<int>(std::min<int64_t>(int64_t{p} * g, INT32_MAX)));
  else if (g >= int64_t{topRow} + visible)
    browseTo(0, static_cast<int>(std::min<int64_t>(int64_t{p} * (g - visible + 1), INT32_MAX)));
  return 1;
}

void VCmpNormList::drawFrame(int x, int y) {
  drawObj.pen = VPen{kPenSolid, 0, 1, frameColour};
  drawObj.brush = VBrush(kBrushSolid, bgColour, bgColour);
  drawObj.drawRect(x, y, frame.width(), frame.height());
}

int VCmpNormList::dispState(int state) {
  readyToRedraw();
  if (!isCmpDataValid()) return 0;
  // Painted from the bottom up: the background fill would cover anything drawn before it, and the
  // row texts must end on top.
  drawFrame(0, 0);
  const int r = dispImage(state < 0 ? 0 : state);
  VImgAlphaInf& a = imgAlpha[0];
  if (a.hasAlpha() && a.image != nullptr && a.mask != nullptr) {
    bitBlt(*a.image, memory, VPoint(0, 0), VPoint(0, 0), frame.width(), frame.height(), kRopSourceMask, a.mask);
    // Cleared once the masked copy is done, so the copy is not repeated until the flag is set
    // again.
    a.flags &= ~VImgAlphaInf::kHasAlpha;
  }
  if (VVectmap* v = vect(state < 0 ? 0 : state)) v->show();
  redraw();
  return r;
}

int VCmpNormList::redraw() {
  if (!hasTexts()) return 0;
  const int w = frame.width(), h = frame.height();
  const VRect local(0, 0, w, h);
  const int64_t p = pitch();
  int64_t y = 0;
  // y advances in the loop header, so a row without text still takes up its height.
  for (int i = topRow; i < states; ++i, y += p) {
    const VText* t = text(i);
    if (t == nullptr) continue;
    if (y >= h) break;
    if (i == selRow && (mode & kNoHighlight) == 0) {
      drawObj.pen.style = kPenNull;
      drawObj.brush = VBrush(kBrushSolid, selColour, selColour);
      drawObj.fillRect(1, static_cast<int>(y) + 1, w - 2, static_cast<int>(std::min<int64_t>(p - 2, h)));
    }
    // The band reaches down to the bottom of the frame, not just one pitch; once it is empty, no
    // later row can show.
    const VRect band = VRect::corners(0, static_cast<int>(y), w - 1, h - 1) & local;
    if (band.isEmpty()) break;
    // Not fitted to the text's own rectangle: the texts share one rectangle
    // at the top, which would leave every row below the first empty.
    t->output(band, 0, 0, 0);
  }
  return 1;
}

int VCmpNormList::collectPrintData(VMemory& page, int flags) {
  const VPoint o = printOrigin();
  VMemory* const saved = drawObj.pMem;
  drawObj.pMem = &page;
  drawFrame(frame.x1 + o.x, frame.y1 + o.y);
  drawObj.pMem = saved;
  // The text bit is masked out because this call would print text(0) alone. The rows are drawn by
  // redraw into an image of their own and copied to the page below, with the drawing target put
  // back after each detour.
  int r = outputBmpVectTextPrintData(page, flags & ~static_cast<int>(kPrintText), getImageBuf(0), vect(0), text(0));
  if ((flags & static_cast<int>(kPrintText)) == 0) return r;
  const int w = frame.width(), h = frame.height();
  if (w <= 0 || h <= 0) return r;
  VMemory img(w, h, system_info.bitsPerPixel > 0 ? system_info.bitsPerPixel : 16);
  if (img.data() == nullptr) return r;
  img.clrMemory();
  drawObj.pMem = &img;
  redraw();
  drawObj.pMem = saved;
  if ((flags & 0x10000) != 0) img.threshold();
  bitBlt(img, page, VPoint(0, 0), VPoint(frame.x1 + o.x, frame.y1 + o.y), w, h, kRopTransparent);
  return 1;
}

int VCmpSetList::dealButtonDown() {
  if (!isShown()) return 0;
  int64_t oy = frame.y1;
  if (parentWin != nullptr) oy += parentWin->frame.y1;
  // Touch position relative to the list: with the window at 50, the frame at 30 and a touch at
  // 125, y is 45. A pitch of 20 and topRow 2 then give row 45 / 20 + 2 = 4.
  const int64_t y = curMsg.y() - oy;
  const int64_t row = y / pitch() + topRow;
  // y needs its own test: -5 / 20 truncates to 0 and would pass for the top row.
  if (y < 0 || row >= states) return 2;
  const VCommParts* w = slotReg(kSlotWrite);
  if (w != nullptr) {
    const int data = values[static_cast<size_t>(row)];
    VRegWrCtrl* req = getWrRegInf(w->addr, &data, 1, vcmp::kCmdWrite);
    if (req != nullptr) AddWrRegItem(req);
  }
  // Closes the pop-up after a choice; VCmpDropList::exe toggles the same flag to open it again.
  if ((mode & kHideOnTouch) != 0) {
    flags &= ~kShown;
    markRepaint();
  }
  playAudio();
  exeMacro();
  recOper();
  return 1;
}

VCmpDropList::VCmpDropList(int offset, VUxWidget* display, VUxWidget* pop)
    : VBrowseDown(display != nullptr ? display->frame : VRect()), popup(pop) {
  recordOffset = offset;
  if (display != nullptr) parentWin = display->parentWin;
  if (display == nullptr || pfile == nullptr || offset <= 0) return;
  const VRect r = display->frame;  // still the record's rectangle
  const uint64_t at = static_cast<uint64_t>(offset);
  VHmiFile::Cursor c(pfile, at + 24);
  const uint64_t n = c.u16();
  const int32_t version = hmiVersion();
  // The offsets count from the record start and grow by 8 bytes per state. With n = 4 the sound
  // record is at 84, the control blocks at 100 and the height at 116, or at 100 below format 24.
  c.seek(at + 52 + 8 * n);
  initAudioInf(c);
  c.seek(at + 68 + 8 * n);
  initCtrlCmpInf(c);
  // Below 24 the height is the word before the colours, where 24 on keeps it.
  c.seek(at + (version >= 24 ? 84 : 68) + 8 * n);
  const int32_t h = c.i32();
  const int H = r.height();
  // Display and pop-up keep at least one pixel each. Heights under 2 are handled apart because
  // clamp needs its lower bound not above its upper one; an unreadable height becomes 1.
  popupHeight = H < 2 ? 0 : std::clamp<int32_t>(c.ok() ? h : 0, 1, H - 1);
  const int barW = AppendGlobInfo::loadSysScrBarWd();
  // For y1 = 10, H = 100 and a pop-up of 60, bottom is 49: display and button cover 10 to 49 and
  // the pop-up starts at 50.
  const int top = r.y1, bottom = r.y1 + H - popupHeight - 1;
  display->frame = VRect::corners(r.x1, top, r.x2 - barW, bottom);
  setLocal(display);
  frame = VRect::corners(r.x2 - barW + 1, top, r.x2, bottom);
  setLocal(this);
  if (popup != nullptr) {
    popup->frame.y1 = static_cast<int16_t>(bottom + 1);
    auto* list = static_cast<VCmpNormList*>(popup);
    // Asked only after y1 has moved, since the answer depends on the pop-up's final height. The
    // width given up is the bar's.
    if (list->hasVBrows() != 0) popup->frame.x2 = static_cast<int16_t>(popup->frame.x2 - barW);
    setLocal(popup);
  }
  if (exCtrl != nullptr) exCtrl->clrOpTmVal();
}

void VCmpDropList::exe() {
  if (popup == nullptr) return;
  // An opened pop-up has to draw itself, while a closed one needs the area it covered repainted.
  popup->flags ^= kShown;
  if (auto* c = static_cast<VCmpBase*>(popup); c->isShown())
    c->setDrawState(vcmp::kDrawUpdate);
  else
    c->markRepaint();
}

namespace {

VCmpNormList* lastPopup = nullptr;  // the drop list being built (parts come in order)

VUxWidget* makeSetList(const VCmptArgs& a) { return new VCmpSetList(a.offset, 0, VRect()); }

VUxWidget* makeDropPart(const VCmptArgs& a) {
  switch (a.part) {
    // Forgetting the previous pop-up here keeps a list without part 1 from being tied to the
    // pop-up of the list built before it.
    case 0: lastPopup = nullptr; return new VCmpNormList(a.offset, static_cast<unsigned>(a.kind), VRect());
    case 1: {
      auto* p = new VCmpSetList(a.offset, static_cast<unsigned>(a.kind), VRect());
      lastPopup = p;
      return p;
    }
    default: {
      VUxWidget* pop = lastPopup;
      lastPopup = nullptr;
      return new VCmpDropList(a.offset, a.with, pop);
    }
  }
}

bool listNeedsBar(VUxWidget* w) { return static_cast<VCmpNormList*>(w)->hasVBrows() != 0; }
void listRelay(VUxWidget* w) {
  auto* l = static_cast<VCmpNormList*>(w);
  l->remodifyVects(VRect(0, 0, l->frame.width(), l->frame.height()));
}

}  // namespace

void registerListRows() {
  for (int32_t type : {VCmpNormList::kListType, VCmpNormList::kDropType}) {
    VCmptFactory::Row row;
    row.type = type;
    row.make = type == VCmpNormList::kListType ? makeSetList : makeDropPart;
    row.install = VCmptFactory::tableInstall(type);
    row.ops.hasVBrows = listNeedsBar;
    row.ops.remodifyVects = listRelay;
    VCmptFactory::registerRow(row);
  }
}
