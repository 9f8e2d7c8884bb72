// Value-mapping rows of csv_bench (its main is in csv_bench.cpp): CalCoordVal
// over 10000 samples of each channel type, beside a plain integer scaling
// loop over 10000 16-bit values; ratios coord_<type>/plain_scale.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "bench/BenchRatio.h"
#include "core/base/VBytes.h"
#include "history/VGraphChannel.h"

namespace {

// The rows here register themselves before main runs, and kCoordPairs adds their ratio pairs to
// the list that runWithRatios prints after main's own. BM_coord fills a buffer with raw samples of
// one channel type and sums the mapped positions; BM_plainScale does the same with inline integer
// arithmetic. The seeds are fixed, so each run maps the same values.
constexpr int kSamples = 10000;
constexpr int kLen = 400;  // pixels along the value axis

// A linear congruential step that relies on unsigned wrap-around at 2^32; the caller holds the
// state. The low bits of such a generator repeat soonest, so the 16-bit cases take the high ones.
uint32_t next(uint32_t& r) {
  r = r * 1664525u + 1013904223u;
  return r;
}

// kSamples raw samples of one channel of type, limits in lower/upper.
std::vector<unsigned char> samples(int type, int32_t& lower, int32_t& upper) {
  const int n = static_cast<int>(sampDataBytes(type));
  std::vector<unsigned char> s(static_cast<size_t>(kSamples) * n);
  uint32_t r = 12345u + static_cast<uint32_t>(type);
  // The limits travel as 32-bit integers. For float and double channels they carry the bit pattern
  // of a float: 100.0f goes as 0x42C80000.
  lower = type >= kSampFloat ? std::bit_cast<int32_t>(-100.0f) : type == kSampS32 ? -2000000 : 0;
  upper = type >= kSampFloat ? std::bit_cast<int32_t>(100.0f) : type == kSampS32 ? 2000000 : 60000;
  for (int i = 0; i < kSamples; ++i) {
    unsigned char* p = s.data() + static_cast<size_t>(i) * n;
    const uint32_t v = next(r);
    switch (type) {
      case kSampS16:
        vbytes::storeU16Le(p, static_cast<uint16_t>(v >> 17));  // 0..32767
        break;
      // Covers 0..65535 against an upper limit of 60000, so about 8 % of the samples lie above the
      // range.
      case kSampU16: vbytes::storeU16Le(p, static_cast<uint16_t>(v >> 16)); break;
      // The cast comes before the subtraction, so the result can be negative: -2000000..1999999.
      case kSampS32: vbytes::storeI32Le(p, static_cast<int32_t>(v % 4000000u) - 2000000); break;
      case kSampU32: vbytes::storeU32Le(p, v % 60000u); break;
      case kSampFloat:
        // Hundredths from -100.00 to 99.99: a remainder of 12345 gives 23.45.
        vbytes::storeU32Le(p, std::bit_cast<uint32_t>(static_cast<float>(v % 20000u) / 100.0f - 100.0f));
        break;
      default: {
        const uint64_t u = std::bit_cast<uint64_t>(static_cast<double>(v % 20000u) / 100.0 - 100.0);
        // The 32-bit halves are swapped, so the high word comes first in memory: 1.0 is stored as
        // 00 00 F0 3F 00 00 00 00.
        vbytes::storeU64Le(p, u << 32 | u >> 32);
        break;
      }
    }
  }
  return s;
}

void BM_coord(benchmark::State& st) {
  const int type = static_cast<int>(st.range(0));
  int32_t lower = 0, upper = 0;
  const std::vector<unsigned char> s = samples(type, lower, upper);
  VGraphChannel ch;
  ch.dataType = static_cast<uint8_t>(type);
  const VRect area(0, 0, 10, kLen);
  // Read after dataType is set. It must equal the sampDataBytes(type) used to fill the buffer, or
  // the loop would read across samples or past the end.
  const int step = ch.size();
  const VSampParam where{1, 0, 1, 0, 1, 0, 1, 0};
  for (auto _ : st) {
    int64_t sum = 0;
    for (int i = 0; i < kSamples; ++i)
      sum += CalCoordVal(&ch, area, s.data() + static_cast<size_t>(i) * step, kAxisUp, where, upper, lower);
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kSamples);
}

// The natural baseline: (v - lower) * len / range over the same count of
// 16-bit values, mirrored and held to the axis.
void BM_plainScale(benchmark::State& st) {
  std::vector<int16_t> v(kSamples);
  uint32_t r = 999;
  // 0..32767, the same span as the signed 16-bit samples, scaled with the same limits.
  for (int16_t& x : v) x = static_cast<int16_t>(next(r) >> 17);
  const int lower = 0, range = 60000;
  for (auto _ : st) {
    int64_t sum = 0;
    for (int i = 0; i < kSamples; ++i) {
      // For v = 30000: 30000 * 400 / 60000 = 200, and 400 - 200 - 1 = 199. The largest product is
      // 32767 * 400, about 13 million, so int is wide enough.
      int pos = kLen - (v[static_cast<size_t>(i)] - lower) * kLen / range - 1;
      sum += pos < 0 ? 0 : pos > kLen - 1 ? kLen - 1 : pos;
    }
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kSamples);
}

}  // namespace

// Six runs, one per type; ArgName puts "type:0" to "type:5" in the reported names, as the pairs
// below spell them.
BENCHMARK(BM_coord)->Name("coord/CalCoordVal")->ArgName("type")->DenseRange(0, 5);
BENCHMARK(BM_plainScale)->Name("coord/plain_scale");

namespace {
// The variable exists only to make the call run before main. addedPairs() creates its list on
// first use, so the order in which files are initialised does not matter.
const bool kCoordPairs = benchratio::addPairs({
    {"coord_s16/plain_scale", "coord/CalCoordVal/type:0", "coord/plain_scale"},
    {"coord_u16/plain_scale", "coord/CalCoordVal/type:1", "coord/plain_scale"},
    {"coord_s32/plain_scale", "coord/CalCoordVal/type:2", "coord/plain_scale"},
    {"coord_u32/plain_scale", "coord/CalCoordVal/type:3", "coord/plain_scale"},
    {"coord_float/plain_scale", "coord/CalCoordVal/type:4", "coord/plain_scale"},
    {"coord_double/plain_scale", "coord/CalCoordVal/type:5", "coord/plain_scale"},
});
}  // namespace
