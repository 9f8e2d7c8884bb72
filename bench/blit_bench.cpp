// Block transfers on full 800 x 480 RGB565 screens: each bitBlt row (copy,
// colour key, 50 % blend) is followed by memcpy of the same bytes and the
// matching pixman composite, and the solid fillRect by pixman_fill. Before
// anything is timed, each pair is checked once to produce the same pixels.
// The ratio lines are time over time: below 1 is faster than the baseline.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/BenchRatio.h"
#include "core/base/VSystemInfo.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"

namespace {

// One set of random screens, built on first use, serves both the pixel checks and the timed rows.
// main runs agree on each pair of operations first and stops with status 1 if one differs, so the
// timings compare operations with matching results. agree puts the destination back after each
// operation, but the timed rows do not: there each pass works on what the previous one left in
// dst.
constexpr int kW = 800;
constexpr int kH = 480;
// The memcpy calls treat a screen as one block of this size, which holds only while rowBytes() is
// 1600, with no padding between rows.
constexpr size_t kBytes = size_t{kW} * kH * 2;  // 768000
constexpr uint32_t kFillColour = 0x5AEB;
constexpr int kBlendRop = 50;

struct Screens {
  VMemory src{kW, kH, 16};
  VMemory keyed{kW, kH, 16};  // half of its pixels the key 0
  VMemory dst{kW, kH, 16};
  std::vector<uint8_t> keyMask = std::vector<uint8_t>(size_t{kW} * kH);  // made once
  pixman_image_t* pSrc = nullptr;
  pixman_image_t* pKeyed = nullptr;
  pixman_image_t* pDst = nullptr;
  pixman_image_t* pKeyMask = nullptr;
  pixman_image_t* pHalf = nullptr;  // solid mask of 128

  Screens() {
    std::mt19937 rng(800480);
    // Random pixels start at 1, so a 0 in keyed comes only from the key draw and the share of key
    // pixels stays at one half.
    std::uniform_int_distribution<int> px(1, 0xFFFF);
    std::bernoulli_distribution key(0.5);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        src.setMemPixel(x, y, static_cast<uint32_t>(px(rng)));
        const uint32_t k = key(rng) ? 0u : static_cast<uint32_t>(px(rng));
        keyed.setMemPixel(x, y, k);
        // 255 lets the source pixel through and 0 keeps the destination, the same choice the
        // colour key makes.
        keyMask[size_t{static_cast<unsigned>(y)} * kW + x] = k != 0 ? 255 : 0;
        dst.setMemPixel(x, y, static_cast<uint32_t>(px(rng)));
      }
    }
    pSrc = wrap(src);
    pKeyed = wrap(keyed);
    pDst = wrap(dst);
    // The stride is in bytes and pixman wants a multiple of 4; 800 is one. The image refers to
    // keyMask without copying it, so the vector must not be reallocated while the image exists.
    pKeyMask = pixman_image_create_bits(PIXMAN_a8, kW, kH, reinterpret_cast<uint32_t*>(keyMask.data()), kW);
    // Channels are 16 bits wide here: 0x8080 is 0x80 repeated, which is 128 in 8 bits, or about
    // 0.502 of full cover.
    const pixman_color_t half = {0x8080, 0x8080, 0x8080, 0x8080};
    pHalf = pixman_image_create_solid_fill(&half);
  }
  ~Screens() {
    // Runs before the members are destroyed, so the images go before the pixels they refer to.
    // Unref does not free those pixels, which pixman does not own.
    for (pixman_image_t* i : {pSrc, pKeyed, pDst, pKeyMask, pHalf})
      if (i) pixman_image_unref(i);
  }
  static pixman_image_t* wrap(VMemory& m) {
    return pixman_image_create_bits(PIXMAN_r5g6b5, m.width(), m.height(), reinterpret_cast<uint32_t*>(m.data()),
                                    m.rowBytes());
  }
};

Screens& screens() {
  // Built by the first agree call in main, so filling the screens is never part of a timed loop.
  static Screens s;
  return s;
}

void ourCopy(Screens& s) { bitBlt(s.src, s.dst, {0, 0}, {0, 0}, kW, kH, kRopCopy); }
void ourKey(Screens& s) { bitBlt(s.keyed, s.dst, {0, 0}, {0, 0}, kW, kH, kRopTransparent); }
void ourBlend(Screens& s) { bitBlt(s.src, s.dst, {0, 0}, {0, 0}, kW, kH, kBlendRop); }
// Sets the target and brush of the global drawObj on every call, so that small cost is part of the
// timed fill.
void ourFill(Screens& s) {
  drawObj.pMem = &s.dst;
  drawObj.brush = VBrush(kBrushSolid, kFillColour, kFillColour);
  drawObj.fillRect(0, 0, kW, kH);
}
void pixCopy(Screens& s) { pixman_image_composite32(PIXMAN_OP_SRC, s.pSrc, nullptr, s.pDst, 0, 0, 0, 0, 0, 0, kW, kH); }
// r5g6b5 has no alpha, so the source counts as opaque and the mask alone decides between source
// and destination.
void pixKey(Screens& s) {
  pixman_image_composite32(PIXMAN_OP_OVER, s.pKeyed, s.pKeyMask, s.pDst, 0, 0, 0, 0, 0, 0, kW, kH);
}
void pixBlend(Screens& s) {
  pixman_image_composite32(PIXMAN_OP_OVER, s.pSrc, s.pHalf, s.pDst, 0, 0, 0, 0, 0, 0, kW, kH);
}
void pixFill(Screens& s) {
  // pixman_fill takes its stride in 32-bit words, not bytes: 1600 / 4 = 400.
  pixman_fill(reinterpret_cast<uint32_t*>(s.dst.data()), s.dst.rowBytes() / 4, 16, 0, 0, kW, kH, kFillColour);
}

