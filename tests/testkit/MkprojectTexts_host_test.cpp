// mkproject's text records: appended after the file, each written for its
// own offset exactly as ProjectBuilder writes it, their offsets printed; bad
// descriptions are refused with the key's path.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;

// Each test hands a JSON description to mkproject through run and then judges the exit code, the
// output and the bytes of p.hmi, with ProjectBuilder as the reference for what those bytes should
// be.
class MkprojectTexts : public PanelRootFixture {
 protected:
  // Returns the exit code, or -1 for a negative status or a child that did not exit by itself, so
  // a crash cannot pass for the exit 1 that the refusal test expects.
  int run(const std::string& json, std::string* out, std::string* err) {
    writeFile("desc.json", json);
    const int st = testkit::runProgram({PANEL_MKPROJECT, path("desc.json"), path("p.hmi")}, out, err);
    return st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

TEST_F(MkprojectTexts, AppendsTheBuildersRecordsAtTheirOffsets) {
  for (int version : {24, 26}) {
    SCOPED_TRACE(version);
    const std::string desc = R"({"version": )" + std::to_string(version) + R"(, "texts": [
      {"label": {"rect": [1, 2, 40, 20], "font": {"color": "0x1234", "ttf": 2, "size": 24, "style": 1, "align": 2},
                 "text": "A\u554a %04d\r^b^"}},
      {"library": {"rect": [0, 0, 9, 9], "font": {"size": 16},
                   "languages": [{"bitmap_text": "one", "ttf_text": "eins"}, {"bitmap_text": "two"}]}},
      {"picture": {"rect": [0, 0, 31, 1], "bitmap": "ff00ff00 0f0f0f0f"}},
      {"label": {"text": "x", "count": 70000}}]})";
    std::string out, err;
    ASSERT_EQ(run(desc, &out, &err), 0) << err;

    // The expected file starts as the builder's project without any texts, and the records are
    // appended behind it.
    const auto im = ProjectBuilder(version).build();
    ProjectBuilder::Bytes file = im.bytes();
    std::string lines;
    size_t n = 0;
    // The offset is printed before the insert, so it is where the record begins. The index n runs
    // on over all kinds, as the texts share one array.
    auto place = [&](const char* kind, const ProjectBuilder::Bytes& r) {
      char line[64];
      std::snprintf(line, sizeof line, "text %zu %s @0x%08zx\n", n++, kind, file.size());
      lines += line;
      file.insert(file.end(), r.begin(), r.end());
    };
    // The font word joins two keys: ttf 2 in the top byte and colour 0x1234 in the low 24 bits
    // give 0x02001234.
    place("label", ProjectBuilder::labelText({1, 2, 40, 20}, {0x02001234, 24, 1, 2}, u"A\u554A %04d\r^b^"));
    ProjectBuilder::LibText t;
    t.rect = {0, 0, 9, 9};
    t.font.size = 16;
    t.languages = {{u"one", u"eins", {}}, {u"two", u"", {}}};
    // This record depends on its position: file.size() is taken before place appends anything, so
    // it equals the offset that place prints.
    place("library", ProjectBuilder::libraryText(static_cast<uint32_t>(file.size()), version, t));
    place("picture", ProjectBuilder::pictureText(static_cast<uint32_t>(file.size()), {0, 0, 31, 1}, {},
                                                 {0xFF, 0x00, 0xFF, 0x00, 0x0F, 0x0F, 0x0F, 0x0F}));
    // The count is independent of the one-character text, and 70000 would come back as 4464 if it
    // were cut to 16 bits.
    place("label", ProjectBuilder::labelText({}, {}, u"x", 70000));
    EXPECT_EQ(readFile("p.hmi"), std::string(file.begin(), file.end()));
    EXPECT_EQ(out, lines);
  }
}

TEST_F(MkprojectTexts, RefusesBadTexts) {
  struct Case {
    const char* desc;
    const char* err;
  };
  const Case cases[] = {
      {R"({"version": 26, "texts": [{"button": {}}]})", "texts[0]: unknown text kind \"button\""},
      {R"({"version": 26, "texts": [{"label": {}, "picture": {}}]})", "texts[0]: expected one of"},
      {R"({"version": 26, "texts": [{"label": {"rect": [1, 2, 3]}}]})", "texts[0].label.rect: expected [left"},
      {R"({"version": 26, "texts": [{"label": {"text": "\ud83d\ude00"}}]})", "texts[0].label.text: a code point above"},
      {R"({"version": 26, "texts": [{"label": {"font": {"color": "0x1000000"}}}]})",
       "texts[0].label.font.color: above 24 bits"},
      {R"({"version": 24, "texts": [{"library": {"font_table": true}}]})",
       "texts[0].library.font_table: not in the file before version 25"},
      {R"({"version": 26, "texts": [{"picture": {"bitmap": "abc"}}]})", "texts[0].picture.bitmap: odd number"},
      {R"({"version": 26, "texts": [{"label": {"colour": 1}}]})", "texts[0].label.colour: unknown key"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(run(c.desc, nullptr, &err), 1) << c.desc;
    EXPECT_NE(err.find(c.err), std::string::npos) << c.desc << " -> " << err;
  }
}

}  // namespace
