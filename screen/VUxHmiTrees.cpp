// The screen object's window trees: the walks over the current tree, the
// window queries of the tree and the pressed-component table.
#include <algorithm>

#include "core/dev/VBeeper.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "screen/VManageWindow.h"
#include "screen/VTaskBar.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinServices.h"

// Walks the current window tree to scan, update, paint, print and offer input, and keeps the table
// of held presses. The forward walk goes from back to front with parents first, as drawing needs;
// the backward walk goes the other way and stops at the first window that accepts, so the front
// one wins. TreeWindows offers some of these walks through the VScreenWindows interface. Presses
// enter through addButtDownMsg and leave through doObjButtonUp, or through forgetPresses without a
// release. curScreenWinType selects a tree once setCurManageWinTree runs.
int curScreenWinType = 0;

namespace {

constexpr int kReleaseBeep = 8;
constexpr int kReleaseTouchState = 8;

// Every window of list and its children, in drawing order, parents first.
// The next sibling is taken after the visit: a visit may add windows.
template <class F>
void forwardWalk(VListHead* list, F&& visit) {
  if (list == nullptr) return;
  // Because l->next is read after the visit, the visited window must still be linked in this list
  // when the visit returns.
  for (VListHead* l = list->next; l != list; l = l->next) {
    VManageWindow* w = VManageWindow::ofSibling(l);
    visit(w);
    // The child list is read after the parent's visit, so children that the visit added are walked
    // too.
    forwardWalk(&w->childList, visit);
  }
}

// From the front window back, children before their parent; stops at the
// first visit that returns true. True when one did.
template <class F>
bool backwardWalk(VListHead* list, F&& visit) {
  if (list == nullptr) return false;
  for (VListHead* l = list->prev; l != list; l = l->prev) {
    VManageWindow* w = VManageWindow::ofSibling(l);
    // The short circuit asks the parent only when none of its children accepted.
    if (backwardWalk(&w->childList, visit) || visit(w)) return true;
  }
  return false;
}

// A negative number matches no window, so -1 can be passed as "none".
bool topLevelIs(const VManageWindow* w, int n) { return n >= 0 && w->number() == n; }

// The screen's own trees as the screen's update, paint, print and lookup
// use them when nothing else is set.
class TreeWindows : public VScreenWindows {
 public:
  void update(VUxHmiScr& scr) override { scr.CopyCmpToWin(scr.curTree); }
  void paint(VUxHmiScr& scr) override { scr.CopyWinToSrc(scr.curTree); }
  int collectPrintData(VMemory& image, int) override { return UxHmiObj.CollectWinPrintData(UxHmiObj.curTree, image); }
  VUxWidget* findWindow(int number) override {
    VManageWindow* w = UxHmiObj.FindSysMWin(number);
    // A top-level window hides a pop-up that has the same number.
    return w != nullptr ? w : UxHmiObj.FindPopMWin(number);
  }
};

}  // namespace

VScreenWindows& VUxHmiScr::treeWindows() {
  static TreeWindows own;
  return own;
}

// --- trees -----------------------------------------------------------------------

void VUxHmiScr::setCurManageWinTree() { curTree = &winTrees[std::clamp(curScreenWinType, 0, 2)]; }

void VUxHmiScr::appendToTree(VManageWindow* w) {
  if (w == nullptr) return;
  // Unlinking first lets a window that already hangs in a list move here instead of being linked
  // twice. Inserting before the head makes it the last node, the furthest to the front.
  w->sibNode.unlink();
  w->sibNode.insertBefore(curTree);
}

// --- walks -----------------------------------------------------------------------

int VUxHmiScr::scaning() { return Scan(curTree); }

int VUxHmiScr::Scan(VListHead* list) {
  int r = 0;
  // The results are merged into 0 or 1 and do not end the walk, so each window gets its scan even
  // after one reported something.
  forwardWalk(list, [&r](VManageWindow* w) { r |= w->scaning() != 0 ? 1 : 0; });
  return r;
}

void VUxHmiScr::CopyCmpToWin(VListHead* list) {
  forwardWalk(list, [](VManageWindow* w) { w->update(); });
}

void VUxHmiScr::CopyWinToSrc(VListHead* list) {
  // Later windows paint over earlier ones, so the forward order decides what covers what.
  forwardWalk(list, [this](VManageWindow* w) { w->paint(this); });
}

int VUxHmiScr::SwWinLibTxt(VListHead* list) {
  int r = 0;
  forwardWalk(list, [&r](VManageWindow* w) { r |= w->swLibText() != 0 ? 1 : 0; });
  return r;
}

int VUxHmiScr::swLibText() { return SwWinLibTxt(curTree); }

int VUxHmiScr::CollectWinPrintData(VListHead* list, VMemory& image) {
  int r = 0;
  forwardWalk(list, [&](VManageWindow* w) { r |= w->collectPrintData(image, curPrintFunc) != 0 ? 1 : 0; });
  return r;
}

