/*
 * Hash tables whose items sit in two circular lists at once, a bucket chain for finding them and a
 * per-frame LRU list, plus plain lists that keep track of their open iterators. Insertions pass
 * through link() and successful lookups through touch(), which keeps the LRU list ordered from
 * least to most recently used. A lookup hit therefore modifies the frame, and no lock is taken
 * here. initHashArray() has to run before hashFrmArr is used.
 */
#include "core/heap/VHashFrm.h"

#include <new>

#include "core/heap/VMemCtrl.h"

VHashFrm* hashFrmArr[VHashFrm::kFrameCount];

// ---- items

VHashItem::~VHashItem() {
  bucketLink()->unlink();
  lruLink()->unlink();
}

void* VHashItem::findMatchItem(const unsigned int* k) { return (data && key == k[0]) ? data : nullptr; }

// Both links point to themselves afterwards, so the destructor's own unlinking does nothing when
// rmItem() deletes the item next.
void* VHashItem::remove() {
  bucketLink()->unlink();
  lruLink()->unlink();
  return data;
}

VExHashItem::VExHashItem(const unsigned int* k, int n, void* d) : VHashItem(k[0], d), ex{} {
  for (int i = 1; i < n && i < kMaxWords; ++i) ex[i - 1] = k[i];
}

void* VExHashItem::findMatchItem(const unsigned int* k) {
  if (data == nullptr || key != k[0]) return nullptr;
  // A stored 0 skips the caller's word without reading it: an item made from {7, 3} matches {7, 3,
  // 9} but not {7, 4}.
  for (int i = 0; i < kMaxWords - 1; ++i)
    if (ex[i] != 0 && ex[i] != k[i + 1]) return nullptr;
  return data;
}

// ---- frames

VHashFrm::VHashFrm(int n) : owned_(1), n_(n > 0 ? n : 1), buckets_(nullptr) {
  // Without heap the frame stays bucketless: lookups miss, insertions refuse.
  buckets_ = static_cast<VListHead*>(VMallocSysHeap(sizeof(VListHead) * static_cast<size_t>(n_)));
  if (buckets_ == nullptr) return;
  for (int i = 0; i < n_; ++i) new (&buckets_[i]) VListHead();
}

// An n below 1 becomes 1, so the caller supplies at least one sentinel; the array must outlive the
// frame.
VHashFrm::VHashFrm(int n, VListHead* buckets) : owned_(0), n_(n > 0 ? n : 1), buckets_(buckets) {
  for (int i = 0; i < n_; ++i) buckets_[i].selfLink();
}

VHashFrm::~VHashFrm() {
  if (owned_ && buckets_) VFreeSysHeap(buckets_, sizeof(VListHead) * static_cast<size_t>(n_));
}

VHashItem* VHashFrm::touch(VHashItem* item) {
  VListHead* l = item->lruLink();
  l->unlink();
  l->insertBefore(&lru_);
  return item;
}

// Unlinking first lets an already linked item be moved. The key only picks the bucket; item->key
// is not set here. The newest item comes first in its bucket and so hides older ones with an equal
// key.
bool VHashFrm::link(uintptr_t key, VHashItem* item) {
  if (buckets_ == nullptr) return false;
  item->bucketLink()->unlink();
  item->lruLink()->unlink();
  item->bucketLink()->insertAfter(bucketOf(key));
  item->lruLink()->insertBefore(&lru_);
  return true;
}

VHashItem* VHashFrm::lookUp(unsigned int key) {
  if (buckets_ == nullptr) return nullptr;
  VListHead* b = bucketOf(key);
  for (VListHead* l = b->next; l != b; l = l->next) {
    VHashItem* it = VHashItem::getHashItem(l);
    // This overload is not virtual: it compares the first word alone, even for a VExHashItem.
    if (it->findMatchItem(key)) return touch(it);
  }
  return nullptr;
}

VHashItem* VHashFrm::lookUp(const unsigned int* key) {
  if (key == nullptr || buckets_ == nullptr) return nullptr;
  VListHead* b = bucketOf(key[0]);
  for (VListHead* l = b->next; l != b; l = l->next) {
    VHashItem* it = VHashItem::getHashItem(l);
    if (it->findMatchItem(key)) return touch(it);
  }
  return nullptr;
}

