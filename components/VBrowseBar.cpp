/*
 * Shows how far a widget is scrolled and lets touches scroll it. cache holds the last browse info
 * taken from the widget, and parts() turns it into the track before the thumb, the thumb and the
 * track after it. A touch on the track pages the widget, while a touch on the thumb sets anchor,
 * from which dealTouchMov() measures the drag. Scrolling goes through the widget's browseBy() and
 * browseTo(), and the bar follows when check() sees the new info. isRefreshCmp() must be called
 * regularly, as it repeats pages and shows or hides the bar.
 */
#include "components/VBrowseBar.h"

#include <algorithm>
#include <climits>

#include "components/VBrowseArrow.h"
#include "core/base/VTimer.h"
#include "core/project/VGlobInfo.h"
#include "graphics/VDraw.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"

namespace {

// Scroll sums are done in 64 bits and limited here, so extreme values stop at the border and don't
// wrap.
int32_t saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// Coordinates have 16 bits: 40000 becomes 32767.
int16_t coord(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

uint32_t now() { return timer_info.load(std::memory_order_relaxed); }

bool sameInfo(const VBrowseInfo& a, const VBrowseInfo& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Along-the-bar split at pos with a thumb of len, on a track of L; the
// thumb may reach past the track end, where the bar's image cuts it off.
VBrowseBar::Parts split(int64_t pos, int64_t len, int L, int across, bool vertical) {
  // With L = 100, pos = 20 and len = 30 the parts are 0 to 19, 20 to 49 and 50 to 99. At pos = 0
  // the first part ends at -1 and is empty.
  pos = std::clamp<int64_t>(pos, 0, L);
  const int16_t a = coord(pos - 1), b = coord(pos), c = coord(pos + len - 1), d = coord(pos + len);
  VBrowseBar::Parts p;
  if (vertical) {
    p.before = VRect::corners(0, 0, across - 1, a);
    p.thumb = VRect::corners(0, b, across - 1, c);
    p.after = VRect::corners(0, d, across - 1, L - 1);
  } else {
    p.before = VRect::corners(0, 0, a, across - 1);
    p.thumb = VRect::corners(b, 0, c, across - 1);
    p.after = VRect::corners(d, 0, L - 1, across - 1);
  }
  return p;
}

void drawBox(const VRect& r) {
  if (!r.isEmpty()) drawObj.drawRect(r.x1, r.y1, r.width(), r.height());
}

// Gives VUxWidget a way to create, draw and insert bars and arrows through the VBrowseBarKit
// interface.
class BarKit : public VBrowseBarKit {
 public:
  VUxWidget* createBar(VUxWidget* owner, unsigned opt, bool vertical) override {
    if (vertical) return new VBrowseVBar(owner, opt);
    return new VBrowseHBar(owner, opt);
  }
  VUxWidget* createArrow(VUxWidget* bar, int which, bool vertical) override {
    // The cast is unchecked: bar must be a VBrowseBar, such as one from createBar(). A which of 0
    // means up or left, other values down or right.
    auto* b = static_cast<VBrowseBar*>(bar);
    if (vertical) return which == 0 ? static_cast<VUxWidget*>(new VBrowseUp(b)) : new VBrowseDown(b);
    return which == 0 ? static_cast<VUxWidget*>(new VBrowseLeft(b)) : new VBrowseRight(b);
  }
  void display(VUxWidget* part) override { part->display(); }
  void insert(VListHead* list, VUxWidget* part) override { part->insert(list); }
};

}  // namespace

void registerBrowseBars() {
  // VUxWidget is given the kit's address, so the kit has to outlive this call.
  static BarKit kit;
  VUxWidget::setBrowseBarKit(&kit);
}

// --- VBrowseBar ----------------------------------------------------------------------

VBrowseBar::VBrowseBar(VUxWidget* w, unsigned o)
    : VCmpBase(w != nullptr ? w->parentWin : curOperWindow),
      widget(w),
      opt(o),
      barW(AppendGlobInfo::loadSysScrBarWd()) {
  printMask = kPrintVector;
}

VBrowseBar::~VBrowseBar() = default;

// The thumb takes the share of the track that the view has of the extent: view 100 of 400 on a
// track of 200 gives 50. It is at least barW / 2, but the track length is applied last and wins on
// a very short track.
int VBrowseBar::thumbLength(int64_t view, int64_t extent, int len) const {
  int64_t t = view * len / std::max<int64_t>(1, extent);
  t = std::max<int64_t>(t, barW / 2);
  t = std::min<int64_t>(t, len);
  return static_cast<int>(t);
}

// Stores the new info as well as comparing it, so a change is reported once; a caller that drops
// the 1 misses the redraw.
int VBrowseBar::check() {
  if (widget == nullptr) return 0;
  const VBrowseInfo b = widget->getBrowseInfo();
  if (sameInfo(b, cache)) return 0;
  cache = b;
  return 1;
}

// Takes the window's and the bar's origin off the message position: x 150 in a window at 100 with
// the bar at 20 gives 30.
VPoint VBrowseBar::touchPoint() const {
  int64_t ox = frame.x1, oy = frame.y1;
  if (parentWin != nullptr) {
    ox += parentWin->frame.x1;
    oy += parentWin->frame.y1;
  }
  return VPoint(coord(curMsg.x() - ox), coord(curMsg.y() - oy));
}

void VBrowseBar::disp(const Parts& p) {
  drawObj.pen = VPen{kPenSolid, 0, 0, kTrackColour};
  drawObj.brush = VBrush(kBrushSolid, kTrackColour, kTrackColour);
  // The part being held is left out here and painted in the thumb's colour below.
  if (pressed != kBefore) drawBox(p.before);
  if (pressed != kAfter) drawBox(p.after);
  if (pressed == kBefore || pressed == kAfter) {
    drawObj.brush = VBrush(kBrushSolid, kThumbColour, kThumbColour);
    drawBox(pressed == kBefore ? p.before : p.after);
  }
  if (!p.thumb.isEmpty()) drawObj.draw3DRect(p.thumb, VColor(kThumbColour), pressed == kThumb ? 1 : 0);
}

void VBrowseBar::update() {
  readyToRedraw();
  display();
}

int VBrowseBar::dealButtonDown() {
  if (!isShown()) return 0;
  const VPoint pt = touchPoint();
  switch (partAt(pt)) {
    case kBefore:
      // page() scrolls only the widget; cache catches up at the next check().
      page(-1);
      pressed = kBefore;
      break;
    case kAfter:
      page(1);
      pressed = kAfter;
      break;
    default:
      VMsg::touchMoveStep.store(kDragStep, std::memory_order_relaxed);
      // dealTouchMov() measures the drag from this point.
      anchor = pt;
      pressed = kThumb;
      break;
  }
  requestUpdate();
  refreshStamp = now();
  return 1;
}

int VBrowseBar::dealButtonUp() {
  pressed = kNone;
  requestUpdate();
  return 0;
}

int VBrowseBar::isRefreshCmp() {
  // Refreshes cache first, since autoHide() below decides from it.
  if (check() != 0) requestUpdate();
  // The unsigned difference stays right when the tick counter wraps.
  if ((pressed == kBefore || pressed == kAfter) && now() - pressTime() >= kPageRepeatTicks) {
    page(pressed == kBefore ? -1 : 1);
    requestUpdate();
  }
  // autoHide() may scroll the widget, and it runs only if the widget is shown.
  const bool show = widget != nullptr && widget->isShown() && autoHide() == 0;
  if (show != isShown()) {
    if (show)
      flags = (flags | kShown) & ~kCmpHidden;
    else
      flags &= ~kShown;
    markRepaint();
  }
  // Paging or autoHide() may have moved the widget since the first check, so the bar picks that up
  // in the same call.
  if (check() != 0) requestUpdate();
  return 1;
}

// --- VBrowseHBar -----------------------------------------------------------------------

VBrowseHBar::VBrowseHBar(VUxWidget* w, unsigned o) : VBrowseBar(w, o) {
  const VRect wr = w != nullptr ? w->frame : VRect();
  // Inside the widget the bar covers its last barW rows; otherwise it lies directly below.
  const int y = (o & kInsideWidget) != 0 ? wr.y2 + 1 - barW : wr.y2 + 1;
  // barW is left free at each end for the arrows: a widget 200 wide with barW = 20 gets a bar of
  // 160 starting 20 in. The minimum of 1 keeps the track from vanishing.
  frame = VRect(wr.x1 + barW, y, std::max(1, wr.width() - 2 * barW), barW);
  localRect = VRect(0, 0, frame.width(), frame.height());
  // A provisional extent, replaced when check() first finds different info.
  cache.width = frame.width();
}

int VBrowseHBar::step(int n) {
  if (widget == nullptr) return 0;
  // n also goes to stepBrowsH(), so the widget can choose the step size by direction; the sign
  // comes from the product.
  return widget->browseBy(saturate(int64_t{n} * widget->stepBrowsH(n)), 0);
}

int VBrowseHBar::page(int n) {
  if (widget == nullptr) return 0;
  return widget->browseBy(saturate(int64_t{n} * widget->frame.width()), 0);
}

// Returns 1 if the bar should be hidden, and corrects the scroll position on the way.
int VBrowseHBar::autoHide() {
  if (widget == nullptr) return 1;
  const int wW = widget->frame.width();
  // Pulls the view back from beyond the end: with extent 500, x = 350 and a width of 200, 550 is
  // too far and x becomes 300.
  if (int64_t{cache.width} < int64_t{cache.x} + wW) widget->browseTo(saturate(int64_t{cache.width} - wW), cache.y);
  if ((opt & kHideWhenFits) == 0) return 0;
  if (wW < cache.width) return 0;
  // Content that fits goes back to its start before the bar disappears, since the user could no
  // longer scroll it.
  widget->browseTo(0, cache.y);
  return 1;
}

VBrowseBar::Parts VBrowseHBar::parts() const {
  const int L = frame.width();
  const int wW = widget != nullptr ? widget->frame.width() : 0;
  const int thumb = thumbLength(wW, cache.width, L);
  // With L = 160, x = 100, an extent of 400 and a widget 200 wide, the thumb starts at 40 and is
  // 80 long.
  const int64_t pos = int64_t{L} * cache.x / std::max(1, cache.width);
  return split(pos, thumb, L, frame.height(), false);
}

int VBrowseHBar::partAt(VPoint p) const {
  // Only the position along the bar counts, so a touch off to the side still hits a part.
  const Parts s = parts();
  if (p.x < s.thumb.x1) return kBefore;
  if (p.x > s.thumb.x2) return kAfter;
  return kThumb;
}

int VBrowseHBar::dealTouchMov() {
  if (widget == nullptr) return 0;
  const VPoint pt = touchPoint();
  const int L = frame.width();
  // Moves beyond the track are ignored, which also rules out a division by a zero L.
  if (pt.x < 0 || pt.x >= L) return 0;
  // Scales pixels on the track to content, with L / 2 for rounding: 8 pixels on L = 160 with an
  // extent of 400 scroll by 20.
  const int64_t dx = (int64_t{L} / 2 + int64_t{cache.width} * (pt.x - anchor.x)) / L;
  widget->browseBy(saturate(dx), 0);
  // If the widget did not move, the old anchor stays, so small moves add up until they scroll.
  if (check() == 0) return 0;
  requestUpdate();
  anchor = pt;
  return 1;
}

// Keeps the widget's content area clear of a bar lying inside it. With y1 = 0, a height of 100 and
// a bar of 20, y2 is 79 while the bar shows and 99 while it is hidden.
void VBrowseHBar::fitWidget() {
  if (widget == nullptr) return;
  const int strip = isShown() ? frame.height() : 0;
  widget->localRect.y2 = coord(int64_t{widget->localRect.y1} + widget->frame.height() - 1 - strip);
}

int VBrowseHBar::isRefreshCmp() {
  // Must come first: it settles whether the bar is shown, and fitWidget() depends on that.
  VBrowseBar::isRefreshCmp();
  if ((opt & kInsideWidget) != 0) fitWidget();
  return 1;
}

// --- VBrowseVBar -----------------------------------------------------------------------

VBrowseVBar::VBrowseVBar(VUxWidget* w, unsigned o) : VBrowseBar(w, o) {
  const VRect wr = w != nullptr ? w->frame : VRect();
  // Inside the widget the bar covers its last barW columns; otherwise it stands directly to the
  // right.
  const int x = (o & kInsideWidget) != 0 ? wr.x2 + 1 - barW : wr.x2 + 1;
  frame = VRect(x, wr.y1 + barW, barW, std::max(1, wr.height() - 2 * barW));
  localRect = VRect(0, 0, frame.width(), frame.height());
  cache.height = frame.height();
}

int VBrowseVBar::step(int n) {
  if (widget == nullptr) return 0;
  return widget->browseBy(0, saturate(int64_t{n} * widget->stepBrowsV(n)));
}

int VBrowseVBar::page(int n) {
  if (widget == nullptr) return 0;
  return widget->browseBy(0, saturate(int64_t{n} * widget->frame.height()));
}

// Follows the same rules as the horizontal bar, with the heights and y.
int VBrowseVBar::autoHide() {
  if (widget == nullptr) return 1;
  const int wH = widget->frame.height();
  if (int64_t{cache.height} < int64_t{cache.y} + wH) widget->browseTo(cache.x, saturate(int64_t{cache.height} - wH));
  if ((opt & kHideWhenFits) == 0) return 0;
  if (wH < cache.height) return 0;
  widget->browseTo(cache.x, 0);
  return 1;
}

VBrowseBar::Parts VBrowseVBar::parts() const {
  const int L = frame.height();
  const int wH = widget != nullptr ? widget->frame.height() : 0;
  const int thumb = thumbLength(wH, cache.height, L);
  const int64_t height = std::max(1, cache.height);
  // A thumb held at its minimum length is longer than its share, so its travel is cut by that
  // length to keep it on the track. With L = 160, barW = 20, a view of 100 and an extent of 4000,
  // the thumb is 10 and s is 150; at y = 3900 it covers 146 to 155. With s = 160 it would start at
  // 156 and run off the end.
  const int64_t s = thumb > barW / 2 ? L : L - thumb;
  const int64_t pos = (height / 2 + s * cache.y) / height;
  return split(pos, thumb, L, frame.width(), true);
}

int VBrowseVBar::partAt(VPoint p) const {
  const Parts s = parts();
  if (p.y < s.thumb.y1) return kBefore;
  if (p.y > s.thumb.y2) return kAfter;
  return kThumb;
}

int VBrowseVBar::dealTouchMov() {
  if (widget == nullptr) return 0;
  const VPoint pt = touchPoint();
  const int L = frame.height();
  // Unlike in the horizontal bar, a drag beyond an end counts as one to that end, so the widget
  // can still reach its limit.
  const int y = std::clamp<int>(pt.y, 0, std::max(0, L - 1));
  // The drag is scaled over the track less the minimum thumb, and at least 1 to allow the
  // division. L = 160 and barW = 20 give 150, so 5 pixels with an extent of 3000 scroll by 100.
  const int64_t D = std::max(1, L - barW / 2);
  const int64_t dy = (int64_t{cache.height} * (y - anchor.y) + D / 2) / D;
  widget->browseBy(0, saturate(dy));
  if (check() == 0) return 0;
  requestUpdate();
  // Stores the limited y, so a finger coming back from outside is measured from the track's end.
  anchor = VPoint(pt.x, y);
  return 1;
}

// Narrows the content area by the bar's width while the bar shows, and gives the space back when
// it hides.
void VBrowseVBar::fitWidget() {
  if (widget == nullptr) return;
  const int strip = isShown() ? frame.width() : 0;
  widget->localRect.x2 = coord(int64_t{widget->localRect.x1} + widget->frame.width() - 1 - strip);
}

int VBrowseVBar::isRefreshCmp() {
  // Runs first so that fitWidget() sees the visibility decided in this call.
  VBrowseBar::isRefreshCmp();
  if ((opt & kInsideWidget) != 0) fitWidget();
  return 1;
}
