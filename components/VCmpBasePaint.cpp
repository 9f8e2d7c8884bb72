// Painting of VCmpBase: alpha records, state pictures, focus frame, forbid
// sign and the composition into the owner's memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "components/VCmpBase.h"
#include "core/base/VSystemInfo.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VImage.h"
#include "graphics/VPen.h"

namespace {

// A reported depth of 0 or less is replaced by 16, so callers can pass the result straight to
// newMemory().
int displayDepth() { return system_info.bitsPerPixel > 0 ? system_info.bitsPerPixel : 16; }

// A memory of w x h at depth with its pixels, or null.
VMemory* newMemory(int w, int h, int depth) {
  VMemory* m = new (std::nothrow) VMemory(w, h, depth);
  // A VMemory can exist without pixels when its allocation fails. Both kinds of failure become
  // null here, so callers have one test to make.
  if (m != nullptr && m->data() == nullptr) {
    delete m;
    m = nullptr;
  }
  return m;
}

bool validSize(const VSize& s) { return s.width > 0 && s.height > 0; }

}  // namespace

bool vcmp::needsExpansion(int bpp, int depth) {
  // An 8-bit picture on a 16-bit target passes; on an 8-bit target it fails the depth > bpp test
  // and is drawn without conversion.
  return (bpp == 1 || bpp == 4 || bpp == 8) && depth > bpp && depth % 8 == 0 && depth <= 32;
}

namespace {

// Index of pixel x of a picture row; the first pixel in the low bits.
unsigned paletteIndex(const unsigned char* row, int x, int bpp) {
  // Pixel 10 is bit 2 of byte 1.
  if (bpp == 1) return (row[x >> 3] >> (x & 7)) & 1u;
  // Two pixels share a byte: pixel 4 is the low half of byte 2, pixel 5 the high half.
  if (bpp == 4) return (x & 1) != 0 ? row[x >> 1] >> 4 : row[x >> 1] & 0x0Fu;
  return row[x];
}

}  // namespace

bool vcmp::expandPalette(const VImage& image, VMemory& out) {
  unsigned char* const d = out.data();
  const int w = out.width();
  const int h = out.height();
  const int pb = out.pixelBytes();
  // The size of out decides how much is converted, so it may be smaller than the picture but not
  // larger. The stride test keeps a row read inside its row: 10 pixels at 4 bits need 40 bits,
  // which a stride of 5 bytes just holds. An out without pixels also fails here, and doImgDisp()
  // relies on that.
  if (image.pixels == nullptr || image.palette == nullptr || d == nullptr || w > image.width || h > image.height ||
      static_cast<int64_t>(w) * image.bpp > static_cast<int64_t>(image.stride) * 8)
    return false;
  for (int y = 0; y < h; ++y) {
    const unsigned char* src = image.pixels + static_cast<ptrdiff_t>(y) * image.stride;
    unsigned char* px = d + static_cast<ptrdiff_t>(y) * out.rowBytes();
    for (int x = 0; x < w; ++x, px += pb) {
      // The palette holds 2^bpp words.
      const uint32_t v = image.palette[paletteIndex(src, x, image.bpp)];
      // Bytes are stored lowest first; a 2-byte pixel keeps the low 16 bits of the palette word
      // and drops the rest.
      for (int i = 0; i < pb; ++i) px[i] = static_cast<unsigned char>(v >> (8 * i));
    }
  }
  return true;
}

// --- alpha records -----------------------------------------------------------------

VImgAlphaInf::~VImgAlphaInf() { freeMem(); }

void VImgAlphaInf::freeMem() {
  // The flag goes together with the memories, and the pointers are nulled, so a second call or the
  // destructor finds nothing left to delete.
  flags &= ~kHasAlpha;
  delete image;
  delete mask;
  image = nullptr;
  mask = nullptr;
}

bool VImgAlphaInf::createMem(const VSize& size) {
  if (!validSize(size)) return false;
  // The size counts only for a memory that is still missing; an existing one keeps its dimensions
  // and is just cleared below.
  if (image == nullptr) image = newMemory(size.width, size.height, displayDepth());
  if (mask == nullptr) {
    mask = newMemory(size.width, size.height, 8);
    if (mask != nullptr) mask->setAalpha();
  }
  // The record holds both memories or neither: if one allocation fails, the other is released too.
  if (image == nullptr || mask == nullptr) {
    freeMem();
    return false;
  }
  image->clrMemory();
  mask->clrMemory();
  return true;
}

VTxtAlphaInf::~VTxtAlphaInf() { freeMem(); }

