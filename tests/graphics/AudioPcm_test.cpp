// Sample conversion: rounding and dithering at each width, the byte layouts of
// the nine converters, mu-law, clipping statistics. Expected dither values
// follow the noise-shaping recurrence worked out by hand (and in Python).
#include "graphics/audio/AudioPcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr mad_fixed_t kMax = 0x0FFFFFFF;
constexpr mad_fixed_t kMin = -0x10000000;

mad_fixed_t lsb(unsigned int bits) { return mad_fixed_t{1} << (29 - bits); }

struct WidthCase {
  unsigned int bits;
  mad_fixed_t sample;
  int32_t round, dither;  // dither from a fresh state
  unsigned long clipped;  // by the rounding
};

TEST(AudioPcm, RoundAndDitherAtEachWidth) {
  const WidthCase cases[] = {
      {8, kMax, 127, 127, 1},
      {8, kMin, -128, -128, 0},
      {8, lsb(8), 1, 1, 0},
      {8, -lsb(8), -1, -1, 0},
      {8, lsb(8) / 2, 1, 1, 0},
      {8, lsb(8) / 2 - 1, 0, 1, 0},
      {16, kMax, 32767, 32767, 1},
      {16, kMin, -32768, -32767, 0},
      {16, lsb(16), 1, 2, 0},
      {16, -lsb(16), -1, 0, 0},
      {16, 0, 0, 1, 0},
      {24, kMax, 8388607, 8388607, 1},
      {24, kMin, -8388608, -8388607, 0},
      {24, lsb(24), 1, 2, 0},
      {24, -lsb(24), -1, 0, 0},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, sample " << c.sample);
    audio_stats stats;
    EXPECT_EQ(audio_linear_round(c.bits, c.sample, &stats), c.round);
    EXPECT_EQ(stats.clipped_samples, c.clipped);
    audio_dither fresh;
    audio_stats dstats;
    EXPECT_EQ(audio_linear_dither(c.bits, c.sample, &fresh, &dstats), c.dither);
    EXPECT_EQ(fresh.random, static_cast<mad_fixed_t>(1013904223u));
  }
}

TEST(AudioPcm, DitherSequenceFromFreshState) {
  // A falling ramp near -1/4 through the 16-bit converter; the errors carry
  // from sample to sample and the generator advances once a sample.
  std::vector<mad_fixed_t> ramp;
  for (int i = 0; i < 12; ++i) ramp.push_back(i * 0x00123457 - 0x04000000);
  const int16_t want[] = {-8191, -8048, -7899, -7757, -7609, -7464, -7318, -7172, -7027, -6882, -6735, -6590};
  Bytes out(ramp.size() * 2);
  for (int pass = 0; pass < 2; ++pass) {
    audio_pcm_reset_dither();
    audio_stats stats;
    ASSERT_EQ(audio_pcm_s16le(out.data(), 12, ramp.data(), nullptr, AUDIO_MODE_DITHER, &stats), 24u);
    for (size_t i = 0; i < 12; ++i)
      EXPECT_EQ(static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8)), want[i]) << "pass " << pass << " i " << i;
  }
  // Without a reset the state goes on: the same input gives other values.
  Bytes again(out.size());
  audio_stats stats;
  audio_pcm_s16le(again.data(), 12, ramp.data(), nullptr, AUDIO_MODE_DITHER, &stats);
  EXPECT_NE(again, out);

  // Left and right keep their own states: equal inputs, equal outputs.
  audio_pcm_reset_dither();
  Bytes stereo(ramp.size() * 4);
  ASSERT_EQ(audio_pcm_s16le(stereo.data(), 12, ramp.data(), ramp.data(), AUDIO_MODE_DITHER, &stats), 48u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(stereo[4 * i], out[2 * i]);
    EXPECT_EQ(stereo[4 * i + 1], out[2 * i + 1]);
    EXPECT_EQ(stereo[4 * i + 2], out[2 * i]);
    EXPECT_EQ(stereo[4 * i + 3], out[2 * i + 1]);
  }
}

struct Layout {
  const char* name;
  audio_pcm_fn fn;
  Bytes bytes;  // of the samples below, rounded
};

TEST(AudioPcm, ConverterByteLayouts) {
  // 0x123456 at 24 bits is 0x1234 at 16 and 0x12 at 8 bits; then -1 LSB of
  // each width (rounding of -lsb(24) at 8 and 16 bits gives 0).
  const mad_fixed_t s[] = {0x123456 << 5, -lsb(24), kMax, kMin};
  const Layout layouts[] = {
      {"u8", audio_pcm_u8, {0x92, 0x80, 0xFF, 0x00}},
      {"s8", audio_pcm_s8, {0x12, 0x00, 0x7F, 0x80}},
      {"s16le", audio_pcm_s16le, {0x34, 0x12, 0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80}},
      {"s16be", audio_pcm_s16be, {0x12, 0x34, 0x00, 0x00, 0x7F, 0xFF, 0x80, 0x00}},
      {"s24le", audio_pcm_s24le, {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}},
      {"s24be", audio_pcm_s24be, {0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00}},
      {"s32le",
       audio_pcm_s32le,
       {0x00, 0x56, 0x34, 0x12, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80}},
      {"s32be",
       audio_pcm_s32be,
       {0x12, 0x34, 0x56, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x7F, 0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00, 0x00}},
      {"mulaw", audio_pcm_mulaw, {0xAD, 0x7E, 0x80, 0x00}},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    Bytes out(l.bytes.size() + 1, 0xEE);
    audio_stats stats;
    ASSERT_EQ(l.fn(out.data(), 4, s, nullptr, AUDIO_MODE_ROUND, &stats), l.bytes.size());
    EXPECT_EQ(Bytes(out.begin(), out.end() - 1), l.bytes);
    EXPECT_EQ(out.back(), 0xEE);
    // Another mode writes nothing.
    Bytes untouched(out.size(), 0xEE);
    EXPECT_EQ(l.fn(untouched.data(), 4, s, nullptr, 2, &stats), 0u);
    EXPECT_EQ(untouched, Bytes(out.size(), 0xEE));
  }
}

