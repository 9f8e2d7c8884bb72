// The static items' fixture as a user builds it: mkproject writes a label, a
// text of kind 4, a picture, picture 0, an entry of an unknown type and two
// vector maps; hmidump prints them as statics-window0.txt holds. Parts of the
// wrong shape are refused with the key's path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/SceneCheck.h"

namespace fs = std::filesystem;

namespace {

// Static parts are checked at two stages, since mkproject and hmidump refuse different things. A
// fixture is converted and its printed window compared with a stored text; then single parts are
// written to d.hmi by make() and printed by dump(), including some that mkproject accepts and
// hmidump reports as damage. The last test covers parts whose JSON has the wrong form, which
// mkproject must turn down itself, so dump() isn't called there.
std::string tool(const char* name) { return testkit::buildToolPath(name); }

using testkit::exitCode;

// Gives an empty string when the file can't be opened, which the comparison with hmidump's output
// then shows as a difference.
std::string wholeFile(const std::string& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class StaticsProject : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    for (const char* t : {"mkproject", "hmidump"}) ASSERT_TRUE(fs::exists(tool(t))) << tool(t) << " not built";
  }
  int make(const std::string& json, std::string* err) const { return makeProject(json, err); }
  // Reads the d.hmi left by the last make(), so that call must have succeeded first. The exit code
  // is handed back rather than checked, because damaged records are expected to give 1.
  int dump(std::string* out, std::string* err) {
    return exitCode(testkit::runProgram({tool("hmidump"), "--window", "0", path("d.hmi")}, out, err));
  }
};

TEST_F(StaticsProject, HmidumpShowsTheStaticItems) {
  std::string out, err;
  const std::string fixtures = testkit::sourcePath("tests/components/fixtures/");
  // The fixture goes to s.hmi by a direct call, so dump(), which is tied to d.hmi, can't be used
  // for it.
  ASSERT_EQ(exitCode(testkit::runProgram({tool("mkproject"), fixtures + "statics.json", path("s.hmi")}, &out, &err)), 0)
      << err;
  ASSERT_EQ(exitCode(testkit::runProgram({tool("hmidump"), "--window", "0", path("s.hmi")}, &out, &err)), 0) << err;
  EXPECT_EQ(out, wholeFile(fixtures + "statics-window0.txt"));
}

// Library and picture texts are written in place for their offset at every
// version the text writers take; a picture past the end is named as damage.
TEST_F(StaticsProject, TextsInPlaceAndDamageNamed) {
  // The exit field is the status of hmidump, not of mkproject. A row without a kind key has its
  // kind follow from the text given: a library text is expected to print as kind 2.
  struct Case {
    int version;
    const char* type;
    const char* part;
    int exit;
    const char* line;
  } cases[] = {
      {24, "0x109",
       R"({"static_text": {"text": {"library": {"rect": [0, 0, 9, 9], "languages": [{"bitmap_text": "A"}]}}}})", 0,
       "static_text: kind 2 (library) unused 00 00 00"},
      {26, "0x109",
       R"({"static_text": {"text": {"library": {"rect": [1, 2, 9, 9], "languages": [{"bitmap_text": "A"}]}}}})", 0,
       ": library rect (1, 2)-(9, 9)"},
      {26, "0x109", R"({"static_text": {"kind": 3, "unused": "01 02 03", "text": {"picture": {"bitmap": "ff"}}}})", 0,
       "static_text: kind 3 (picture) unused 01 02 03"},
      {26, "0x109", R"({"static_text": {"kind": 1}})", 1, "label @"},
      {26, "0x108", R"({"picture": 9999})", 1, "picture @0x0000270f: past the end"},
      {26, "0x107", R"({"vector_map": 0})", 0, "symbol: none (0x00000000)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.part);
    std::string out, err;
    const std::string json = R"({"version": )" + std::to_string(k.version) +
                             R"(, "windows": [{"components": [{"type": ")" + k.type +
                             R"(", "component": {"head": [0, 0, 9, 9], "parts": [)" + k.part + "]}}]}]}";
    // Even the damaged rows must be written without complaint: the bare number 9999 is taken as an
    // offset, and only hmidump finds that it lies beyond the file, printing it as 0x0000270f.
    ASSERT_EQ(make(json, &err), 0) << err;
    // An offset of 0 for the vector map means no symbol and is not damage, so that row expects 0
    // where the picture at 9999 expects 1.
    EXPECT_EQ(dump(&out, &err), k.exit) << out << err;
    // The damage message is looked for in the standard output, next to the parts already printed,
    // not in the error text.
    EXPECT_NE(out.find(k.line), std::string::npos) << out;
  }
}

TEST_F(StaticsProject, PartsOfTheWrongShapeAreRefused) {
  struct Case {
    const char* part;
    const char* error;
  } cases[] = {
      {R"({"picture": {"symbol": {}}})", "parts[0].picture: expected a number or one of"},
      {R"({"vector_map": {"internal": {}}})", "parts[0].vector_map: expected a number or {\"symbol\""},
      {R"({"static_text": {"text": {"label": {"colour": 1}}}})", "parts[0].static_text.text.label.colour: unknown key"},
      {R"({"static_text": {"unused": "00"}})", "parts[0].static_text.unused"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.part);
    std::string err;
    // The component type stays 0x109 for every row, even for the picture and vector map parts; the
    // refusal comes from the form of the part and not from the type it sits in.
    const std::string json = std::string(R"({"version": 26, "windows": [{"components": [{"type": "0x109",)") +
                             R"( "component": {"head": [0, 0, 9, 9], "parts": [)" + k.part + "]}}]}]}";
    EXPECT_EQ(make(json, &err), 1);
    // Some rows give just the start of the message, so the list of accepted forms can grow without
    // touching them.
    EXPECT_NE(err.find(k.error), std::string::npos) << err;
  }
}

}  // namespace
