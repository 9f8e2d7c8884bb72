// Print output of VCmpBase: the off-screen image, a memory through an
// image-alpha record, and a face rendered afresh into a scratch memory.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "components/VCmpBase.h"
#include "components/VVectmap.h"
#include "core/base/VSystemInfo.h"
#include "core/heap/VTempHeap.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VImage.h"
#include "graphics/VText.h"
#include "screen/VManageWindow.h"
#include "screen/VUxHmiScr.h"

namespace {

constexpr int kPrintMono = 0x10000;  // binarise each part (curPrintFunc, flags)
constexpr int kPartsMask = VCmpBase::kPrintText | VCmpBase::kPrintPicture | VCmpBase::kPrintVector;

int displayDepth() { return system_info.bitsPerPixel > 0 ? system_info.bitsPerPixel : 16; }

// Where a w x h source placed at (x, y) lands on the print memory, clipped
// to it; computed in int, so a corner beyond the 16-bit range cannot wrap.
struct PrintArea {
  VPoint src;
  VPoint dst;
  int w = 0;
  int h = 0;

  PrintArea(int x, int y, int width, int height, const VMemory& print) {
    const int x1 = std::max(x, 0);
    const int y1 = std::max(y, 0);
    const int x2 = std::min(x + width, print.width());
    const int y2 = std::min(y + height, print.height());
    if (x2 <= x1 || y2 <= y1) return;
    src = VPoint(x1 - x, y1 - y);
    dst = VPoint(x1, y1);
    w = x2 - x1;
    h = y2 - y1;
  }
  bool empty() const { return w <= 0 || h <= 0; }
};

// A w x h memory at depth from the temporary heap, released with the
// object (and every block taken after it). No pixels when the heap refuses.
class TempMemory {
 public:
  TempMemory(int w, int h, int depth) {
    if (w <= 0 || h <= 0) return;
    const int64_t bytes = (static_cast<int64_t>(w) * depth + 7) / 8 * h;
    if (bytes > INT32_MAX) return;
    block_ = tempHeapObj.allocate(static_cast<int>(bytes));
    if (block_ == nullptr) return;
    mem_.setMemPtr(static_cast<unsigned char*>(block_));
    mem_.setMemParam(w, h, depth);
  }
  ~TempMemory() {
    if (block_ != nullptr) tempHeapObj.freeCell(block_);
  }
  TempMemory(const TempMemory&) = delete;
  TempMemory& operator=(const TempMemory&) = delete;

  bool ok() const { return block_ != nullptr; }
  VMemory& mem() { return mem_; }

 private:
  void* block_ = nullptr;
  VMemory mem_;
};

// drawObj's target and alpha target for the scope; the previous ones come back.
class DrawTarget {
 public:
  explicit DrawTarget(VMemory* m) : pMem_(drawObj.pMem), alpha_(drawObj.alphaTarget) {
    drawObj.pMem = m;
    // The component's coverage memory belongs to its screen face.
    drawObj.alphaTarget = nullptr;
  }
  ~DrawTarget() {
    drawObj.pMem = pMem_;
    drawObj.alphaTarget = alpha_;
  }
  DrawTarget(const DrawTarget&) = delete;
  DrawTarget& operator=(const DrawTarget&) = delete;

 private:
  VMemory* pMem_;
  VMemory* alpha_;
};

int blitPart(VMemory& part, int flags, VMemory& print, const PrintArea& a) {
  if ((flags & kPrintMono) != 0) part.threshold();
  return bitBlt(part, print, a.src, a.dst, a.w, a.h, kRopTransparent) == kBltDone ? 1 : 0;
}

}  // namespace

// The owner window's top-left corner: the print memory is in screen
// coordinates.
VPoint VCmpBase::printOrigin() const { return parentWin != nullptr ? parentWin->frame.topLeft() : VPoint(0, 0); }

int VCmpBase::collectPrintData(VMemory& dst, int mode) {
  const int parts = mode & static_cast<int>(printMask);
  if (parts == 0) return 0;
  outputCmpPrintData(dst, parts);
  return 1;
}

