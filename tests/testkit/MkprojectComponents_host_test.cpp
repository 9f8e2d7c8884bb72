// mkproject's component records: a window's "component" entries written
// exactly as ProjectBuilder::CmpRecord writes them, the operation-log CSV
// settings, parts refused below their format version; hmidump --cmp prints
// a record by its layout and names blocks past the end.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>

#include "core/base/VBytes.h"
#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;

// Describes component records in JSON, has mkproject write them, and compares the file with the
// records that ProjectBuilder::CmpRecord builds. run() replaces desc.json and writes p.hmi; dump()
// starts hmidump on that same p.hmi, so it has to follow a successful run() and sees the latest
// file. Record offsets for the dump are taken from a builder image with the same layout. The
// remaining tests cover blocks that point past the end of the file and descriptions that must be
// refused.
class MkprojectComponents : public PanelRootFixture {
 protected:
  int run(const std::string& json, std::string* out, std::string* err) {
    writeFile("desc.json", json);
    const int st = testkit::runProgram({PANEL_MKPROJECT, path("desc.json"), path("p.hmi")}, out, err);
    return st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // The options go first and the path of p.hmi is appended last. hmidump's stderr is dropped, so
  // the text that the tests look for, damage lines included, has to come on stdout.
  int dump(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv{PANEL_HMIDUMP};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path("p.hmi"));
    std::string err;
    const int st = testkit::runProgram(argv, out, &err);
    return st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

// One entry of a window's component list, pasted into a larger description by the test. probe()
// builds the same record by hand, so a change to a part here needs the same change there, at the
// same place in the order.
const char* kProbe = R"({"type": "0x7f01", "component": {"head": [10, 20, 109, 59],
  "major": {"area": 255, "start": 100},
  "parts": [{"u32": "0x1111"}, {"u32": "0x2222"}, {"sound": {"clip": 3}},
    {"ctrl": {"visibility": {"flags": 1, "addr": {"area": 254, "start": 7, "width": 0}},
              "enable": {"offset": 0},
              "ex_ctrl": {"flags": "0x2001", "interval": 5, "min_press": 5, "label": {"text": "Pump"}},
              "reg_offset": {"mask": "0x12", "addrs": [{"area": 255, "start": 200}, {"area": 255, "start": 201}]}}},
    {"id_list": {"entries": [1, 2]}}, {"digit": {"type": 5, "p": [1.5, 0, 10, 0]}}, {"i16": -2}]}})";

// Builder's counterpart of kProbe, for format version 26.
ProjectBuilder::CmpRecord probe() {
  ProjectBuilder::CmpRecord r(26);
  ProjectBuilder::CmpCtrl c;
  c.visibility.block = ProjectBuilder::CmpCond{.flags = 1, .addr = ProjectBuilder::regAddr(0, 254, 7, 1, 0)};
  // A bare offset is stored as it is, with no block behind it; 0 is dumped as "none".
  c.enable.offset = 0;
  ProjectBuilder::CmpExCtrl x;
  // The interval shares the flags word, from bit 16 up: 0x2001 | 5 << 16 = 0x52001, the value that
  // the dump shows. The dump prints this 5 as 50 ticks.
  x.flags = 0x2001 | 5u << 16;
  x.minPress = 5;
  x.label = u"Pump";
  c.exCtrl.block = x;
  // The address count is not given here; two addresses are dumped as count 2.
  c.regOffset.block = ProjectBuilder::CmpRegOffset{.mask = 0x12,
                                                   .addrs = {ProjectBuilder::regAddr(0, 255, 200),
                                                             ProjectBuilder::regAddr(0, 255, 201)}};
  // Calls append to the record in file order: head, the major address, then the parts in the order
  // of the JSON list. Swapping two calls would change the bytes.
  r.head(10, 20, 109, 59).regAddr(ProjectBuilder::regAddr(0, 255, 100)).u32(0x1111).u32(0x2222);
  // The signed "i16": -2 is the same 16 bits as 0xFFFE, since 0x10000 - 2 = 0xFFFE.
  r.sound({.clip = 3}).ctrl(c).idList({1, 2}).digit({.type = 5, .p = {1.5, 0, 10, 0}}).u16(0xFFFE);
  return r;
}