int VUxHmiScr::DisposeWheel(VListHead* list, int step) {
  return backwardWalk(list, [step](VManageWindow* w) { return w->dealWheel(step) != 0; }) ? 1 : 0;
}

int VUxHmiScr::CalMouseStatus(VListHead* list) {
  // Status 3 means that a window has no say. If the front window returns 3 and the next one 1, the
  // walk ends with 1; an empty tree or 3 from every window leaves 3.
  int status = 3;
  backwardWalk(list, [&status](VManageWindow* w) {
    status = w->getMouseStatus();
    return status != 3;
  });
  return status;
}

void VUxHmiScr::ClrPressTime(VListHead* list) {
  forwardWalk(list, [](VManageWindow* w) {
    for (VListHead* l = w->cmpList.next; l != &w->cmpList; l = l->next) VUxWidget::ofCmpNode(l)->holdCount = 0;
  });
}

int VUxHmiScr::InitEnterInput(VListHead* list) {
  // Windows without an input field are passed over before initEnterInput is called on them; the
  // first one that succeeds ends the walk.
  return backwardWalk(list, [](VManageWindow* w) { return w->firstInput != nullptr && w->initEnterInput() != 0; }) ? 1
                                                                                                                   : 0;
}

int VUxHmiScr::initEnterInput() { return InitEnterInput(curTree); }

// --- queries ---------------------------------------------------------------------

VManageWindow* VUxHmiScr::FindSysMWin(int n) {
  if (curTree == nullptr) return nullptr;
  for (VListHead* l = curTree->next; l != curTree; l = l->next)
    if (topLevelIs(VManageWindow::ofSibling(l), n)) return VManageWindow::ofSibling(l);
  return nullptr;
}

bool VUxHmiScr::IsPopWin(int n) { return UxHmiObj.FindPopMWin(n) != nullptr; }

bool VUxHmiScr::IsSysWin(int n) {
  VWinServices& s = winServices();
  if (VListHead* tree = s.curTree(); tree != nullptr)
    for (VListHead* l = tree->next; l != tree; l = l->next)
      if (topLevelIs(VManageWindow::ofSibling(l), n)) return true;
  const VManageWindow* common = s.commonWindow();
  // The common window is tested apart from the tree and counts as a system window here, whereas
  // FindSysMWin looks at the tree alone.
  return common != nullptr && topLevelIs(common, n);
}

bool VUxHmiScr::IsSysWin(const VManageWindow* w) {
  if (w == nullptr) return false;
  VWinServices& s = winServices();
  if (s.commonWindow() == w) return true;
  if (VListHead* tree = s.curTree(); tree != nullptr)
    for (VListHead* l = tree->next; l != tree; l = l->next)
      if (VManageWindow::ofSibling(l) == w) return true;
  return false;
}

// --- presses ---------------------------------------------------------------------

int VUxHmiScr::addButtDownMsg(VUxWidget* component, VManageWindow* window) {
  for (VPressEntry& e : pressTable) {
    // The first free entry is taken. With all 32 held the loop finds none, the table stays as it
    // was and the caller gets 0.
    if (e.pressed()) continue;
    e = VPressEntry{};
    e.kind = VPressEntry::kHeld;
    e.window = window;
    e.component = component;
    return 1;
  }
  return 0;
}

int VUxHmiScr::doObjButtonUp(VUxWidget* component) {
  if (component == nullptr) return 0;
  for (VPressEntry& e : pressTable) {
    if (!e.pressed() || e.component != component) continue;
    // The window must be copied out before the entry is cleared, as it is needed after the
    // release.
    VManageWindow* const window = e.window;
    // Cleared first: the release may press again.
    e = VPressEntry{};
    component->holdCount = 0;
    // The window is told to refresh the component only when the release reports a change and a
    // window was recorded with the press.
    if (component->dealButtonUp() != 0 && window != nullptr) window->objOperWin()->updateInvalidRects(component);
    return 1;
  }
  return 0;
}

int VUxHmiScr::dealButtonUp() {
  // Each entry's state is read when the loop reaches it, since a release run earlier in the loop
  // may have changed the table.
  for (VPressEntry& e : pressTable)
    if (e.pressed()) doObjButtonUp(e.component);
  // This also resets the hold counts of components that have no entry in the table.
  ClrPressTime(curTree);
  gpio_beep(kReleaseBeep, VLwObj::Instance()->readLwDat(sysreg::kLwBeepLength));
  touchState = kReleaseTouchState;
  return 1;
}

void VUxHmiScr::forgetPresses(const VManageWindow* w) {
  if (w == nullptr) return;
  // The entries are dropped without calling dealButtonUp, so closing a window does not trigger its
  // buttons, and no entry keeps a pointer to it.
  for (VPressEntry& e : pressTable)
    if (e.pressed() && e.window == w) e = VPressEntry{};
}
