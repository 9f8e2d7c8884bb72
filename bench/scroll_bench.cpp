// One step of a scrolling lamp: scroll + scrollDisp of a 400 x 24 text band
// (a 600-pixel text, so most paints copy two pieces across the wrap) into an
// 800 x 480 RGB565 window memory, plain (rop 1) and with the alpha plane
// (rop 200 in the font colour), beside a raster-op-1 bitBlt of the same band.
// Ratio lines: step time over the bitBlt's.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/BenchRatio.h"
#include "components/VCmpBase.h"
#include "components/VScrollItem.h"
#include "core/base/VSystemInfo.h"
#include "core/project/VHmiFile.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VText.h"

namespace {

constexpr int kBandW = 400, kBandH = 24, kTextW = 600;
constexpr int kWinW = 800, kWinH = 480;
const VRect kFrame(100, 200, kBandW, kBandH);

// Random pixels (a third of them 0) or alpha values over its rectangle.
class NoiseText : public VText {
 public:
  int output(const VRect& r, int, int, int) const override {
    VMemory* m = drawObj.alphaTarget != nullptr ? drawObj.alphaTarget : drawObj.pMem;
    std::mt19937 rng(400024);
    std::uniform_int_distribution<uint32_t> px(1, 0xFFFF);
    for (int y = r.y1; y <= r.y2; ++y)
      for (int x = r.x1; x <= r.x2; ++x) {
        const uint32_t v = px(rng);
        m->setMemPixel(x, y, v % 3 == 0 ? 0 : drawObj.alphaTarget != nullptr ? v & 0xFF : v);
      }
    return r.height();
  }
};

struct Band {
  VCmpBase owner{static_cast<VManageWindow*>(nullptr)};
  NoiseText text;
  VMemory window{kWinW, kWinH, 16};
  VScrollItem* item = nullptr;

  explicit Band(bool alpha) {
    const unsigned char rec[4] = {1, 3, 1, 0};  // left, 3 pixels a step
    pfile = VHmiFile::fromMemory(rec, sizeof rec);
    owner.frame = kFrame;
    item = new VScrollItem(0, &owner);
    delete pfile;
    pfile = nullptr;
    text.rect = VRect(0, 0, kTextW, kBandH);
    text.font.color = VColor(0x010007E0u);
    window.clrMemory();
    VMemory ref(kBandW, kBandH, alpha ? 8 : 16);
    if (alpha) ref.setAalpha();
    item->ready(&text, ref);
    // The window covers the band from here on.
    for (int i = 0; i < kBandW; ++i) item->scroll(&text);
  }
  ~Band() { delete item; }
};

template <bool kAlpha>
void BM_step(benchmark::State& st) {
  Band b(kAlpha);
  if (b.item == nullptr || b.item->isEmpty()) {
    st.SkipWithError("no text bitmap");
    return;
  }
  for (auto _ : st) {
    b.item->scroll(&b.text);
    b.item->scrollDisp(b.window, kFrame, &b.text);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_bitBlt(benchmark::State& st) {
  VMemory src(kBandW, kBandH, 16), window(kWinW, kWinH, 16);
  std::mt19937 rng(400024);
  std::uniform_int_distribution<uint32_t> px(0, 0xFFFF);
  for (int y = 0; y < kBandH; ++y)
    for (int x = 0; x < kBandW; ++x) src.setMemPixel(x, y, px(rng));
  window.clrMemory();
  for (auto _ : st) {
    bitBlt(src, window, VPoint(0, 0), kFrame.topLeft(), kBandW, kBandH, kRopTransparent);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations());
}

}  // namespace

BENCHMARK(BM_step<false>)->Name("scroll/plain_step");
BENCHMARK(BM_step<true>)->Name("scroll/alpha_step");
BENCHMARK(BM_bitBlt)->Name("scroll/bitBlt_rop1");

int main(int argc, char** argv) {
  system_info.bitsPerPixel = 16;
  return benchratio::runWithRatios(argc, argv,
                                   {{"scroll/plain", "scroll/plain_step", "scroll/bitBlt_rop1"},
                                    {"scroll/alpha", "scroll/alpha_step", "scroll/bitBlt_rop1"}});
}
