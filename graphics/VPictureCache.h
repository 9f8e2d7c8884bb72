// The picture caches in hashFrmArr: 2 source pictures (VTmpBgBuf), 3
// prepared still pictures (VImage), 5 decoded GIF frames (VFrmPix) and 6
// animated pictures (VImage), with their reapers.
//
// Every cached object carries a reference count starting at 1, the cache's
// own. Reapers free only entries whose count is 1, least recently used
// first, and stop as soon as isHeapMemNorm() holds. Main thread only; no
// locks.
#pragma once
#include <cstddef>
#include <cstdint>

// Bytes the TrueType glyph renderings (VTtf.cpp) may keep, over all faces and
// sizes; the picture caches are bounded by the heap marks alone.
inline constexpr size_t kGlyphCacheBytes = 256 * 1024;

class VTmpBgBuf;
class VImage;
class VFrmPix;
class VGifItem;
class VImgState;
struct VRect;

class VPictureCache {
 public:
  static constexpr int kBgFrame = 2, kImgFrame = 3, kFrmFrame = 5, kAnimFrame = 6;
  // Second key word of the animated frame: always set, so a component
  // identifier of 0 still makes a non-zero word.
  static constexpr uint32_t kAnimKeyBit = 0x80000000u;

  // ---- frame 2, keyed by the record offset (with mem: the caller's number
  // for a built-in record that starts at mem[0] and is memLen bytes long).
  // 0 gives null and creates nothing. A miss reads the record and caches the
  // result even when it stayed empty, so a broken record is not read again
  // until reaped. Null only when the cache entry could not be allocated.
  static VTmpBgBuf* lookupBgBufHashTab(unsigned int offset, const void* mem = nullptr, size_t memLen = 0);
  // Hit only (moves the entry to the most recently used end); null on a miss.
  static VTmpBgBuf* findBgBuf(unsigned int offset);
  // Enters buf under offset; 1 done, 0 when the item could not be allocated
  // (buf then stays the caller's).
  static int insertBgBuf(VTmpBgBuf* buf, unsigned int offset);

  // A reference held by a VImage on its source; release never lowers the
  // count below 1 (the cache's own reference stays). Null is ignored.
  static void holdBgBuf(VTmpBgBuf* buf);
  static void releaseBgBuf(VTmpBgBuf* buf);

  // ---- frames 3 and 6. Still pictures are keyed (offset, width | height <<
  // 16), animated ones (offset, key2 | kAnimKeyBit).
  static uint32_t stillKey(int width, int height) {
    return (static_cast<uint32_t>(width) & 0xFFFFu) | (static_cast<uint32_t>(height) & 0xFFFFu) << 16;
  }
  // 0 gives null. Frame 3 first, then frame 6; a miss builds a VImage
  // (last switch tick = timer_info), prepares it and enters it in frame 3 or
  // 6. mem/memLen: a built-in record (its source is read from there under
  // the number offset). Null also when the rectangle is empty or the cache
  // entry could not be allocated (nothing is then kept).
  static VImage* lookupImgBufHashTab(unsigned int offset, const VRect& rect, const void* mem, unsigned int key2,
                                     size_t memLen = 0);
  // Hit only in frame 3 or 6 (index); word2 is stillKey(...) or key2.
  static VImage* findImage(int index, unsigned int offset, uint32_t word2);
  // Prepares img (fresh from VImage()) and enters it in frame 3 or 6; the
  // source is held one count more meanwhile, so that no reap can free it.
  // VImage::init calls this with memLen 0 (a built-in source must then be
  // cached already). 1 entered, 0 not (img stays the caller's).
  static int prepareAndInsert(VImage* img, unsigned int offset, const VRect& rect, const void* mem, unsigned int key2,
                              size_t memLen);
  // Enters img in frame index (3 or 6) under (offset, word2); 1 done, 0 when
  // the item could not be allocated or an argument is bad.
  static int insertImage(VImage* img, int index, unsigned int offset, uint32_t word2);

  // ---- frame 5, keyed by (frame offset, GIF file number; nextGifFileId).
  // File numbers are never reused in the process, so frames of a closed GIF
  // never match a later one.
  static VFrmPix* findFrmPix(uint32_t fileId, unsigned int offset);
  static int insertFrmPix(VFrmPix* frm, uint32_t fileId, unsigned int offset);
  // The frame of it from frame 5, decoded and entered on a miss; null when
  // it cannot be decoded or memory ran out (VGifItem::load then decodes for
  // the call). Installed as the frame source by initPictureCaches.
  static VFrmPix* lookupFrmBufHashTab(VImgState& state, const VGifItem& it);

  // ---- reapers: 1 when the heap got back under its normal mark, else 0.
  static int reapImgBuf(int index);
  static int reapImgBuf3() { return reapImgBuf(kImgFrame); }
  static int reapImgBuf6() { return reapImgBuf(kAnimFrame); }
  static int reapFrmBuf();
  static int reapBgBuf();

  // Registers the four reapers with RegisterHeapReaper (slots kReapImgBuf3,
  // kReapFrmBuf, kReapImgBuf6, kReapBgBuf, in that order) and installs the
  // frame cache as VGifItem's frame source. Called once at start-up.
  static void initPictureCaches();

  // Test hooks: entries of a frame; and freeing of every entry of the four
  // frames whatever its count (prepared pictures first).
  static int entryCountForTest(int index);
  static void dropAllForTest();
};
