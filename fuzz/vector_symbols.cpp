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
//            inner size, radius or tick counts (majors % 33, minors % 9,
//            lengths % 4096, so that a run ends in time)
//   tree:    [1] bank bit, depth base, [2] small path size (% 16), [3]
//            font size + 128, then nodes while bytes last (up to 32): u8
//            parent (% the nodes so far + 1; 0 the top), u8 name length
//            (% 32) and its bytes, u8 code count (% 10) and its codes, u8
//            fold operation
//
// The image is a memory-backed VHmiFile of exactly the input's size, so a
// read past its end is reported. The symbol is read at the first rectangle,
// rescaled to the second and drawn twice into a 64 x 48 memory (at (0, 0)
// and moved), then freed; every shape's rectangle must come back unchanged.
// A tree must count and find every node it was built with, give each path
// whole into a large buffer and never write past a small one, and leave its
// list empty when freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "components/VCmpGraphic.h"
#include "components/VVectmap.h"
#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/heap/VTempHeap.h"
#include "core/project/VHmiFile.h"
#include "graphics/VDraw.h"
#include "graphics/VMemory.h"
#include "graphics/VPictureCache.h"
#include "graphics/VStrList.h"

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
  bool done() const { return pos_ >= n_; }
  // n bytes as a text (a 0 byte ends it early, as in a C string).
  std::string text(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(u8()));
    return s;
  }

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
      // Tick counts and lengths held so that a run ends in time (every tick
      // is a line walked in full, on the target or not).
      const int majors = r.u8() % 33, majorLength = r.i16() % 4096, majorWidth = r.u8();
      const int minors = r.u8() % 9, minorLength = r.i16() % 4096, minorWidth = r.u8();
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

void tree(const uint8_t* data, size_t size) {
  Reader r(data, size);
  const uint8_t flags = r.u8();
  setHwModelForTest((flags & 1) != 0 ? 128 : 0);
  const int depth = flags >> 1 & 7;
  const size_t small = r.u8() % 16;
  VFont font;
  font.color = 0xFFFF;
  font.size = static_cast<int16_t>(r.u8() - 128);
  constexpr size_t kMaxNodes = 32;
  VListHead top;
  std::vector<VStrList*> nodes;
  while (!r.done() && nodes.size() < kMaxNodes) {
    const size_t p = r.u8() % (nodes.size() + 1);
    const std::string name = r.text(r.u8() % 32);
    const std::string codes = r.text(r.u8() % 10);
    VListHead* parent = p == 0 ? &top : &nodes[p - 1]->children;
    VStrList* s = new VStrList(parent, name.c_str(), codes.c_str());
    if (s->iconCount() > VStrList::kMaxIcons || std::strcmp(s->text(), name.c_str()) != 0) std::abort();
    switch (r.u8() % 6) {
      case 0: s->fold(); break;
      case 1: s->unfold(); break;
      case 2: s->disfold(); break;
      case 3: s->openfolder(); break;
      case 4: s->closefolder(); break;
      default: break;
    }
    nodes.push_back(s);
  }
  const int n = static_cast<int>(nodes.size());
  if (VStrList::Items(&top) != n) std::abort();
  VStrList::MaxStrLen(&top, depth);
  // Every path is at most 32 names of 31 bytes.
  constexpr size_t kLarge = 1024, kGuard = 8;
  std::vector<char> large(kLarge + kGuard, 'x'), cut(small + kGuard, 'x');
  for (int i = -1; i <= n; ++i) {
    VStrList* s = VStrList::GetStrObj(&top, i);
    if ((s != nullptr) != (i >= 0 && i < n)) std::abort();
    if (VStrList::LoadLayerStr(&top, i, large.data(), kLarge) != (s != nullptr ? 1 : 0)) std::abort();
    // The path ends in the node's own name.
    if (s != nullptr) {
      const size_t len = std::strlen(large.data()), own = std::strlen(s->text());
      if (len < own || std::strcmp(large.data() + len - own, s->text()) != 0) std::abort();
    }
    const int fits = VStrList::LoadLayerStr(&top, i, cut.data(), small);
    if (fits != 0 && std::strlen(cut.data()) >= small) std::abort();
    if (fits != 0 && std::strcmp(cut.data(), large.data()) != 0) std::abort();
    for (size_t g = 0; g < kGuard; ++g)
      if (large[kLarge + g] != 'x' || cut[small + g] != 'x') std::abort();
  }
  VMemory target(kW, kH, 16);
  target.clrMemory();
  drawObj.pMem = &target;
  for (VStrList* s : nodes) s->display(font);
  drawObj.pMem = nullptr;
  VStrList::Free(&top);
  if (!top.isEmpty()) std::abort();
  VPictureCache::dropAllForTest();
  setHwModelForTest(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    system_info = kDisplay;
    VDraw::initPenTemplate();
    tempHeapObj.create(131072);
    VPictureCache::initPictureCaches();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const int form = data[0] % 8;
  if (form < 4)
    symbol(data + 1, size - 1);
  else if (form < 7)
    drawing(form, data + 1, size - 1);
  else
    tree(data + 1, size - 1);
  return 0;
}
