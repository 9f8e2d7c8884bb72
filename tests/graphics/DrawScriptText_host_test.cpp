// The text commands of the drawing script: their errors, and the TrueType
// scene for people running to its end with ink where its lines are.
#include <gtest/gtest.h>

#include <string>

#include "core/base/VSystemInfo.h"
#include "core/project/VGlobInfo.h"
#include "graphics/VDraw.h"
#include "graphics/VMemory.h"
#include "testkit/AppDirFixture.h"
#include "testkit/DrawScript.h"
#include "testkit/SceneCheck.h"

namespace {

class DrawScriptText : public ::testing::Test {
 protected:
  // These globals outlive a test, so the settings, the appended project info and the pen template
  // go back to their defaults before the next one runs.
  void TearDown() override {
    system_info = VSystemInfo();
    glob_append_info = AppendGlobInfo();
    VDraw::initPenTemplate();
  }
};

TEST_F(DrawScriptText, BadTextLinesNameTheirFault) {
  struct Case {
    const char* script;
    const char* err;
  };
  const Case cases[] = {
      {"memory s 10 10 16\ntext 0 0 10 10 0 \"a\"", "line 2: text needs fonts first"},
      {"fonts\ntext 0 0 10 10 0 \"a\"", "line 2: text needs a target memory"},
      {"memory s 10 10 16\nfonts\ntext 0 0 10 10 0 a", "line 3: missing \"string\""},
      {"memory s 10 10 16\nfonts\ntext 0 0 10 10 0 \"a", "line 3: string without its closing"},
      {"memory s 10 10 16\nfonts\ntext 0 0 10 10 0 \"\\u554A\"", "line 3: bad escape '\\u'"},
      {"memory s 10 10 16\nfonts\nutext 0 0 10 10 0 \"\\x4\"", "line 3: bad escape '\\x'"},
      {"memory s 10 10 16\nfonts\ntext 0 0 10 10 0 \"a\" b", "line 3: unexpected text after"},
      {"memory s 10 10 16\nfonts\ngbtext 0 0 10 10 0 2 \"a\"", "line 3: grid 2 out of range"},
      {"memory s 10 10 16\nfonts\nfont 16 0x1000000", "line 3: colour above 24 bits"},
      {"memory s 10 10 16\nfonts\nalpha s", "line 3: the alpha memory must be 8-bit"},
      {"fonts\nfonts", "line 2: fonts given twice"},
      {"fonts bold", "line 1: fonts takes only ttf"},
  };
  for (const Case& c : cases) {
    // A new DrawScript for each case: fonts or a memory kept from an earlier script would change
    // which error comes first.
    testkit::DrawScript ds;
    std::string err;
    EXPECT_FALSE(ds.run(c.script, err)) << c.script;
    // rfind from position 0 is a prefix test, so err may hold more text after the part given in
    // the table.
    EXPECT_EQ(err.rfind(c.err, 0), 0u) << c.script << " -> " << err;
  }
}

TEST_F(DrawScriptText, TrueTypeSceneRunsWithInkInItsLines) {
  if (!testkit::AppDir::haveFreetype()) GTEST_SKIP() << "no FreeType in this build";
  testkit::DrawScript ds;
  std::string err;
  // The capture ends before the checks below, since a skip or a failed ASSERT returns at once and
  // would leave it running.
  testing::internal::CaptureStdout();
  const bool ok = ds.runFile(testkit::sourcePath("tests/graphics/scenes/text.txt"), err);
  testing::internal::GetCapturedStdout();
  if (!ok && err.find("fonts ttf:") != std::string::npos) GTEST_SKIP() << err;
  ASSERT_TRUE(ok) << err;
  const VMemory* m = ds.target();
  ASSERT_NE(m, nullptr);
  // Rows of the mono lines and of the painted grey block.
  for (int y0 : {170, 212, 254, 336, 380}) {
    // Ink is a pixel other than white, 0xFFFF, counted over the full width of 40 rows: y0 170
    // covers rows 170 to 209.
    int ink = 0;
    for (int y = y0; y < y0 + 40; ++y)
      for (int x = 0; x < m->width(); ++x) ink += m->getMemPixel(x, y) != 0xFFFF;
    EXPECT_GT(ink, 100) << y0;
  }
}

}  // namespace
