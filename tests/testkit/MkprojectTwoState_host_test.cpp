// The two-state component records: mkproject's two_state, lamp, bit_set and
// bit_switch parts written exactly as ProjectBuilder writes them, by format
// version; hmidump prints them after their window; parts refused below
// their version.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;
using Rec = ProjectBuilder::CmpRecord;

// run writes p.hmi and dump reads that same file, so a test has to call run first. The functions
// desc and built describe one project twice, as JSON and as builder calls, and have to be changed
// together.
class MkprojectTwoState : public PanelRootFixture {
 protected:
  int run(const std::string& json, std::string* err) {
    writeFile("desc.json", json);
    std::string out;
    const int st = testkit::runProgram({PANEL_MKPROJECT, path("desc.json"), path("p.hmi")}, &out, err);
    return st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // Prints window 0 only. What hmidump writes to its error stream is dropped, so findings that a
  // test looks for have to be in the standard output.
  int dump(std::string* out) {
    std::string err;
    const int st = testkit::runProgram({PANEL_HMIDUMP, "--window", "0", path("p.hmi")}, out, &err);
    return st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

// The JSON form of the address that built makes with regAddr(0, 254, 0, 1, 0); it serves as the
// major address of all three components.
const char* kLb0 = R"({"area": 254, "start": 0, "width": 0})";

// Builds the description for one version. Keys the version does not know have to be left out,
// because mkproject refuses them instead of ignoring them.
std::string desc(int32_t version) {
  const std::string lb0 = kLb0;
  // The two limits differ by one version: at 24 the sound is present, while disp_ctrl and ctrl are
  // still absent and come only above 24.
  const std::string sound = version >= 24 ? R"(, "sound": {"clip": 2})" : "";
  const std::string lampCtrl = version > 24 ? R"(, "disp_ctrl": {"visibility": {"flags": 16}})" : "";
  const std::string ctrl = version > 24 ? R"(, "ctrl": {"ex_ctrl": {"flags": "0x2000"}})" : "";
  return R"({"version": )" + std::to_string(version) + R"(, "windows": [{"components": [
    {"type": "0x201", "component": {"head": [0, 0, 39, 19], "major": )" +
         lb0 + R"(, "parts": [
      {"two_state": {"text_kind": 1, "key": 49,
        "pictures": {"entries": [{"internal": {"width": 1, "height": 1, "bpp": 16, "pixels": "1f000000"}}, 7], "count": 3},
        "symbols": {"offset": 5000},
        "off": {"label": {"text": "OFF"}}, "on": {"label": {"text": "ON"}}}},
      {"lamp": {"mode": 9, "period": 4)" +
         lampCtrl + R"(}}]}},
    {"type": "0x301", "component": {"head": [0, 0, 39, 19], "major": )" +
         lb0 + R"(, "parts": [
      {"two_state": {"off": 3}}, {"bit_set": {"mode": 6)" +
         sound + ctrl + R"(}}]}},
    {"type": "0x303", "component": {"head": [0, 0, 39, 19], "major": )" +
         lb0 + R"(, "parts": [
      {"two_state": {}}, {"bit_switch": {"write": {"area": 254, "start": 1, "width": 0}, "mode": 2)" +
         sound + ctrl + R"(}}]}}]}]})";
}

// The reference bytes for desc(version): the same three components in the same order, put together
// by the builder.
ProjectBuilder::Bytes built(int32_t version) {
  const ProjectBuilder::RegAddrBytes lb0 = ProjectBuilder::regAddr(0, 254, 0, 1, 0);
  ProjectBuilder::Picture px;
  px.width = 1;
  px.height = 1;
  px.bpp = 16;
  px.pixels = {0x1f, 0, 0, 0};
  ProjectBuilder::CmpTwoState lampFaces;
  lampFaces.textKind = 1;
  lampFaces.key = 49;
  // The explicit count of 3 is larger than the two entries, which shows that a given count is kept
  // and not worked out from the list. The second entry is a bare offset, 7, with no picture behind
  // it.
  lampFaces.pictures = ProjectBuilder::CmpFaceList{{ProjectBuilder::pictureFace(px, 16), {7}}, 3u};
  // No entries and no count, just an offset. 5000 is 0x1388, which lies past the end of this small
  // file; the dump test relies on that to see damage reported.
  lampFaces.symbols = ProjectBuilder::CmpFaceList{{}, std::nullopt, 5000u};
  lampFaces.texts[0] = ProjectBuilder::labelFace({}, {}, u"OFF");
  lampFaces.texts[1] = ProjectBuilder::labelFace({}, {}, u"ON");
  ProjectBuilder::CmpDispCtrl dc;
  dc.visibility.block = ProjectBuilder::CmpCond{.flags = 16};
  ProjectBuilder::CmpCtrl c;
  c.exCtrl.block = ProjectBuilder::CmpExCtrl{.flags = 0x2000};
  ProjectBuilder::CmpTwoState setFaces;
  // Index 0 is the off face and index 1 the on face. A plain number in the description, "off": 3,
  // becomes an id here and not a label.
  setFaces.texts[0].id = 3;

  ProjectBuilder b(version);
  ProjectBuilder::Window w;
  // The records take the same version as the builder, since their length depends on it.
  Rec lamp(version), set(version), sw(version);
  // The calls append in the order of the description's parts: head, address, faces, then the part
  // of the class. The control and sound values are given for every version, though desc omits them
  // from the older ones; the files can only match if the builder leaves them out there too.
  lamp.head(0, 0, 39, 19).regAddr(lb0).twoState(lampFaces).lamp({9, 4, dc});
  set.head(0, 0, 39, 19).regAddr(lb0).twoState(setFaces).bitSet({.mode = 6, .sound = {.clip = 2}, .ctrl = c});
  sw.head(0, 0, 39, 19).regAddr(lb0).twoState(ProjectBuilder::CmpTwoState{});
  sw.bitSwitch({.write = ProjectBuilder::regAddr(0, 254, 1, 1, 0), .mode = 2, .sound = {.clip = 2}, .ctrl = c});
  w.entries.push_back(lamp.entry(0x201));
  w.entries.push_back(set.entry(0x301));
  w.entries.push_back(sw.entry(0x303));
  b.addWindow(w);
  return b.build().bytes();
}

TEST_F(MkprojectTwoState, WritesTheBuildersRecordsByVersion) {
  struct Case {
    int32_t version;
    size_t lamp, set, sw;  // in-sequence bytes of each record
  };
  // head 8, major 16, two-state 20; lamp 8 (+8 above 24); set 4 (+16 from
  // 24, +16 above 24); switch 18 (the same).
  for (const Case& k : {Case{23, 52, 48, 62}, Case{24, 52, 64, 78}, Case{26, 60, 80, 94}}) {
    SCOPED_TRACE(k.version);
    std::string err;
    ASSERT_EQ(run(desc(k.version), &err), 0) << err;
    // Comparing whole files also covers the offsets inside the records, which shift when a record
    // changes its length.
    const ProjectBuilder::Bytes file = built(k.version);
    EXPECT_EQ(readFile("p.hmi"), std::string(file.begin(), file.end()));

    // New records with default parts are enough for the sizes: labels, pictures and condition
    // blocks are not counted in the sequence.
    Rec lamp(k.version), set(k.version), sw(k.version);
    lamp.head(0, 0, 0, 0).regAddr({}).twoState(ProjectBuilder::CmpTwoState{}).lamp({});
    set.head(0, 0, 0, 0).regAddr({}).twoState(ProjectBuilder::CmpTwoState{}).bitSet({});
    sw.head(0, 0, 0, 0).regAddr({}).twoState(ProjectBuilder::CmpTwoState{}).bitSwitch({});
    EXPECT_EQ(lamp.partsSize(), k.lamp);
    // For version 26 the sum is 8 + 16 + 20 + 4 + 16 + 16 = 80; version 24 lacks the last 16 and
    // gives 64, version 23 both and gives 48.
    EXPECT_EQ(set.partsSize(), k.set);
    EXPECT_EQ(sw.partsSize(), k.sw);
    // Absent sound: clip -1.
    if (k.version >= 24) {
      // The sound follows head, major, faces and the 4 bytes of the set part, so it starts at 8 +
      // 16 + 20 + 4 = 48, and 0xFF is the low byte of -1. In version 23 the sequence already ends
      // there, hence the condition.
      const ProjectBuilder::Bytes b = set.bytes(100);
      EXPECT_EQ(b.at(48), 0xFF);
    }
  }
}

TEST_F(MkprojectTwoState, DumpPrintsTheFacesAndClassParts) {
  std::string err, text;
  // Version 26 is used because its description carries all the optional parts.
  ASSERT_EQ(run(desc(26), &err), 0) << err;
  // The symbol list past the end is named as damage.
  EXPECT_EQ(dump(&text), 1) << text;
  // The exit code 1 does not cut the dump short: the parts after the damaged list have to be
  // printed as well. Numbers appear in hex, such as key 49 as 0x31 and flags 16 as 0x10. Only
  // presence is checked, not order.
  for (const char* want : {"damaged: symbols block at 0x1388 (8 bytes) past the end",
                           "VCmpBitmodeDisp",
                           "VCmpBitmodeSet",
                           "VCmpBitmodeSwitch",
                           "two_state: text_kind 1 (label) unused 0 key 0x31",
                           "symbols @0x00001388: past the end",
                           "count 3 @0x",
                           "[1] 0x00000007",
                           "off label @0x",
                           "\"OFF\"",
                           "on label @0x",
                           "\"ON\"",
                           "u32: 0x00000009",
                           "u32: 0x00000004",
                           "visibility @0x",
                           "flags 0x10",
                           "two_state: text_kind 0 (none)",
                           "off: text @0x00000003",
                           "u16: 0x0006",
                           "sound: clip 2",
                           "ex_ctrl @0x",
                           "addr: area 254 start 1",
                           "u16: 0x0002"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

TEST_F(MkprojectTwoState, RefusesPartsBeforeTheirVersion) {
  struct Case {
    const char* desc;
    const char* err;
  };
  // The version cases use the last version without the key, for example 24 for disp_ctrl, to pin
  // the exact limit. The others show that write belongs to bit_switch and not to bit_set, that the
  // path reaches into nested labels, and that a list is given either by offset or by entries and
  // count.
  const Case cases[] = {
      {R"({"version": 24, "windows": [{"components": [{"type": 1, "component": {"parts": [{"lamp": {"disp_ctrl": {}}}]}}]}]})",
       "parts[0].lamp.disp_ctrl: not in the file before version 25"},
      {R"({"version": 23, "windows": [{"components": [{"type": 1, "component": {"parts": [{"bit_set": {"sound": {}}}]}}]}]})",
       "parts[0].bit_set.sound: not in the file before version 24"},
      {R"({"version": 24, "windows": [{"components": [{"type": 1, "component": {"parts": [{"bit_switch": {"ctrl": {}}}]}}]}]})",
       "parts[0].bit_switch.ctrl: not in the file before version 25"},
      {R"({"version": 26, "windows": [{"components": [{"type": 1, "component": {"parts": [{"bit_set": {"write": {}}}]}}]}]})",
       "parts[0].bit_set.write: unknown key"},
      {R"({"version": 26, "windows": [{"components": [{"type": 1, "component": {"parts": [{"two_state": {"off": {"label": {"txt": "x"}}}}]}}]}]})",
       "two_state.off.label.txt: unknown key"},
      {R"({"version": 26, "windows": [{"components": [{"type": 1, "component": {"parts": [{"two_state": {"pictures": {"offset": 1, "count": 2}}}]}}]}]})",
       "two_state.pictures.offset: conflicts with entries and count"},
  };
  for (const Case& k : cases) {
    std::string err;
    EXPECT_EQ(run(k.desc, &err), 1) << k.desc;
    EXPECT_NE(err.find(k.err), std::string::npos) << err;
  }
}

}  // namespace
