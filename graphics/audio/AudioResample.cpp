#include "graphics/audio/AudioResample.h"

#include <cstdint>
#include <cstring>

#include "graphics/audio/AudioMadOps.h"

namespace {

constexpr mad_fixed_t kOne = 0x10000000;
constexpr mad_fixed_t kFrac = kOne - 1;
// The most samples per channel a decoded frame holds.
constexpr uint64_t kFrameSamples = 1152;

// a + (b - a) * f in 64 bits: the difference of two samples need not fit
// 32, the result, between a and b, does.
mad_fixed_t lerp(mad_fixed_t a, mad_fixed_t b, mad_fixed_t f) {
  return static_cast<mad_fixed_t>(a + (((int64_t{b} - a) * f) >> 28));
}

// A step that lies just below or above a whole number becomes that number.
mad_fixed_t snap(mad_fixed_t step) {
  if (((step + 0x80) & 0x0FFFFF00) == 0) return (step + 0x80) & ~kFrac;
  return step;
}

}  // namespace

int resample_init(resample_state* state, unsigned int oldrate, unsigned int newrate) {
  if (newrate == 0) return -1;
  if (LoadMadOps(nullptr) != 1) return -1;
  const mad_fixed_t ratio = madOps().f_div(static_cast<mad_fixed_t>(oldrate), static_cast<mad_fixed_t>(newrate));
  if (ratio <= 0 || ratio > 6 * kOne) return -1;
  // A frame's output must fit the player's buffer of one channel.
  if (kFrameSamples * static_cast<uint64_t>(kOne) / static_cast<uint64_t>(ratio) > kResampleMaxSamples) return -1;
  *state = resample_state{ratio, 0, 0};
  return 0;
}

unsigned int resample_block(resample_state* state, unsigned int n, const mad_fixed_t* in, mad_fixed_t* out) {
  if (state->ratio == kOne) {
    if (n > kResampleMaxSamples) n = kResampleMaxSamples;
    std::memcpy(out, in, n * sizeof(mad_fixed_t));
    return n;
  }
  if (n == 0) return 0;
  unsigned int written = 0;
  auto emit = [&](mad_fixed_t v) {
    if (written < kResampleMaxSamples) out[written] = v;
    ++written;
  };
  if (state->step < 0) {
    // Between the previous block's last sample and in[0].
    state->step = (-state->step) & kFrac;
    while (state->step < kOne) {
      emit(state->step != 0 ? lerp(state->last, in[0], state->step) : state->last);
      state->step = snap(state->step + state->ratio);
    }
    state->step -= kOne;
  }
  unsigned int pos = 0;
  while (n - pos > 1u + static_cast<unsigned int>(state->step >> 28)) {
    pos += static_cast<unsigned int>(state->step >> 28);
    state->step &= kFrac;
    emit(state->step != 0 ? lerp(in[pos], in[pos + 1], state->step) : in[pos]);
    state->step = snap(state->step + state->ratio);
  }
  const unsigned int left = n - pos;
  if (left == 1u + static_cast<unsigned int>(state->step >> 28)) {
    state->last = in[n - 1];
    state->step = -state->step;
  } else {
    state->step -= static_cast<mad_fixed_t>(left) << 28;
  }
  return written < kResampleMaxSamples ? written : kResampleMaxSamples;
}