void VTxtAlphaInf::freeMem() {
  // Colour 0 is what paint() takes as "no text", so this also switches the text pass off.
  colour = 0;
  delete mem;
  mem = nullptr;
}

bool VTxtAlphaInf::createMem(const VSize& size) {
  if (!validSize(size)) return false;
  if (mem == nullptr) {
    mem = newMemory(size.width, size.height, 8);
    if (mem == nullptr) return false;
    mem->setAalpha();
  }
  // A reused memory still holds the previous text, which would show through the new one.
  mem->clrMemory();
  return true;
}

// --- state pictures ------------------------------------------------------------------

VMemory** VCmpBase::doImgAlpha(const VImage* image, VMemory** pair, const VSize& size, int record) {
  // A null result tells doImgDisp() to draw straight into drawObj.pMem instead of the pair.
  if (image == nullptr || pair == nullptr || record < 0 || record >= kImgRecords) return nullptr;
  const VMemory* plane = image->alphaMem();
  if (plane == nullptr || plane->data() == nullptr) return nullptr;
  VImgAlphaInf& a = imgAlpha[record];
  if ((a.image == nullptr || a.mask == nullptr) && !a.createMem(size)) return nullptr;
  a.flags |= VImgAlphaInf::kHasAlpha;
  pair[0] = a.image;
  pair[1] = a.mask;
  return pair;
}

// Returns 1 whenever a picture was given and the record is in range, even if nothing could be
// drawn; it reports the picture's presence, not success.
int VCmpBase::doImgDisp(VImage* image, const VSize& size, int state, int record) {
  if (record < 0 || record >= kImgRecords) return 0;
  VMulImgInf& m = mulImg[record];
  m.delay = -1;
  // Cleared before anything else, so a picture without an alpha plane does not leave
  // doAlphaPaint() blending the pair of the previous one. doImgAlpha() sets it again when needed.
  imgAlpha[record].flags &= ~VImgAlphaInf::kHasAlpha;
  if (image == nullptr) {
    m.state = state;
    return 0;
  }
  // Must run before m.state is updated below. Redrawing the same state leaves the picture's index
  // alone, so an animation goes on where it was.
  if (state != m.state) {
    image->resetIdx();
    image->sw2Next();
  }
  VMemory* pair[2] = {nullptr, nullptr};
  VMemory** alpha = doImgAlpha(image, pair, size, record);
  VMemory* const dst = alpha != nullptr ? alpha[0] : drawObj.pMem;
  if (image->pixels != nullptr && dst != nullptr && dst->data() != nullptr) {
    // An expanded picture is cropped to the overlap, not scaled: 50x40 in a 30x60 component
    // converts 30x40.
    const int w = std::min<int>(size.width, image->width);
    const int h = std::min<int>(size.height, image->height);
    if (vcmp::needsExpansion(image->bpp, dst->depth())) {
      // Converted at the target's depth first, so that palette words of 0
      // stay transparent; without it nothing is drawn.
      VMemory wide;
      if (w > 0 && h > 0) wide.init(w, h, dst->depth());
      // doImgAlpha() may already have set the flag; with no converted picture in the pair it has
      // to be withdrawn, or the alpha pass would paint the pair's old content.
      if (!vcmp::expandPalette(*image, wide)) {
        imgAlpha[record].flags &= ~VImgAlphaInf::kHasAlpha;
      } else if (alpha != nullptr) {
        // The picture and its plane go to the pair; the alpha pass paints them.
        bitBlt(wide, *alpha[0], VPoint(0, 0), VPoint(0, 0), w, h, kRopCopy);
        const VMemory* plane = image->alphaMem();
        bitBlt(*plane, *alpha[1], VPoint(0, 0), VPoint(0, 0), std::min(w, plane->width()), std::min(h, plane->height()),
               kRopCopy);
      } else {
        bitBlt(wide, *dst, VPoint(0, 0), VPoint(0, 0), w, h, kRopTransparent);
      }
    } else {
      // The component's size of the target, so that an animation is scaled
      // to it and nothing lands in the memory's spare rows.
      VMemory part(std::min<int>(size.width, dst->width()), std::min<int>(size.height, dst->height()), dst->data(),
                   dst->depth());
      // part borrows the pixels of dst and may be narrower, so it needs the row length of dst to
      // step from row to row correctly.
      part.setRowStride(dst->rowBytes());
      if (part.width() > 0 && part.height() > 0)
        drawObj.drawImage(*image, &part, alpha != nullptr ? alpha[1] : nullptr);
    }
  }
  m.delay = image->delays();
  m.state = state;
  return 1;
}

