/*
 * Moves a multi-state picture between recorded points under the control of one register. The
 * constructor loads the points; isRefreshCmp turns the two register elements into a state and a
 * point, moves frame and sets the drawing state that asks for a repaint or redraw. getDirtyRect
 * then reports the place left as well as the new one.
 */
#include "components/VCmpAnimate.h"

#include <cstdio>
#include <vector>

#include "components/VRefValue.h"

VCmpAnimate::VCmpAnimate(int offset) : VCmpMultimode(offset) {
  VHmiFile::Cursor& c = recCursor();
  const uint64_t at = c.pos();
  const int n = c.u16();
  // The block is the count word plus 4 bytes a point: 3 points need 2 + 12 = 14 bytes. Checking
  // first keeps a damaged count from sizing the vector.
  if (c.ok() && pfile != nullptr && !vcmp::blockFits(pfile, static_cast<uint32_t>(at), 2 + 4ull * n)) {
    std::fprintf(stderr, "gui: component at 0x%x: %d points lie outside the project file; it stays in place\n", offset,
                 n);
    c.seek(pfile->size());
  } else if (c.ok()) {
    points.resize(static_cast<size_t>(n));
    for (VPoint& p : points) {
      const int16_t x = static_cast<int16_t>(c.u16());
      p = VPoint(x, static_cast<int16_t>(c.u16()));
    }
    initDispCmpInf(c);
  }
  if (!points.empty()) jumpTo(0);
  prevRect = frame;
  setDrawState(vcmp::kDrawInitial);
}

VCmpAnimate::~VCmpAnimate() = default;

void VCmpAnimate::jumpTo(int p) {
  const int w = frame.width(), h = frame.height();
  const VPoint at = points[static_cast<size_t>(p)];
  frame = VRect(at.x, at.y, w, h);
  localRect = VRect(0, 0, w, h);
}

int VCmpAnimate::isRefreshCmp() {
  VCommParts* r = slotReg(vcmp::kSlotMajor);
  if (r == nullptr) return 0;
  vcmp::RefValue v(r->addr);
  if (readMajorAddressData(v.data()) == 0) return 0;
  const VRegBuf b(&r->addr, v.data());
  // The unsigned compare sends negative indexes to the last entry too: with 4 entries both -1 and
  // 9 become 3.
  const auto limit = [](int32_t i, int count) {
    return static_cast<uint32_t>(i) >= static_cast<uint32_t>(count) ? count - 1 : i;
  };
  const int32_t s = limit(b[0], states);
  // Without points the point index is ignored.
  const int32_t p = points.empty() ? curPoint : limit(b[1], pointCount());
  const bool initial = drawState() == vcmp::kDrawInitial;
  if (s == lastMajor && p == curPoint && !initial) return 1;
  if (!points.empty() && (p != curPoint || initial)) {
    // The old place is saved first, because jumpTo overwrites frame.
    prevPoint = curPoint;
    prevRect = frame;
    curPoint = p;
    jumpTo(p);
    markRepaint();
  }
  if (s != lastMajor || initial) {
    lastMajor = s;
    setDrawState(vcmp::kDrawUpdate);
  }
  return 1;
}

const VRect* VCmpAnimate::getDirtyRect(int i) const {
  if (i <= 0) return &frame;
  if (i == 1 && prevPoint != curPoint) return &prevRect;
  return nullptr;
}

int VCmpAnimate::collectPrintData(VMemory& print, int flags) {
  const int n = getDispState();
  if (n < 0 || neverShown) return 0;
  return outputBmpVectTextPrintData(print, flags, getImageBuf(n), vect(n), text(n));
}
