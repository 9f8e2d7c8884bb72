/*
 * Builds the bar at the bottom of the screen from the bytes of taskbar_info: a button window at
 * one end, an LED window at the other and an icon window in the space between. The icon window
 * takes its place from the frames of the other two, so it has to be opened last. Adding or
 * removing an icon updates items_, lays out the remaining icons again and marks them for
 * redrawing. Sizes that do not fit on the screen count as 0.
 */
#include "screen/VTaskBar.h"

#include <algorithm>

#include "core/base/VBytes.h"
#include "core/base/VSystemInfo.h"
#include "core/project/VHmiFile.h"
#include "screen/VCmptFactory.h"
#include "screen/VUxHmiScr.h"

int sysCpuRate = 0;
int touchState = 0;

namespace taskbar {
namespace {
// The accessors decode the raw bytes on each call, so a change to the record shows at once.
const unsigned char* rec() { return taskbar_info.raw; }
}  // namespace

uint8_t flags() { return rec()[0]; }
int side() { return rec()[2]; }
int width() { return vbytes::loadI16Le(rec() + 4); }
int height() { return vbytes::loadI16Le(rec() + 6); }
uint32_t barColor() { return vbytes::loadU32Le(rec() + 8); }
// The colours are stored in falling bit order: bit 2 at byte 12, bit 1 at 16, bit 0 at 20. Other
// values of bit are clamped to 0..2.
uint32_t touchColor(int bit) { return vbytes::loadU32Le(rec() + 12 + 4 * (2 - std::clamp(bit, 0, 2))); }
uint32_t touchOutline() { return vbytes::loadU32Le(rec() + 24); }
uint32_t cpuColor() { return vbytes::loadU32Le(rec() + 28); }
uint32_t alarmColor() { return vbytes::loadU32Le(rec() + 32); }
// Any i other than 0 reads the second offset, at byte 40.
int32_t buttonOffset(int i) { return vbytes::loadI32Le(rec() + 36 + 4 * (i != 0)); }
bool exists() { return (flags() & kOn) != 0; }
bool hasSideWindows() { return exists() && (flags() & kShort) == 0; }
}  // namespace taskbar

namespace {

VTaskBarMakers makers;

// The record's sizes as the windows use them: a size that does not fit on
// the screen gives no window (the 16-bit corners would wrap).
int onScreen(int v, int limit) { return v >= 0 && v <= limit ? v : 0; }
int barHeight() { return onScreen(taskbar::height(), system_info.height); }
int buttonsWidth() { return onScreen(taskbar::width(), system_info.width); }

// The settings every bar window starts from: the bar's brush, the bottom
// band of the screen, own coordinates.
void barFrame(VManageWindow& w, int x, int width) {
  const VColor c(taskbar::barColor());
  w.header.brush = VBrush(kBrushSolid, c, c);
  const int h = barHeight();
  w.frame = VRect(x, system_info.height - h, width, h);
  w.localRect = VRect(0, 0, width, h);
}

VUxWidget* placeholder(VManageWindow* parent) {
  auto* d = new VCmpDummy();
  d->parentWin = parent;
  return d;
}

VUxWidget* functionKey(int32_t offset) {
  // An offset outside the file names no key at all.
  if (offset <= 0 || pfile == nullptr || static_cast<uint64_t>(offset) >= pfile->size()) return nullptr;
  const VCmptFactory::Row* row = VCmptFactory::findRow(taskbar::kFunctionType);
  // A valid offset without a registered maker still gives a component, unlike a bad offset, which
  // gives null and is skipped by the caller.
  if (row == nullptr) return new VCmpDummy();
  VCmptArgs a;
  a.type = taskbar::kFunctionType;
  a.offset = offset;
  a.className = "VCmpFunction";
  return row->make(a);
}

// The old redraw bits are cleared first so that they do not mix with the full-redraw value; the
// other flags stay.
void markFull(VUxWidget* c) { c->flags = (c->flags & ~VUxWidget::kRedrawMask) | VUxWidget::kRedrawFull; }

}  // namespace

// The makers are copied here and used when the windows open or an icon is added, so they must be
// set before that.
void setTaskBarMakers(const VTaskBarMakers& m) { makers = m; }

VWorkMWin& VWorkMWin::Instance() {
  static VWorkMWin w;
  return w;
}

int VWorkMWin::open(int) {
  int count = 2;
  if ((taskbar::flags() & taskbar::kShort) != 0) {
    count = 1;
    // Clears the second button's offset in the record itself, so buttonOffset(1) names no key from
    // here on.
    vbytes::storeU32Le(taskbar_info.raw + 40, 0);
  }
  header.count = count;
  const int w = buttonsWidth();
  barFrame(*this, taskbar::side() == 0 ? 0 : system_info.width - w, w);
  CurOperMWin(this);
  for (int i = 0; i < count; ++i) {
    VUxWidget* k = functionKey(taskbar::buttonOffset(i));
    if (k == nullptr) continue;
    k->initObjMem();
    // The frame is saved and put back after the two calls, so nothing they do to it lasts;
    // localRect is then rebuilt from the saved size.
    const VRect saved = k->frame;
    k->adjustLocalRect();
    k->display();
    k->frame = saved;
    k->localRect = VRect(0, 0, saved.width(), saved.height());
    k->insert(&cmpList);
  }
  initObjMem();
  return 1;
}

