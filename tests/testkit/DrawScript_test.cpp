/*
 * Runs small scripts through DrawScript and checks either the error text or the pixels of the
 * target. Error tables pair a script with the start of its message; the curve commands are
 * compared pixel by pixel with a picture made by direct VDraw calls under the same pen and brush.
 * A script also changes global state, which the fixture puts back after each test, so the tests do
 * not depend on their order.
 */
#include "testkit/DrawScript.h"

#include <gtest/gtest.h>

#include "core/base/VSystemInfo.h"
#include "core/project/VGlobInfo.h"
#include "graphics/VDraw.h"
#include "graphics/VMemory.h"

namespace {

class DrawScriptTest : public ::testing::Test {
 protected:
  // A run changes globals: its first memory sets the screen depth in system_info, for one. Fresh
  // values here keep one test's screen out of the next.
  void TearDown() override {
    system_info = VSystemInfo();
    glob_append_info = AppendGlobInfo();
    VDraw::initPenTemplate();
  }
  testkit::DrawScript ds;
  std::string err;
};

TEST_F(DrawScriptTest, ErrorsNameTheirLine) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"memory s 10 10 16\n# comment\n\nsquiggle 1 2\n", "line 4: unknown command 'squiggle'"},
      {"line 0 0 5 5\n", "line 1: line needs a target memory"},
      {"memory s 10 10 16\nline 0 0 5\n", "line 2: missing y2"},
      {"memory s 10 10 16\nline 0 0 5 x\n", "line 2: bad y2 'x'"},
      {"memory s 10 10 16\nline 0 0 5 5 6\n", "line 2: unexpected '6'"},
      {"memory s 10 10 24\n", "line 1: depth 24 out of range"},
      {"memory s 10 10 12\n", "line 1: depth must be 8 or 16"},
      {"memory s 0 10 16\n", "line 1: width 0 out of range"},
      {"memory s 10 10 16\nmemory s 5 5 8\n", "line 2: memory 's' exists"},
      {"memory s 10 10 16\nblit nope 0 0 0 0 1 1 0\n", "line 2: no memory named 'nope'"},
      {"memory s 10 10 16\npolyline open 1 2 3\n", "line 2: polyline needs pairs"},
      {"memory s 10 10 16\npolyline wavy 1 2 3 4\n", "line 2: polyline takes open or closed"},
      {"memory s 10 10 8\ngray 0 0 9 9\n", "line 2: gray needs a 16-bit target"},
      {"memory s 10 10 16\npixel 40000 0 1\n", "line 2: x 40000 out of range"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ds.run(c.script, err)) << c.script;
    // rfind from position 0 can match only at the start, so this is a prefix test: the message may
    // go on after the expected text.
    EXPECT_EQ(err.rfind(c.error, 0), 0u) << "got: " << err;
  }
}

TEST_F(DrawScriptTest, DrawsIntoTheTargetAndSetsTheScreen) {
  ASSERT_TRUE(
      ds.run("memory screen 20 10 16\n"
             "clear 0xFFFF\n"
             "memory m 4 4 8   # becomes the target\n"
             "clear 7\n"
             "target screen\n"
             "pixel 1 2 0x1234\n"
             "pen 1 1 0xF800\n"
             "line 0 9 19 9\n"
             "brush 1 0x001F 0\n"
             "fill 10 0 3 2\n",
             err))
      << err;
  const VMemory* t = ds.target();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width(), 20);
  // The 8-bit memory m came later and was the target for a while, yet the screen depth stays at
  // 16.
  EXPECT_EQ(system_info.bitsPerPixel, 16) << "the first memory is the screen";
  EXPECT_EQ(t->getMemPixel(1, 2), 0x1234u);
  EXPECT_EQ(t->getMemPixel(19, 9), 0xF800u);
  // fill 10 0 3 2 covers x 10 to 12 and y 0 to 1, so 12,1 is its last pixel and 13,1 lies just
  // outside.
  EXPECT_EQ(t->getMemPixel(12, 1), 0x001Fu);
  EXPECT_EQ(t->getMemPixel(13, 1), 0xFFFFu);
  EXPECT_EQ(drawObj.pMem, nullptr) << "the drawing object does not keep the script's memory";
}

