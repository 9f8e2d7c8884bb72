// Gradient spans, ellipses and rounded rectangles on an 800 x 480 RGB565
// screen, each beside a solid fillRect of the same rectangle in the same run.
// The ratio lines are time over time: above 1 is slower than the solid fill.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "core/base/VSystemInfo.h"
#include "graphics/VDraw.h"

namespace {

constexpr int kW = 800;
constexpr int kH = 480;
constexpr int kShapeW = 300;
constexpr int kShapeH = 200;
constexpr uint32_t kFrom = 0x001F;
constexpr uint32_t kTo = 0xFFE0;

// Built on the first call, so after main has filled system_info, and then shared: each benchmark
// draws over what the one before it left.
VMemory& screen() {
  static VMemory m(kW, kH, 16);
  return m;
}

// Replaces the global drawObj as a whole, so no pen, brush or target setting carries over from an
// earlier benchmark. Call it before drawing, since it also sets pMem.
void prepare(BrushStyle style) {
  drawObj = VDraw();
  drawObj.pMem = &screen();
  drawObj.pen.style = kPenSolid;
  drawObj.pen.width = 1;
  drawObj.pen.color = 0x0841;
  drawObj.brush = VBrush(style, kFrom, kTo);
}

// Every row of the screen as one span referring to the whole screen.
void BM_gradient(benchmark::State& st) {
  // The benchmark argument is the numeric BrushStyle value itself, cast without a check.
  const auto style = static_cast<BrushStyle>(st.range(0));
  prepare(style);
  const VRect ref(0, 0, kW, kH);
  for (auto _ : st) {
    // 480 spans of 800 pixels make 384000 pixels an iteration, the figure SetItemsProcessed uses.
    for (int y = 0; y < kH; ++y) drawObj.fillinLine(0, y, kW, ref, 0);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * kW * kH);
}

void BM_fillRect(benchmark::State& st) {
  const int w = static_cast<int>(st.range(0)), h = static_cast<int>(st.range(1));
  prepare(kBrushSolid);
  for (auto _ : st) {
    drawObj.fillRect(10, 10, w, h);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * w * h);
}

void BM_ellipse(benchmark::State& st) {
  prepare(kBrushSolid);
  for (auto _ : st) {
    drawObj.drawEllipse(10, 10, kShapeW, kShapeH, VRect(), 0);
    benchmark::ClobberMemory();
  }
  // Counts the bounding rectangle, 300 * 200 = 60000, not the pixels inside the curve, so the item
  // rate compares directly with the fillRect of that size.
  st.SetItemsProcessed(st.iterations() * kShapeW * kShapeH);
}

void BM_roundRect(benchmark::State& st) {
  prepare(kBrushSolid);
  for (auto _ : st) {
    drawObj.drawRoundRect(VRect(10, 10, kShapeW, kShapeH), 20);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * kShapeW * kShapeH);
}

// Keep in step with the Arg list of screen/gradient: main builds the benchmark names to compare
// from these values.
const int kStyles[] = {256, 260, 264, 272, 276};

}  // namespace

// The library appends the arguments to the name, giving screen/fillRect_800x480/800/480, the
// spelling main's pairs need.
BENCHMARK(BM_fillRect)->Name("screen/fillRect_800x480")->Args({kW, kH});
BENCHMARK(BM_gradient)->Name("screen/gradient")->Arg(256)->Arg(260)->Arg(264)->Arg(272)->Arg(276);
BENCHMARK(BM_fillRect)->Name("shape/fillRect_300x200")->Args({kShapeW, kShapeH});
BENCHMARK(BM_ellipse)->Name("shape/drawEllipse_300x200");
BENCHMARK(BM_roundRect)->Name("shape/drawRoundRect_300x200_r20");

int main(int argc, char** argv) {
  system_info.width = kW;
  system_info.height = kH;
  system_info.bitsPerPixel = 16;
  VDraw::initPenTemplate();
  std::vector<benchratio::Pair> pairs;
  // Style 256 gives the label gradient256/fillRect and the measured name screen/gradient/256.
  for (int style : kStyles)
    pairs.push_back({"gradient" + std::to_string(style) + "/fillRect", "screen/gradient/" + std::to_string(style),
                     "screen/fillRect_800x480/800/480"});
  pairs.push_back({"drawEllipse/fillRect", "shape/drawEllipse_300x200", "shape/fillRect_300x200/300/200"});
  pairs.push_back({"drawRoundRect/fillRect", "shape/drawRoundRect_300x200_r20", "shape/fillRect_300x200/300/200"});
  return benchratio::runWithRatios(argc, argv, pairs);
}
