// Channel and grid records as a user writes them: mkproject's "channel" and
// "grid" parts give the builder's bytes, hmidump prints them by the
// "channel1", "channel2" and "grid" layouts, the runtime's readers load
// them back, and damage is named.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "history/VGraphChannel.h"
#include "history/VGrid.h"
#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SceneCheck.h"

namespace {

using B = testkit::ProjectBuilder;

// The tests run mkproject and hmidump as child processes and check their results against
// ProjectBuilder's image and the runtime's own readers. make turns a list of parts into d.json and
// then d.hmi; dump and fileBytes work on whichever d.hmi was written last, so they need a
// successful make or a direct write first. The runtime readers depend on the global project file
// and format version, which are saved when the fixture is constructed and restored in TearDown.
class TrendRecords : public PanelRootFixture {
 protected:
  void TearDown() override {
    pfile = savedFile_;
    glob_start_area.version_code = savedVersion_;
    PanelRootFixture::TearDown();
  }
  int make(int version, const std::string& parts, std::string* err) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // mkproject opens the file. The parts text is pasted in unchecked, which lets a test pass bad
    // keys or values.
    std::ofstream(path("d.json")) << R"({"version": )" << version
                                  << R"(, "windows": [{"components": [{"type": "0x504", "component": {)"
                                  << R"("head": [0, 0, 199, 99], "parts": [)" << parts << "]}}]}]}";
    std::string out;
    return testkit::exitCode(
        testkit::runProgram({testkit::buildToolPath("mkproject"), path("d.json"), path("d.hmi")}, &out, err));
  }
  // The first argument is the record's file offset in decimal, and the layout names the parts to
  // read from there in order. The tool's error text is dropped; callers judge by the exit code and
  // the printed output.
  int dump(const std::string& at, const std::string& layout, std::string* out) {
    std::string err;
    return testkit::exitCode(
        testkit::runProgram({testkit::buildToolPath("hmidump"), "--cmp", at, layout, path("d.hmi")}, out, &err));
  }
  std::string fileBytes() {
    std::ifstream f(path("d.hmi"), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  VHmiFile* savedFile_ = pfile;
  int32_t savedVersion_ = glob_start_area.version_code;
};

constexpr const char* kParts =
    R"({"channel": {"type": 0, "upper": 1000, "lower": -50, "pen": {"style": 1, "width": 3, "color": "0xf800"},)"
    R"( "style": {"node": 3, "link": 1, "node_size": 8, "limit_reg": true}, "limit": {"area": 255, "start": 40,)"
    R"( "count": 2}, "node_color": "0x07e0"}},)"
    R"( {"channel": {"kind": 2, "type": 4, "upper": 1.5, "lower": -2.25, "upper2": 10.5, "lower2": 0,)"
    R"( "title": {"text": 256, "digits": 4, "decimals": 1}, "tail": "0102030405060708"}},)"
    R"( {"grid": {"rows": 4, "cols": 5, "pen": {"style": 2, "width": 1, "color": "0x07e0"}, "background": "0x18e3"}})";

TEST_F(TrendRecords, WrittenDumpedAndReadBack) {
  std::string err;
  ASSERT_EQ(make(26, kParts, &err), 0) << err;

  B::GraphChannel c1;
  c1.upper = 1000;
  c1.lower = -50;
  c1.pen = {1, 0, 3, 0xF800};
  c1.style = B::channelStyle(3, 1, 8, true);
  c1.limitReg = B::regAddr(0, 255, 40, 2);
  c1.nodeColor = 0x07E0;
  B::GraphChannel c2;
  c2.type = 4;
  // Float limits share the integer fields of the record, so they are stored as their bit patterns:
  // 1.5 becomes 0x3FC00000.
  c2.upper = B::floatBits(1.5f);
  c2.lower = B::floatBits(-2.25f);
  c2.upper2 = B::floatBits(10.5f);
  // In a kind 2 channel the column title occupies the place of the pen, which is why the tool
  // refuses both keys together.
  c2.pen = B::columnTitle(256, 4, 1);
  c2.style = B::channelStyle(0, 0, 0, false, true);
  c2.tail = {1, 2, 3, 4, 5, 6, 7, 8};
  B b(26);
  B::Window w;
  B::CmpRecord r(26);
  // The head takes 8 bytes, so the three references lie at offsets 8, 12 and 16 of the component
  // record, in the order they are added here.
  r.head(0, 0, 199, 99).channelRef(1, c1).channelRef(2, c2).gridRef({4, 5, {2, 0, 1, 0x07E0}, 0x18E3});
  w.entries.push_back(r.entry(0x504));
  b.addWindow(w);
  const B::Image im = b.build();
  const std::string file = fileBytes();
  // Once the bytes are equal, offsets looked up in the builder's image are valid for the file on
  // disk too. The rest of the test relies on this.
  ASSERT_EQ(file, std::string(im.bytes().begin(), im.bytes().end()));
  // The first word of the window table leads to the window record, and the word 40 bytes into that
  // leads to the component record.
  const uint32_t rec = im.u32At(im.u32At(im.offsetOf(B::Part::WindowTable)) + 40);

  std::string out;
  ASSERT_EQ(dump(std::to_string(rec), "head,channel1,channel2,grid", &out), 0) << out;
  const uint32_t o1 = im.u32At(rec + 8), o2 = im.u32At(rec + 12), og = im.u32At(rec + 16);
  char expect[1024];
  // The style word is the sum of its fields: size 8 gives 0x80000, link 1 gives 0x1000, node 3
  // gives 0x300 and the limit register flag gives 1, together 0x00081301. The expected text stops
  // after "limit: ", so the register's printed form is not checked.
  std::snprintf(expect, sizeof expect,
                "  channel1 @0x%08x: byte0 0 type 0 (s16) limits -50..1000\n"
                "    pen: style 1 (second 0x00) width 3 colour 0x0000f800\n"
                "    style 0x00081301 (node 3 size 8 link 1, limit register) node colour 0x000007e0\n"
                "    limit: ",
                o1);
  EXPECT_NE(out.find(expect), std::string::npos) << out;
  // The second channel and the grid are matched as one block, so nothing may be printed between
  // them. The title flag alone sets the style's top bit.
  std::snprintf(expect, sizeof expect,
                "  channel2 @0x%08x: byte0 0 type 4 (float) limits -2.25..1.5\n"
                "    second limits 0..10.5\n"
                "    title text 0x00000100 digits 4 decimals 1\n"
                "    style 0x80000000 (node 0 size 0 link 0) node colour 0x00000000\n"
                "  grid @0x%08x: rows 4 cols 5 pen style 2 width 1 colour 0x000007e0 background 0x000018e3\n",
                o2, og);
  EXPECT_NE(out.find(expect), std::string::npos) << out;

  std::unique_ptr<VHmiFile> f(VHmiFile::fromMemory(file.data(), file.size()));
  pfile = f.get();
  // The record fields depend on the format version, so it is set before any reader runs.
  glob_start_area.version_code = 26;
  const VRegAddr block = VRegAddr::load(B::regAddr(0, 255, 100, 4, 4).data());
  VGraphChannel a, p;
  ASSERT_TRUE(a.init(static_cast<int>(o1), 1, block));
  EXPECT_EQ(a.dataType, kSampS16);
  EXPECT_EQ(a.pad, 2);
  EXPECT_EQ(a.nodeType(), 3);
  EXPECT_EQ(a.linkType(), 1);
  EXPECT_EQ(a.nodeSize(), 8);
  EXPECT_TRUE(a.hasLimitReg());
  EXPECT_EQ(a.limitReg.reg_addr_start, 40u);
  ASSERT_TRUE(p.init(static_cast<int>(o2), 2, block));
  EXPECT_EQ(p.multiple, 2);
  // Two float values of 4 bytes each make the 8.
  EXPECT_EQ(p.size(), 8);
  // Limits are compared as bit patterns, so no rounding can hide a difference.
  EXPECT_EQ(p.upper, B::floatBits(1.5f));
  EXPECT_EQ(p.upper2, B::floatBits(10.5f));
  EXPECT_TRUE(p.isTitled());
  EXPECT_NE(p.ex.title, nullptr);  // the label offset 256 reads as an (empty) text
  EXPECT_EQ(p.ex.nChs(), 6);
  VGrid g;
  ASSERT_TRUE(g.init(static_cast<int>(og)));
  EXPECT_EQ(g.rows, 4u);
  EXPECT_EQ(g.cols, 5u);
  EXPECT_EQ(g.bgColor, 0x18E3u);
}

TEST_F(TrendRecords, VersionGatesAndDamage) {
  std::string err, out;
  // Below format 25 the style word and the limit register are written 0.
  ASSERT_EQ(make(24, R"({"channel": {"style": {"node": 1, "node_size": 5}, "limit": {"area": 255, "start": 9}}})",
                 &err),
            0)
      << err;
  const std::string file = fileBytes();
  const B::Image im = [] {
    B b(24);
    B::Window w;
    B::CmpRecord r(24);
    B::GraphChannel c;
    c.style = B::channelStyle(1, 0, 5);
    c.limitReg = B::regAddr(0, 255, 9);
    r.head(0, 0, 199, 99).channelRef(1, c);
    w.entries.push_back(r.entry(0x504));
    b.addWindow(w);
    return b.build();
  }();
  ASSERT_EQ(file, std::string(im.bytes().begin(), im.bytes().end()));
  const uint32_t rec = im.u32At(im.u32At(im.offsetOf(B::Part::WindowTable)) + 40);
  // The word at 20 in the channel record is the style. Node 1 and size 5 would give 0x00050100 in
  // a format that keeps it.
  EXPECT_EQ(im.u32At(im.u32At(rec + 8) + 20), 0u);
  // Keys a kind-1 channel lacks, and bad style values, name their path.
  const struct {
    const char* parts;
    const char* says;
  } bad[] = {
      {R"({"channel": {"upper2": 1}})", "upper2: a kind 1 channel has no such field"},
      {R"({"channel": {"kind": 3}})", "kind: expected 1 or 2"},
      {R"({"channel": {"style": {"node": 16}}})", "node: expected an integer from 0 to 15"},
      {R"({"channel": {"pen": {}, "title": {}}})", "title: conflicts with pen"},
      {R"({"grid": {"lines": 2}})", "lines: unknown key"},
  };
  // Each entry spoils one key and must make the tool fail. Node 16 is the first value that does
  // not fit the four bits it has in the style word.
  for (const auto& c : bad) {
    SCOPED_TRACE(c.parts);
    EXPECT_NE(make(26, c.parts, &err), 0);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
  // A channel offset past the end of the file, and a grid record cut short.
  B b(26);
  B::Window w;
  B::CmpRecord r(26);
  // This raw word stands where the first reference would be. The layout below names channel2
  // directly after the head, so it is read from offset 8 here, not from 12 as in the other test.
  r.head(0, 0, 199, 99).u32(0x7FFFFF00);
  w.entries.push_back(r.entry(0x504));
  b.addWindow(w);
  const B::Image dmg = b.build();
  writeFile("d.hmi", std::string(dmg.bytes().begin(), dmg.bytes().end()));
  const uint32_t at = dmg.u32At(dmg.u32At(dmg.offsetOf(B::Part::WindowTable)) + 40);
  EXPECT_EQ(dump(std::to_string(at), "head,channel2", &out), 1);
  EXPECT_NE(out.find("channel2 @0x7fffff00: past the end"), std::string::npos) << out;
  // Only two bytes remain from this offset, yet the dump must still name the grid before it exits
  // with 1.
  EXPECT_EQ(dump(std::to_string(dmg.size() - 2), "grid", &out), 1);
  EXPECT_NE(out.find("grid @0x"), std::string::npos) << out;
}

}  // namespace
