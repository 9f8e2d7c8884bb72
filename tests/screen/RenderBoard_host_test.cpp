// The board fixture as a user runs it: mkproject, then render with its
// script; strokes with the pen, the eraser and the rectangle eraser on the
// first board compared with the reference pictures, and the larger board of
// the second window showing the same canvas with its part beyond it cleared.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PngFile.h"

namespace fs = std::filesystem;

namespace {

std::string tool(const char* name) { return testkit::buildToolPath(name); }

using testkit::exitCode;

bool isColour(const testkit::PngImage& img, int x, int y, uint16_t c) {
  uint8_t rgb[3];
  testkit::rgb565ToRgb8(c, rgb);
  const uint8_t* p = img.pixel(x, y);
  return img.channels == 3 && p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2];
}

class RenderBoard : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    ASSERT_TRUE(fs::exists(tool("hmidump"))) << tool("hmidump") << " not built";
    out_ = renderFixture("tests/screen/fixtures", "board");
    ASSERT_FALSE(HasFailure());
  }
  std::string out_;
};

TEST_F(RenderBoard, PenEraserAndRubberBandAsTheReferences) {
  EXPECT_EQ(out_, "LW9006=2\n");
  for (const char* name : {"board_pen.png", "board_eraser.png", "board_rect.png"}) {
    SCOPED_TRACE(name);
    expectPictureEquals(name, std::string("tests/screen/ref/") + name);
  }
}

TEST_F(RenderBoard, ReleasedRectangleIsErasedAndTheLargerBoardShowsTheCanvas) {
  constexpr uint16_t kBackground = 0x2945, kFrame = 0x07E0, kPen = 0xF800, kWindow = 0xC618;
  testkit::PngImage cleared, second;
  std::string err;
  ASSERT_TRUE(testkit::readPng(path("board_cleared.png"), cleared, &err)) << err;
  ASSERT_TRUE(testkit::readPng(path("board_second.png"), second, &err)) << err;
  // The rubber band's corners and its inside are background after the
  // release (the line crossed it at (150, 75) screen, (140, 65) board).
  for (const auto& [x, y] : {std::pair{110, 20}, std::pair{170, 100}, std::pair{140, 65}}) {
    EXPECT_TRUE(isColour(cleared, x, y, kBackground)) << x << "," << y;
  }
  // The second board: the first board's frame and background, the stroke's
  // start (40, 40 on the screen of window 0 is 30, 30 on the canvas), and
  // beyond the canvas' 200 x 140 the window's own background.
  EXPECT_TRUE(isColour(second, 0, 0, kFrame));
  EXPECT_TRUE(isColour(second, 5, 5, kBackground));
  EXPECT_TRUE(isColour(second, 30, 30, kPen));
  EXPECT_TRUE(isColour(second, 200, 50, kWindow));
  EXPECT_TRUE(isColour(second, 50, 140, kWindow));
  EXPECT_TRUE(isColour(second, 259, 199, kWindow));
}

// hmidump prints the second board's record (its own background and frame,
// which the canvas never takes).
TEST_F(RenderBoard, HmidumpShowsTheBoardRecord) {
  std::string out, err;
  ASSERT_EQ(exitCode(testkit::runProgram({tool("hmidump"), "--window", "1", path("board.hmi")}, &out, &err)), 0) << err;
  EXPECT_NE(out.find("type 0x030a VCmpMsgBoard"), std::string::npos) << out;
  EXPECT_NE(out.find("  head: (20, 20)-(279, 219) 260x200\n"
                     "  msg_board: brush style 1 colours 0x0000f800 0x00000000 frame width 6 colour 0x0000ffff\n"),
            std::string::npos)
      << out;
}

}  // namespace
