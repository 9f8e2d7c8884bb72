// The macro segment as a project file carries it: the entry table, each
// entry through initMacroCodeSeg, then for every loaded entry the buffers
// attached, read and written over a fake link that answers with fuzzed data,
// and released. No area may be overrun. A selector byte also sends fuzzed
// drawing requests through the macro drawing services (drained when the
// drawing hook is wired).
//
// Input: byte 0 the selector (bit 0: drawing requests), then the file image;
// at its offset 0 the segment: entry count, entry offsets.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/project/VHmiFile.h"
#include "core/regs/VComObj.h"
#include "core/regs/VRegAddr.h"
#include "graphics/VDraw.h"
#include "screen/VMacroCodeSeg.h"
#include "screen/VUxHmiScr.h"

namespace {

struct Tail {
  const uint8_t* p = nullptr;
  size_t n = 0, at = 0;
  uint8_t byte() { return n == 0 ? 0 : p[at++ % n]; }
  uint32_t word() { return uint32_t{byte()} | uint32_t{byte()} << 8 | uint32_t{byte()} << 16 | uint32_t{byte()} << 24; }
};
Tail g_tail;

// Fills exactly the address's bytes; fails now and then.
class FuzzLink : public VComObj {
 public:
  int recvCommDat(const VRegAddr& a, void* buf, int, int) override {
    if (g_tail.byte() == 0xFF) return kError;
    auto* b = static_cast<unsigned char*>(buf);
    for (int i = 0; i < a.getBytes(); ++i) b[i] = g_tail.byte();
    return kDone;
  }
  int recvBlockCommDat(const VRegAddr*, int, void*, int) override { return kError; }
  int sendCommDat(const VRegAddr& a, const void* data, int, int) override {
    const auto* d = static_cast<const volatile unsigned char*>(data);
    unsigned sum = 0;
    for (int i = 0; i < a.getBytes(); ++i) sum += d[i];
    return sum == 0xFFFFFFFFu ? kError : kDone;
  }
  int readChangeWriteCommDat(const VModeSetReg&, int, int) override { return kError; }
};

// Every address goes to the fake link: a PLC area of another station.
void toLink(VMacroCodeSeg& s) {
  for (auto& g : s.entry)
    for (VMacroCodeSeg::VMacroCodeEntry& e : g)
      for (int i = 0; i < e.addrCount; ++i) {
        e.addrs[i].reg_id = static_cast<uint8_t>(e.addrs[i].reg_id % (VRegAddr::kLastPlcArea + 1));
        e.addrs[i].station = 0x55;
      }
}

void drawRequests() {
  int16_t pts[16];
  for (int16_t& v : pts) v = static_cast<int16_t>(g_tail.word());
  for (int i = 0; i < 8; ++i) {
    const int32_t x = static_cast<int32_t>(g_tail.word() % 2000) - 500,
                  y = static_cast<int32_t>(g_tail.word() % 2000) - 500;
    const int32_t w = static_cast<int32_t>(g_tail.word() % 5000) - 100,
                  h = static_cast<int32_t>(g_tail.word() % 5000) - 100;
    const uint32_t pen = g_tail.word(), colour = g_tail.word(), brush = g_tail.byte();
    switch (g_tail.byte() % 7) {
      case 0: VDraw::ScrDrawLineFunc(x, y, w, h, pen, colour); break;
      case 1: VDraw::ScrDrawRectFunc(x, y, w, h, pen, colour, brush, colour, 0); break;
      case 2:
        VDraw::ScrDrawRndRectFunc(x, y, w, h, static_cast<int32_t>(g_tail.word()), pen, colour, brush, 0, 0);
        break;
      case 3:
        VDraw::ScrDrawPolygFunc(pts, static_cast<int32_t>(g_tail.byte() % 10) - 1, pen, colour, brush, 0, 0);
        break;
      case 4: VDraw::ScrDrawEclipsFunc(x, y, w, h, pen, colour, brush, 0, 0); break;
      case 5:
        VDraw::ScrDrawArcFunc(x, y, w, h, static_cast<int32_t>(g_tail.word()), static_cast<int32_t>(g_tail.word()), pen,
                              colour);
        break;
      default: VDraw::ScrDrawPieFunc(x, y, w, h, g_tail.byte(), g_tail.byte(), pen, colour, brush, 0, 0); break;
    }
  }
  if (VUxHmiScr::hooks().drawMacroRequests != nullptr) VUxHmiScr::hooks().drawMacroRequests();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzLink link;
  VComObj::setTestLinkObj(&link);
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  VHmiFile* f = VHmiFile::fromMemory(data + 1, size - 1);
  if (f == nullptr) return 0;
  pfile = f;
  g_tail = Tail{data, size};
  uint32_t count = 0;
  if (f->readU32At(0, &count) && f->fitsRecords(4, count, 4)) {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t off = 0;
      if (!f->readU32At(4 + 4 * uint64_t{i}, &off) || off == 0) continue;
      VMacroCodeSeg seg;
      if (!seg.initMacroCodeSeg(off <= INT32_MAX ? static_cast<int>(off) : -1)) continue;
      toLink(seg);
      if (seg.attachMacroBuf()) {
        if (seg.readDataFromInputInterface()) seg.writeDataToOutputInterface();
        seg.detachMacroBuf();
      }
    }
  }
  if ((selector & 1) != 0) drawRequests();
  pfile = nullptr;
  delete f;
  return 0;
}
