// One main-loop pass (runOnePass through the render kit, no display) of a
// window of 0, 25, 50, 100 or 200 bit lamps on LB0.., idle (no bit changes)
// and all changing (every lamp's bit inverted before each pass), beside the
// empty window. The share of the main loop's 10 ms sleep is measured
// against a busy wait of 100 us on the steady clock, one hundredth of that
// sleep: "ratio window200_idle/sleep10ms_percent 1.50" reads as 1.5 % of it.
// The counter "sections" is the segment semaphore's takes per pass.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/BenchRender.h"
#include "board/PanelPath.h"
#include "components/VCmpBitmodeDisp.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VRegAddr.h"
#include "core/regs/VSignal.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/render/Render.h"

namespace {

using B = testkit::ProjectBuilder;

constexpr int kWidth = 800, kHeight = 480;
constexpr int kLampW = 36, kLampH = 20, kColumns = 20;
constexpr uint16_t kOff = 0x001F, kOn = 0x07E0, kGrey = 0x8410;
const int kCounts[] = {0, 25, 50, 100, 200};

B::Picture solid(uint16_t colour) {
  B::Picture p;
  p.width = kLampW;
  p.height = kLampH;
  p.bpp = 16;
  for (int i = 0; i < kLampW * kLampH; ++i) {
    p.pixels.push_back(static_cast<uint8_t>(colour));
    p.pixels.push_back(static_cast<uint8_t>(colour >> 8));
  }
  return p;
}

// Window 0 over the screen with n lamps in rows of kColumns, lamp i on LBi.
B::Bytes project(int n) {
  B b(26);
  b.settings().setStartWindow(0);
  B::Window w;
  w.right = kWidth - 1;
  w.bottom = kHeight - 1;
  w.brushStyle = 1;
  w.brushColor1 = kGrey;
  B::CmpTwoState faces;
  faces.pictures = B::CmpFaceList{{B::pictureFace(solid(kOff), 16), B::pictureFace(solid(kOn), 16)}};
  for (int i = 0; i < n; ++i) {
    const auto x = static_cast<int16_t>(4 + (i % kColumns) * (kLampW + 4));
    const auto y = static_cast<int16_t>(4 + (i / kColumns) * (kLampH + 4));
    B::CmpRecord lamp(26);
    lamp.head(x, y, static_cast<int16_t>(x + kLampW - 1), static_cast<int16_t>(y + kLampH - 1))
        .regAddr(B::regAddr(0, VRegAddr::kLB, static_cast<uint32_t>(i), 1, 0))
        .twoState(faces)
        .lamp({0, 1, {}});
    w.entries.push_back(lamp.entry(VCmpBitmodeDisp::kType));
  }
  b.addWindow(w);
  return b.build().bytes();
}

void BM_Pass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool changing = state.range(1) != 0;
  benchrender::TempRoot root("window-bench");
  const B::Bytes bytes = project(n);
  {
    testkit::Render r;
    if (!benchrender::open(state, r, root, bytes, kWidth, kHeight)) return;
    r.pass(2);  // the first paint is not a steady pass
    VLwObj* lw = VLwObj::Instance();
    const VRegAddr bits = VLwObj::ownLbAddr(0, n > 0 ? n : 1);
    std::vector<unsigned char> value((n + 7) / 8 + 1, 0);
    const uint64_t takes = VSignal::takes();
    for (auto _ : state) {
      if (changing && n > 0) {
        for (unsigned char& c : value) c = static_cast<unsigned char>(~c);
        lw->writeShareMem(bits, value.data());
      }
      r.pass(1);
    }
    // Semaphore sections per pass (the changing rows' bit write included).
    state.counters["sections"] = static_cast<double>(VSignal::takes() - takes) /
                                 static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    if (changing && n > 0 && r.pixel(4 + kLampW / 2, 4 + kLampH / 2) != (value[0] & 1 ? kOn : kOff))
      state.SkipWithError("the first lamp does not show its bit");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Pass)
    ->ArgNames({"lamps", "changing"})
    ->ArgsProduct({{0, 25, 50, 100, 200}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// One hundredth of the main loop's 10 ms sleep, spun on the steady clock.
void BM_SleepPercent(benchmark::State& state) {
  for (auto _ : state) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    while (std::chrono::steady_clock::now() < end) {
    }
  }
}
BENCHMARK(BM_SleepPercent)->Unit(benchmark::kMicrosecond);

std::string row(int n, bool changing) {
  return "BM_Pass/lamps:" + std::to_string(n) + "/changing:" + (changing ? "1" : "0");
}

std::vector<benchratio::Pair> pairs() {
  std::vector<benchratio::Pair> p;
  for (const int n : kCounts)
    p.push_back({"window" + std::to_string(n) + "_idle/sleep10ms_percent", row(n, false), "BM_SleepPercent"});
  p.push_back({"window200_changing/sleep10ms_percent", row(200, true), "BM_SleepPercent"});
  for (const int n : kCounts) {
    if (n == 0) continue;
    for (const bool c : {false, true})
      p.push_back({"window" + std::to_string(n) + (c ? "_changing" : "_idle") + "/empty", row(n, c), row(0, false)});
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) { return benchratio::runWithRatios(argc, argv, pairs()); }
