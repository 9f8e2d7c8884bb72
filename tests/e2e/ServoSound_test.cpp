// The demo panel's sound: started on window "Sound", a tap on "Beep" plays
// the demo's clip through the player into the DSP stand-in, which leaves it
// as a WAV file under the root; its rate and length (sox --i) are the clip's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ServoE2e.h"

namespace {

using e2e::ServoPanel;
using e2e::waitFor;

constexpr int kSoundWindow = 4;
// Centre of "Beep"; a point of its face clear of the label, and its OFF colour.
constexpr int kBeepX = 400, kBeepY = 250;
constexpr int kFaceX = 296, kFaceY = 206;
constexpr long kOff = 0x632D;
constexpr int kBeepBit = 100;  // LB100, which "Beep" toggles

// sox --i with one option (-r rate, -D seconds) of a file; NaN when it fails.
double soxInfo(const char* option, const std::string& file) {
  std::string out;
  const int st = testkit::runProgram({PANEL_SOX, "--i", option, file}, &out);
  if (e2e::exitCode(st) != 0 || out.empty()) return std::nan("");
  return std::strtod(out.c_str(), nullptr);
}

// The WAV files under dir (recursively).
std::vector<std::string> wavFiles(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec) && it->path().extension() == ".wav") out.push_back(it->path().string());
  return out;
}

TEST(ServoSoundE2e, BeepLeavesTheClipAsAWavOfItsRateAndLength) {
  const double clipRate = soxInfo("-r", PANEL_DEMO_CLIP_WAV), clipSecs = soxInfo("-D", PANEL_DEMO_CLIP_WAV);
  ASSERT_GT(clipRate, 0) << PANEL_DEMO_CLIP_WAV;
  ASSERT_GT(clipSecs, 0.5) << PANEL_DEMO_CLIP_WAV;

  ServoPanel panel;
  ASSERT_FALSE(panel.dir().empty());
  // The demo project, starting on window "Sound".
  std::string json = e2e::readText(e2e::kDemoJson);
  const std::string from = "\"start_window\": 1,";
  const size_t at = json.find(from);
  ASSERT_NE(at, std::string::npos);
  json.replace(at, from.size(), "\"start_window\": " + std::to_string(kSoundWindow) + ",");
  const std::string project = panel.dir() + "/sound.json";
  ASSERT_TRUE(static_cast<bool>(std::ofstream(project) << json));
  panel.setProject(project);

  std::string err;
  ASSERT_TRUE(panel.start(&err) && panel.attach()) << err << "\nconsole:\n" << panel.console();
  const bool drawn = waitFor([&] { return panel.pixel(kFaceX, kFaceY) == kOff; }, e2e::kBootMs);
  if (!drawn) panel.keep();
  ASSERT_TRUE(drawn) << "no \"Beep\" on the screen: " << panel.pixel(kFaceX, kFaceY) << "\n" << panel.console();

  const std::string dsp = panel.sysroot() + "/dev/dsp";
  EXPECT_TRUE(wavFiles(dsp).empty());
  // The first tap that finds gui's touch thread reading.
  auto tap = [&] {
    std::string out;
    return e2e::exitCode(testkit::runProgram({PANEL_TOUCH_PROGRAM, panel.sysroot(), "tap", std::to_string(kBeepX),
                                              std::to_string(kBeepY)},
                                             &out)) == 0;
  };
  ASSERT_TRUE(waitFor(tap, e2e::kBootMs));
  // The switch took it: its bit LB100 toggled on.
  EXPECT_TRUE(waitFor([&] { return panel.view().lbBit(kBeepBit); }, e2e::kBootMs)) << "LB100 stays clear";

  // The clip's WAV, complete once the stand-in's log shows the device closed.
  const std::string log = panel.sysroot() + "/dev/dsp.log";
  const bool closed = waitFor(
      [&] {
        const std::string text = e2e::readText(log);
        return text.rfind("close ", 0) == 0 || text.find("\nclose ") != std::string::npos;
      },
      e2e::kBootMs);
  if (!closed) panel.keep();
  ASSERT_TRUE(closed) << "the DSP was not closed; " << log << ":\n"
                      << e2e::readText(log) << "\nconsole:\n"
                      << panel.console();
  const std::vector<std::string> wavs = wavFiles(dsp);
  ASSERT_EQ(wavs.size(), 1u) << e2e::readText(log);
  const std::string& wav = wavs.front();

  const double rate = soxInfo("-r", wav), secs = soxInfo("-D", wav);
  EXPECT_NEAR(rate, clipRate, 0.1 * clipRate) << wav;
  EXPECT_NEAR(secs, clipSecs, 0.1 * clipSecs) << wav;
  if (HasFailure()) panel.keep();
  panel.stop();
  EXPECT_FALSE(e2e::sanitizerReport(panel.console())) << panel.console();
}

}  // namespace
