/*
 * Serves pictures from four hash frames and builds whatever is missing. A request for a drawable
 * picture first tries the still frame, then the animated one. On a miss it fetches the decoded
 * source through the source frame, prepares a VImage from it and enters the result under a key
 * that depends on whether it turned out animated. Decoded GIF frames take their own path, reached
 * through the installed frame source. Reference counts tie these together: a source still held by
 * a picture is passed over when the heap reapers free idle entries.
 */
#include "graphics/VPictureCache.h"

#include <cassert>
#include <new>

#include "core/base/VTimer.h"
#include "core/heap/VHashFrm.h"
#include "core/heap/VMemCtrl.h"
#include "graphics/VFrmPix.h"
#include "graphics/VGif.h"
#include "graphics/VImage.h"
#include "graphics/VPicture.h"

namespace {

// Creates the frame array on first use, so a lookup works even before initPictureCaches has run.
VHashFrm* frameOf(int index) {
  if (!hashFrmArr[index]) VHashFrm::initHashArray();
  return hashFrmArr[index];
}

// One walk of a frame's LRU list from its oldest entry. The next link is
// taken before an entry goes, as freeing unlinks it.
template <typename T>
int reapFrame(int index) {
  VHashFrm* f = frameOf(index);
  VListHead* const lru = f->lruList();
  for (VListHead* l = lru->next; l != lru;) {
    VListHead* const next = l->next;
    VHashItem* item = VHashItem::getLruItem(l);
    T* obj = static_cast<T*>(item->data);
    // A count above 1 means someone besides the cache holds the object, so the entry stays and the
    // walk goes on to a newer one.
    if (obj && obj->refCount == 1) {
      f->rmItem(item);
      delete obj;
      // The heap mark is tested only after a deletion, so a call frees the first idle entry even
      // when the heap is already normal. Reaching the end of the list gives 0.
      if (isHeapMemNorm()) return 1;
    }
    l = next;
  }
  return 0;
}

template <typename T>
void dropFrame(int index) {
  VHashFrm* f = frameOf(index);
  VListHead* const lru = f->lruList();
  // Restarts from the head each time and relies on rmItem unlinking the entry; otherwise the loop
  // would not end. Counts are ignored, so no one may still be using the objects.
  while (lru->next != lru) {
    VHashItem* item = VHashItem::getLruItem(lru->next);
    T* obj = static_cast<T*>(f->rmItem(item));
    delete obj;
  }
}

// Keys are passed at full item width: a match reads every extra word.
template <typename T>
T* findTwoWords(int index, uint32_t w1, uint32_t w2) {
  // Words after the second are zero-filled by the initialiser, here and in insertTwoWords, so both
  // sides compare equal.
  const unsigned int key[VExHashItem::kMaxWords] = {w1, w2};
  VHashItem* item = frameOf(index)->lookUp(key);
  return item ? static_cast<T*>(item->data) : nullptr;
}

// On 0 the object has not been taken over, and the caller must still free it.
int insertTwoWords(int index, void* obj, uint32_t w1, uint32_t w2) {
  // A stored second word of 0 would match any key.
  assert(w1 != 0 && w2 != 0);
  if (!obj || w1 == 0 || w2 == 0) return 0;
  const unsigned int key[VExHashItem::kMaxWords] = {w1, w2};
  return frameOf(index)->insItem(key, 2, obj) ? 1 : 0;
}

}  // namespace

// ---- frame 2

VTmpBgBuf* VPictureCache::findBgBuf(unsigned int offset) {
  if (offset == 0) return nullptr;
  VHashItem* item = frameOf(kBgFrame)->lookUp(offset);
  return item ? static_cast<VTmpBgBuf*>(item->data) : nullptr;
}

int VPictureCache::insertBgBuf(VTmpBgBuf* buf, unsigned int offset) {
  if (!buf || offset == 0) return 0;
  return frameOf(kBgFrame)->insItem(offset, buf) ? 1 : 0;
}

VTmpBgBuf* VPictureCache::lookupBgBufHashTab(unsigned int offset, const void* mem, size_t memLen) {
  if (offset == 0) return nullptr;
  if (VTmpBgBuf* hit = findBgBuf(offset)) return hit;
  auto* buf = new (std::nothrow) VTmpBgBuf;
  if (!buf) return nullptr;
  // With a record in memory, offset serves only as the cache key; reading starts at 0 of mem.
  if (mem) buf->setMemSource(static_cast<const unsigned char*>(mem), memLen);
  // An empty result is cached too: a broken record is read once.
  buf->readBgData(mem ? 0 : offset);
  if (!insertBgBuf(buf, offset)) {
    delete buf;
    return nullptr;
  }
  return buf;
}

void VPictureCache::holdBgBuf(VTmpBgBuf* buf) {
  if (buf) ++buf->refCount;
}

// Dropping to 1 frees nothing: the entry stays cached and merely becomes eligible for reapBgBuf.
void VPictureCache::releaseBgBuf(VTmpBgBuf* buf) {
  if (buf && buf->refCount > 1) --buf->refCount;
}

int VPictureCache::reapBgBuf() { return reapFrame<VTmpBgBuf>(kBgFrame); }

// ---- frame 5

// The frame offset goes first so that one GIF's frames spread over the
// buckets (the bucket is chosen by the first word).
VFrmPix* VPictureCache::findFrmPix(uint32_t fileId, unsigned int offset) {
  if (offset == 0 || fileId == 0) return nullptr;
  return findTwoWords<VFrmPix>(kFrmFrame, offset, fileId);
}

