// The scrolling lamps as a user builds them: mkproject's parts scroll_lamp
// and word_scroll_lamp give the builder's bytes, hmidump prints their class
// parts after the window, and bad values are refused with their path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"

namespace fs = std::filesystem;

namespace {

using testkit::exitCode;
using B = testkit::ProjectBuilder;

// Both tests start from description(), which turns two part objects into the JSON of a one-window
// project. The first test has mkproject write d.hmi from that JSON, builds the same window in
// memory with ProjectBuilder and compares the two byte for byte, then runs hmidump on the file and
// looks for the printed parts. The second test changes one part at a time and expects mkproject to
// fail with the path of the bad key. The JSON and the builder calls describe the same records, so
// a change to one needs the same change in the other.
std::string tool(const char* name) { return testkit::buildToolPath(name); }

// Window 0 with a bit lamp on LB0 and a word lamp on LW0 of two states.
std::string description(int version, const std::string& bitPart, const std::string& wordPart) {
  // Both arguments are pasted in unquoted and unescaped, so each must be a complete JSON object;
  // "{}" gives a part without keys. The scroll part is the second in its component, which is why
  // the error paths below say parts[1].
  return "{\"version\": " + std::to_string(version) +
         R"(, "windows": [{"components": [)"
         R"({"type": "0x20a", "component": {"head": [0, 0, 59, 29], "major": {"area": 254, "start": 0, "width": 0},)"
         R"( "parts": [{"two_state": {}}, {"scroll_lamp": )" +
         bitPart +
         R"(}]}}, {"type": "0x209", "component": {"head": [0, 40, 59, 69], "major": {"area": 255, "start": 0},)"
         R"( "parts": [{"multi_state": {"texts": [0, 0]}}, {"word_scroll_lamp": )" +
         wordPart + "}]}}]}]}";
}

class ScrollLampsProject : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so an unbuilt tool is reported by
    // its path rather than as a failed conversion.
    for (const char* t : {"mkproject", "hmidump"}) ASSERT_TRUE(fs::exists(tool(t))) << tool(t) << " not built";
  }
  int make(const std::string& json, std::string* err) const { return makeProject(json, err); }
};

TEST_F(ScrollLampsProject, MkprojectWritesTheBuilderBytesAndHmidumpShowsThem) {
  std::string err;
  // The period is a hex string here and a number in the builder call; 0x1234 is 4096 + 512 + 48 +
  // 4 = 4660, the decimal that hmidump is expected to print.
  ASSERT_EQ(make(description(26, R"({"direction": 1, "step": 6, "period": 2, "disp_ctrl": {}})",
                             R"({"values": [0, -7], "direction": 3, "step": 4, "period": "0x1234"})"),
                 &err),
            0)
      << err;
  B b(26);
  B::Window w;
  B::CmpRecord bit(26);
  bit.head(0, 0, 59, 29).regAddr(B::regAddr(0, 254, 0, 1, 0)).twoState(B::CmpTwoState{}).scrollLamp({{1, 6, 2}, {}});
  B::CmpRecord word(26);
  B::CmpMultiState m;
  m.texts = {B::CmpFaceId{0}, B::CmpFaceId{0}};
  // The JSON leaves out disp_ctrl for the word lamp, yet the builder record has a default one: at
  // version 26 the block is expected in the file even when the key is absent.
  word.head(0, 40, 59, 69).regAddr(B::regAddr(0, 255, 0)).multiState(m).wordScrollLamp({{0, -7}, {3, 4, 0x1234}, {}});
  // Entries go in the order of the JSON components, bit lamp first, because the comparison covers
  // the whole file.
  w.entries.push_back(bit.entry(0x20A));
  w.entries.push_back(word.entry(0x209));
  b.addWindow(w);
  const B::Image im = b.build();
  EXPECT_EQ(readFile("d.hmi"), std::string(im.bytes().begin(), im.bytes().end()));

  std::string out;
  ASSERT_EQ(exitCode(testkit::runProgram({tool("hmidump"), "--window", "0", path("d.hmi")}, &out, &err)), 0) << err;
  EXPECT_NE(out.find("  scroll: direction 1 (left) step 6 period 2\n  disp_ctrl @"), std::string::npos) << out;
  EXPECT_NE(out.find("  multi_lamp: 2 values\n    value[0]: 0\n    value[1]: -7\n"
                     "  scroll: direction 3 (up) step 4 period 4660\n  disp_ctrl @"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("past the end"), std::string::npos) << out;
}

TEST_F(ScrollLampsProject, BadValuesAreRefusedWithTheirPath) {
  struct Case {
    int version;
    const char* bit;
    const char* word;
    const char* error;
  } cases[] = {
      {26, R"({"direction": 4})", "{}",
       "windows[0].components[0].component.parts[1].scroll_lamp.direction: "
       "expected an integer from 0 to 3"},
      {26, R"({"values": [1]})", "{}", "windows[0].components[0].component.parts[1].scroll_lamp.values: unknown key"},
      {26, "{}", R"({"step": 256})", "windows[0].components[1].component.parts[1].word_scroll_lamp.step"},
      {24, "{}", R"({"disp_ctrl": {}})",
       "windows[0].components[1].component.parts[1].word_scroll_lamp.disp_ctrl: not in the file before version 25"},
  };
  // In each row one of the two parts is bad and the other is "{}", so the refusal can be traced to
  // a single key. The last row needs version 24, since disp_ctrl is refused only before version
  // 25.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    std::string err;
    EXPECT_EQ(make(description(k.version, k.bit, k.word), &err), 1);
    // The match is on a substring, so a row may give the path alone, as the one with step 256
    // does.
    EXPECT_NE(err.find(k.error), std::string::npos) << err;
  }
}

}  // namespace
