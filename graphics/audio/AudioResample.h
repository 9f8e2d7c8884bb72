// Linear-interpolation resampling of one channel in libmad fixed point.
#pragma once
#include <mad.h>

// Samples per channel that one frame's resampled output may hold (the
// player's buffer: two channels of this many).
inline constexpr unsigned int kResampleMaxSamples = 6912;

struct resample_state {
  mad_fixed_t ratio = 0;
  mad_fixed_t step = 0;
  mad_fixed_t last = 0;
};

// 0, or -1 when newrate is 0 or the ratio mad_f_div(oldrate, newrate) is not
// positive or above 6 (libmad's mad_f_div, through LoadMadOps).
int resample_init(resample_state* state, unsigned int oldrate, unsigned int newrate);
// Resamples n samples of in into out; the count written.
unsigned int resample_block(resample_state* state, unsigned int n, const mad_fixed_t* in, mad_fixed_t* out);
