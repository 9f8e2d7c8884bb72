// The value lists as a user builds them: mkproject writes a list input
// (0x30F) and a drop-down list (0x310), hmidump prints their records after
// the window by format (23 to 26, the record's size and the pop-up height
// where the drop button reads it), and a value list running past the
// file's end is named as damage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/SceneCheck.h"

namespace fs = std::filesystem;

namespace {

using testkit::exitCode;

std::string tool(const char* name) { return testkit::buildToolPath(name); }

// A list input and a drop-down list without texts or control blocks, so
// each record is followed by the next one.
const char* const kBothLists = R"({"version": 26, "windows": [{"corners": [0, 0, 199, 149], "components": [
 {"type": "0x30f", "component": {"head": [10, 10, 89, 69], "major": {"area": 255, "start": 20, "width": 2},
   "parts": [{"multi_state": {"texts": [0, 0, 0]}},
             {"list_input": {"values": [5, -1, 70000], "write": {"area": 255, "start": 21, "width": 2},
               "sound": {"clip": 2}, "popup_height": 0,
               "sel_color": "0x001f", "bg_color": "0xffff", "frame_color": "0x0000", "spacing": 3}}]}},
 {"type": "0x310", "component": {"head": [100, 10, 179, 109], "major": {"area": 255, "start": 30, "width": 2},
   "parts": [{"multi_state": {"texts": [0, 0]}},
             {"drop_list": {"values": [1, 2], "write": {"area": 255, "start": 31, "width": 2},
               "popup_height": 60, "sel_color": "0xf800", "bg_color": "0x8410", "frame_color": "0x07e0",
               "spacing": -2}}]}}]}]})";

// One window holding a drop-down list of two rows with the given class part.
std::string dropProject(int version, const std::string& part) {
  return "{\"version\": " + std::to_string(version) +
         ", \"windows\": [{\"corners\": [0, 0, 199, 149], \"components\": [{\"type\": \"0x310\", \"component\": "
         "{\"head\": [10, 10, 89, 109], \"major\": {\"area\": 255, \"start\": 30}, \"parts\": [{\"multi_state\": "
         "{\"texts\": [0, 0]}}, {\"drop_list\": " +
         part + "}]}}]}]}";
}

// The number behind the first "key 0x" of text from pos on; -1 without one.
long long hexAfter(const std::string& text, const std::string& key, size_t from = 0) {
  const size_t at = text.find(key + "0x", from);
  if (at == std::string::npos) return -1;
  return std::strtoll(text.c_str() + at + key.size() + 2, nullptr, 16);
}

class ListsProject : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    for (const char* t : {"mkproject", "hmidump"}) ASSERT_TRUE(fs::exists(tool(t))) << tool(t) << " not built";
  }
  // hmidump --window 0 of a description file and its exit code.
  int dump(const std::string& json, std::string* out) {
    std::string err;
    if (exitCode(testkit::runProgram({tool("mkproject"), json, path("l.hmi")}, out, &err)) != 0) {
      ADD_FAILURE() << err;
      return -1;
    }
    return exitCode(testkit::runProgram({tool("hmidump"), "--window", "0", path("l.hmi")}, out, &err));
  }
  int dumpText(const std::string& json, std::string* out) {
    std::ofstream(path("l.json")) << json;
    return dump(path("l.json"), out);
  }
};

TEST_F(ListsProject, HmidumpShowsBothLists) {
  std::string out;
  ASSERT_EQ(dumpText(kBothLists, &out), 0) << out;
  for (const std::string& line : {
           std::string("  multi_state: states 3 text_kind 0 (none)"),
           std::string("  value_list: 3 values\n    value[0]: 5\n    value[1]: -1\n    value[2]: 70000\n"
                       "  write: area 255 start 21 count 1 width 2"),
           std::string("  sound: clip 2 rest"),
           std::string("  popup_height: 0\n  colours: selected 0x0000001f background 0x0000ffff frame 0x00000000\n"
                       "  spacing: 3\n  end @"),
           std::string("  value_list: 2 values\n    value[0]: 1\n    value[1]: 2\n"
                       "  write: area 255 start 31 count 1 width 2"),
           std::string("  popup_height: 60\n  colours: selected 0x0000f800 background 0x00008410 frame 0x000007e0\n"
                       "  spacing: -2\n  end @"),
       })
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("damaged"), std::string::npos) << out;
  // The list input's record ends where the drop-down list's begins.
  const size_t first = out.find("component @0x");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(hexAfter(out, "  end @", first), hexAfter(out, "component @", first + 1)) << out;
}