VHashItem* VHashFrm::lookUpAddr(const void* addr) {
  if (buckets_ == nullptr) return nullptr;
  const uintptr_t key = reinterpret_cast<uintptr_t>(addr);
  VListHead* b = bucketOf(key);
  for (VListHead* l = b->next; l != b; l = l->next) {
    VHashItem* it = VHashItem::getHashItem(l);
    // Compared directly because findMatchItem() takes an unsigned int, which would cut a 64-bit
    // address.
    if (it->data && it->key == key) return touch(it);
  }
  return nullptr;
}

VHashItem* VHashFrm::insItem(unsigned int key, void* data) {
  // Tested before allocating, so link() below cannot refuse and leave the new item unlinked.
  if (buckets_ == nullptr) return nullptr;
  auto* it = new VHashItem(key, data);
  if (it) link(key, it);
  return it;
}

VHashItem* VHashFrm::insItem(const unsigned int* key, int n, void* data) {
  if (key == nullptr || n < 1 || n > VExHashItem::kMaxWords || buckets_ == nullptr) return nullptr;
  auto* it = new VExHashItem(key, n, data);
  if (it) link(key[0], it);
  return it;
}

void VHashFrm::insItem(unsigned int key, VHashItem* item) {
  if (item) link(key, item);
}

void VHashFrm::insItem(const unsigned int* key, VHashItem* item) {
  if (key && item) link(key[0], item);
}

void VHashFrm::insItemAddr(const void* addr, VHashItem* item) {
  if (item == nullptr) return;
  item->key = reinterpret_cast<uintptr_t>(addr);
  link(item->key, item);
}

void* VHashFrm::rmItem(VHashItem* item) {
  if (item == nullptr) return nullptr;
  void* data = item->remove();
  delete item;
  return data;
}

void* VHashFrm::rmItem(const unsigned int* key) { return rmItem(lookUp(key)); }

namespace {
// The process-wide frames are never destroyed: static destructors of other
// files still free heap blocks (frame 1) at exit.
union StaticFrame {
  // A union does not destroy its members, so the empty destructor leaves frm intact.
  VHashFrm frm;
  StaticFrame(int n, VListHead* buckets) : frm(n, buckets) {}
  ~StaticFrame() {}
};
}  // namespace

void VHashFrm::initHashArray() {
  static VListHead b0[289], b1[169], b2[121], b3[121], b4[49], b5[121], b6[49];
  static StaticFrame f0(289, b0), f1(169, b1), f2(121, b2), f3(121, b3), f4(49, b4), f5(121, b5), f6(49, b6);
  // Runs once, after the frames above are built; later calls leave hashFrmArr alone.
  static const bool stored = [] {
    VHashFrm* const frames[kFrameCount] = {&f0.frm, &f1.frm, &f2.frm, &f3.frm, &f4.frm, &f5.frm, &f6.frm};
    for (int i = 0; i < kFrameCount; ++i) hashFrmArr[i] = frames[i];
    return true;
  }();
  (void)stored;
}

// ---- lists

void VGList::insertItem(VListHead* node) { node->insertAfter(&nodes); }

void VGList::removeItem(VListHead* node) { node->unlink(); }

VGList::~VGList() {}

// On an empty list current starts out equal to sentinel.
VGListIterator::VGListIterator(VGList* list) : sentinel(&list->nodes), current(list->nodes.next), pending(nullptr) {
  link.insertAfter(&list->iters);
}

VGListIterator::~VGListIterator() { link.unlink(); }

VGListIterator* VGListIterator::fromLink(VListHead* l) {
  return reinterpret_cast<VGListIterator*>(reinterpret_cast<char*>(l) - offsetof(VGListIterator, link));
}

void VAlmInfGList::insertItem(VListHead* node) {
  VGList::insertItem(node);
  // The node enters at the front, where an iterator already under way would miss it. Only the
  // latest is kept: after inserting A, then B, pending is B.
  for (VListHead* l = iters.next; l != &iters; l = l->next) VGListIterator::fromLink(l)->pending = node;
}

void VAlmInfGList::removeItem(VListHead* node) { VGList::removeItem(node); }
