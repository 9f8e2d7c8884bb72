// The screen object's window queries and the raise of a window among its
// siblings.
#include "core/base/VBytes.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "screen/VManageWindow.h"
#include "screen/VPopUpMWin.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinServices.h"

namespace {

// Answers which windows are in use, reads a window's security grade from the project file and
// raises a window among its siblings. Several queries ask winServices() for the current tree, the
// common window and the pop-up state, while IsPopWin and FindPopMWin walk the pop-up list
// directly. The lists are circular with the head as end mark, so a walk ends when it meets the
// head again. The raise only relinks nodes and adds a dirty area to UxHmiObj.
bool isTopLevel(const VManageWindow* w) {
  VListHead* tree = winServices().curTree();
  if (tree == nullptr) return false;
  for (const VListHead* l = tree->next; l != tree; l = l->next)
    if (VManageWindow::ofSibling(l) == w) return true;
  return false;
}

bool topLevelNumber(int n) {
  VListHead* tree = winServices().curTree();
  if (tree == nullptr) return false;
  for (const VListHead* l = tree->next; l != tree; l = l->next)
    if (VManageWindow::ofSibling(l)->number() == n) return true;
  return false;
}

// Stays in place at the end, before a keep-in-front sibling, or behind.
bool stopsAt(const VListHead* l, const VListHead* head) {
  const VManageWindow* w = VManageWindow::ofSibling(l);
  // The end test must come first: the head belongs to no window, so l->next may be read as a
  // sibling only once it is known not to be the head.
  return l->next == head || (VManageWindow::ofSibling(l->next)->flags & VManageWindow::kKeepFront) != 0 ||
         (w->header.kindByte & VManageWindow::kKindBehind) != 0;
}

}  // namespace

bool VUxHmiScr::isWinNodeInTree(const VManageWindow* w) {
  if (w == nullptr) return false;
  VWinServices& s = winServices();
  return s.isInPopUpList(w) || isTopLevel(w) || s.commonWindow() == w;
}

bool VUxHmiScr::CanAddWindow(int n) {
  if (VManageWindow::GetWinDataOffset(n) == 0) return false;
  VWinServices& s = winServices();
  if (s.isPopUpOpen(n) || topLevelNumber(n)) return false;
  const VManageWindow* common = s.commonWindow();
  return common == nullptr || common->number() != n;
}

int VUxHmiScr::getSafeGradeWithWinIdx(int n) {
  const uint32_t off = VManageWindow::GetWinDataOffset(n);
  unsigned char h[VWinHeader::kSize];
  if (off == 0 || !pfile->readAt(off, h, sizeof h)) return 0;
  // Up to version 24 the grade sits in bits 4 and 5 of header byte 25: 0xE5 gives 14 & 3 = 2.
  if (glob_start_area.version_code <= 24) return (h[25] >> 4) & 0x3;
  // Later versions keep the grade behind the GlobalTypeOffset records that follow the header, one
  // byte further on. The sum is 64 bits wide so that a large offset cannot wrap.
  const uint64_t at = static_cast<uint64_t>(off) + VWinHeader::kSize +
                      static_cast<uint64_t>(vbytes::loadU16Le(h + VWinHeader::kCountOffset)) * GlobalTypeOffset::kSize +
                      1;
  unsigned char g = 0;
  if (!pfile->readAt(at, &g, 1)) return 0;
  return g;
}

void VUxHmiScr::ArrangeWinLists(VManageWindow* w) {
  for (; w != nullptr && w->parentWin != nullptr; w = w->parentWin) {
    VListHead* head = &w->parentWin->childList;
    VListHead* node = &w->sibNode;
    // A window that is unlinked or already as far forward as it may go stays put, but the loop
    // still goes on to raise its parent.
    if (node->isEmpty() || stopsAt(node, head)) continue;
    // With siblings A, B, C, K and K keep-in-front, raising A stops at C and gives B, C, A, K.
    VListHead* after = node->next;
    while (!stopsAt(after, head)) after = after->next;
    node->unlink();
    UxHmiObj.addDirtyRect(w->calcWinCutRect());
    node->insertAfter(after);
  }
}

bool VUxHmiScr::IsPopWin(const VManageWindow* w) {
  const VListHead& list = UxHmiObj.popUpList;
  for (const VListHead* l = list.next; l != &list; l = l->next)
    if (static_cast<const VPopLink*>(l)->owner == w) return true;
  return false;
}

VManageWindow* VUxHmiScr::FindPopMWin(int n) {
  for (VListHead* l = popUpList.next; l != &popUpList; l = l->next) {
    VPopUpMWin* w = static_cast<VPopLink*>(l)->owner;
    if (w->number() == n) return w;
  }
  return nullptr;
}
