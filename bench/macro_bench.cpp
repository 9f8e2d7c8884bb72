// The macro runtime's rows, each beside its baseline in the same run. The
// ratio lines are time over time: above 1 is slower than the baseline.
//   drain: 63 drawing requests queued through graphPrmList by the macro
//   services and drawn by the screen-draw step, beside the same 63 VDraw
//   calls made directly (an 800 x 480 RGB565 screen).
//   pack: one run's reading of 1025 input words of mixed widths (addresses
//   of 1, 2 and 4 words in the local word area, the 4-word ones with their
//   halves exchanged) into the macro buffers and the writing back of the
//   same words as outputs, beside memcpy of the same bytes both ways.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/BenchRatio.h"
#include "core/base/VBuildConst.h"
#include "core/base/VSystemInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VRegAddr.h"
#include "core/regs/VShareMem.h"
#include "graphics/VDraw.h"
#include "graphics/VPolygon.h"
#include "screen/VMacroCodeSeg.h"
#include "screen/VMacroGraph.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProjectBuilder.h"

namespace {

// ---- drain

constexpr int kW = 800;
constexpr int kH = 480;
constexpr int kRequests = 63;  // a full ring
constexpr uint32_t kPen = kPenSolid | 1u << 16;
constexpr uint32_t kPenColour = 0x0841;
constexpr uint32_t kFill = 0x07E0;

VMemory& screen() {
  static VMemory m(kW, kH, 16);
  return m;
}

// Request i: the seven kinds in turn, spread over the screen.
struct Shape {
  int kind, x, y;
};
Shape shapeOf(int i) { return {i % 7, 20 + (i * 53) % (kW - 120), 20 + (i * 37) % (kH - 100)}; }

void queueAll() {
  for (int i = 0; i < kRequests; ++i) {
    const Shape s = shapeOf(i);
    switch (s.kind) {
      case 0: VDraw::ScrDrawLineFunc(s.x, s.y, s.x + 90, s.y + 60, kPen, kPenColour); break;
      case 1: VDraw::ScrDrawRectFunc(s.x, s.y, 80, 50, kPen, kPenColour, kBrushSolid, kFill, 0); break;
      case 2: VDraw::ScrDrawRndRectFunc(s.x, s.y, 80, 50, 10, kPen, kPenColour, kBrushSolid, kFill, 0); break;
      case 3: {
        // Copied by the call.
        const int16_t p[6] = {static_cast<int16_t>(s.x),      static_cast<int16_t>(s.y),
                              static_cast<int16_t>(s.x + 80), static_cast<int16_t>(s.y + 10),
                              static_cast<int16_t>(s.x + 30), static_cast<int16_t>(s.y + 60)};
        VDraw::ScrDrawPolygFunc(p, 3, kPen, kPenColour, kBrushSolid, kFill, 0);
        break;
      }
      case 4: VDraw::ScrDrawEclipsFunc(s.x, s.y, 81, 51, kPen, kPenColour, kBrushSolid, kFill, 0); break;
      case 5: VDraw::ScrDrawArcFunc(s.x, s.y, 80, 50, 30, 250, kPen, kPenColour); break;
      default: VDraw::ScrDrawPieFunc(s.x, s.y, 80, 50, 30, 250, kPen, kPenColour, kBrushSolid, kFill, 0); break;
    }
  }
}

void drawAllDirectly() {
  VDraw& d = drawObj;
  for (int i = 0; i < kRequests; ++i) {
    const Shape s = shapeOf(i);
    d.pen.style = kPenSolid;
    d.pen.width = 1;
    d.pen.color = kPenColour;
    d.brush = VBrush(kBrushSolid, kFill, 0);
    switch (s.kind) {
      case 0:
        d.brush = VBrush();
        d.drawLine(s.x, s.y, s.x + 90, s.y + 60);
        break;
      case 1: d.drawRect(s.x, s.y, 80, 50); break;
      case 2: d.drawRoundRect(VRect(s.x, s.y, 80, 50), 10); break;
      case 3: {
        const VPoint p[3] = {{s.x, s.y}, {s.x + 80, s.y + 10}, {s.x + 30, s.y + 60}};
        {
          VPolygon polygon;
          if (polygon.setPointArr(p, 3)) d.fillPolygon(polygon, CheckPolyPts(p, 3), 1);
        }
        d.drawPolyline(p, 3, true);
        break;
      }
      case 4: d.drawEllipse(s.x, s.y, 81, 51, VRect(), 0); break;
      case 5:
        d.brush = VBrush();
        d.drawArcPie(VRect(s.x, s.y, 80, 50), 30, 250, false);
        break;
      default: d.drawArcPie(VRect(s.x, s.y, 80, 50), 30, 250, true); break;
    }
  }
}

void BM_drainRing(benchmark::State& st) {
  drawObj = VDraw();
  for (auto _ : st) {
    queueAll();
    drawObj.pMem = &screen();
    drawMacroRequests();
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * kRequests);
}

void BM_drawDirect(benchmark::State& st) {
  drawObj = VDraw();
  drawObj.pMem = &screen();
  for (auto _ : st) {
    drawAllDirectly();
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * kRequests);
}

// ---- pack

constexpr int kWords = 1025;
constexpr int kFirstWord = 100;
std::vector<uint8_t> segment;
std::vector<unsigned char> project;
std::vector<uint32_t> offsets;

// One entry: 1025 input words and the same 1025 as outputs, in addresses
// of 1, 2 and 4 words in turn. False when it did not load.
bool setUpPacking() {
  segment.assign(build_const::kShmSize, 0);
  shm::writeHeader(segment.data(), build_const::kShmInfoSize);
  if (VLwObj::Instance()->mapShareMem(segment.data(), static_cast<uint32_t>(segment.size())) != 1) return false;
  using B = testkit::ProjectBuilder;
  B::MacroEntry e;
  e.file = 1;
  B::MacroBlock words;
  words.elements = kWords;
  static constexpr int kCounts[] = {1, 2, 4};
  for (int at = 0, i = 0; at < kWords; ++i) {
    const int n = std::min(kCounts[i % 3], kWords - at);
    words.addrs.push_back(
        B::regAddr(0, VRegAddr::kLW, static_cast<uint32_t>(kFirstWord + at), static_cast<int16_t>(n)));
    at += n;
  }
  e.blocks[B::kMacroInWords] = words;
  e.blocks[B::kMacroInWords + 4] = words;
  const B::Bytes rec = B::macroRecord(e);
  project.assign(16, 0);
  project.insert(project.end(), rec.begin(), rec.end());
  pfile = VHmiFile::fromMemory(project.data(), project.size());
  if (pfile == nullptr) return false;
  offsets = {16};
  macro_tab_offset = offsets.data();
  macro_tab_len = 1;
  initMacroCode();
  return pMacroCode != nullptr && pMacroCode[0].fileNo == 1 && pMacroCode[0].attachMacroBuf() == 1 &&
         pMacroCode[0].readDataFromInputInterface() == 1;
}

void BM_packMacro(benchmark::State& st) {
  VMacroCodeSeg& m = pMacroCode[0];
  for (auto _ : st) {
    if (m.readDataFromInputInterface() != 1) {
      st.SkipWithError("a read failed");
      break;
    }
    m.writeDataToOutputInterface();
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * kWords);
}

void BM_packMemcpy(benchmark::State& st) {
  std::vector<unsigned char> regs(kWords * 2, 0x5A), in(kWords * 2), out(kWords * 2);
  for (auto _ : st) {
    std::memcpy(in.data(), regs.data(), regs.size());
    std::memcpy(out.data(), in.data(), in.size());
    std::memcpy(regs.data(), out.data(), out.size());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * kWords);
}

}  // namespace

BENCHMARK(BM_packMacro)->Name("pack/VMacroCodeSeg_1025_words");
BENCHMARK(BM_packMemcpy)->Name("pack/memcpy_1025_words");
BENCHMARK(BM_drainRing)->Name("drain/graphPrmList_63");
BENCHMARK(BM_drawDirect)->Name("drain/VDraw_direct_63");

int main(int argc, char** argv) {
  system_info.width = kW;
  system_info.height = kH;
  system_info.bitsPerPixel = 16;
  VDraw::initPenTemplate();
  screen().clrMemory();
  if (!setUpPacking()) {
    std::fprintf(stderr, "macro_bench: the packing entry did not load or read\n");
    return 1;
  }
  const std::vector<benchratio::Pair> pairs = {
      {"pack/memcpy", "pack/VMacroCodeSeg_1025_words", "pack/memcpy_1025_words"},
      {"drain/direct", "drain/graphPrmList_63", "drain/VDraw_direct_63"},
  };
  return benchratio::runWithRatios(argc, argv, pairs);
}
