// A fuzzed clip through the player into the sound stand-in.
// Input: byte 0 the device's format mask (bit 0 u8, 1 s16le, 2 s16be,
// 3 s32le, 4 s32be, 5 mu-law; none: s16le), byte 1 bit 0 a refused 32-bit
// SETFMT, bit 1 only "/dev/sound/dsp" (else only "/dev/dsp"), bits 2..3 the
// channels it answers (0 as asked, else 1..3), bytes 2..3 the rate it
// answers (little-endian times 8; 0 as asked); the rest is the clip, played
// with PlayAudioFile from a file. Checks: no read or write out of bounds,
// and every clip ends with the device closed.
#include <fcntl.h>
#include <linux/soundcard.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/PanelPath.h"
#include "board/PanelSound.h"
#include "fuzz/FuzzTempDir.h"
#include "graphics/audio/AudioPlayer.h"

namespace {

const std::string& world() {
  static const std::string dir = [] {
    std::string d = fuzztmp::makeDir("audio_clip");
    board::setPanelRoot(d + "/root");
    // libmad is "./lib/libmad.so" of the build's fuzz folder.
    if (::chdir(PANEL_FUZZ_APP_DIR) != 0) std::abort();
    // The player's console lines.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = world();
  if (size < 4 || size > 65536 + 4) return 0;
  board::DspStandIn d;
  static const int kFormats[] = {AFMT_U8, AFMT_S16_LE, AFMT_S16_BE, board::kAfmtS32Le, board::kAfmtS32Be, AFMT_MU_LAW};
  d.formats = 0;
  for (int i = 0; i < 6; ++i)
    if (data[0] & (1 << i)) d.formats |= kFormats[i];
  if (d.formats == 0) d.formats = AFMT_S16_LE;
  d.refuse32 = (data[1] & 1) != 0;
  d.soundDsp = (data[1] & 2) != 0;
  d.oldDsp = !d.soundDsp;
  d.channels = (data[1] >> 2) & 3;
  d.rate = (data[2] | data[3] << 8) * 8;
  if (board::createDspStandIn(d) != 0) std::abort();
  const std::string clip = dir + "/clip.mp3";
  const int w = ::open(clip.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (w < 0 || ::write(w, data + 4, size - 4) != static_cast<ssize_t>(size - 4)) std::abort();
  ::close(w);
  const int fd = ::open(clip.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  if (PlayAudioFile(fd, static_cast<int>(size - 4), const_cast<char*>(clip.c_str())) != 1) std::abort();
  ::close(fd);
  if (audioPlayer().output.open) std::abort();
  return 0;
}