TEST_F(MkprojectComponents, WritesTheBuildersRecord) {
  const std::string desc = std::string(R"({"version": 26,
    "settings": {"oper_log": {"medium": 1, "flags": 1, "name": "ops", "limit": 3, "block_size": 100}},
    "windows": [{"corners": [0, 0, 799, 479], "components": [)") +
                           kProbe + R"(, {"type": 1, "record": {"raw": "0102"}}]}]})";
  std::string out, err;
  ASSERT_EQ(run(desc, &out, &err), 0) << err;

  ProjectBuilder b(26);
  // "medium" is passed on its own, while the other oper_log keys form a separate CSV settings
  // block.
  b.settings().setOperLog(1,
                          ProjectBuilder::csvSettings(26, {.flags = 1, .name = "ops", .limit = 3, .blockSize = 100}));
  // Left and top keep the builder's defaults, which have to agree with the zeros in "corners".
  ProjectBuilder::Window w;
  w.right = 799;
  w.bottom = 479;
  w.entries.push_back(probe().entry(0x7F01));
  w.entries.push_back({.type = 1, .record = {1, 2}});
  b.addWindow(w);
  const ProjectBuilder::Bytes file = b.build().bytes();
  EXPECT_EQ(readFile("p.hmi"), std::string(file.begin(), file.end()));

  // hmidump reads the record back by its layout.
  const ProjectBuilder::Image im = b.build();
  // Follows two offsets: the window table's first u32 leads to window 0, and the u32 at byte 40 of
  // the window leads to its first component record. The image comes from a second build() of the
  // same builder, so the offset fits p.hmi only while repeated builds give the same layout.
  const uint32_t rec = im.u32At(im.u32At(im.offsetOf(ProjectBuilder::Part::WindowTable)) + 40);
  std::string text;
  // The caller supplies the layout as a list of part names, which must follow the order in which
  // the record was written.
  ASSERT_EQ(dump({"--cmp", std::to_string(rec), "head,major,u32,u32,sound,ctrl,id_list,digit,i16"}, &text), 0) << text;
  // Corners are inclusive, so the size is 109 - 10 + 1 = 100 by 59 - 20 + 1 = 40.
  for (const char* want :
       {"head: (10, 20)-(109, 59) 100x40", "major: area 255 start 100 count 1", "sound: clip 3", "visibility @0x",
        "enable: none (0x00000000)", "flags 0x00052001 (interval 50 ticks) min_press 5", "label @0x", "\"Pump\"",
        "reg_offset @0x", "count 2 mask 0x00000012", "[1] area 255 start 201", "id_list: count 2",
        "digit: type 5 scaling 0 digits 0.0 p 1.5 0 10 0", "i16: -2"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  // In a window dump the probe's record follows its window.
  ASSERT_EQ(dump({"--window", "0"}, &text), 0) << text;
  char at[40];
  std::snprintf(at, sizeof at, "component @0x%08x (version 26)", rec);
  EXPECT_NE(text.find(at), std::string::npos) << text;
  EXPECT_NE(text.find("\"Pump\""), std::string::npos) << text;
  // The u32 at byte 316 of the settings is the offset of the CSV block, which --cmp can print too
  // when given the layout "csv".
  const uint32_t csv = vbytes::loadU32Le(im.settingsBytes() + 316);
  ASSERT_EQ(dump({"--cmp", std::to_string(csv), "csv"}, &text), 0);
  EXPECT_NE(text.find("csv: flags 0x00000001 name \"ops\" limit 3 block_size 100"), std::string::npos) << text;
}

TEST_F(MkprojectComponents, DumpNamesBlocksPastTheEnd) {
  // The visibility offset 0x100000 is 1048576, far beyond this small file. reg_offset claims 20
  // addresses but lists one, and id_list claims 9 entries at an offset near 2 GiB.
  const std::string desc = R"({"version": 26, "windows": [{"components": [{"type": 1, "component": {
    "parts": [{"ctrl": {"visibility": {"offset": "0x100000"}, "reg_offset": {"mask": 1, "count": 20,
              "addrs": [{"area": 255}]}}}, {"id_list": {"count": 9, "offset": "0x7fffff00"}}]}}]}]})";
  std::string out, err;
  ASSERT_EQ(run(desc, &out, &err), 0) << err;
  ProjectBuilder b(26);
  // Only the record's position is wanted from this image. Its contents differ from the described
  // record, but the record starts at the same offset in both.
  const ProjectBuilder::Image im = [&] {
    ProjectBuilder::Window w;
    ProjectBuilder::CmpRecord r(26);
    r.head(0, 0, -1, -1).ctrl({}).idList({});
    w.entries.push_back(r.entry(1));
    b.addWindow(w);
    return b.build();
  }();
  const uint32_t rec = im.u32At(im.u32At(im.offsetOf(ProjectBuilder::Part::WindowTable)) + 40);
  std::string text;
  // The bad blocks make the exit code 1, yet the lines for them are still printed. Of the 20
  // addresses claimed, 16 are taken.
  EXPECT_EQ(dump({"--cmp", std::to_string(rec), "head,ctrl,id_list"}, &text), 1);
  EXPECT_NE(text.find("visibility @0x00100000: past the end"), std::string::npos) << text;
  EXPECT_NE(text.find("count 20 (16 taken)"), std::string::npos) << text;
  EXPECT_NE(text.find("damaged: visibility block at 0x100000 (40 bytes) past the end"), std::string::npos) << text;
}