// The record by format (two rows, so 52 bytes up to the write register):
// below 24 sixteen unread bytes and the height, 24 the sound and sixteen
// unread bytes, 25 the control blocks in their place, 26 the spacing. The
// height lies at 84 below 24 and at 100 from 24 on.
TEST_F(ListsProject, ValueListFollowsTheFormat) {
  const std::string tail = "\"values\": [7, 8], \"popup_height\": 40, \"sel_color\": 1, \"bg_color\": 2";
  const std::string unread = ", \"unread\": \"00112233445566778899aabbccddeeff\"";
  const std::string sound = ", \"sound\": {\"clip\": 4}";
  struct Case {
    int version;
    std::string part;
    long long size, heightAt;
    std::string shown;  // from the write register's line end to the end line
  } cases[] = {
      {23, "{" + tail + unread + "}", 100, 84,
       "  unread: 00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff\n  popup_height: 40\n"
       "  colours: selected 0x00000001 background 0x00000002 frame 0x00000000\n  end @"},
      {24, "{" + tail + unread + sound + "}", 116, 100,
       "  sound: clip 4 rest 00 00 00 00 00 00 00 00 00 00 00 00\n"
       "  unread: 00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff\n  popup_height: 40\n"},
      {25, "{" + tail + sound + ", \"ctrl\": {}}", 116, 100, "  ctrl @0x"},
      {26, "{" + tail + sound + ", \"ctrl\": {}, \"spacing\": 4}", 120, 100,
       "  colours: selected 0x00000001 background 0x00000002 frame 0x00000000\n  spacing: 4\n  end @"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::string out;
    ASSERT_EQ(dumpText(dropProject(c.version, c.part), &out), 0) << out;
    const size_t rec = out.find("component @0x");
    ASSERT_NE(rec, std::string::npos) << out;
    const long long start = hexAfter(out, "component @", rec), end = hexAfter(out, "  end @", rec);
    EXPECT_EQ(end - start, c.size) << out;
    const size_t write = out.find("  write: ", rec);
    ASSERT_NE(write, std::string::npos) << out;
    EXPECT_NE(out.find(c.shown, write), std::string::npos) << c.shown << "\n" << out;
    EXPECT_EQ(out.find("  sound:", rec) != std::string::npos, c.version >= 24) << out;
    EXPECT_EQ(out.find("  unread:", rec) != std::string::npos, c.version <= 24) << out;
    EXPECT_EQ(out.find("  spacing:", rec) != std::string::npos, c.version >= 26) << out;
    // The pop-up height is the word the drop button reads at R + heightAt.
    const std::string hmi = path("l.hmi");
    std::ifstream f(hmi, std::ios::binary);
    f.seekg(start + c.heightAt);
    unsigned char w[4] = {};
    ASSERT_TRUE(f.read(reinterpret_cast<char*>(w), 4));
    EXPECT_EQ(w[0] | w[1] << 8 | w[2] << 16 | w[3] << 24, 40);
  }
}

// A list of 300 rows holding one value: the value list runs past the end.
TEST_F(ListsProject, ValuesPastTheEndAreDamage) {
  std::string out, texts = "0";
  for (int i = 1; i < 300; ++i) texts += ", 0";
  const std::string json =
      "{\"version\": 26, \"windows\": [{\"components\": [{\"type\": \"0x30f\", \"component\": {\"head\": [0, 0, 9, 9], "
      "\"major\": {\"area\": 255}, \"parts\": [{\"multi_state\": {\"texts\": [" +
      texts + "]}}, {\"list_input\": {\"values\": [1]}}]}}]}]}";
  EXPECT_EQ(dumpText(json, &out), 1) << out.substr(0, 2000);
  EXPECT_NE(out.find("  value_list @0x"), std::string::npos) << out.substr(0, 2000);
  EXPECT_NE(out.find("damaged: component part value_list at 0x"), std::string::npos) << out.substr(0, 2000);
}

}  // namespace