// The key words go in as (offset, fileId), the reverse of the parameters, and must match the order
// in findFrmPix.
int VPictureCache::insertFrmPix(VFrmPix* frm, uint32_t fileId, unsigned int offset) {
  return insertTwoWords(kFrmFrame, frm, offset, fileId);
}

VFrmPix* VPictureCache::lookupFrmBufHashTab(VImgState& state, const VGifItem& it) {
  if (it.offset == 0 || state.fileId == 0) return nullptr;
  if (VFrmPix* hit = findFrmPix(state.fileId, it.offset)) return hit;
  auto* frm = new (std::nothrow) VFrmPix;
  if (!frm) return nullptr;
  // A frame that failed to decode is not cached: it may decode later, and
  // an empty frame would draw as if it were transparent.
  if (!frm->decode(state, it) || !insertFrmPix(frm, state.fileId, it.offset)) {
    delete frm;
    return nullptr;
  }
  return frm;
}

int VPictureCache::reapFrmBuf() { return reapFrame<VFrmPix>(kFrmFrame); }

// ---- frames 3 and 6

VImage* VPictureCache::findImage(int index, unsigned int offset, uint32_t word2) {
  if ((index != kImgFrame && index != kAnimFrame) || offset == 0 || word2 == 0) return nullptr;
  return findTwoWords<VImage>(index, offset, word2);
}

int VPictureCache::prepareAndInsert(VImage* img, unsigned int offset, const VRect& rect, const void* mem,
                                    unsigned int key2, size_t memLen) {
  if (!img || offset == 0) return 0;
  VTmpBgBuf* src = nullptr;
  // A built-in record of unknown length cannot be read, so only an already cached source will do;
  // on a miss src is null.
  if (mem && memLen == 0)
    src = findBgBuf(offset);
  else
    src = lookupBgBufHashTab(offset, mem, memLen);
  // The extra count makes reapFrame skip the source while prepare runs. A fresh source goes from 1
  // to 2 here, and the release takes back only this one count.
  holdBgBuf(src);
  img->prepare(src, rect);
  releaseBgBuf(src);
  // Whether the picture is animated is known only after prepare, so the frame and key are chosen
  // here. A key2 of 5 becomes 0x80000005. The rectangle is not part of this key, and an empty one
  // is refused for stills only.
  if (img->animated()) return insertImage(img, kAnimFrame, offset, key2 | kAnimKeyBit);
  if (rect.width() <= 0 || rect.height() <= 0) return 0;
  // A 100 x 50 still gets the second word 0x00320064: height 0x32 in the upper half, width 0x64 in
  // the lower.
  return insertImage(img, kImgFrame, offset, stillKey(rect.width(), rect.height()));
}

void VImage::init(int offset, const VRect& rect, const void* mem, unsigned int key2) {
  VPictureCache::prepareAndInsert(this, static_cast<unsigned int>(offset), rect, mem, key2, 0);
}

// Stores word2 as given, so for frame 6 the caller must already have set kAnimKeyBit, or
// lookupImgBufHashTab will not find the entry.
int VPictureCache::insertImage(VImage* img, int index, unsigned int offset, uint32_t word2) {
  if (index != kImgFrame && index != kAnimFrame) return 0;
  return insertTwoWords(index, img, offset, word2);
}

VImage* VPictureCache::lookupImgBufHashTab(unsigned int offset, const VRect& rect, const void* mem, unsigned int key2,
                                           size_t memLen) {
  if (offset == 0) return nullptr;
  if (rect.width() > 0 && rect.height() > 0)
    if (VImage* hit = findImage(kImgFrame, offset, stillKey(rect.width(), rect.height()))) return hit;
  // An animated hit ignores rect: requests of different sizes with the same offset and key2 share
  // one VImage.
  if (VImage* hit = findImage(kAnimFrame, offset, key2 | kAnimKeyBit)) return hit;
  auto* img = new (std::nothrow) VImage;
  if (!img) return nullptr;
  img->lastTick = timer_info.load(std::memory_order_relaxed);
  if (!prepareAndInsert(img, offset, rect, mem, key2, memLen)) {
    delete img;
    return nullptr;
  }
  return img;
}

int VPictureCache::reapImgBuf(int index) {
  // Other frames hold other types, which reapFrame would wrongly cast to VImage and delete.
  if (index != kImgFrame && index != kAnimFrame) return 0;
  return reapFrame<VImage>(index);
}

// ---- registration and test hooks

int VPictureCache::entryCountForTest(int index) {
  // Walks the links directly instead of using lookUp, so counting leaves the reaping order as it
  // was.
  VListHead* const lru = frameOf(index)->lruList();
  int n = 0;
  for (VListHead* l = lru->next; l != lru; l = l->next) ++n;
  return n;
}

void VPictureCache::dropAllForTest() {
  // Prepared pictures first: they give their sources' references back.
  dropFrame<VImage>(kImgFrame);
  dropFrame<VImage>(kAnimFrame);
  dropFrame<VFrmPix>(kFrmFrame);
  dropFrame<VTmpBgBuf>(kBgFrame);
}

void VPictureCache::initPictureCaches() {
  VHashFrm::initHashArray();
  // Pictures are registered ahead of sources because deleting a VImage gives back its reference,
  // which can bring a source down to the count of 1 that reapBgBuf needs.
  RegisterHeapReaper(kReapImgBuf3, &VPictureCache::reapImgBuf3);
  RegisterHeapReaper(kReapFrmBuf, &VPictureCache::reapFrmBuf);
  RegisterHeapReaper(kReapImgBuf6, &VPictureCache::reapImgBuf6);
  RegisterHeapReaper(kReapBgBuf, &VPictureCache::reapBgBuf);
  setFrameSource(&VPictureCache::lookupFrmBufHashTab);
}
