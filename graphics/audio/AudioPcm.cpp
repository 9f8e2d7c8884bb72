/*
 * Turns blocks of fixed-point samples into device bytes. The linear formats share one template,
 * which quantises each sample with audio_linear_round or audio_linear_dither and then lays out the
 * bytes; mu-law has its own loop around the scalar mu-law functions. Both routes limit samples
 * with clip, which also feeds the caller's statistics. Dithering carries quantisation error from
 * sample to sample in two file-level states, so the blocks of a clip must arrive in order, with
 * audio_pcm_reset_dither between clips.
 */
#include "graphics/audio/AudioPcm.h"

#include <cstdint>

namespace {

constexpr int64_t kMin = -0x10000000;  // -1.0
constexpr int64_t kMax = 0x0FFFFFFF;   // 1.0 - 1 LSB

// Shared by the linear and mu-law converters; a mono block advances only the left state. No lock
// guards them, so dithered conversions must not run on two threads at once.
audio_dither ditherLeft, ditherRight;

// Clips v to kMin..kMax and keeps the statistics (null stats: none kept).
int64_t clip(int64_t v, audio_stats* stats) {
  int64_t over = 0;
  if (v > kMax) {
    over = v - kMax;
    v = kMax;
  } else if (v < kMin) {
    over = kMin - v;
    v = kMin;
  }
  if (stats == nullptr) return v;
  if (over > 0) {
    ++stats->clipped_samples;
    // The 64-bit input can overshoot by more than mad_fixed_t holds, so the value is capped before
    // it is stored.
    if (over > INT32_MAX) over = INT32_MAX;
    if (over > stats->peak_clipping) stats->peak_clipping = static_cast<mad_fixed_t>(over);
  }
  const int64_t mag = v < 0 ? -v : v;
  if (mag > stats->peak_sample) stats->peak_sample = static_cast<mad_fixed_t>(mag);
  return v;
}

// G.711 mu-law of a 14-bit value (the top 14 bits of the 28-bit sample).
unsigned char mulawEncode(int64_t sample) {
  int32_t v = static_cast<int32_t>(sample >> 15);
  unsigned char mask = 0xFF;
  if (v < 0) {
    v = -v;
    mask = 0x7F;
  }
  if (v > 8159) v = 8159;
  // The bias lets the top bit of the sum pick the segment. For example 100 becomes 133, which lies
  // in segment 2 (128 to 255); (133 >> 3) & 15 is 0, so the code is 0x20, sent inverted as 0xDF.
  v += 33;
  unsigned int seg = 0;
  while (seg < 8 && v >= (0x40 << seg)) ++seg;
  // Reached only with v at 8192, from the limit 8159 plus 33; it takes the largest code, 0x80 for
  // positive and 0x00 for negative samples.
  if (seg >= 8) return static_cast<unsigned char>(0x7F ^ mask);
  const unsigned int code = (seg << 4) | ((static_cast<unsigned int>(v) >> (seg + 1)) & 0x0F);
  return static_cast<unsigned char>(code ^ mask);
}

// The 28-bit sample a mu-law byte stands for.
int64_t mulawDecode(unsigned char code) {
  const unsigned int u = static_cast<unsigned char>(~code);
  // Works on a 16-bit scale, where the bias 33 becomes 0x84 (132). 0xDF inverts to 0x20, 132 << 2
  // is 528, and less 132 that leaves 396, or 99 on the 14-bit scale where mulawEncode was given
  // 100.
  int32_t t = static_cast<int32_t>(((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
  t = (u & 0x80) ? 0x84 - t : t - 0x84;
  return static_cast<int64_t>(t) * (1 << 13);
}

// One sample of one channel at the given width (8, 16 or 24).
int32_t linear(unsigned int bits, mad_fixed_t sample, int mode, audio_dither* d, audio_stats* stats) {
  return mode == AUDIO_MODE_DITHER ? audio_linear_dither(bits, sample, d, stats)
                                   : audio_linear_round(bits, sample, stats);
}

// Bits-wide values in Bytes bytes each, interleaved when right is given.
template <unsigned int Bits, unsigned int Bytes, bool Big>
unsigned int convert(unsigned char* data, unsigned int n, const mad_fixed_t* left, const mad_fixed_t* right, int mode,
                     audio_stats* stats) {
  if (mode != AUDIO_MODE_ROUND && mode != AUDIO_MODE_DITHER) return 0;
  unsigned char* p = data;
  auto put = [&](int32_t v) {
    // 32-bit formats: the 24-bit value in the upper three bytes.
    const uint32_t u = static_cast<uint32_t>(v) << (8 * (Bytes - (Bits / 8)));
    for (unsigned int b = 0; b < Bytes; ++b) {
      // A 24-bit 0x123456 in four bytes is 0x12345600 here: 00 56 34 12 little-endian, 12 34 56 00
      // big-endian.
      const unsigned int shift = Big ? 8 * (Bytes - 1 - b) : 8 * b;
      *p++ = static_cast<unsigned char>(u >> shift);
    }
  };
  for (unsigned int i = 0; i < n; ++i) {
    put(linear(Bits, left[i], mode, &ditherLeft, stats));
    if (right != nullptr) put(linear(Bits, right[i], mode, &ditherRight, stats));
  }
  return static_cast<unsigned int>(p - data);
}

}  // namespace

int32_t audio_linear_round(unsigned int bits, mad_fixed_t sample, audio_stats* stats) {
  // Half an output step turns the truncating shift into rounding: at 16 bits a step is 0x2000, so
  // 0x1800 + 0x1000 = 0x2800 gives 1. Clipping comes after the addition, so a sample near the top
  // cannot round up to 0x8000.
  const int64_t s = clip(static_cast<int64_t>(sample) + (int64_t{1} << (28 - bits)), stats);
  return static_cast<int32_t>(s >> (29 - bits));
}

int32_t audio_linear_dither(unsigned int bits, mad_fixed_t sample, audio_dither* dither, audio_stats* stats) {
  // Adds the last sample's error, less half of the one before it, plus half of the one before
  // that; the halving happens when error[1] is stored. The shifts below run from the oldest entry
  // down, so none is overwritten before it is copied.
  int64_t s = static_cast<int64_t>(sample) + dither->error[0] - dither->error[1] + dither->error[2];
  dither->error[2] = dither->error[1];
  dither->error[1] = dither->error[0] / 2;
  const unsigned int k = 29 - bits;
  const int64_t mask = (int64_t{1} << k) - 1;
  const uint32_t oldRandom = static_cast<uint32_t>(dither->random);
  const uint32_t newRandom = oldRandom * 1664525u + 1013904223u;
  // The noise is the new random value minus the previous one, so it stays within one output step
  // either way and largely cancels over successive samples.
  int64_t o = s + (int64_t{1} << (28 - bits)) + static_cast<int64_t>(newRandom & mask) -
              static_cast<int64_t>(oldRandom & mask);
  dither->random = static_cast<mad_fixed_t>(newRandom);
  const int64_t clipped = clip(o, stats);
  // When the output clips, s is held to the range as well; otherwise the overshoot would enter the
  // error and distort the samples that follow.
  if (clipped != o) {
    if (s > kMax) s = kMax;
    if (s < kMin) s = kMin;
    o = clipped;
  }
  const int64_t q = o & ~mask;
  // s contains neither the noise nor the half step, so their effect counts as error and is made up
  // for in the next samples.
  dither->error[0] = static_cast<mad_fixed_t>(s - q);
  return static_cast<int32_t>(q >> k);
}

unsigned char audio_mulaw_round(mad_fixed_t sample, audio_stats* stats) { return mulawEncode(clip(sample, stats)); }

unsigned char audio_mulaw_dither(mad_fixed_t sample, audio_dither* dither, audio_stats* stats) {
  // Plain error feedback without noise, using only error[0]. The error is taken from the clipped
  // value, so overshoot is not carried on.
  const int64_t s = clip(static_cast<int64_t>(sample) + dither->error[0], stats);
  const unsigned char code = mulawEncode(s);
  dither->error[0] = static_cast<mad_fixed_t>(s - mulawDecode(code));
  return code;
}

unsigned int audio_pcm_u8(unsigned char* data, unsigned int n, const mad_fixed_t* left, const mad_fixed_t* right,
                          int mode, audio_stats* stats) {
  const unsigned int bytes = convert<8, 1, false>(data, n, left, right, mode, stats);
  // Flipping the top bit moves signed values to unsigned ones centred on 0x80: -128 becomes 0 and
  // 0 becomes 128.
  for (unsigned int i = 0; i < bytes; ++i) data[i] ^= 0x80;
  return bytes;
}

unsigned int audio_pcm_s8(unsigned char* data, unsigned int n, const mad_fixed_t* left, const mad_fixed_t* right,
                          int mode, audio_stats* stats) {
  return convert<8, 1, false>(data, n, left, right, mode, stats);
}

unsigned int audio_pcm_s16le(unsigned char* data, unsigned int n, const mad_fixed_t* left, const mad_fixed_t* right,
                             int mode, audio_stats* stats) {
  return convert<16, 2, false>(data, n, left, right, mode, stats);
}

unsigned int audio_pcm_s16be(unsigned char* data, unsigned int n, const mad_fixed_t* left, const mad_fixed_t* right,
                             int mode, audio_stats* stats) {
  return convert<16, 2, true>(data, n, left, right, mode, stats);
}

unsigned int audio_pcm_s24le(unsigned char* data, unsigned int n, const mad_fixed_t* left, const mad_fixed_t* right,
                             int mode, audio_stats* stats) {
  return convert<24, 3, false>(data, n, left, right, mode, stats);
}

unsigned int audio_pcm_s24be(unsigned char* data, unsigned int n, const mad_fixed_t* left, const mad_fixed_t* right,
                             int mode, audio_stats* stats) {
  return convert<24, 3, true>(data, n, left, right, mode, stats);
}

unsigned int audio_pcm_s32le(unsigned char* data, unsigned int n, const mad_fixed_t* left, const mad_fixed_t* right,
                             int mode, audio_stats* stats) {
  return convert<24, 4, false>(data, n, left, right, mode, stats);
}

unsigned int audio_pcm_s32be(unsigned char* data, unsigned int n, const mad_fixed_t* left, const mad_fixed_t* right,
                             int mode, audio_stats* stats) {
  return convert<24, 4, true>(data, n, left, right, mode, stats);
}

unsigned int audio_pcm_mulaw(unsigned char* data, unsigned int n, const mad_fixed_t* left, const mad_fixed_t* right,
                             int mode, audio_stats* stats) {
  if (mode != AUDIO_MODE_ROUND && mode != AUDIO_MODE_DITHER) return 0;
  unsigned char* p = data;
  auto one = [&](mad_fixed_t s, audio_dither* d) {
    *p++ = mode == AUDIO_MODE_DITHER ? audio_mulaw_dither(s, d, stats) : audio_mulaw_round(s, stats);
  };
  for (unsigned int i = 0; i < n; ++i) {
    one(left[i], &ditherLeft);
    if (right != nullptr) one(right[i], &ditherRight);
  }
  return static_cast<unsigned int>(p - data);
}

void audio_pcm_reset_dither() {
  // The random value restarts as well, so the same clip converts to the same bytes each time.
  ditherLeft = audio_dither{};
  ditherRight = audio_dither{};
}
