// mu-law against Python's audioop.lin2ulaw over every 16-bit value (the
// 16-bit sample v is the decoded sample v << 13).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "graphics/audio/AudioPcm.h"
#include "testkit/ChildProcess.h"

#ifndef PANEL_PYTHON3
#define PANEL_PYTHON3 "/usr/bin/python3"
#endif

namespace {

TEST(AudioPcmUlaw, EqualsAudioopOverAllSixteenBitValues) {
  // The warning filter must precede the audioop import, since the deprecation warning is raised by
  // the import itself.
  const char* script =
      "import warnings\n"
      "warnings.simplefilter('ignore', DeprecationWarning)\n"
      "import audioop, struct, sys\n"
      "data = struct.pack('<65536h', *range(-32768, 32768))\n"
      "sys.stdout.write(audioop.lin2ulaw(data, 2).hex())\n";
  std::string out, err;
  const int status = testkit::runProgram({PANEL_PYTHON3, "-c", script}, &out, &err, 60000);
  ASSERT_TRUE(WIFEXITED(status)) << err;
  ASSERT_EQ(WEXITSTATUS(status), 0) << err;
  // Two hex digits per code; this length keeps each substr and stoul below in range.
  ASSERT_EQ(out.size(), 2u * 65536) << err;
  int differ = 0;
  for (int v = -32768; v < 32768; ++v) {
    audio_stats stats;
    // Multiplying avoids left-shifting a negative v, and -32768 * 8192 = -0x10000000 still fits an
    // int.
    const unsigned int got = audio_mulaw_round(static_cast<mad_fixed_t>(v * 8192), &stats);
    // Codes come in ascending sample order, so v = -32768 reads offset 0 and v = 0 offset 65536.
    const unsigned int want = std::stoul(out.substr(2 * static_cast<size_t>(v + 32768), 2), nullptr, 16);
    if (got != want && ++differ <= 5) ADD_FAILURE() << "v " << v << ": " << got << " != audioop " << want;
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
