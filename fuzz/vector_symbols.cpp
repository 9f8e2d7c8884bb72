// Vector symbols and the extended drawing they use. The input is
//
//   [0]      selector: [0] % 8 below 4 a symbol; 4 ellipses, 5 arcs and
//            pies, 6 round rectangles, curve-scale ticks and gradient spans,
//            7 string-list trees
//   symbol:  [1..8] init rectangle, [9..16] modify rectangle (i16 x, y,
//            width, height each), [17..20] i16 dx, dy of the second show,
//            [21..24] u32 symbol offset S, [25..] the project image: the
//            symbol record, its entries and the shape records (0x101..0x106)
//            wherever the offsets send them
//   drawing: [1..] fields read in order (missing bytes are 0): i16 x, y,
//            i16 width, i16 height (beyond 8190 on purpose), pen (u8 style,
//            u8 width, u16 colour), brush (u16 style, u16 colour, u16
//            colour 2; gradients are 256..277), then per form its angles,
//            inner size, radius or tick counts
//
// The image is a memory-backed VHmiFile of exactly the input's size, so a
// read past its end is reported. The symbol is read at the first rectangle,
// rescaled to the second and drawn twice into a 64 x 48 memory (at (0, 0)
// and moved), then freed; every shape's rectangle must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "components/VCmpGraphic.h"
#include "components/VVectmap.h"
#include "core/base/VSystemInfo.h"
#include "core/heap/VTempHeap.h"
#include "core/project/VHmiFile.h"
#include "graphics/VDraw.h"
#include "graphics/VMemory.h"

namespace {

constexpr int kW = 64, kH = 48;
const VSystemInfo kDisplay{kW, kH, 16, kW* kH * 2};

// Fields in order; 0 past the end of the input.
class Reader {
 public:
  Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint8_t u8() { return pos_ < n_ ? d_[pos_++] : 0; }
  uint16_t u16() {
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | u8() << 8);
  }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | uint32_t{u16()} << 16;
  }
  VRect rect() {
    const int x = i16(), y = i16(), w = i16(), h = i16();
    return VRect(x, y, w, h);
  }
  size_t pos() const { return pos_; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
};

void symbol(const uint8_t* data, size_t size) {
  Reader r(data, size);
  const VRect at = r.rect();
  const VRect to = r.rect();
  const int dx = r.i16(), dy = r.i16();
  const uint32_t S = r.u32();
  const size_t head = r.pos();
  if (size <= head) return;
  pfile = VHmiFile::fromMemory(data + head, size - head);
  if (pfile == nullptr) return;
  VMemory target(kW, kH, 16);
  target.clrMemory();
  drawObj.pMem = &target;
  {
    VVectmap v;
    v.init(S, at);
    v.modify(to);
    std::vector<VRect> frames;
    for (int i = 0; i < v.count(); ++i) frames.push_back(v.shape(i) != nullptr ? v.shape(i)->frame : VRect());
    v.show();
    v.show(dx, dy);
    for (int i = 0; i < v.count(); ++i)
      if (v.shape(i) != nullptr && !(v.shape(i)->frame == frames[static_cast<size_t>(i)])) std::abort();
    // A second reading frees the first set.
    v.init(S, to);
    v.show(VPoint(dx, dy));
  }
  drawObj.pMem = nullptr;
  delete pfile;
  pfile = nullptr;
}

void drawing(int form, const uint8_t* data, size_t size) {
  Reader r(data, size);
  const int x = r.i16(), y = r.i16(), w = r.i16(), h = r.i16();
  VMemory target(kW, kH, 16);
  target.clrMemory();
  drawObj.pMem = &target;
  drawObj.pen.style = r.u8();
  drawObj.pen.width = r.u8();
  drawObj.pen.color = r.u16();
  drawObj.brush.style = r.u16();
  drawObj.brush.color1 = r.u16();
  drawObj.brush.color2 = r.u16();
  const VRect box(x, y, w, h);
  switch (form) {
    case 4: {
      const VRect ref = r.rect();
      drawObj.drawEllipse(x, y, w, h, ref, r.u8());
      drawObj.drawCircle(x, y, w, ref, 0);
      drawObj.drawTinyCircle(x, y, r.u8());
      break;
    }
    case 5: {
      const int start = r.i16(), end = r.i16();
      const VSize inner(r.i16(), r.i16());
      drawObj.drawArcPie1(box, start, end, (r.u8() & 1) != 0, inner);
      drawObj.drawArcPie(box, start, end, (r.u8() & 1) != 0);
      drawObj.drawArcPie2(box, start, end);
      break;
    }
    case 6: {
      drawObj.drawRoundRect(box, r.i16());
      VArc arc;
      arc.start = r.i16();
      arc.end = r.i16();
      const int majors = r.u8(), majorLength = r.i16(), majorWidth = r.u8();
      const int minors = r.u8(), minorLength = r.i16(), minorWidth = r.u8();
      drawObj.drawCurveScale(box, arc, majors, majorLength, majorWidth, minors, minorLength, minorWidth,
                             (r.u8() & 1) != 0);
      // Gradient spans of every row of the reference that lies on the target.
      drawObj.brush.style = 256 + drawObj.brush.style % 22;
      const VRect ref = r.rect();
      const int span = r.i16();
      for (int row = 0; row < kH; ++row) drawObj.fillinLine(x, row, span, ref, 1);
      break;
    }
    default: break;
  }
  drawObj.pMem = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    system_info = kDisplay;
    VDraw::initPenTemplate();
    tempHeapObj.create(131072);
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const int form = data[0] % 8;
  if (form < 4)
    symbol(data + 1, size - 1);
  else if (form < 7)
    drawing(form, data + 1, size - 1);
  // form 7: string-list trees (VStrList) with fuzzed names and icon codes
  // go here.
  return 0;
}