int VCmpBase::outputCmpPrintData(VMemory& print, int flags) {
  if (memory.data() == nullptr) return 0;
  const VPoint o = printOrigin();
  const int h = std::min(memory.height(), frame.height());
  const PrintArea a(frame.x1 + o.x, frame.y1 + o.y, std::min(memory.width(), frame.width()), h, print);
  if (a.empty()) return 0;
  if ((VUxHmiScr::curPrintFunc & kPrintMono) == 0)
    return bitBlt(memory, print, a.src, a.dst, a.w, a.h, kRopTransparent) == kBltDone ? 1 : 0;
  // The rows of the face only (not the spare ones), binarised in a copy.
  TempMemory copy(memory.width(), h, memory.depth());
  if (!copy.ok()) return 0;
  std::memcpy(copy.mem().data(), memory.data(), static_cast<size_t>(copy.mem().bufferSize()));
  if ((flags & static_cast<int>(kPrintDark)) != 0)
    copy.mem().thresholdVal(255);
  else
    copy.mem().threshold();
  return bitBlt(copy.mem(), print, a.src, a.dst, a.w, a.h, kRopTransparent) == kBltDone ? 1 : 0;
}

int VCmpBase::mem2PrintData(VMemory& print, int flags, const VMemory& src, const VRect& r, int k) {
  const int w = r.width();
  const int h = r.height();
  if (w <= 0 || h <= 0) return 0;
  const VPoint o = printOrigin();
  const PrintArea a(r.x1 + o.x, r.y1 + o.y, w, h, print);
  if (a.empty()) return 0;
  TempMemory tmp(w, h, displayDepth());
  if (!tmp.ok()) return 0;
  tmp.mem().clrMemory();
  const VRect whole(0, 0, w, h);
  doAlphaPaint(src, tmp.mem(), whole, whole, k);
  return blitPart(tmp.mem(), flags, print, a);
}

int VCmpBase::outputBmpVectTextPrintData(VMemory& print, int flags, VImage* picture, const VVectmap* symbol,
                                         const VText* text) {
  const int parts = flags & kPartsMask;
  if (parts == 0) return 0;
  const int w = frame.width();
  const int h = frame.height();
  if (w <= 0 || h <= 0) return 0;
  const VPoint o = printOrigin();
  const PrintArea a(frame.x1 + o.x, frame.y1 + o.y, w, h, print);
  if (a.empty()) return 0;
  const int depth = displayDepth();
  TempMemory tmp(w, h, depth);
  if (!tmp.ok()) return 0;
  VMemory& m = tmp.mem();
  const DrawTarget target(&m);
  int printed = 0;

  if ((parts & static_cast<int>(kPrintPicture)) != 0 && picture != nullptr && !picture->empty()) {
    m.clrMemory();
    VMemory pic;
    bool drawn = true;
    if (vcmp::needsExpansion(picture->bpp, depth)) {
      // A palette picture is printed through its palette, as it is drawn.
      const int pw = std::min(w, static_cast<int>(picture->width)), ph = std::min(h, static_cast<int>(picture->height));
      if (pw > 0 && ph > 0) pic.init(pw, ph, depth);
      drawn = vcmp::expandPalette(*picture, pic);
    } else {
      picture->view(pic);
    }
    const VMemory* plane = picture->alphaMem();
    if (!drawn) {
      // Nothing to print of it.
    } else if (plane != nullptr && plane->data() != nullptr) {
      // Through the picture's own plane at the print depth; the component's
      // alpha pair stays as its screen face left it.
      VMemory face(w, h, depth);
      drawn = face.data() != nullptr;
      if (drawn) {
        face.clrMemory();
        bitBlt(pic, face, VPoint(0, 0), VPoint(0, 0), std::min(w, pic.width()), std::min(h, pic.height()), kRopCopy);
        bitBlt(face, m, VPoint(0, 0), VPoint(0, 0), w, h, kRopSourceMask, plane);
      }
    } else {
      bitBlt(pic, m, VPoint(0, 0), VPoint(0, 0), std::min(w, pic.width()), std::min(h, pic.height()), kRopTransparent);
    }
    if (drawn) printed |= blitPart(m, flags, print, a);
  }

  if ((parts & static_cast<int>(kPrintVector)) != 0 && symbol != nullptr && symbol->hasShapes()) {
    m.clrMemory();
    symbol->show();
    printed |= blitPart(m, flags, print, a);
  }

  if ((parts & static_cast<int>(kPrintText)) != 0 && text != nullptr) {
    m.clrMemory();
    text->output(VRect(0, 0, w, h), 0, 0, 1);
    printed |= blitPart(m, flags, print, a);
    if (txtAlpha.colour != 0 && txtAlpha.mem != nullptr)
      bitBltPen(*txtAlpha.mem, print, a.src, a.dst, a.w, a.h, kRopPenMask, txtAlpha.mem, txtAlpha.colour);
  }
  return printed;
}
