/*
 * Builds, walks, draws and frees trees of named nodes. Each node sits in a ring of siblings
 * through its own link and heads a second ring of children; the walks recurse from ring to ring
 * and end a ring when they are back at its head. GetStrObj, LoadLayerStr and Items count nodes in
 * the same order, whatever the fold icons say. Free releases a whole tree, while deleting a single
 * node leaves its children allocated.
 */
#include "graphics/VStrList.h"

#include <algorithm>
#include <cstring>

#include "core/dev/VHwInfo.h"
#include "core/heap/VMemCtrl.h"
#include "graphics/VDraw.h"
#include "graphics/VImage.h"
#include "graphics/VPictureCache.h"
#include "graphics/VTextDraw.h"

namespace {

// n counts down over the nodes passed; the node where it reaches 0, or null.
VStrList* nth(const VListHead* h, int& n) {
  // n is shared with the recursion, so nodes passed inside a subtree count for the siblings after
  // it. With A (child B) and then C, n = 2 passes A and B and stops at C.
  for (const VListHead* l = h->next; l != h; l = l->next) {
    VStrList* s = VStrList::ofLink(const_cast<VListHead*>(l));
    if (n-- == 0) return s;
    if (VStrList* hit = nth(&s->children, n)) return hit;
  }
  return nullptr;
}

// Writes each name behind the path so far (used bytes) while it fits in
// size with a terminating 0. 1 found and fitting, 0 found but too long, -1
// not below h.
int layer(const VListHead* h, int& n, char* dst, size_t size, size_t used) {
  // used is a copy, so each sibling writes over the name its predecessor left at the same place
  // and only the path remains.
  for (const VListHead* l = h->next; l != h; l = l->next) {
    const VStrList* s = VStrList::ofLink(l);
    const size_t len = std::strlen(s->text());
    const size_t end = used + len;
    const bool fits = end < size;
    // A name that does not fit still moves end, so the names below it do not fit either.
    if (fits) std::memcpy(dst + used, s->text(), len);
    if (n-- == 0) {
      if (fits) dst[end] = '\0';
      return fits ? 1 : 0;
    }
    const int r = layer(&s->children, n, dst, size, end);
    if (r >= 0) return r;
  }
  return -1;
}

}  // namespace

VStrList::VStrList(VListHead* parent, const char* text, const char* codes) {
  const size_t len = text != nullptr ? std::strlen(text) : 0;
  name = static_cast<char*>(VMallocSysHeap(len + 1));
  if (name != nullptr) {
    if (len > 0) std::memcpy(name, text, len);
    name[len] = '\0';
    nameBytes_ = len + 1;
  }
  // icons has one entry more than kMaxIcons and starts zeroed, so seven codes are still terminated
  // for iconCount.
  for (int i = 0; codes != nullptr && i < kMaxIcons && codes[i] != '\0'; ++i)
    icons[i] = static_cast<unsigned char>(codes[i]);
  if (parent != nullptr) insertBefore(parent);
}

VStrList::~VStrList() {
  VStrSibling::unlink();
  // The children's ring stays whole but no longer passes through this head.
  children.unlink();
  VFreeSysHeap(name, nameBytes_);
}

int VStrList::iconCount() const { return static_cast<int>(std::strlen(reinterpret_cast<const char*>(icons))); }

// Stops after the first match and never removes a code, so the name keeps its column: disfold
// turns 4, 6 into 1, 6.
int VStrList::change(unsigned char from1, unsigned char from2, unsigned char to) {
  for (unsigned char& c : icons) {
    if (c == 0) break;
    if (c == from1 || c == from2) {
      c = to;
      return 1;
    }
  }
  return 0;
}

int VStrList::fold() { return change(kIconUnfolded, kIconUnfolded, kIconFolded); }
int VStrList::unfold() { return change(kIconFolded, kIconFolded, kIconUnfolded); }
int VStrList::disfold() { return change(kIconFolded, kIconUnfolded, kIconBlank); }
int VStrList::openfolder() { return change(kIconClosedFolder, kIconClosedFolder, kIconOpenFolder); }
int VStrList::closefolder() { return change(kIconOpenFolder, kIconOpenFolder, kIconClosedFolder); }

void VStrList::drawIcons(int size) {
  if (size <= 0) return;
  const int bank = iconBankOf(hwModel());
  const VRect box(0, 0, size, size);
  for (int i = 0; i < kMaxIcons && icons[i] != 0; ++i) {
    const int code = icons[i];
    if (code <= kIconBlank || code >= kIconBankSize) continue;
    // Code 4 in the second bank is entry 11 + 4 = 15 with key 0xFFFFFF0F, so the banks never share
    // a cache entry.
    const int e = bank * kIconBankSize + code;
    VImage* img = VPictureCache::lookupImgBufHashTab(iconCacheKey(e), box, IconImgs[e].record, 0, IconImgs[e].size);
    if (img != nullptr) drawObj.drawImage(i * size, 0, *img, nullptr, nullptr);
  }
}

void VStrList::display(const VFont& f) {
  const int s = f.size;
  if (s <= 0) return;
  drawIcons(s);
  const int64_t x = int64_t{s} * iconCount();
  const int64_t w = static_cast<int64_t>(std::strlen(text())) * getWestenFontInfo(s).width;
  // Rectangles hold 16-bit corners: a row wider than that is cut there.
  const int64_t right = std::min<int64_t>(x + w - 1, INT16_MAX);
  // With x past the limit, right would lie before x and the width below would not be positive.
  if (w <= 0 || x > INT16_MAX) return;
  dispOneLineString(drawObj, reinterpret_cast<const uint8_t*>(text()), f,
                    VRect(static_cast<int>(x), 0, static_cast<int>(right - x + 1), s), -1, 0);
}

int VStrList::Items(const VListHead* h) {
  int n = 0;
  for (const VListHead* l = h->next; l != h; l = l->next) n += 1 + Items(&ofLink(l)->children);
  return n;
}

int VStrList::MaxStrLen(const VListHead* h, int depth) {
  int widest = 0;
  for (const VListHead* l = h->next; l != h; l = l->next) {
    const VStrList* s = ofLink(l);
    // A 5-letter name with 2 icons at depth 1 takes 5 + 2 * (1 + 2) = 11 cells.
    const int row = static_cast<int>(std::strlen(s->text())) + 2 * (depth + s->iconCount());
    widest = std::max({widest, row, MaxStrLen(&s->children, depth + 1)});
  }
  return widest;
}

VStrList* VStrList::GetStrObj(const VListHead* h, int n) { return n < 0 ? nullptr : nth(h, n); }

int VStrList::LoadLayerStr(const VListHead* h, int n, char* dst, size_t size) {
  if (dst == nullptr || size == 0) return 0;
  dst[0] = '\0';
  if (n < 0 || layer(h, n, dst, size, 0) != 1) {
    // layer may have written names over the 0 set above.
    dst[0] = '\0';
    return 0;
  }
  return 1;
}

void VStrList::Free(VListHead* h) {
  while (!h->isEmpty()) {
    VStrList* s = ofLink(h->next);
    // Children go first, since the destructor only cuts them off. It also unlinks s, which is what
    // moves this loop on.
    Free(&s->children);
    delete s;
  }
}
