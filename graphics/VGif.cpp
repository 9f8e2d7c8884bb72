/*
 * Decodes single frames of an animated GIF on demand and composes them onto a pixel memory.
 * VGifItem::load asks the installed frame source first, falls back to a local VFrmPix, and hands
 * the packed rows to composeFrame. In VImgState, setSource must have named the GIF, and screen
 * size and depth must be set, before decodeFrame can succeed. prehandling is separate from load,
 * so the caller applies one frame's disposal before loading the next.
 */
#include "graphics/VGif.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/heap/VMemCtrl.h"
#include "graphics/VDraw.h"
#include "graphics/VFrmPix.h"

namespace {
VFrameSourceFn g_frameSource = nullptr;
std::atomic<uint32_t> g_fileIds{0};

// Rop 0 or 1 of a frame's packed rows into target at (x0, y0); both were
// clipped when the frame was listed, and are clipped here again.
void composeFrame(const unsigned char* src, int w, int h, int depth, VMemory& target, int x0, int y0,
                  bool transparent) {
  unsigned char* dst = target.data();
  if (!dst || target.depth() != depth || x0 < 0 || y0 < 0) return;
  const size_t srcRow = gifRowBytes(w, depth);
  const size_t dstRow = static_cast<size_t>(target.rowBytes());
  const int cw = w < target.width() - x0 ? w : target.width() - x0;
  const int ch = h < target.height() - y0 ? h : target.height() - y0;
  for (int y = 0; y < ch; ++y) {
    const unsigned char* s = src + static_cast<size_t>(y) * srcRow;
    unsigned char* d = dst + static_cast<size_t>(y0 + y) * dstRow;
    for (int x = 0; x < cw; ++x) {
      const int tx = x0 + x;
      if (depth == 16) {
        const unsigned char lo = s[2 * x], hi = s[2 * x + 1];
        if (transparent && lo == 0 && hi == 0) continue;
        d[2 * tx] = lo;
        d[2 * tx + 1] = hi;
      } else if (depth == 8) {
        if (transparent && s[x] == 0) continue;
        d[tx] = s[x];
      } else {
        // Even pixels sit in the low nibble, odd ones in the high: pixel 3 is the upper half of
        // byte 1. The write keeps the other nibble, which belongs to a neighbouring target pixel.
        const unsigned v = (x & 1) ? s[x / 2] >> 4 : s[x / 2] & 0x0F;
        if (transparent && v == 0) continue;
        unsigned char& b = d[tx / 2];
        b = (tx & 1) ? static_cast<unsigned char>((b & 0x0F) | v << 4) : static_cast<unsigned char>((b & 0xF0) | v);
      }
    }
  }
}
}  // namespace

uint32_t nextGifFileId() { return ++g_fileIds; }

VFrameSourceFn setFrameSource(VFrameSourceFn fn) {
  VFrameSourceFn old = g_frameSource;
  g_frameSource = fn;
  return old;
}

int VGifItem::prehandling(VMemory& target, VGifColorType) {
  const int method = handType();
  // Only method 2 changes target; restoring a background for method 3 is left to VImage::sw2Next.
  if (method != 2 || rect.isEmpty()) return method;
  if (target.depth() == 4) {
    // The drawing object paints 8 and 16 bits only: nibbles by hand.
    const VRect r = rect.intersect(target.tranToRect());
    for (int y = r.y1; y <= r.y2; ++y)
      for (int x = r.x1; x <= r.x2; ++x) {
        unsigned char* p = target.data() + static_cast<size_t>(y) * target.rowBytes() + x / 2;
        *p = static_cast<unsigned char>((x & 1) ? (*p & 0x0F) : (*p & 0xF0));
      }
    return method;
  }
  drawObj.brush.init(kBrushSolid, 0, 0);
  VMemory* saved = drawObj.pMem;
  drawObj.pMem = &target;
  drawObj.fillRect(rect.x1, rect.y1, rect.width(), rect.height());
  drawObj.pMem = saved;
  return method;
}