int VCmpBase::doTtfAlpha(const VFont& font, const VRect& rect) {
  // On 0 neither the colour nor drawObj.alphaTarget has been changed.
  if ((VTxtAlphaInf::flag & 0x1) == 0 || !font.isTtf()) return 0;
  if (!txtAlpha.createMem(rect.size())) return 0;
  txtAlpha.colour = font.color.value;
  // The memory stays owned by txtAlpha. The caller has to reset alphaTarget after the text output,
  // as VCmpBitmode::dispState() does.
  drawObj.alphaTarget = txtAlpha.mem;
  return 1;
}

// --- paint -------------------------------------------------------------------------------

VRect VCmpBase::forbidSignRect(int width, int height) {
  // For 100x60 the side is 60 * 7 / 8 = 52 and the centre (49, 29), giving a square at (24, 4).
  // Multiplying first keeps the fraction from being lost early.
  const int s = std::min(width, height) * 7 / 8;
  const int cx = (width - 1) / 2;
  const int cy = (height - 1) / 2;
  return VRect(cx - s / 2 + 1, cy - s / 2 + 1, s, s);
}

int VCmpBase::doAlphaPaint(const VMemory& src, VMemory& dst, const VRect& area, const VRect& cmpRect, int record) {
  // The source counts from the component's corner, the target from the owner's: with the component
  // at (100, 50), an area at (120, 60) reads from (20, 10).
  const VPoint sp = area.topLeft() - cmpRect.topLeft();
  const VPoint dp = area.topLeft();
  const int w = area.width();
  const int h = area.height();
  // The alpha picture goes down first and the component memory is laid over it transparently, so
  // symbols drawn there stay above the picture.
  if (record >= 0 && record < kImgRecords) {
    const VImgAlphaInf& a = imgAlpha[record];
    if (a.hasAlpha() && a.image != nullptr && a.mask != nullptr)
      bitBlt(*a.image, dst, sp, dp, w, h, kRopSourceMask, a.mask);
  }
  bitBlt(src, dst, sp, dp, w, h, kRopTransparent);
  return 1;
}

bool VCmpBase::paintsInto(const VUxWidget* target) const {
  // A blinking lamp works through this test: while kFlagShown is off, nothing of the component is
  // painted.
  return target != nullptr && (flags & vcmp::kFlagShown) != 0 && (flags & vcmp::kFlagHidden) == 0 && isShow() != 0;
}

// drawObj.pMem must already point at marked, because drawRect() gets no target of its own. The pen
// and brush settings are left changed.
void VCmpBase::markFocus(VMemory& marked) {
  inverseDispMemEx(marked);
  drawObj.pen.style = kPenDash;
  drawObj.pen.width = 2;
  drawObj.pen.color = focusColour(lastTick);
  drawObj.brush.style = kBrushHollow;
  drawObj.drawRect(0, 0, frame.width(), frame.height());
}

const VMemory* VCmpBase::markedPicture(VMemory& marked) {
  // Without marks the component's own memory is returned and no copy is made.
  if ((flags & (vcmp::kFlagHasFocus | vcmp::kFlagDisabled)) == 0 || memory.data() == nullptr) return &memory;
  // The marks go onto a copy, so the stored face needs no redraw when the focus or the disabled
  // state ends.
  marked = memory;
  VMemory* const savedTarget = drawObj.pMem;
  drawObj.pMem = &marked;
  if ((flags & vcmp::kFlagHasFocus) != 0) markFocus(marked);
  if ((flags & vcmp::kFlagDisabled) != 0) drawObj.drawForbidSign(forbidSignRect(frame.width(), frame.height()));
  // The copy dies with the caller; drawObj must not keep pointing at it.
  drawObj.pMem = savedTarget;
  return &marked;
}

void VCmpBase::paint(VUxWidget* target) {
  if (!paintsInto(target)) return;
  VMemory& dst = target->memory;
  // Cutting to the frame also keeps the source point in doAlphaPaint() from going negative.
  const VRect clip = dst.tranToRect(target->getFrame().width) & frame;
  VMemory marked;
  const VMemory* src = markedPicture(marked);
  for (int n = 0; const VRect* d = target->getDirtyRect(n); ++n) {
    const VRect area = *d & clip;
    if (area.isEmpty()) continue;
    doAlphaPaint(*src, dst, area, frame, 0);
    // The text comes last, so it lies above picture and symbols; its memory serves as both source
    // and mask, coloured by the pen value.
    if (txtAlpha.colour != 0 && txtAlpha.mem != nullptr)
      bitBltPen(*txtAlpha.mem, dst, area.topLeft() - frame.topLeft(), area.topLeft(), area.width(), area.height(),
                kRopPenMask, txtAlpha.mem, txtAlpha.colour);
  }
}