VTaskLedMWin& VTaskLedMWin::Instance() {
  static VTaskLedMWin w;
  return w;
}

int VTaskLedMWin::open(int) {
  const int s = barHeight();
  CurOperMWin(this);
  int x = 0;
  int count = 0;
  // The makers and the flag bits run in parallel, and their order is the order of the LEDs from
  // left to right.
  VUxWidget* (*const kinds[3])() = {makers.touchLed, makers.cpuLed, makers.alarmLed};
  const uint8_t bits[3] = {taskbar::kTouchLed, taskbar::kCpuLed, taskbar::kAlarmLed};
  for (int i = 0; i < 3; ++i) {
    if ((taskbar::flags() & bits[i]) == 0) continue;
    // A missing maker gives a placeholder that takes up a square. A maker that returns null is
    // skipped and leaves no gap.
    VUxWidget* led = kinds[i] != nullptr ? kinds[i]() : placeholder(this);
    if (led == nullptr) continue;
    led->frame = VRect(x, 0, s, s);
    led->localRect = VRect(0, 0, s, s);
    led->initObjMem();
    led->insert(&cmpList);
    x += s;
    ++count;
  }
  header.count = count;
  // The window is as wide as the LEDs placed, so its frame is set only after the loop. Two LEDs on
  // a bar 40 high stand at x 0 and 40 and give a width of 80.
  barFrame(*this, taskbar::side() == 0 ? system_info.width - x : 0, x);
  initObjMem();
  return count > 0 ? 1 : 0;
}

VTaskClientMWin* VTaskClientMWin::live_ = nullptr;

VTaskClientMWin::VTaskClientMWin() : VManageWindow(nullptr) { live_ = this; }

VTaskClientMWin::~VTaskClientMWin() {
  // Pop-ups destroyed later during process exit then get 0 from removeIconOf and do not touch the
  // dead window.
  live_ = nullptr;
  items_.clear();  // the icons go with the component list
}

VTaskClientMWin& VTaskClientMWin::Instance() {
  static VTaskClientMWin w;
  return w;
}

int VTaskClientMWin::open(int) {
  header.count = 0;
  const VRect& work = VWorkMWin::Instance().frame;
  // On a screen 800 wide with 200 for the buttons and 100 for the LEDs, 500 remain: from x 200
  // with the buttons at the left, from x 100 with them at the right.
  const int w = std::max(system_info.width - VTaskLedMWin::Instance().frame.width() - work.width(), 0);
  barFrame(*this, taskbar::side() == 0 ? work.x2 + 1 : work.x1 - w, w);
  frame = VRect(frame.x1, work.y1, w, barHeight());
  initObjMem();
  return 1;
}

int VTaskClientMWin::newItem(VManageWindow* popup, VUxWidget* ctlBar) {
  const VRect r(0, 0, frame.width() / 4, frame.height());
  VUxWidget* icon = makers.icon != nullptr ? makers.icon(this, r, popup, ctlBar) : placeholder(this);
  if (icon == nullptr) return 0;
  // A maker receives the rectangle as an argument, but the placeholder has to be given it here.
  // The width of a quarter is provisional; adjustWinCtrRect sets the final one.
  if (makers.icon == nullptr) icon->frame = r;
  icon->insert(&cmpList);
  items_.push_back({icon, popup});
  header.count = icons();
  adjustWinCtrRect();
  redrawAll();
  return 1;
}

int VTaskClientMWin::rmvItem(VManageWindow* popup) {
  const auto it = std::find_if(items_.begin(), items_.end(), [popup](const Item& i) { return i.popup == popup; });
  if (popup == nullptr || it == items_.end()) return 0;
  // Copied before the erase, which ends the life of the item that it points to.
  VUxWidget* const icon = it->icon;
  items_.erase(it);
  // A held icon is not released after it is gone.
  for (VPressEntry& e : UxHmiObj.pressTable)
    if (e.component == icon) e = VPressEntry{};
  delete icon;  // unlinks itself
  header.count = icons();
  adjustWinCtrRect();
  redrawAll();
  return 1;
}

// Goes through live_ and not Instance(), so that a pop-up's destructor never creates the icon
// window.
int VTaskClientMWin::removeIconOf(VManageWindow* popup) { return live_ != nullptr ? live_->rmvItem(popup) : 0; }

void VTaskClientMWin::adjustWinCtrRect() {
  const int n = icons();
  const int W = frame.width();
  const int H = frame.height();
  // Up to four icons take a quarter of the width each, more share it evenly. With a width of 500,
  // three icons get 125 each and six get 83, leaving 2 pixels over. The test also keeps n = 0 out
  // of the division.
  const int g = n >= 5 ? W / n : W / 4;
  const bool fromLeft = taskbar::side() == 0;
  int x = fromLeft ? 0 : W - g;
  for (const Item& i : items_) {
    i.icon->frame = VRect(x, 0, g, H);
    i.icon->localRect = VRect(0, 0, g, H);
    x += fromLeft ? g : -g;
  }
}

void VTaskClientMWin::updateIcons() { redrawAll(); }

void VTaskClientMWin::redrawAll() {
  for (const Item& i : items_) markFull(i.icon);
  invalidCount = kInvalidMax;
  appendSelfRect();
}

void VTaskClientMWin::reset() {
  // The icon pointers are forgotten before the components go, so none is left dangling. live_
  // stays set and the window can be opened again.
  items_.clear();
  destroy();
}
