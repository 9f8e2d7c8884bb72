#include "components/VScrollItem.h"

#include <algorithm>

#include "components/VCmpBase.h"
#include "core/base/VBytes.h"
#include "core/project/VHmiFile.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VFont.h"
#include "graphics/VText.h"

namespace {

// The largest side a rectangle of 16-bit corners starting at 0 can have.
constexpr int kMaxSide = 32767;

// v modulo n in 0..n - 1 (n > 0), also for negative v.
int wrap(int64_t v, int n) {
  const int64_t r = v % n;
  return static_cast<int>(r < 0 ? r + n : r);
}

int ownerSide(const VCmpBase* o, bool horizontal) {
  if (o == nullptr) return 0;
  return std::clamp(horizontal ? o->frame.width() : o->frame.height(), 0, kMaxSide);
}

}  // namespace

VScrollItem::VScrollItem(int offset, const VCmpBase* owner) : owner_(owner) {
  unsigned char b[VScrollRec::kSize];
  if (pfile == nullptr || offset < 0 || !pfile->readAt(static_cast<uint64_t>(offset), b, sizeof b)) return;
  rec_.direction = b[0];
  rec_.step = b[1];
  rec_.period = vbytes::loadU16Le(b + 2);
}

void VScrollItem::clear() {
  bitmap_.init(0, 0, 0);
  window_ = VRect();
  offset_ = VPoint();
}

bool VScrollItem::idle(const VText* text) const {
  return owner_ == nullptr || text == nullptr || text->rect.isEmpty() || bitmap_.data() == nullptr ||
         !(rec_.horizontal() || rec_.vertical());
}

void VScrollItem::ready(VText* text, const VMemory& ref) {
  clear();
  if (text == nullptr || text->rect.isEmpty() || !(rec_.horizontal() || rec_.vertical())) return;
  const VRect t = text->rect;
  const int tw = t.width(), th = t.height();
  if (tw > kMaxSide || th > kMaxSide) return;
  const bool alpha = ref.isAlpha();
  bitmap_.init(tw, th, alpha ? 8 : ref.depth(), alpha ? VMemory::kAlpha : 0);
  if (bitmap_.data() == nullptr) {
    clear();
    return;
  }
  bitmap_.clrMemory();

  VMemory* const savedMem = drawObj.pMem;
  VMemory* const savedAlpha = drawObj.alphaTarget;
  drawObj.pMem = &bitmap_;
  drawObj.alphaTarget = alpha ? &bitmap_ : nullptr;
  text->rect = VRect(0, 0, tw, th);
  text->output(text->rect, 0, 0, 1);
  text->rect = t;
  drawObj.pMem = savedMem;
  drawObj.alphaTarget = savedAlpha;

  // The band across the flow is cut to the component here; along it the
  // window starts empty at the entry edge.
  const int w = ownerSide(owner_, true), h = ownerSide(owner_, false);
  const int top = std::max<int>(t.y1, 0), left = std::max<int>(t.x1, 0);
  const int right = std::min(t.x1 + w - 1, w - 1);
  switch (rec_.direction) {
    case VScrollRec::kRight:
      window_ = VRect::corners(0, top, -1, h - 1);
      offset_ = VPoint(tw - 1, 0);
      break;
    case VScrollRec::kLeft:
      // Grows to the left only: the last column is never part of it.
      window_ = VRect::corners(w - 1, top, w - 2, h - 1);
      break;
    case VScrollRec::kDown:
      window_ = VRect::corners(left, 0, right, -1);
      offset_ = VPoint(0, th - 1);
      break;
    default: window_ = VRect::corners(left, h - 1, right, h - 2); break;
  }
}

void VScrollItem::scroll(const VText* text) {
  if (idle(text)) return;
  const bool horiz = rec_.horizontal();
  const int s = rec_.step;
  const int n = horiz ? bitmap_.width() : bitmap_.height();
  const int last = ownerSide(owner_, horiz) - 1;
  int lo = horiz ? window_.x1 : window_.y1;
  int hi = horiz ? window_.x2 : window_.y2;
  int off = horiz ? offset_.x : offset_.y;
  if (rec_.direction == VScrollRec::kRight || rec_.direction == VScrollRec::kDown) {
    // Grows from the entry edge; the text moves on by s.
    hi = std::min(hi + s, last);
    lo = std::max(lo, 0);
    off = wrap(int64_t{off} - s, n);
  } else {
    // c: the column after the window's end; the new offset keeps the text
    // moving by s while the window grows.
    const int before = std::max(0, hi - lo + 1);
    const int c = wrap(int64_t{before} + off, n);
    lo = std::max(lo - s, 0);
    hi = std::min(hi, last);
    const int after = std::max(0, hi - lo + 1);
    off = n - 1 - wrap(int64_t{after} + wrap(int64_t{n} - 1 - c - s, n), n);
  }
  if (horiz) {
    window_.x1 = static_cast<int16_t>(lo);
    window_.x2 = static_cast<int16_t>(hi);
    offset_.x = static_cast<int16_t>(off);
  } else {
    window_.y1 = static_cast<int16_t>(lo);
    window_.y2 = static_cast<int16_t>(hi);
    offset_.y = static_cast<int16_t>(off);
  }
}

void VScrollItem::scrollDisp(VMemory& dst, const VRect& clip, const VText* text) const {
  if (idle(text)) return;
  const VPoint org = owner_->frame.topLeft();
  const VRect t = text->rect;
  const int tw = bitmap_.width(), th = bitmap_.height();
  const bool horiz = rec_.horizontal();
  // What to cover, in the owner's coordinates: the window within the clip,
  // across the flow only where the bitmap has rows (columns).
  int x1 = std::max<int>(window_.x1, clip.x1 - org.x), x2 = std::min<int>(window_.x2, clip.x2 - org.x);
  int y1 = std::max<int>(window_.y1, clip.y1 - org.y), y2 = std::min<int>(window_.y2, clip.y2 - org.y);
  if (horiz) {
    y1 = std::max<int>(y1, t.y1);
    y2 = std::min(y2, t.y1 + th - 1);
  } else {
    x1 = std::max<int>(x1, t.x1);
    x2 = std::min(x2, t.x1 + tw - 1);
  }
  if (x1 > x2 || y1 > y2) return;

  const bool alpha = bitmap_.isAlpha();
  const VFont* f = text->getTextFont();
  const uint32_t colour = f != nullptr ? f->color.value & 0xFFFFFFu : 0;
  auto piece = [&](int sx, int sy, int x, int y, int w, int h) {
    const VPoint sp(sx, sy), dp(x + org.x, y + org.y);
    if (alpha)
      bitBltPen(bitmap_, dst, sp, dp, w, h, kRopPenMask, &bitmap_, colour);
    else
      bitBlt(bitmap_, dst, sp, dp, w, h, kRopTransparent);
  };
  // Pieces up to the bitmap's end, then on from its start.
  if (horiz) {
    for (int x = x1; x <= x2;) {
      const int col = wrap(int64_t{offset_.x} + x - window_.x1, tw);
      const int w = std::min(tw - col, x2 - x + 1);
      piece(col, y1 - t.y1, x, y1, w, y2 - y1 + 1);
      x += w;
    }
  } else {
    for (int y = y1; y <= y2;) {
      const int row = wrap(int64_t{offset_.y} + y - window_.y1, th);
      const int h = std::min(th - row, y2 - y + 1);
      piece(x1 - t.x1, row, x1, y, x2 - x1 + 1, h);
      y += h;
    }
  }
}
