// The linear resampler: its ratio from libmad ("./lib/libmad.so" in a test
// application directory), copying, interpolation, block boundaries and the
// ratios it refuses.
#include "graphics/audio/AudioResample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "testkit/AppDirFixture.h"

namespace {

constexpr mad_fixed_t kOne = 0x10000000;

using Samples = std::vector<mad_fixed_t>;

class AudioResample : public testkit::AppDirFixture {
 protected:
  void SetUp() override {
    AppDirFixture::SetUp();
    ASSERT_TRUE(testkit::AppDir::haveMad()) << "no libmad.so.0 known to this build (scripts/setup)";
    ASSERT_TRUE(appDir().linkMad());
  }
};

Samples wave(unsigned int n, unsigned int seed) {
  Samples s(n);
  for (unsigned int i = 0; i < n; ++i)
    s[i] = static_cast<mad_fixed_t>(((i * 7919u + seed) % 4001u) * 0x10000u) - 0x0FA00000;
  return s;
}

Samples run(resample_state& st, const Samples& in, size_t from, size_t to) {
  Samples out(kResampleMaxSamples);
  const unsigned int n = resample_block(&st, static_cast<unsigned int>(to - from), in.data() + from, out.data());
  out.resize(n);
  return out;
}

TEST_F(AudioResample, RatioOneCopies) {
  resample_state st;
  ASSERT_EQ(resample_init(&st, 44100, 44100), 0);
  EXPECT_EQ(st.ratio, kOne);
  const Samples in = wave(1152, 1);
  EXPECT_EQ(run(st, in, 0, in.size()), in);
}

TEST_F(AudioResample, DoublingInterpolatesEverySecondSample) {
  resample_state st;
  ASSERT_EQ(resample_init(&st, 22050, 44100), 0);
  EXPECT_EQ(st.ratio, kOne / 2);
  const Samples in = {0, 0x100, -0x300, 0x04000000, 0x04000000, -0x0FFFFFFE};
  const Samples out = run(st, in, 0, in.size());
  // The last input sample waits for the next block's first.
  ASSERT_EQ(out.size(), 2 * in.size() - 2);
  for (size_t k = 0; k + 1 < in.size(); ++k) {
    EXPECT_EQ(out[2 * k], in[k]) << k;
    EXPECT_EQ(out[2 * k + 1], in[k] + (in[k + 1] - in[k]) / 2) << k;
  }
  // It comes first in the next block, then its midpoint to the new sample.
  const Samples next = {0x200};
  const Samples out2 = run(st, next, 0, 1);
  ASSERT_EQ(out2.size(), 2u);
  EXPECT_EQ(out2[0], in.back());
  EXPECT_EQ(out2[1], in.back() + (0x200 - in.back()) / 2);
}

TEST_F(AudioResample, TwoBlocksEqualOne) {
  const unsigned int rates[][2] = {{22050, 44100}, {44100, 48000}, {48000, 44100}, {8000, 44100},
                                   {44100, 8000},  {32000, 48000}, {11025, 16000}};
  const Samples in = wave(1152, 3);
  for (const auto& r : rates) {
    resample_state whole;
    ASSERT_EQ(resample_init(&whole, r[0], r[1]), 0) << r[0] << " -> " << r[1];
    const Samples one = run(whole, in, 0, in.size());
    // The last interval is carried to the next block.
    EXPECT_NEAR(static_cast<double>(one.size()), 1151.0 * r[1] / r[0], 1.0);
    for (size_t cut : {2u, 3u, 575u, 576u, 577u, 1150u}) {
      resample_state st;
      ASSERT_EQ(resample_init(&st, r[0], r[1]), 0);
      Samples two = run(st, in, 0, cut);
      const Samples rest = run(st, in, cut, in.size());
      two.insert(two.end(), rest.begin(), rest.end());
      EXPECT_EQ(two, one) << r[0] << " -> " << r[1] << " cut at " << cut;
      EXPECT_EQ(st.step, whole.step);
      EXPECT_EQ(st.last, whole.last);
    }
  }
}

TEST_F(AudioResample, RefusedRatios) {
  resample_state st{123, 456, 789};
  EXPECT_EQ(resample_init(&st, 44100, 0), -1);
  EXPECT_EQ(resample_init(&st, 0, 44100), -1);      // ratio 0
  EXPECT_EQ(resample_init(&st, 44100, 7000), -1);   // above 6
  EXPECT_EQ(resample_init(&st, 8000, 192000), -1);  // 1152 samples would give 27648
  EXPECT_EQ(resample_init(&st, 11025, 96000), -1);  // 10032
  EXPECT_EQ(st.ratio, 123);                         // refusals leave the state
  EXPECT_EQ(resample_init(&st, 48000, 8000), 0);    // 6 exactly
  EXPECT_EQ(st.ratio, 6 * kOne);
  EXPECT_EQ(resample_init(&st, 8000, 48000), 0);  // 1152 give 6912
}

TEST_F(AudioResample, OneFrameFitsTheBuffer) {
  // Accepted ratios at the bound keep every frame within a channel's buffer
  // (the vector is exactly that long, so a write past it is caught) and lose
  // no sample over a run of frames.
  const Samples in = wave(1152, 5);
  for (const auto& r : {std::pair{8000u, 48000u}, std::pair{16000u, 96000u}, std::pair{8000u, 44100u}}) {
    resample_state st;
    ASSERT_EQ(resample_init(&st, r.first, r.second), 0);
    unsigned long total = 0;
    unsigned int most = 0;
    for (int frame = 0; frame < 50; ++frame) {
      Samples out(kResampleMaxSamples);
      const unsigned int n = resample_block(&st, 1152, in.data(), out.data());
      total += n;
      most = std::max(most, n);
    }
    EXPECT_LE(most, kResampleMaxSamples);
    EXPECT_NEAR(static_cast<double>(total), (50.0 * 1152 - 1) * r.second / r.first, 1.0)
        << r.first << " -> " << r.second;
  }
  // A state made by hand with a ratio init refuses still stops at the buffer.
  resample_state wild{kOne / 24, 0, 0};
  Samples out(kResampleMaxSamples);
  EXPECT_EQ(resample_block(&wild, 1152, in.data(), out.data()), kResampleMaxSamples);
}

TEST_F(AudioResample, WithoutLibmadInitFails) {
  // libmad is looked up once per process: a fresh one without the link.
  // Under the ARM emulator the binary cannot be run again directly, so the
  // child is forked there (ctest runs each test in a process of its own).
#if defined(__arm__)
  GTEST_FLAG_SET(death_test_style, "fast");
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
  EXPECT_EXIT(
      {
        appDir().remove("lib/libmad.so");
        resample_state st;
        const int code = resample_init(&st, 22050, 44100) == -1 ? 0 : 1;
        std::error_code ec;
        std::filesystem::remove_all(appDir().dir(), ec);
        std::_Exit(code);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
