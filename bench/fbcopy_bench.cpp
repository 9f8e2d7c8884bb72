// The screen copy into a mapped frame-buffer stand-in of 800 x 480 x 16:
// the whole screen dirty beside memcpy of its 768000 bytes, ten dirty
// rectangles of 80 x 48 (the copy alone beside memcpy of the same rows, and
// the building of their list on its own), and the grey path of a grey panel
// beside the plain copy. The ratio lines are time over time: below 1 is
// faster than the baseline.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>

#include "bench/BenchRatio.h"
#include "board/PanelFb.h"
#include "board/PanelPath.h"
#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VGlobInfo.h"
#include "screen/VUxDispDev.h"
#include "screen/VUxHmiScr.h"

namespace {

constexpr int kW = 800;
constexpr int kH = 480;
constexpr size_t kBytes = size_t{kW} * kH * 2;
constexpr int kRects = 10;
constexpr int kRectW = 80;
constexpr int kRectH = 48;
constexpr uint8_t kPlainModel = 0;
constexpr uint8_t kGreyModel = 47;

// One stand-in for the whole run, in a temporary panel root.
struct Display {
  std::string root;
  bool ok = false;

  Display() {
    char dir[] = "/tmp/fbcopy-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    root = dir;
    board::setPanelRoot(root);
    std::string err;
    if (board::createFbStandIn(kW, kH, 16, &err) != 0 || UxDispDev.init() != 1) {
      std::fprintf(stderr, "fbcopy_bench: no stand-in: %s\n", err.c_str());
      return;
    }
    UxDispDev.initObjMem();
    UxHmiObj.initObjMem();
    std::mt19937 rng(480800);
    std::uniform_int_distribution<int> px(1, 0xFFFF);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) UxHmiObj.memory.setMemPixel(x, y, static_cast<uint32_t>(px(rng)));
    vbytes::storeU32Le(glob_append_info.raw + AppendGlobInfo::kColorBits, 16);
    ok = true;
  }
  ~Display() {
    UxDispDev.closeDev();
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
};

Display& display() {
  static Display d;
  return d;
}

void addTenRects() {
  for (int i = 0; i < kRects; ++i) UxHmiObj.addDirtyRect(VRect(i * kRectW, i * kRectH, kRectW, kRectH));
}

void BM_CopyToSysWhole(benchmark::State& st) {
  if (!display().ok) return st.SkipWithError("no frame-buffer stand-in");
  setHwModelForTest(kPlainModel);
  for (auto _ : st) {
    UxHmiObj.invalidateAll();
    UxHmiObj.copyToSys(&UxDispDev);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_CopyToSysWhole);

void BM_MemcpyWhole(benchmark::State& st) {
  if (!display().ok) return st.SkipWithError("no frame-buffer stand-in");
  for (auto _ : st) {
    std::memcpy(UxDispDev.memory.data(), UxHmiObj.memory.data(), kBytes);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_MemcpyWhole);

// The list of the ten rectangles, built once; each pass copies it back.
struct TenRects {
  int32_t count = 0;
  VRect rects[VUxHmiScr::kDirtyMax];
  TenRects() {
    UxHmiObj.dirtyCount = 0;
    addTenRects();
    count = UxHmiObj.dirtyCount;
    std::copy(std::begin(UxHmiObj.dirtyRects), std::end(UxHmiObj.dirtyRects), rects);
    UxHmiObj.dirtyCount = 0;
  }
};

void BM_CopyToSysTenRects(benchmark::State& st) {
  if (!display().ok) return st.SkipWithError("no frame-buffer stand-in");
  setHwModelForTest(kPlainModel);
  static const TenRects list;
  if (list.count != kRects) return st.SkipWithError("the ten rectangles did not stay ten");
  for (auto _ : st) {
    std::copy(list.rects, list.rects + list.count, UxHmiObj.dirtyRects);
    UxHmiObj.dirtyCount = list.count;
    UxHmiObj.copyToSys(&UxDispDev);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyToSysTenRects);

// The dirty list of the ten rectangles built and dropped, nothing copied.
void BM_DirtyListTenRects(benchmark::State& st) {
  if (!display().ok) return st.SkipWithError("no frame-buffer stand-in");
  for (auto _ : st) {
    addTenRects();
    benchmark::DoNotOptimize(UxHmiObj.dirtyRects);
    UxHmiObj.dirtyCount = 0;
  }
}
BENCHMARK(BM_DirtyListTenRects);

void BM_MemcpyTenRects(benchmark::State& st) {
  if (!display().ok) return st.SkipWithError("no frame-buffer stand-in");
  const size_t row = size_t{kW} * 2;
  // Unknown to the compiler, as the screen copy's row lengths are: a library
  // call per row, not an inlined copy of a constant size.
  size_t len = size_t{kRectW} * 2;
  benchmark::DoNotOptimize(len);
  for (auto _ : st) {
    for (int i = 0; i < kRects; ++i) {
      const size_t first = size_t(i * kRectH) * row + size_t(i * kRectW) * 2;
      for (int y = 0; y < kRectH; ++y)
        std::memcpy(UxDispDev.memory.data() + first + size_t(y) * row, UxHmiObj.memory.data() + first + size_t(y) * row,
                    len);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyTenRects);

// The grey conversion runs on the composition memory in place, so after the
// first pass it converts grey to the same grey: the cost is the same.
void BM_CopyToSysGrey(benchmark::State& st) {
  if (!display().ok) return st.SkipWithError("no frame-buffer stand-in");
  setHwModelForTest(kGreyModel);
  for (auto _ : st) {
    UxHmiObj.invalidateAll();
    UxHmiObj.copyToSys(&UxDispDev);
    benchmark::ClobberMemory();
  }
  setHwModelForTest(kPlainModel);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_CopyToSysGrey);

void BM_CopyToSysPlain(benchmark::State& st) { BM_CopyToSysWhole(st); }
BENCHMARK(BM_CopyToSysPlain);

}  // namespace

int main(int argc, char** argv) {
  return benchratio::runWithRatios(argc, argv,
                                   {{"fbcopy_whole/memcpy", "BM_CopyToSysWhole", "BM_MemcpyWhole"},
                                    {"fbcopy_rects/memcpy_rows", "BM_CopyToSysTenRects", "BM_MemcpyTenRects"}});
}