// Runs both on the same starting destination; tolerance in RGB565 steps per channel.
bool agree(const char* what, void (*ours)(Screens&), void (*theirs)(Screens&), int tolerance) {
  Screens& s = screens();
  const std::vector<unsigned char> start(s.dst.data(), s.dst.data() + kBytes);
  ours(s);
  const std::vector<unsigned char> a(s.dst.data(), s.dst.data() + kBytes);
  std::memcpy(s.dst.data(), start.data(), kBytes);
  theirs(s);
  const std::vector<unsigned char> b(s.dst.data(), s.dst.data() + kBytes);
  std::memcpy(s.dst.data(), start.data(), kBytes);
  long bad = 0;
  for (size_t i = 0; i < kBytes; i += 2) {
    // Pixels are stored low byte first: bytes EB 5A give 0x5AEB, which splits into red 11, green
    // 23 and blue 11.
    const int pa = a[i] | (a[i + 1] << 8);
    const int pb = b[i] | (b[i + 1] << 8);
    const int dr = std::abs((pa >> 11) - (pb >> 11));
    const int dg = std::abs(((pa >> 5) & 0x3F) - ((pb >> 5) & 0x3F));
    const int db = std::abs((pa & 0x1F) - (pb & 0x1F));
    // A pixel counts once however many of its channels are off, and a single bad pixel fails the
    // pair.
    if (dr > tolerance || dg > tolerance || db > tolerance) ++bad;
  }
  if (bad != 0) {
    std::fprintf(stderr, "blit_bench: %s: %ld of %d pixels differ from pixman beyond %d step(s)\n", what, bad, kW * kH,
                 tolerance);
    return false;
  }
  return true;
}

// The baseline of every bitBlt row: the same bytes moved by memcpy.
void BM_memcpy(benchmark::State& st) {
  Screens& s = screens();
  for (auto _ : st) {
    std::memcpy(s.dst.data(), s.src.data(), kBytes);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kBytes));
}

// The operation is a template argument, so each one gets its own loop with a direct call instead
// of one through a run-time pointer.
template <void (*Op)(Screens&)>
void BM_op(benchmark::State& st) {
  Screens& s = screens();
  for (auto _ : st) {
    Op(s);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kBytes));
}

}  // namespace

BENCHMARK(BM_op<ourCopy>)->Name("copy/bitBlt_rop0");
// The same memcpy function is registered once per group under its own name, so that each group has
// a baseline measured next to it.
BENCHMARK(BM_memcpy)->Name("copy/memcpy_768000");
BENCHMARK(BM_op<pixCopy>)->Name("copy/pixman_SRC");
BENCHMARK(BM_op<ourKey>)->Name("key/bitBlt_rop1");
BENCHMARK(BM_memcpy)->Name("key/memcpy_768000");
BENCHMARK(BM_op<pixKey>)->Name("key/pixman_OVER_keymask");
BENCHMARK(BM_op<ourBlend>)->Name("blend/bitBlt_rop50");
BENCHMARK(BM_memcpy)->Name("blend/memcpy_768000");
BENCHMARK(BM_op<pixBlend>)->Name("blend/pixman_OVER_solid128");
BENCHMARK(BM_op<ourFill>)->Name("fill/fillRect_solid");
BENCHMARK(BM_op<pixFill>)->Name("fill/pixman_fill");

int main(int argc, char** argv) {
  system_info.bitsPerPixel = 16;
  bool ok = agree("bitBlt rop 0 vs pixman SRC", ourCopy, pixCopy, 0);
  // The call stands before "&& ok" so that it still runs after an earlier failure and every
  // mismatch is reported in one go.
  ok = agree("bitBlt rop 1 vs pixman OVER with the key mask", ourKey, pixKey, 0) && ok;
  // pixman rounds its blend differently: one step per channel is allowed.
  ok = agree("bitBlt rop 50 vs pixman OVER with a solid mask of 128", ourBlend, pixBlend, 1) && ok;
  ok = agree("fillRect vs pixman_fill", ourFill, pixFill, 0) && ok;
  if (!ok) return 1;
  // Only the fill and key groups have ratio lines; the copy and blend rows appear in the console
  // table alone.
  return benchratio::runWithRatios(argc, argv,
                                   {{"fill/pixman_fill", "fill/fillRect_solid", "fill/pixman_fill"},
                                    {"key/memcpy", "key/bitBlt_rop1", "key/memcpy_768000"},
                                    {"key/pixman_over", "key/bitBlt_rop1", "key/pixman_OVER_keymask"}});
}
