// Decoded samples (libmad fixed point, 28 fraction bits) to the device's
// sample formats, rounded or dithered, with clipping statistics.
#pragma once
#include <mad.h>

#include <cstdint>

enum audio_mode : int {
  AUDIO_MODE_ROUND = 0,
  AUDIO_MODE_DITHER = 1,
};

struct audio_stats {
  unsigned long clipped_samples = 0;
  mad_fixed_t peak_clipping = 0;  // largest overshoot past the range
  mad_fixed_t peak_sample = 0;    // largest magnitude seen
};

// Noise-shaping state of one channel.
struct audio_dither {
  mad_fixed_t error[3] = {0, 0, 0};
  mad_fixed_t random = 0;
};

// Scalar helpers; bits is the output width (8, 16 or 24).
int32_t audio_linear_round(unsigned int bits, mad_fixed_t sample, audio_stats* stats);
int32_t audio_linear_dither(unsigned int bits, mad_fixed_t sample, audio_dither* dither, audio_stats* stats);
unsigned char audio_mulaw_round(mad_fixed_t sample, audio_stats* stats);
unsigned char audio_mulaw_dither(mad_fixed_t sample, audio_dither* dither, audio_stats* stats);

// Converters: nsamples of left (and right, null for mono; stereo output
// interleaves) into data. They return the bytes written, 0 for a mode other
// than AUDIO_MODE_ROUND and AUDIO_MODE_DITHER. Dithering uses one state per
// channel kept for the process (the player runs one clip at a time).
using audio_pcm_fn = unsigned int (*)(unsigned char* data, unsigned int nsamples, const mad_fixed_t* left,
                                      const mad_fixed_t* right, int mode, audio_stats* stats);
unsigned int audio_pcm_u8(unsigned char*, unsigned int, const mad_fixed_t*, const mad_fixed_t*, int, audio_stats*);
unsigned int audio_pcm_s8(unsigned char*, unsigned int, const mad_fixed_t*, const mad_fixed_t*, int, audio_stats*);
unsigned int audio_pcm_s16le(unsigned char*, unsigned int, const mad_fixed_t*, const mad_fixed_t*, int, audio_stats*);
unsigned int audio_pcm_s16be(unsigned char*, unsigned int, const mad_fixed_t*, const mad_fixed_t*, int, audio_stats*);
unsigned int audio_pcm_s24le(unsigned char*, unsigned int, const mad_fixed_t*, const mad_fixed_t*, int, audio_stats*);
unsigned int audio_pcm_s24be(unsigned char*, unsigned int, const mad_fixed_t*, const mad_fixed_t*, int, audio_stats*);
unsigned int audio_pcm_s32le(unsigned char*, unsigned int, const mad_fixed_t*, const mad_fixed_t*, int, audio_stats*);
unsigned int audio_pcm_s32be(unsigned char*, unsigned int, const mad_fixed_t*, const mad_fixed_t*, int, audio_stats*);
unsigned int audio_pcm_mulaw(unsigned char*, unsigned int, const mad_fixed_t*, const mad_fixed_t*, int, audio_stats*);

// Back to the fresh dither state (both channels), as at the start of a clip.
void audio_pcm_reset_dither();