TEST_F(MkprojectComponents, RefusesBadComponents) {
  struct Case {
    const char* desc;
    const char* err;
  };
  // Limits are tried one step outside: ctrl at version 24 when it needs 25, sound at 23 when it
  // needs 24, interval 64 against a maximum of 63, and a name of 33 bytes against 32. An empty
  // oper_log still conflicts with rec_oper, and a condition given by offset takes no block keys
  // such as flags.
  const Case cases[] = {
      {R"({"version": 24, "windows": [{"components": [{"type": 1, "component": {"parts": [{"ctrl": {}}]}}]}]})",
       "windows[0].components[0].component.parts[0].ctrl: not in the file before version 25"},
      {R"({"version": 23, "windows": [{"components": [{"type": 1, "component": {"parts": [{"sound": {}}]}}]}]})",
       "parts[0].sound: not in the file before version 24"},
      {R"({"version": 26, "windows": [{"components": [{"type": 1, "component": {"parts": [{"u64": 1}]}}]}]})",
       "parts[0]: unknown part \"u64\""},
      {R"({"version": 26, "windows": [{"components": [{"type": 1, "component": {}, "double": {}}]}]})",
       "components[0]: more than one of record, double, component"},
      {R"({"version": 26, "windows": [{"components": [{"type": 1, "component": {"parts": [
          {"ctrl": {"ex_ctrl": {"interval": 64}}}]}}]}]})",
       "ex_ctrl.interval: expected 0..63"},
      {R"({"version": 26, "windows": [{"components": [{"type": 1, "component": {"parts": [
          {"ctrl": {"enable": {"offset": 4, "flags": 1}}}]}}]}]})",
       "enable.flags: unknown key"},
      {R"({"version": 26, "settings": {"rec_oper": [1, 2], "oper_log": {}}})",
       "settings.oper_log: conflicts with rec_oper"},
      {R"({"version": 26, "settings": {"oper_log": {"name": "123456789012345678901234567890123"}}})",
       "settings.oper_log.name: longer than 32 bytes"},
  };
  for (const Case& c : cases) {
    std::string err;
    // A null output pointer is passed because only stderr is checked here.
    EXPECT_EQ(run(c.desc, nullptr, &err), 1) << c.desc;
    EXPECT_NE(err.find(c.err), std::string::npos) << c.desc << " -> " << err;
  }
}

}  // namespace
