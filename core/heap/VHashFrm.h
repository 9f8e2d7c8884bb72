// Intrusive containers of the runtime: hash frames with an LRU list, and
// circular lists with registered iterators. They own no payload.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/heap/VUxGui.h"

// One link of a circular doubly linked list; unlinked, it points to itself.
struct VListHead {
  VListHead* next;
  VListHead* prev;

  VListHead() : next(this), prev(this) {}
  VListHead(const VListHead&) = delete;
  VListHead& operator=(const VListHead&) = delete;

  void selfLink() { next = prev = this; }
  bool isEmpty() const { return next == this; }
  // Unlinks from the neighbours and self-links; harmless when unlinked.
  void unlink() {
    next->prev = prev;
    prev->next = next;
    selfLink();
  }
  void insertAfter(VListHead* pos) {
    next = pos->next;
    prev = pos;
    pos->next->prev = this;
    pos->next = this;
  }
  void insertBefore(VListHead* pos) { insertAfter(pos->prev); }
};

// The two links of a hash item, as distinct base types so that a link can be
// turned back into its item without offsetof on a polymorphic class.
struct VBucketLink : VListHead {};
struct VLruLink : VListHead {};

class VHashItem : public VUxGui, public VBucketLink, public VLruLink {
 public:
  // Wide enough for a full block address (frame 1); one-word keys are
  // stored zero-extended.
  uintptr_t key;
  void* data;  // an item with null data never matches

  VHashItem(uintptr_t k, void* d) : key(k), data(d) {}
  // Unlinks from the bucket and the LRU list first, so deleting a linked
  // item is safe.
  virtual ~VHashItem();
  // The data when key[0] equals the key, else null.
  virtual void* findMatchItem(const unsigned int* k);

  void* findMatchItem(unsigned int k) const { return (data && key == k) ? data : nullptr; }
  // Unlinks from both lists and returns the data; the item is not freed.
  void* remove();

  VBucketLink* bucketLink() { return this; }
  VLruLink* lruLink() { return this; }
  // l is the bucket link (LRU link) of an item, never a sentinel.
  static VHashItem* getHashItem(VListHead* l) { return static_cast<VHashItem*>(static_cast<VBucketLink*>(l)); }
  static VHashItem* getLruItem(VListHead* l) { return static_cast<VHashItem*>(static_cast<VLruLink*>(l)); }
};

// Item of a key of 1..5 words: word 1 in key, words 2..n in ex, the rest 0.
// A stored extra word of 0 matches any value, so callers never store 0 in
// words 2..n (they assert it).
class VExHashItem : public VHashItem {
 public:
  static constexpr int kMaxWords = 5;
  uint32_t ex[kMaxWords - 1];

  // n is 1..kMaxWords.
  VExHashItem(const unsigned int* k, int n, void* d);
  using VHashItem::findMatchItem;
  void* findMatchItem(const unsigned int* k) override;
};

// Item from a preallocated pool (the heap's large-block records): its
// memory belongs to the pool, so deleting it frees nothing.
class VStaticHashItem : public VHashItem {
 public:
  VStaticHashItem() : VHashItem(0, nullptr) {}
  static void operator delete(void*, std::size_t) noexcept {}
};

class VHashFrm {
 public:
  static constexpr int kFrameCount = 7;

  // Allocates n bucket sentinels from the runtime heap (owned).
  explicit VHashFrm(int n);
  // Uses the caller's n sentinels (not owned).
  VHashFrm(int n, VListHead* buckets);
  // Frees the bucket array only when owned; linked items are left alone.
  ~VHashFrm();
  VHashFrm(const VHashFrm&) = delete;
  VHashFrm& operator=(const VHashFrm&) = delete;

  // The first item of the key's bucket with an equal key and data; it becomes
  // the most recently used. Null when absent.
  VHashItem* lookUp(unsigned int key);
  // Same through the items' findMatchItem(key); bucket by key[0].
  VHashItem* lookUp(const unsigned int* key);
  // Same with a full-width key (block addresses).
  VHashItem* lookUpAddr(const void* addr);

  // New heap item, at the head of its bucket and the LRU tail; no duplicate
  // check. Null when the heap is exhausted (or n is outside 1..5).
  VHashItem* insItem(unsigned int key, void* data);
  VHashItem* insItem(const unsigned int* key, int n, void* data);
  // Links a caller-made item whose key is already set; the bucket is chosen
  // by key. A frame without buckets (its allocation failed) leaves it unlinked.
  void insItem(unsigned int key, VHashItem* item);
  void insItem(const unsigned int* key, VHashItem* item);
  // Sets the item's key to the full address and links it.
  void insItemAddr(const void* addr, VHashItem* item);

  // Unlinks and deletes the item; returns its data (not freed). Null for null.
  void* rmItem(VHashItem* item);
  void* rmItem(const unsigned int* key);

  int bucketCount() const { return n_; }
  // Next = least recently used item's LRU link, prev = most recently used.
  VListHead* lruList() { return &lru_; }

  // Builds the seven process-wide frames over static bucket arrays, each once.
  static void initHashArray();

 private:
  VListHead* bucketOf(uintptr_t key) { return &buckets_[key % static_cast<uintptr_t>(n_)]; }
  bool link(uintptr_t key, VHashItem* item);
  VHashItem* touch(VHashItem* item);

  int32_t owned_;
  int32_t n_;
  VListHead* buckets_;
  VListHead lru_;
};

// Index: 0 PLC statistics, 1 large-block records, 2 source pictures,
// 3 rectangle pictures, 4 data-transfer buffers, 5 GIF frames, 6 animations.
extern VHashFrm* hashFrmArr[VHashFrm::kFrameCount];

// Circular list of nodes embedded in the caller's records; the list neither
// allocates nor frees them.
class VGList : public VUxGui {
 public:
  VListHead nodes;  // sentinel
  VListHead iters;  // chain of registered iterators

  VGList() = default;
  // Links the node at the front.
  virtual void insertItem(VListHead* node);
  // Unlinks and self-links the node.
  virtual void removeItem(VListHead* node);
  virtual ~VGList();
};

class VGListIterator {
 public:
  VListHead* sentinel;
  VListHead* current;  // the first node at construction
  VListHead* pending;  // a node inserted while iterating (VAlmInfGList)
  VListHead link;      // in the list's iterator chain

  explicit VGListIterator(VGList* list);
  ~VGListIterator();
  VGListIterator(const VGListIterator&) = delete;
  VGListIterator& operator=(const VGListIterator&) = delete;

  static VGListIterator* fromLink(VListHead* l);
};

// The active-alarm list: an insertion becomes every open iterator's pending node.
class VAlmInfGList : public VGList {
 public:
  void insertItem(VListHead* node) override;
  void removeItem(VListHead* node) override;
};
