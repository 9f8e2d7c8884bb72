// The tick-scale fixture as a user runs it: mkproject writes straight and
// curved scales and an entry of an unknown type, render paints them (the
// picture compared pixel by pixel with its reference, here and by Pillow),
// hmidump prints the records as scales-window0.txt holds; descriptions with
// a key the scale lacks are refused with the key's path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PngFile.h"
#include "testkit/SceneCheck.h"

namespace fs = std::filesystem;

namespace {

using testkit::exitCode;

constexpr const char* kPicture = "scales_window.png";
constexpr const char* kReference = "tests/components/ref/scales_window.png";

std::string tool(const char* name) { return testkit::buildToolPath(name); }

std::string wholeFile(const std::string& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

uint16_t rgb565(const testkit::PngImage& p, int x, int y) {
  const uint8_t* s = p.pixel(x, y);
  return static_cast<uint16_t>((s[0] & 0xF8) << 8 | (s[1] & 0xFC) << 3 | s[2] >> 3);
}

class ScalesProject : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    for (const char* t : {"mkproject", "hmidump", "render"})
      ASSERT_TRUE(fs::exists(tool(t))) << tool(t) << " not built";
  }
  int make(const std::string& json, std::string* err) const { return makeProject(json, err); }
};

TEST_F(ScalesProject, PictureEqualsTheReferenceHereAndForPillow) {
  renderFixture("tests/components/fixtures", "scales");
  ASSERT_FALSE(HasFailure());
  expectPictureEquals(kPicture, kReference);
  expectPillowSeesPictureEquals(kPicture, kReference);
  // Without the reference: the first straight scale's rows 0, 33, 66, 99
  // (at y 10..109) and nothing between; the unknown entry's rectangle (its
  // record a straight scale of vertical red lines) shows the window.
  testkit::PngImage p;
  std::string err;
  ASSERT_TRUE(testkit::readPng(path(kPicture), p, &err)) << err;
  for (int y = 10; y < 110; ++y) {
    const bool line = y == 10 || y == 43 || y == 76 || y == 109;
    EXPECT_EQ(rgb565(p, 30, y), line ? 0xFFFF : 0x8410) << y;
  }
  for (int x = 170; x < 310; ++x) EXPECT_EQ(rgb565(p, x, 50), 0x8410) << x;
}

TEST_F(ScalesProject, HmidumpShowsTheScalesAndThePlaceholderEntry) {
  std::string out, err;
  const std::string fixtures = testkit::sourcePath("tests/components/fixtures/");
  ASSERT_EQ(exitCode(testkit::runProgram({tool("mkproject"), fixtures + "scales.json", path("s.hmi")}, &out, &err)), 0)
      << err;
  ASSERT_EQ(exitCode(testkit::runProgram({tool("hmidump"), "--window", "0", path("s.hmi")}, &out, &err)), 0) << err;
  EXPECT_EQ(out, wholeFile(fixtures + "scales-window0.txt"));
  // A curved scale's part running past the file's end is named as damage.
  const std::string last = std::to_string(fs::file_size(path("s.hmi")) - 12);
  EXPECT_EQ(exitCode(
                testkit::runProgram({tool("hmidump"), "--cmp", last, "head,curve_scale", path("s.hmi")}, &out, &err)),
            1);
  EXPECT_NE(out.find("curve_scale @"), std::string::npos) << out;
  EXPECT_NE(out.find("past the end"), std::string::npos) << out;
}

TEST_F(ScalesProject, KeysTheScaleLacksAreRefused) {
  struct Case {
    const char* part;
    const char* error;
  } cases[] = {
      {R"({"linear_scale": {"tick_length": 4}})", "parts[0].linear_scale.tick_length: unknown key"},
      {R"({"curve_scale": {"direction": 1}})", "parts[0].curve_scale.direction: unknown key"},
      {R"({"linear_scale": {"divisions": 65536}})",
       "parts[0].linear_scale.divisions: expected an integer from 0 to 65535"},
      {R"({"curve_scale": {"start": 32768}})", "parts[0].curve_scale.start: expected an integer from -32768 to 32767"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.part);
    std::string err;
    const std::string json = std::string(R"({"version": 26, "windows": [{"components": [{"type": "0x10a",)") +
                             R"( "component": {"head": [0, 0, 9, 9], "parts": [)" + k.part + "]}}]}]}";
    EXPECT_EQ(make(json, &err), 1);
    EXPECT_NE(err.find(k.error), std::string::npos) << err;
  }
}

}  // namespace
