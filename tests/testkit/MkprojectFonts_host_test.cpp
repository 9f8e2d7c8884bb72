// mkproject's font segment: the file holds what ProjectBuilder writes for
// the same description, and a bad range list is refused.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"

namespace {

// Has mkproject write a font segment from a glyph count and Unicode ranges and compares the whole
// file with ProjectBuilder's. The same fixture then checks two refusals by exit code and error
// text.
class MkprojectFonts : public PanelRootFixture {
 protected:
  int run(const std::string& json, std::string* err) {
    writeFile("desc.json", json);
    const int st = testkit::runProgram({PANEL_MKPROJECT, path("desc.json"), path("p.hmi")}, nullptr, err);
    return st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

TEST_F(MkprojectFonts, WritesTheBuildersFontSegment) {
  std::string err;
  ASSERT_EQ(run(R"({"version": 26, "font_segment": {"glyphs": 40,
                    "unicode_ranges": [{"first": "0x41", "count": 26}, {"first": "0x554a", "count": 1}]}})",
                &err),
            0)
      << err;
  testkit::ProjectBuilder b(26);
  b.setFontSegment({40, {{0x41, 26}, {0x554A, 1}}});
  const auto im = b.build();
  EXPECT_EQ(readFile("p.hmi"), std::string(im.bytes().begin(), im.bytes().end()));

  // The first range covers codes 80 and 81, and the second starts at 81. That overlap of one code
  // is reported as a sorting error, at the index of the later range.
  EXPECT_EQ(run(R"({"version": 26, "font_segment": {"unicode_ranges": [{"first": 80, "count": 2}, {"first": 81}]}})",
                &err),
            1);
  EXPECT_NE(err.find("font_segment.unicode_ranges[1]: ranges must be sorted"), std::string::npos) << err;
  // Presence alone makes the conflict: both values are empty here.
  EXPECT_EQ(run(R"({"version": 26, "font_segment": {}, "string_libraries": []})", &err), 1);
  EXPECT_NE(err.find("font_segment: conflicts with string_libraries"), std::string::npos) << err;
}

}  // namespace
