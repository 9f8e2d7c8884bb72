// The macro drawing services and the main loop's drawing of their requests.
#include "screen/VMacroGraph.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "core/base/VSystemInfo.h"
#include "core/heap/VMemCtrl.h"
#include "graphics/VDraw.h"
#include "graphics/VGeometry.h"
#include "graphics/VPolygon.h"

VGraphPrmRing graphPrmList;

static_assert(sizeof(VPoint) == 4, "a polygon point is 16-bit x, then 16-bit y");

namespace {

// The services run on a run thread with asynchronous cancellation: it is
// held off while a service touches the ring or the heap, so a cancel never
// leaves a heap lock held or a half-written slot. A cancel that came
// meanwhile acts as the old state returns, outside f; no frame on the way out
// is noexcept, so the unwinding passes.
template <class F>
int32_t cancelOff(F&& f) {
  int old = PTHREAD_CANCEL_ENABLE;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
  const int32_t r = f();
  pthread_setcancelstate(old, nullptr);
  return r;
}

// A pen as two words: style | second byte << 8 | width << 16, and colour.
VPen penOf(uint32_t word, uint32_t colour) {
  VPen p;
  p.style = static_cast<uint8_t>(word);
  p.style2 = static_cast<uint8_t>(word >> 8);
  p.width = static_cast<uint16_t>(word >> 16);
  p.color = colour;
  return p;
}

int32_t post(uint32_t kind, uint32_t pen, uint32_t penColour, const VBrush& brush,
             std::initializer_list<intptr_t> words) {
  VGraphPrm r;
  r.kind = kind;
  r.pen = penOf(pen, penColour);
  r.brush = brush;
  std::copy(words.begin(), words.end(), r.prm);
  return graphPrmList.post(r);
}

size_t pointBytes(intptr_t count) { return static_cast<size_t>(count) * sizeof(VPoint); }

void freePoints(const VGraphPrm& r) {
  if (r.kind == VGraphPrm::kPolygon) VFreeSysHeap(reinterpret_cast<void*>(r.prm[0]), pointBytes(r.prm[1]));
}

// The drawing routines take a VRect of 16-bit corners (and int sums of
// them): a box whose corners do not fit 16 bits draws nothing.
bool fitsCorners(intptr_t x, intptr_t y, intptr_t w, intptr_t h) {
  auto in = [](int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; };
  return in(x) && in(y) && in(int64_t{x} + w - 1) && in(int64_t{y} + h - 1);
}

int prmInt(const VGraphPrm& r, int i) { return static_cast<int>(r.prm[i]); }

void drawRequest(const VGraphPrm& r) {
  VDraw& d = drawObj;
  d.pen = r.pen;
  if (d.pen.isNone()) d.pen.width = 0;
  d.brush = r.brush;
  const int x = prmInt(r, 0), y = prmInt(r, 1), w = prmInt(r, 2), h = prmInt(r, 3);
  switch (r.kind) {
    case VGraphPrm::kLine: d.drawLine(x, y, w, h); break;
    case VGraphPrm::kArc:
    case VGraphPrm::kPie:
      if (fitsCorners(x, y, w, h))
        d.drawArcPie(VRect(x, y, w, h), prmInt(r, 4), prmInt(r, 5), r.kind == VGraphPrm::kPie);
      break;
    case VGraphPrm::kRect: {
      if (!fitsCorners(x, y, w, h)) break;
      const int radius = std::min(prmInt(r, 4), std::min(w, h) / 3 - 1);
      if (radius < d.pen.width)
        d.drawRect(x, y, w, h);
      else
        d.drawRoundRect(VRect(x, y, w, h), radius);
      break;
    }
    case VGraphPrm::kPolygon: {
      const auto* points = reinterpret_cast<const VPoint*>(r.prm[0]);
      const int n = prmInt(r, 1);
      const VRect box = CheckPolyPts(points, n);
      {
        VPolygon polygon;
        if (polygon.setPointArr(points, n)) d.fillPolygon(polygon, box, 1);
      }
      d.drawPolyline(points, n, true);
      break;
    }
    case VGraphPrm::kEllipse: d.drawEllipse(x, y, w, h, VRect(), 0); break;
    default: break;
  }
}

}  // namespace

