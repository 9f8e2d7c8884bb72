// The window-component fixture as a user runs it: mkproject, then render
// with its script; an indirect window showing nothing, window 3, window 5,
// then window 5 moved by its position register, compared with the
// reference pictures; hmidump prints the component's record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PngFile.h"

namespace fs = std::filesystem;

namespace {

// Renders the windows_cmp project afresh for each RenderWindowsCmp test and checks what the tools
// leave in the panel root: register text, pictures and the project file. SetUp keeps the script's
// text in out_, and picture() decodes a PNG that isColour then probes pixel by pixel.
// MkprojectWindowParts renders nothing; it writes small JSON projects and runs mkproject on them
// directly.
std::string tool(const char* name) { return testkit::buildToolPath(name); }

// Matches exactly, with no tolerance: the RGB565 value is widened to 8 bits a channel by the
// testkit, and a picture without exactly three channels never matches.
bool isColour(const testkit::PngImage& img, int x, int y, uint16_t c) {
  uint8_t rgb[3];
  testkit::rgb565ToRgb8(c, rgb);
  const uint8_t* p = img.pixel(x, y);
  return img.channels == 3 && p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2];
}

class RenderWindowsCmp : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    ASSERT_TRUE(fs::exists(tool("hmidump"))) << tool("hmidump") << " not built";
    out_ = renderFixture("tests/screen/fixtures", "windows_cmp");
    // A fatal assertion inside a helper returns only from that helper, so the failure is checked
    // again here to keep the test body from running on missing pictures.
    ASSERT_FALSE(HasFailure());
  }
  testkit::PngImage picture(const char* name) {
    testkit::PngImage img;
    std::string err;
    // EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(testkit::readPng(path(name), img, &err)) << err;
    return img;
  }
  std::string out_;
};

TEST_F(RenderWindowsCmp, WindowThreeThenFiveAsTheReferences) {
  // LW20 and LW21 hold the x and y that the moved picture is probed for below.
  EXPECT_EQ(out_, "LW10=5\nLW20=50\nLW21=60\n");
  for (const char* name :
       {"windows_cmp_none.png", "windows_cmp_3.png", "windows_cmp_5.png", "windows_cmp_5_moved.png"}) {
    SCOPED_TRACE(name);
    expectPictureEquals(name, std::string("tests/screen/ref/") + name);
  }
  constexpr uint16_t kBack = 0x8410, kBlue = 0x001F, kRed = 0xF800;
  const testkit::PngImage none = picture("windows_cmp_none.png"), three = picture("windows_cmp_3.png"),
                          five = picture("windows_cmp_5.png"), moved = picture("windows_cmp_5_moved.png");
  EXPECT_TRUE(isColour(none, 30, 30, kBack));
  // Window 3 fills the component's rectangle (20, 20)-(219, 159), not its
  // record's 120 x 80, inside its frame 3 wide.
  EXPECT_TRUE(isColour(three, 23, 23, kBlue));
  // The last pixel inside the frame: 219 - 3 = 216 and 159 - 3 = 156.
  EXPECT_TRUE(isColour(three, 216, 156, kBlue));
  // One pixel past the bottom right corner (219, 159), so the window must not spill over.
  EXPECT_TRUE(isColour(three, 220, 160, kBack));
  // Window 5 in its place, its frame 2 wide.
  EXPECT_TRUE(isColour(five, 22, 22, kRed));
  EXPECT_TRUE(isColour(five, 217, 157, kRed));
  // Moved to (50, 60) by the position register.
  EXPECT_TRUE(isColour(moved, 30, 30, kBack));
  EXPECT_TRUE(isColour(moved, 52, 62, kRed));
  // The rectangle keeps its 200 x 140, so at (50, 60) it ends at (249, 199); less the frame of 2
  // that gives (247, 197).
  EXPECT_TRUE(isColour(moved, 247, 197, kRed));
  EXPECT_TRUE(isColour(moved, 250, 200, kBack));
}

TEST_F(RenderWindowsCmp, HmidumpShowsTheComponentRecord) {
  std::string out, err;
  const int st = testkit::runProgram({tool("hmidump"), "--window", "0", path("windows_cmp.hmi")}, &out, &err);
  ASSERT_EQ(testkit::exitCode(st), 0) << err;
  EXPECT_NE(out.find("type 0x0601 VCmpIndirectWindow"), std::string::npos) << out;
  EXPECT_NE(out.find("  win_pos: flags 0x00000001 position register used\n"
                     "    position: area 255 start 20 count 2 width 2"),
            std::string::npos)
      << out;
}

// The parts' later fields are refused in a file whose version lacks them.
using MkprojectWindowParts = PanelRootFixture;

TEST_F(MkprojectWindowParts, FieldsBeforeTheirVersionAreRefused) {
  struct Case {
    int version;
    const char* part;
    const char* error;
  };
  // Each version is one below the first that has the field, which the message must name along with
  // the field's path.
  const Case cases[] = {
      {25, R"({"indirect_window": {"flags": 1}})", "indirect_window.flags: not in the file before version 26"},
      {25, R"({"direct_window": {"position": {"area": 255, "start": 20}}})",
       "direct_window.position: not in the file before version 26"},
      {24, R"({"direct_window": {"window": 3, "disp_ctrl": {}}})",
       "direct_window.disp_ctrl: not in the file before version 25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    writeFile("w.json", std::string(R"({"version": )") + std::to_string(c.version) +
                            R"(, "windows": [{"components": [{"type": "0x601", "component": {"parts": [)" + c.part +
                            "]}}]}]}");
    std::string out, err;
    const int st = testkit::runProgram({tool("mkproject"), path("w.json"), path("w.hmi")}, &out, &err);
    EXPECT_EQ(testkit::exitCode(st), 1);
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    // A refused project must leave no output behind; the cases share one file name, so a leftover
    // would show in later cases too.
    EXPECT_FALSE(exists("w.hmi"));
  }
}

}  // namespace