// The curve commands: their errors name the line like every other, and
// each draws what its drawing call draws.
TEST_F(DrawScriptTest, CurveCommands) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"ellipse 0 0 5 5\n", "line 1: ellipse needs a target memory"},
      {"memory s 40 40 16\nellipse 0 0 5\n", "line 2: missing h"},
      {"memory s 40 40 16\nellipse 0 0 5 5 x\n", "line 2: bad shape 'x'"},
      {"memory s 40 40 16\n\nroundrect 0 0 20 20\n", "line 3: missing r"},
      {"memory s 40 40 16\narc 0 0 20 20 0\n", "line 2: missing end"},
      {"memory s 40 40 16\npie 0 0 20 20 0 90 1\n", "line 2: unexpected '1'"},
      {"memory s 40 40 16\nring 0 0 20 20 0 90 9\n", "line 2: missing inner height"},
      {"memory s 40 40 16\nring 0 0 20 20 0 90 9 40000\n", "line 2: inner height 40000 out of range"},
      {"memory s 40 40 16\nticks 0 0 20 20 0 360 4 5 1 1 3 1\n", "line 2: missing arc"},
      {"memory s 40 40 16\nticks 0 0 20 20 0 360 4 5 1 1 3 1 2\n", "line 2: arc 2 out of range"},
      {"memory s 40 40 16\nticks 0 0 20 20 0 360 4 5 70000 1 3 1 0\n", "line 2: major width 70000 out of range"},
      {"memory s 40 40 16\ngradient 0 0 20\n", "line 2: missing h"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ds.run(c.script, err)) << c.script;
    EXPECT_EQ(err.rfind(c.error, 0), 0u) << "got: " << err;
  }
  struct Draw {
    const char* command;
    void (*call)(VDraw&);
  };
  const Draw draws[] = {
      {"ellipse 2 3 31 21", [](VDraw& d) { d.drawEllipse(2, 3, 31, 21, VRect(), 0); }},
      {"roundrect 2 3 31 21 6", [](VDraw& d) { d.drawRoundRect(VRect(2, 3, 31, 21), 6); }},
      {"arc 2 3 31 21 30 200", [](VDraw& d) { d.drawArcPie(VRect(2, 3, 31, 21), 30, 200, false); }},
      {"pie 2 3 31 21 30 200", [](VDraw& d) { d.drawArcPie(VRect(2, 3, 31, 21), 30, 200, true); }},
      {"ring 2 3 31 31 30 200 11 15",
       [](VDraw& d) { d.drawArcPie1(VRect(2, 3, 31, 31), 30, 200, true, VSize(11, 15)); }},
      {"ticks 2 3 31 31 0 180 4 6 2 1 3 1 1",
       [](VDraw& d) {
         VArc arc;
         arc.start = 0;
         arc.end = 180;
         d.drawCurveScale(VRect(2, 3, 31, 31), arc, 4, 6, 2, 1, 3, 1, true);
       }},
  };
  const std::string head = "memory s 40 40 16\nclear 0xFFFF\npen 1 1 0x001F\nbrush 1 0x07E0 0\n";
  for (const Draw& dr : draws) {
    // Each run starts anew: head declares memory s every time, and a leftover s would stop the run
    // with "memory 's' exists".
    ASSERT_TRUE(ds.run(head + dr.command + "\n", err)) << dr.command << ": " << err;
    VMemory expected(40, 40, 16);
    // One call per row: the last argument is a run length, so 40 pixels from x 0 turn white, as
    // clear 0xFFFF does in the script.
    for (int y = 0; y < 40; ++y) expected.setMemPixel(0, y, 0xFFFF, 40);
    VDraw d;
    d.pMem = &expected;
    // Only the colour is set; the default pen has to equal pen 1 1 in style and width for the
    // pictures to agree.
    d.pen.color = 0x001F;
    d.brush = VBrush(kBrushSolid, 0x07E0, 0);
    dr.call(d);
    // differ must be 0; painted guards against two blank pictures passing as equal.
    int differ = 0, painted = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        differ += ds.target()->getMemPixel(x, y) != expected.getMemPixel(x, y);
        painted += expected.getMemPixel(x, y) != 0xFFFF;
      }
    EXPECT_EQ(differ, 0) << dr.command;
    EXPECT_GT(painted, 20) << dr.command;
  }
  // gradient: spans over the rectangle with the current brush (a pattern
  // here; the reference rectangle matters to gradients only).
  ASSERT_TRUE(ds.run("memory s 40 40 16\nclear 0xFFFF\nbrush 8 0x001F 0xF800\ngradient 3 4 10 5\n", err)) << err;
  // The rectangle 3 4 10 5 spans x 3 to 12 and y 4 to 8. Columns 2 and 13 and row 9 are the first
  // outside and stay white; 3,4 and 12,8 are opposite corners inside.
  EXPECT_EQ(ds.target()->getMemPixel(2, 4), 0xFFFFu);
  EXPECT_EQ(ds.target()->getMemPixel(13, 4), 0xFFFFu);
  EXPECT_EQ(ds.target()->getMemPixel(3, 9), 0xFFFFu);
  EXPECT_NE(ds.target()->getMemPixel(3, 4), 0xFFFFu);
  EXPECT_NE(ds.target()->getMemPixel(12, 8), 0xFFFFu);
}

}  // namespace
