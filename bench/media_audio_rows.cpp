// Audio rows of media_bench (its main is in media_bench.cpp): one 1152-sample
// stereo frame converted to signed 16-bit little-endian, dithered and
// rounded, beside memcpy of the 4608 output bytes; one 22050 -> 44100 frame
// resampled (both channels) beside memcpy of its output.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/BenchRatio.h"
#include "graphics/audio/AudioPcm.h"
#include "graphics/audio/AudioResample.h"

namespace {

constexpr unsigned int kFrame = 1152;
constexpr unsigned int kLsfFrame = 576;    // samples of a 22050 Hz layer III frame
constexpr mad_fixed_t kHalf = 0x08000000;  // mad_f_div(22050, 44100)

// A full-scale test signal with some clipping, deterministic.
std::vector<mad_fixed_t> signal(unsigned int n, uint32_t seed) {
  std::vector<mad_fixed_t> s(n);
  uint32_t r = seed;
  for (unsigned int i = 0; i < n; ++i) {
    r = r * 1664525u + 1013904223u;
    s[i] = static_cast<mad_fixed_t>(r >> 3) - 0x0F000000;
  }
  return s;
}

template <int Mode>
void BM_s16le(benchmark::State& st) {
  const std::vector<mad_fixed_t> left = signal(kFrame, 1), right = signal(kFrame, 2);
  std::vector<unsigned char> out(kFrame * 4);
  audio_pcm_reset_dither();
  for (auto _ : st) {
    audio_stats stats;
    benchmark::DoNotOptimize(audio_pcm_s16le(out.data(), kFrame, left.data(), right.data(), Mode, &stats));
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * kFrame * 4);
}

void BM_memcpy(benchmark::State& st) {
  const auto n = static_cast<size_t>(st.range(0));
  std::vector<unsigned char> src(n, 0x5A), dst(n);
  for (auto _ : st) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(n));
}

void BM_resample(benchmark::State& st) {
  const std::vector<mad_fixed_t> left = signal(kLsfFrame, 3), right = signal(kLsfFrame, 4);
  std::vector<mad_fixed_t> outL(kResampleMaxSamples), outR(kResampleMaxSamples);
  resample_state l{kHalf, 0, 0}, r{kHalf, 0, 0};
  for (auto _ : st) {
    benchmark::DoNotOptimize(resample_block(&l, kLsfFrame, left.data(), outL.data()));
    benchmark::DoNotOptimize(resample_block(&r, kLsfFrame, right.data(), outR.data()));
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kLsfFrame * 2);
}

// Output bytes: 4608 of the converted frame, 2 x 1152 samples of 4 bytes resampled.
constexpr int kPcmBytes = kFrame * 4;
constexpr int kResampledBytes = 2 * 2 * kLsfFrame * 4;

const bool kRatios = benchratio::addPairs({
    {"s16le_dither/memcpy", "audio/s16le_dither_1152x2", "audio/memcpy/4608"},
    {"s16le_round/memcpy", "audio/s16le_round_1152x2", "audio/memcpy/4608"},
    {"resample_22050_44100/memcpy", "audio/resample_22050_44100_576x2", "audio/memcpy/9216"},
});

}  // namespace

BENCHMARK(BM_s16le<AUDIO_MODE_DITHER>)->Name("audio/s16le_dither_1152x2");
BENCHMARK(BM_s16le<AUDIO_MODE_ROUND>)->Name("audio/s16le_round_1152x2");
BENCHMARK(BM_memcpy)->Name("audio/memcpy")->Arg(kPcmBytes)->Arg(kResampledBytes);
BENCHMARK(BM_resample)->Name("audio/resample_22050_44100_576x2");