TEST(AudioPcm, StereoInterleavesMonoWritesLeft) {
  const mad_fixed_t left[] = {1 << 13, 2 << 13, 3 << 13};
  const mad_fixed_t right[] = {-(1 << 13), -(2 << 13), -(3 << 13)};
  audio_stats stats;
  Bytes st(12);
  ASSERT_EQ(audio_pcm_s16le(st.data(), 3, left, right, AUDIO_MODE_ROUND, &stats), 12u);
  EXPECT_EQ(st, (Bytes{0x01, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0xFE, 0xFF, 0x03, 0x00, 0xFD, 0xFF}));
  Bytes mono(6);
  ASSERT_EQ(audio_pcm_s16le(mono.data(), 3, left, nullptr, AUDIO_MODE_ROUND, &stats), 6u);
  EXPECT_EQ(mono, (Bytes{0x01, 0x00, 0x02, 0x00, 0x03, 0x00}));
  Bytes u8(6);
  ASSERT_EQ(audio_pcm_u8(u8.data(), 3, left, right, AUDIO_MODE_ROUND, &stats), 6u);
  EXPECT_EQ(u8, (Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x80}));
}

TEST(AudioPcm, ClippingIsCounted) {
  // Overshoots of both signs; the largest top value clips once rounded.
  const mad_fixed_t s[] = {0x20000000, -0x30000000, 0, kMax, 0x01000000};
  audio_stats stats;
  Bytes out(10);
  audio_pcm_s16le(out.data(), 5, s, nullptr, AUDIO_MODE_ROUND, &stats);
  EXPECT_EQ(stats.clipped_samples, 3u);
  EXPECT_EQ(stats.peak_clipping, 0x30000000 - 0x1000 - 0x10000000);
  EXPECT_EQ(stats.peak_sample, 0x10000000);
  EXPECT_EQ(out[0] | (out[1] << 8), 0x7FFF);
  EXPECT_EQ(out[2] | (out[3] << 8), 0x8000);

  // Dithering counts the same overshoots and keeps counting across calls.
  audio_pcm_reset_dither();
  audio_pcm_s16le(out.data(), 2, s, nullptr, AUDIO_MODE_DITHER, &stats);
  EXPECT_EQ(stats.clipped_samples, 5u);

  // Extreme inputs do not overflow.
  const mad_fixed_t extreme[] = {INT32_MAX, INT32_MIN};
  audio_stats x;
  audio_pcm_s24le(out.data(), 2, extreme, nullptr, AUDIO_MODE_DITHER, &x);
  audio_pcm_mulaw(out.data(), 2, extreme, nullptr, AUDIO_MODE_DITHER, &x);
  EXPECT_EQ(audio_linear_round(8, INT32_MAX, &x), 127);
  EXPECT_EQ(audio_linear_round(8, INT32_MIN, &x), -128);
  EXPECT_EQ(x.clipped_samples, 6u);
  EXPECT_EQ(x.peak_clipping, 0x70100000);  // INT32_MAX + 2^20 - 0x0FFFFFFF
}

TEST(AudioPcm, MulawDitherFeedsBackTheEncodingError) {
  // A constant between two codes: rounding keeps one code, the error
  // feedback alternates so that the decoded sum follows the input's.
  const mad_fixed_t v = 5 << 15;  // 5 in 14-bit units; codes decode to 4 or 6
  audio_dither d;
  audio_stats stats;
  int64_t sumDither = 0, sumRound = 0;
  auto decode14 = [](unsigned char c) {
    const unsigned int u = static_cast<unsigned char>(~c);
    const int t = static_cast<int>((((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4)) - 0x84;
    return ((u & 0x80) ? -t : t) / 4;
  };
  for (int i = 0; i < 1000; ++i) {
    sumDither += decode14(audio_mulaw_dither(v, &d, &stats));
    sumRound += decode14(audio_mulaw_round(v, &stats));
  }
  EXPECT_NEAR(static_cast<double>(sumDither), 5000.0, 4.0);
  EXPECT_GT(std::abs(static_cast<double>(sumRound) - 5000.0), 100.0);
  EXPECT_EQ(audio_mulaw_round(0, &stats), 0xFF);
  EXPECT_EQ(audio_mulaw_round(-1, &stats), 0x7E);  // -1 of 14 bits, as G.711 tables give
}

}  // namespace
