// The crash screen painted for real: crashprobe opens a frame-buffer
// stand-in as the runtime does, registers the painter and faults; fbshot
// turns the result into a PNG.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "board/PanelFb.h"
#include "graphics/VDraw.h"
#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PngFile.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SceneCheck.h"

namespace {

constexpr int kW = 96;
constexpr int kH = 64;

std::string toolPath(const std::string& name) { return testkit::buildToolPath(name); }

// What the painter must leave without fonts: the crash brush over the whole
// screen.
VMemory expectedScreen(int w = kW, int h = kH) {
  VMemory m(w, h, 16);
  std::memset(m.data(), 0, static_cast<size_t>(m.bufferSize()));
  VDraw d;
  d.pMem = &m;
  d.brush = VBrush(2, 1, 0xFFFF);
  d.drawRect(0, 0, w, h);
  return m;
}

class CrashScreenTest : public PanelRootFixture {};

// Without a project there are no glyphs: the pattern alone, the text only
// recorded and on standard error.
TEST_F(CrashScreenTest, FaultLeavesTheBrushPatternAndTheText) {
  std::string err;
  ASSERT_EQ(board::createFbStandIn(kW, kH, 16, &err), 0) << err;
  std::string out;
  const int st = testkit::runProgram({toolPath("crashprobe"), "fb", root()}, &out, &err);
  ASSERT_TRUE(WIFEXITED(st)) << st << ": " << err;
  EXPECT_EQ(WEXITSTATUS(st), 0) << err;
  EXPECT_NE(err.find("\n(11)System Crash\n"), std::string::npos) << err;  // the standard-error line stays
  EXPECT_NE(err.find("crash text: (11)System Crash\n"), std::string::npos) << err;

  const std::string png = path("crash.png");
  ASSERT_EQ(testkit::runProgram({toolPath("fbshot"), root(), png}, &out, &err), 0) << err;
  testkit::PngImage got, want;
  ASSERT_TRUE(testkit::readPng(png, got, &err)) << err;
  ASSERT_TRUE(testkit::pngFromMemory(expectedScreen(), want, &err)) << err;
  EXPECT_EQ(testkit::comparePng(got, want), 0);
  // Both brush colours are there, so the pattern is not a plain fill.
  ASSERT_EQ(testkit::runProgram({toolPath("fbshot"), "--pixel", root(), "3", "3"}, &out, &err), 0) << err;
  const uint32_t p33 = expectedScreen().getMemPixel(3, 3);
  EXPECT_EQ(out, std::to_string(p33) + "\n");
  long colours[2] = {};
  const VMemory m = expectedScreen();
  for (int y = 1; y < kH - 1; ++y)
    for (int x = 1; x < kW - 1; ++x) ++colours[m.getMemPixel(x, y) == 0xFFFF ? 1 : 0];
  EXPECT_GT(colours[0], 0);
  EXPECT_GT(colours[1], 0);
}

// With the project's fonts the text is drawn: size 32 (16-pixel cells, the
// synthetic glyphs of the builder's font segment), left-aligned and centred
// vertically, in white over the pattern; the rest of the screen keeps the
// pattern.
TEST_F(CrashScreenTest, ProjectFontsDrawTheTextCentredOnTheLeft) {
  constexpr int w = 320, h = 80;
  constexpr int top = (h - 32) / 2, bottom = top + 32, right = 16 * 16;  // "(11)System Crash"
  std::string out, err;
  ASSERT_EQ(board::createFbStandIn(w, h, 16, &err), 0) << err;
  testkit::ProjectBuilder b;
  b.setFontSegment({});
  const testkit::ProjectBuilder::Image im = b.build();
  writeFile("HMI0.hmi", std::string(im.bytes().begin(), im.bytes().end()));
  const int st = testkit::runProgram({toolPath("crashprobe"), "fb", root(), path("HMI0.hmi")}, &out, &err);
  ASSERT_TRUE(WIFEXITED(st)) << st << ": " << err;
  ASSERT_EQ(WEXITSTATUS(st), 0) << err;
  EXPECT_NE(err.find("crash text: (11)System Crash\n"), std::string::npos) << err;

  const std::string png = path("crash.png");
  ASSERT_EQ(testkit::runProgram({toolPath("fbshot"), root(), png}, &out, &err), 0) << err;
  testkit::PngImage got, pattern;
  ASSERT_TRUE(testkit::readPng(png, got, &err)) << err;
  ASSERT_TRUE(testkit::pngFromMemory(expectedScreen(w, h), pattern, &err)) << err;
  ASSERT_EQ(got.width, w);
  ASSERT_EQ(got.height, h);
  // Pixels that differ from the plain pattern, per 16-pixel cell of the band.
  static constexpr uint8_t kWhite[3] = {255, 255, 255};
  long outside = 0, notWhite = 0;
  int inked[w / 16] = {};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (std::memcmp(got.pixel(x, y), pattern.pixel(x, y), 3) == 0) continue;
      if (y >= top && y < bottom && x < right)
        ++inked[x / 16];
      else
        ++outside;
      if (std::memcmp(got.pixel(x, y), kWhite, 3) != 0) ++notWhite;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(notWhite, 0);
  for (int c = 0; c < right / 16; ++c) EXPECT_GT(inked[c], 0) << "cell " << c;

  testkit::PngImage ref;
  const std::string refPath = testkit::sourcePath("tests/screen/ref/crash_text.png");
  const bool haveRef = testkit::readPng(refPath, ref, &err);
  const long diff = haveRef ? testkit::comparePng(got, ref) : -1;
  if (diff != 0) {
    const std::string keep = (std::filesystem::current_path() / "crash_text.actual.png").string();
    testkit::writePng(keep, got);
    FAIL() << (haveRef ? "pixels differ: " + std::to_string(diff) : err) << "; actual picture: " << keep;
  }
}

TEST_F(CrashScreenTest, FbshotRefusesWhatIsNotAStandIn) {
  std::string out, err;
  EXPECT_NE(testkit::runProgram({toolPath("fbshot"), root(), path("x.png")}, &out, &err), 0);
  EXPECT_NE(err.find("no frame-buffer stand-in"), std::string::npos) << err;
  EXPECT_EQ(testkit::runProgram({toolPath("fbshot"), "--make", "10x10x16", root()}, &out, &err), 0) << err;
  EXPECT_NE(testkit::runProgram({toolPath("fbshot"), "--pixel", root(), "10", "0"}, &out, &err), 0);
  EXPECT_NE(testkit::runProgram({toolPath("fbshot"), "--make", "10x10x12", root()}, &out, &err), 0);
  writeFile("dev/fb0.mode", "10 10 16 20 0xa00\n");  // the file is 0xa00 + 200 bytes: too short for this offset
  writeFile("dev/fb0", std::string(100, '\0'));
  EXPECT_NE(testkit::runProgram({toolPath("fbshot"), root(), path("x.png")}, &out, &err), 0);
}

}  // namespace
