#include "testkit/DrawScript.h"

#include <gtest/gtest.h>

#include "core/base/VSystemInfo.h"
#include "core/project/VGlobInfo.h"
#include "graphics/VDraw.h"
#include "graphics/VMemory.h"

namespace {

class DrawScriptTest : public ::testing::Test {
 protected:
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
  EXPECT_EQ(system_info.bitsPerPixel, 16) << "the first memory is the screen";
  EXPECT_EQ(t->getMemPixel(1, 2), 0x1234u);
  EXPECT_EQ(t->getMemPixel(19, 9), 0xF800u);
  EXPECT_EQ(t->getMemPixel(12, 1), 0x001Fu);
  EXPECT_EQ(t->getMemPixel(13, 1), 0xFFFFu);
  EXPECT_EQ(drawObj.pMem, nullptr) << "the drawing object does not keep the script's memory";
}

}  // namespace