int32_t VDraw::ScrDrawLineFunc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pen, uint32_t penColour) {
  return cancelOff([&] { return post(VGraphPrm::kLine, pen, penColour, VBrush(), {x1, y1, x2, y2}); });
}

int32_t VDraw::ScrDrawRectFunc(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t pen, uint32_t penColour,
                               uint32_t brushStyle, uint32_t brushColour1, uint32_t brushColour2) {
  return cancelOff([&] {
    return post(VGraphPrm::kRect, pen, penColour, VBrush(brushStyle, brushColour1, brushColour2), {x, y, w, h, 0});
  });
}

int32_t VDraw::ScrDrawRndRectFunc(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius, uint32_t pen,
                                  uint32_t penColour, uint32_t brushStyle, uint32_t brushColour1,
                                  uint32_t brushColour2) {
  return cancelOff([&] {
    return post(VGraphPrm::kRect, pen, penColour, VBrush(brushStyle, brushColour1, brushColour2), {x, y, w, h, radius});
  });
}

int32_t VDraw::ScrDrawPolygFunc(const void* points, int32_t count, uint32_t pen, uint32_t penColour,
                                uint32_t brushStyle, uint32_t brushColour1, uint32_t brushColour2) {
  if (points == nullptr || count < 1 || count > VGraphPrm::kMaxPoints) return 0;
  return cancelOff([&]() -> int32_t {
    // The copy is made only for a request that fits: the run thread is the
    // ring's only writer, so the room seen here is still there at the post.
    if (graphPrmList.room() < 1) return 0;
    const size_t bytes = pointBytes(count);
    void* copy = VMallocSysHeap(bytes);
    if (copy == nullptr) return 0;
    std::memcpy(copy, points, bytes);
    if (post(VGraphPrm::kPolygon, pen, penColour, VBrush(brushStyle, brushColour1, brushColour2),
             {reinterpret_cast<intptr_t>(copy), count}) != 0)
      return 1;
    VFreeSysHeap(copy, bytes);
    return 0;
  });
}

int32_t VDraw::ScrDrawEclipsFunc(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t pen, uint32_t penColour,
                                 uint32_t brushStyle, uint32_t brushColour1, uint32_t brushColour2) {
  return cancelOff([&] {
    return post(VGraphPrm::kEllipse, pen, penColour, VBrush(brushStyle, brushColour1, brushColour2), {x, y, w, h});
  });
}

int32_t VDraw::ScrDrawArcFunc(int32_t x, int32_t y, int32_t w, int32_t h, int32_t startAngle, int32_t endAngle,
                              uint32_t pen, uint32_t penColour) {
  return cancelOff([&] { return post(VGraphPrm::kArc, pen, penColour, VBrush(), {x, y, w, h, startAngle, endAngle}); });
}

int32_t VDraw::ScrDrawPieFunc(int32_t x, int32_t y, int32_t w, int32_t h, int32_t startAngle, int32_t endAngle,
                              uint32_t pen, uint32_t penColour, uint32_t brushStyle, uint32_t brushColour1,
                              uint32_t brushColour2) {
  return cancelOff([&] {
    return post(VGraphPrm::kPie, pen, penColour, VBrush(brushStyle, brushColour1, brushColour2),
                {x, y, w, h, startAngle, endAngle});
  });
}

int32_t VDraw::LoadSysParam(int32_t* bitsPerPixel) {
  if (bitsPerPixel == nullptr) return 0;
  *bitsPerPixel = system_info.bitsPerPixel;
  return 1;
}

int drawMacroRequests() {
  if (drawObj.pMem == nullptr) {
    discardMacroRequests();
    return 0;
  }
  // What is queued now; requests the run thread adds meanwhile wait for the
  // next pass.
  int drawn = 0;
  for (int32_t n = graphPrmList.size(); n > 0; --n) {
    VGraphPrm r;
    if (!graphPrmList.take(&r)) break;
    drawRequest(r);
    freePoints(r);
    drawn = 1;
  }
  return drawn;
}

void discardMacroRequests() {
  for (int32_t n = graphPrmList.size(); n > 0; --n) {
    VGraphPrm r;
    if (!graphPrmList.take(&r)) break;
    freePoints(r);
  }
}