int VGifItem::load(VMemory& target, VImgState& state) {
  if (offset == 0 || rect.isEmpty()) return 0;
  VFrmPix* frm = g_frameSource ? g_frameSource(state, *this) : nullptr;
  VFrmPix local;
  if (!frm) {
    if (!local.decode(state, *this)) return 0;
    frm = &local;
  }
  // composeFrame gets no length to check against, so a buffer too short for the rectangle is
  // refused here. At 4 bits a width of 5 takes (20 + 7) >> 3 = 3 bytes a row.
  const size_t need = gifRowBytes(rect.width(), state.depth) * static_cast<size_t>(rect.height());
  if (!frm->pixels || frm->length < need) return 0;
  composeFrame(frm->pixels, rect.width(), rect.height(), state.depth, target, rect.x1, rect.y1, ctrl.transparent());
  return 1;
}

VImgState::~VImgState() {
  for (int i = 0; i < count_; ++i) delete items_[i];
  delete[] items_;
  if (file_) std::fclose(file_);
}

bool VImgState::setItems(VGifItem** items, int n) {
  // Ownership passes only on true; on false, as for a second call once items are held, the array
  // and items stay with the caller.
  if (!items || n < 0 || n > kMaxFrames || items_) return false;
  items_ = items;
  count_ = n;
  return true;
}

void VImgState::setSource(const VGifInput& in, FILE* ownedFile, uint64_t base) {
  in_ = in;
  in_.file = ownedFile;
  in_.pos = 0;
  file_ = ownedFile;
  base_ = base;
}

int VImgState::decodeFrame(const VGifItem& it, unsigned char* out, size_t length) const {
  const int w = it.rect.width(), h = it.rect.height();
  if (!out || it.offset == 0 || w <= 0 || h <= 0) return 0;
  if (it.rect.x1 < 0 || it.rect.y1 < 0 || it.rect.x1 + w > screenWidth || it.rect.y1 + h > screenHeight) return 0;
  const size_t rowBytes = gifRowBytes(w, depth);
  if (length < rowBytes * static_cast<size_t>(h)) return 0;
  if (!in_.file && !in_.hmi && !in_.mem) return 0;
  // The bound applies only when a length was given; 0 skips it.
  if (in_.length != 0 && it.offset >= in_.length) return 0;
  if (in_.file && base_ + it.offset > static_cast<uint64_t>(LONG_MAX)) return 0;
  VGifInput in = in_;
  // The decoder is opened at the start of the GIF, so the file goes back to base_ on each call:
  // the copy keeps in_.pos unchanged, but the FILE's position is shared with earlier decodes.
  if (in.file && std::fseek(in.file, static_cast<long>(base_), SEEK_SET) != 0) return 0;
  VGifScreenInfo info;
  void* gif = InitGif(&in, &info);
  if (!gif) return 0;
  int ok = 0;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  auto* idx = static_cast<unsigned char*>(std::calloc(n, 1));
  auto** rows = static_cast<unsigned char**>(std::calloc(static_cast<size_t>(h), sizeof(unsigned char*)));
  // Frame rectangles were clipped to the recorded screen, so a GIF that now gives another screen
  // size cannot be matched to them.
  bool placed = info.width == screenWidth && info.height == screenHeight;
  if (placed && in.file) placed = std::fseek(in.file, static_cast<long>(base_ + it.offset), SEEK_SET) == 0;
  if (idx && rows && placed) {
    in.pos = it.offset;
    for (int y = 0; y < h; ++y) rows[y] = idx + static_cast<size_t>(y) * static_cast<size_t>(w);
    VGifFrameInfo f;
    // The frame must be the one listed there: another file at this place
    // (or damage) gives no pixels rather than wrong ones.
    if (LoadGif(gif, rows, h, w, &f) == 0 && f.left == it.rect.x1 && f.top == it.rect.y1 && f.width >= w &&
        f.height >= h && f.descOffset == it.offset) {
      // The control block recorded in the item replaces the one in f before conversion, so
      // gifIndexRow gets the same transparency bit that load passes to composeFrame.
      std::memcpy(f.ctrl, it.ctrl.raw, sizeof f.ctrl);
      std::memset(out, 0, rowBytes * static_cast<size_t>(h));
      for (int y = 0; y < h; ++y)
        gifIndexRow(f.colours, f, rows[y], static_cast<size_t>(w), depth, out + static_cast<size_t>(y) * rowBytes);
      ok = 1;
    }
  }
  // Reached on success and failure alike once InitGif worked; free accepts the null of a failed
  // calloc.
  std::free(rows);
  std::free(idx);
  CloseGif(gif);
  return ok;
}
