// Pieces of the sound tests: the clips made at build time with their
// reference PCM (mpg123, 16-bit native), the WAV files of the sound stand-in
// read back, and a panel root with the DSP stand-in.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/PanelSound.h"
#include "testkit/PanelRootFixture.h"

namespace audiotest {

inline std::string clipsDir() { return PANEL_AUDIO_CLIPS; }
inline std::string clip(const std::string& name) { return clipsDir() + "/" + name; }

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Interleaved samples widened to 16-bit values.
struct Pcm {
  int channels = 0;
  int rate = 0;
  int bits = 0;
  std::vector<int> samples;
  size_t perChannel() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
  int at(size_t i, int ch) const { return samples[i * static_cast<size_t>(channels) + static_cast<size_t>(ch)]; }
};

inline uint32_t le(const std::string& s, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
  return v;
}

// The stand-in's WAV (PCM 8, 16 or 32 bits); channels 0 when it is none.
inline Pcm readWav(const std::string& path) {
  Pcm p;
  const std::string s = readAll(path);
  if (s.size() < 44 || s.compare(0, 4, "RIFF") != 0 || s.compare(36, 4, "data") != 0) return p;
  p.channels = static_cast<int>(le(s, 22, 2));
  p.rate = static_cast<int>(le(s, 24, 4));
  p.bits = static_cast<int>(le(s, 34, 2));
  const size_t step = static_cast<size_t>(p.bits / 8);
  for (size_t at = 44; step > 0 && at + step <= s.size(); at += step) {
    if (p.bits == 8) p.samples.push_back((static_cast<int>(static_cast<unsigned char>(s[at])) - 128) * 256);
    if (p.bits == 16) p.samples.push_back(static_cast<int16_t>(le(s, at, 2)));
    if (p.bits == 32) p.samples.push_back(static_cast<int32_t>(le(s, at, 4)) >> 16);
  }
  return p;
}

// mpg123's reference of clip name ("<name>.raw").
inline Pcm readRef(const std::string& name, int channels) {
  Pcm p;
  p.channels = channels;
  p.bits = 16;
  const std::string s = readAll(clip(name + ".raw"));
  for (size_t at = 0; at + 2 <= s.size(); at += 2) p.samples.push_back(static_cast<int16_t>(le(s, at, 2)));
  return p;
}

// Largest difference of channel ch of got against channel refCh of ref.
inline int maxDiff(const Pcm& got, int ch, const Pcm& ref, int refCh) {
  int worst = 0;
  const size_t n = std::min(got.perChannel(), ref.perChannel());
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(got.at(i, ch) - ref.at(i, refCh)));
  return worst;
}

// libmad's fixed point against mpg123's decoder at 16 bits: rounded they
// differ by at most 1 LSB on these clips; the player dithers, which moves a
// sample by up to 2 more. At 8 bits the noise-shaped dither moves a sample
// by up to about 3.5 steps of 256.
inline constexpr int kPcmTolerance = 4;
inline constexpr int kPcmTolerance8 = 4 * 256;

class AudioRoot : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    ASSERT_FALSE(clipsDir().empty()) << "the clip tools (espeak-ng, sox, lame, mpg123) were missing at configure";
    makeDsp({});
  }
  void makeDsp(const board::DspStandIn& d) {
    std::string err;
    ASSERT_EQ(board::createDspStandIn(d, &err), 0) << err;
  }
};

}  // namespace audiotest
