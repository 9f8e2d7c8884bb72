// mkproject's alarms: the list and items written as ProjectBuilder writes
// them, the list's offset in the count block; hmidump --background prints
// them and names damage with exit 1.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;

// Writes alarm items with mkproject, compares the file with ProjectBuilder's image of the same
// items, then reads it back through hmidump. The builder's image also supplies the offsets that
// the expected dump text is printed with, so the byte comparison has to hold before the dump is
// checked. A copy cut inside the second item shows how damage is reported, and a table of bad
// descriptions checks the key paths in the errors. run() takes a whole argument list because two
// programs are started through it.
class MkprojectAlarms : public PanelRootFixture {
 protected:
  int run(std::vector<std::string> argv, std::string* out, std::string* err) {
    const int st = testkit::runProgram(argv, out, err);
    return st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

TEST_F(MkprojectAlarms, WritesTheBuildersItemsAndHmidumpPrintsThem) {
  writeFile("desc.json", R"({"version": 26, "count_block": {"alarms": 5}, "alarms": [
    {"address": {"area": 254, "start": 100, "width": 0}, "beep": 30, "sound": 2, "group": 4,
     "text": {"rect": [0, 0, 99, 15], "font": {"size": 16}, "text": "Oil"}},
    {"address": {"station": 3, "area": 3, "start": 7}, "level": 0}]})");
  std::string out, err;
  ASSERT_EQ(run({PANEL_MKPROJECT, path("desc.json"), path("a.hmi")}, &out, &err), 0) << err;

  ProjectBuilder b(26);
  // The third value is the alarms count of 5; it is independent of the list, which holds two
  // items.
  b.setCountBlock(0, {0, 0, 5, 0, 0, 0});
  ProjectBuilder::AlarmItem a;
  // The description gives no count for this address, and the builder's matching value is 1; the
  // last argument is the width, 0.
  a.addr = ProjectBuilder::regAddr(0, 254, 100, 1, 0);
  a.beepLength = 30;
  a.sound.clip = 2;
  a.group = 4;
  a.font.size = 16;
  a.label = u"Oil";
  b.addAlarm(a);
  ProjectBuilder::AlarmItem c;
  c.addr = ProjectBuilder::regAddr(3, 3, 7);
  c.level = 0;
  // An item without "text" has text kind 0 and no label. The builder's item has to be told so: the
  // first item leaves textKind alone and is dumped as kind 1.
  c.textKind = 0;
  c.label.clear();
  b.addAlarm(c);
  const auto im = b.build();
  ASSERT_EQ(readFile("a.hmi"), std::string(im.bytes().begin(), im.bytes().end()));

  ASSERT_EQ(run({PANEL_HMIDUMP, "--background", path("a.hmi")}, &out, &err), 0) << err;
  // The list's offset is stored 12 bytes into the count block. The list itself starts with a u32,
  // followed by one u32 offset per item, hence list + 4 and list + 8 below.
  const uint32_t list = im.u32At(uint64_t{im.offsetOf(ProjectBuilder::Part::CountBlock)} + 12);
  char head[320];
  std::snprintf(head, sizeof head,
                "background table @0x%08x\n  plc_ctrl: 0x00000000\n  events: 0x00000000\n  alarms: 0x%08x\n"
                "  trends_a: 0x00000000\n  trends_b: 0x00000000\nalarm list @0x%08x: 2 items\n",
                im.offsetOf(ProjectBuilder::Part::CountBlock), list, list);
  char items[640];
  std::snprintf(
      items, sizeof items,
      "  [0] @0x%08x: station 0 area 254 start 100 count 1 width 0 unit 0\n"
      "    level 1, text kind 1, beep 30\n    text: label rect 0,0,99,15 \"Oil\"\n    sound: 2\n    group: 4\n"
      "  [1] @0x%08x: station 3 area 3 start 7 count 1 width 2 unit 2\n"
      "    level 0, text kind 0, beep 0\n    sound: -1\n    group: 0\n",
      im.u32At(list + 4), im.u32At(list + 8));
  EXPECT_EQ(out, std::string(head) + items);

  // The second item cut short: what could be read, then the damage.
  std::string bytes = readFile("a.hmi");
  // Keeps 30 bytes of the second item, so the file ends inside it.
  bytes.resize(im.u32At(list + 8) + 30);
  writeFile("cut.hmi", bytes);
  // Exit 1 does not mean empty output: item 0 is still printed ahead of the damage line.
  EXPECT_EQ(run({PANEL_HMIDUMP, "--background", path("cut.hmi")}, &out, &err), 1);
  EXPECT_NE(out.find("  [0] @"), std::string::npos) << out;
  EXPECT_NE(out.find("damaged: alarm 1"), std::string::npos) << out;
}

TEST_F(MkprojectAlarms, RefusesBadItemsWithTheKeysPath) {
  struct Case {
    const char* desc;
    const char* err;
  };
  // In the second case the empty first item is passed over and the error names index 1.
  const Case cases[] = {
      {R"({"version": 26, "alarms": [{"colour": 1}]})", "alarms[0].colour: unknown key"},
      {R"({"version": 26, "alarms": [{}, {"level": 300}]})", "alarms[1].level"},
      {R"({"version": 26, "alarms": [{"text": {"rect": [1, 2]}}]})", "alarms[0].text.rect: expected [left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desc);
    writeFile("bad.json", c.desc);
    std::string out, err;
    EXPECT_NE(run({PANEL_MKPROJECT, path("bad.json"), path("bad.hmi")}, &out, &err), 0);
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
  }
}

}  // namespace
