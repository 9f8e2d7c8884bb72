// Formatting a register value for a numeric display: transformDataToStr for
// a 16-bit signed word, a BCD word (converted from BCD first, as the read
// does), a scaled float and a hexadecimal word, each beside snprintf of the
// same value into the same buffer. Ratio lines: each row over its snprintf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench/BenchRatio.h"
#include "components/VCmpMessage.h"
#include "core/regs/VRegAddr.h"

namespace {

// Each formatter row passes a fixed register word and a DigitTrait to formatDigits, and its
// partner prints the matching value with snprintf. run() holds the loop for the signed, float and
// hex rows; the BCD row has its own, because it converts the word before formatting. Most loops
// flip the lowest bit after each pass, so two neighbouring values alternate.
constexpr int kLen = 10;

VCmpMessage::DigitTrait trait(uint8_t type, uint8_t idig, uint8_t fdig, uint8_t align) {
  VCmpMessage::DigitTrait t;
  t.type = type;
  t.intDigits = idig;
  t.fracDigits = fdig;
  t.font.align = align;
  t.version = 26;
  return t;
}

void run(benchmark::State& st, const VCmpMessage::DigitTrait& t, uint32_t word, int regBytes) {
  unsigned char buf[kLen];
  VCmpMessage::RecvDigitDat raw;
  for (auto _ : st) {
    raw.w[0] = word;
    // Hides the value from the compiler, which could otherwise work out part of the formatting
    // ahead of the loop.
    benchmark::DoNotOptimize(raw);
    benchmark::DoNotOptimize(VCmpMessage::formatDigits(buf, t, raw, kLen, 0, 0, regBytes));
    benchmark::ClobberMemory();
    word ^= 1;
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_signed16(benchmark::State& st) { run(st, trait(0, 5, 1, 1), 0xFFF0u, 2); }

void BM_bcd(benchmark::State& st) {
  VRegAddr a{};
  a.reg_type = 2;
  a.reg_id = VRegAddr::kLW;
  a.reg_data_width = 1;
  a.data_format = VRegAddr::kFmtBcd;
  a.setDataTypeBytes(2);
  const VCmpMessage::DigitTrait t = trait(1, 4, 0, 2);
  unsigned char buf[kLen];
  VCmpMessage::RecvDigitDat raw;
  uint32_t bcd = 0x1234;
  for (auto _ : st) {
    // Reloaded on each pass because the conversion works in place: a second one would take the
    // binary result for BCD.
    raw.w[0] = bcd;
    a.cvtDataBcds2Bins(raw.w);
    benchmark::DoNotOptimize(VCmpMessage::formatDigits(buf, t, raw, kLen, 0, 0, 2));
    benchmark::ClobberMemory();
    // The last digit moves between 4 and 5, so the word remains valid BCD: 0x1234 is 1234 and
    // 0x1235 is 1235.
    bcd ^= 1;
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_scaledFloat(benchmark::State& st) {
  VCmpMessage::DigitTrait t = trait(5, 5, 2, 0);
  t.scaling = 1;
  // With these numbers 0..100 maps to 0..1000, so 12.5 becomes 12.5 * 1000 / 100 = 125, the value
  // its snprintf partner prints.
  const float p[4] = {100.0f, 0.0f, 1000.0f, 0.0f};
  std::memcpy(t.p, p, sizeof p);
  float f = 12.5f;
  uint32_t w;
  // Takes the bits of the float, not its rounded value: 12.5f is 0x41480000. The flip in run()
  // therefore changes only the last bit of its fraction.
  std::memcpy(&w, &f, sizeof w);
  run(st, t, w, 4);
}

void BM_hex(benchmark::State& st) { run(st, trait(2, 0, 0, 2), 0x1A2Bu, 2); }

// snprintf of the same values into the same buffer.
void BM_snprintfInt(benchmark::State& st) {
  // One byte more than the formatter's buffer, for the terminating zero: ten characters still fit.
  char buf[kLen + 1];
  int v = -16;
  for (auto _ : st) {
    benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%5.1f", v / 10.0));
    benchmark::ClobberMemory();
    v ^= 1;
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_snprintfBcd(benchmark::State& st) {
  char buf[kLen + 1];
  unsigned v = 1234;
  for (auto _ : st) {
    // Padding with zeros to ten digits fills the whole field: "0000001234".
    benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%010u", v));
    benchmark::ClobberMemory();
    v ^= 1;
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_snprintfFloat(benchmark::State& st) {
  char buf[kLen + 1];
  double v = 125.0;
  for (auto _ : st) {
    // The value stays the same here, so this call keeps the compiler from treating it as a
    // constant. The width of 5 is a minimum: "125.00" takes six characters.
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%5.2f", v));
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_snprintfHex(benchmark::State& st) {
  char buf[kLen + 1];
  unsigned v = 0x1A2B;
  for (auto _ : st) {
    // Ten digits again: "0000001A2B", then "0000001A2A" after the flip.
    benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%010X", v));
    benchmark::ClobberMemory();
    v ^= 1;
  }
  st.SetItemsProcessed(st.iterations());
}

}  // namespace

BENCHMARK(BM_signed16)->Name("format/signed16");
BENCHMARK(BM_snprintfInt)->Name("format/signed16_snprintf");
BENCHMARK(BM_bcd)->Name("format/bcd16");
BENCHMARK(BM_snprintfBcd)->Name("format/bcd16_snprintf");
BENCHMARK(BM_scaledFloat)->Name("format/scaled_float");
BENCHMARK(BM_snprintfFloat)->Name("format/scaled_float_snprintf");
BENCHMARK(BM_hex)->Name("format/hex16");
BENCHMARK(BM_snprintfHex)->Name("format/hex16_snprintf");

int main(int argc, char** argv) {
  // Each label repeats the name of its subject row; a ratio above 1 means slower than snprintf.
  return benchratio::runWithRatios(argc, argv,
                                   {{"format/signed16", "format/signed16", "format/signed16_snprintf"},
                                    {"format/bcd16", "format/bcd16", "format/bcd16_snprintf"},
                                    {"format/scaled_float", "format/scaled_float", "format/scaled_float_snprintf"},
                                    {"format/hex16", "format/hex16", "format/hex16_snprintf"}});
}
