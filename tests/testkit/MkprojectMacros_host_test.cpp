// mkproject's macro entries: the structured form written as ProjectBuilder
// writes it beside {"raw"} and null, its errors naming the path; hmidump
// --macros prints each entry's blocks and names damage with exit 1.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;

// Writes macro entries with mkproject, checks them against ProjectBuilder's image and then against
// the raw bytes at known offsets, and reads them back with hmidump --macros. Offsets in the
// expected dump come from the builder's image, which is valid because the files are first shown to
// be equal. For the damage test the file is written straight from the builder, without mkproject.
// Bad descriptions are wrapped one at a time into a project, so the error paths start at
// macros[0].
class MkprojectMacros : public PanelRootFixture {
 protected:
  int run(std::vector<std::string> argv, std::string* out, std::string* err) {
    const int st = testkit::runProgram(argv, out, err);
    return st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

// Three forms of an entry: structured, raw bytes, and null for a table slot without a macro.
// Blocks left out of the structured entry are still written, as empty ones. The 1025 elements are
// 0x0401, which needs both bytes of the u16.
constexpr const char* kDesc = R"({"version": 26, "settings": {"start_macro": 2}, "macros": [
  {"file": 7,
   "inputs": {"bits": {"elements": 12, "addrs": [{"area": 254, "start": 100, "count": 10, "width": 0}]},
              "words": {"elements": 1025, "addrs": [{"area": 255, "start": 200, "count": 4},
                                                    {"station": 2, "area": 3, "start": 9, "count": 2, "width": 4}]}},
   "outputs": {"dwords": {"elements": 2, "addrs": [{"area": 255, "start": 300, "count": 4, "format": 8}]}}},
  {"raw": "05 00 00 00"},
  null]})";

TEST_F(MkprojectMacros, WritesTheBuildersEntriesAndHmidumpPrintsThem) {
  writeFile("desc.json", kDesc);
  std::string out, err;
  ASSERT_EQ(run({PANEL_MKPROJECT, path("desc.json"), path("m.hmi")}, &out, &err), 0) << err;

  ProjectBuilder b(26);
  b.settings().setStartMacro(2);
  ProjectBuilder::MacroEntry m;
  m.file = 7;
  m.blocks[ProjectBuilder::kMacroInBits] = {12, {ProjectBuilder::regAddr(0, 254, 100, 10, 0)}};
  m.blocks[ProjectBuilder::kMacroInWords] = {1025,
                                             {ProjectBuilder::regAddr(0, 255, 200, 4),
                                              ProjectBuilder::regAddr(2, 3, 9, 2, 4)}};
  // The format is not among the arguments passed to regAddr, so it is set by hand in byte 14 of
  // the 16-byte address.
  ProjectBuilder::RegAddrBytes writeOnly = ProjectBuilder::regAddr(0, 255, 300, 4);
  writeOnly[14] = 8;
  // Index 7 is the last of the eight blocks, the out dwords: the four input blocks come first,
  // then the four output blocks, each group in the order bits, bytes, words, dwords.
  m.blocks[7] = {2, {writeOnly}};
  b.addMacro(m);
  b.addMacro(ProjectBuilder::Bytes{5, 0, 0, 0});
  // A null entry still takes a place in the table, so the count is 3 and its stored offset is 0,
  // as checked below.
  b.addNoMacro();
  const auto im = b.build();
  ASSERT_EQ(readFile("m.hmi"), std::string(im.bytes().begin(), im.bytes().end()));

  // The entry as the format has it: file number, then per block u16
  // elements, u16 address count and the addresses.
  const uint32_t table = im.offsetOf(ProjectBuilder::Part::MacroTable);
  // The table is a u32 count followed by one u32 offset per macro: the first at + 4, the second at
  // + 8, the third at + 12.
  const uint32_t e = im.u32At(table + 4);
  const unsigned char* p = im.bytes().data() + e;
  EXPECT_EQ(vbytes::loadU32Le(p), 7u);
  // Positions follow from the sizes: the file number fills bytes 0 to 3, the in bits header 4 to 7
  // and its one address 8 to 23. In bytes therefore starts at 24 and, having no address, is
  // followed by in words at 28.
  EXPECT_EQ(vbytes::loadU16Le(p + 4), 12);
  EXPECT_EQ(vbytes::loadU16Le(p + 6), 1);
  EXPECT_EQ(p[8 + 5], 254);                  // the bit address's area
  EXPECT_EQ(vbytes::loadU32Le(p + 24), 0u);  // in bytes: 0 elements, no address
  EXPECT_EQ(vbytes::loadU16Le(p + 28), 1025);
  EXPECT_EQ(vbytes::loadU16Le(p + 30), 2);
  EXPECT_EQ(im.u32At(table), 3u);
  EXPECT_EQ(im.u32At(table + 12), 0u);

  ASSERT_EQ(run({PANEL_HMIDUMP, "--macros", path("m.hmi")}, &out, &err), 0) << err;
  char want[2048];
  // The end offset is e + 100: 4 bytes of file number, 8 block headers of 4 bytes, and 4 addresses
  // of 16 bytes (one in bits, two in words, one out dwords).
  std::snprintf(
      want, sizeof want,
      "macro table @0x%08x: 3 macros\n"
      "start macro: 2\n"
      "  [0] @0x%08x: file 7 (./macro_7.so)\n"
      "    in bits: 12 elements, 1 addresses\n"
      "      [0] area 254 start 100 count 10 width 0 (station 0, link 0, plc 0, unit 0, format 0x00, flags 0x00)\n"
      "    in bytes: 0 elements, 0 addresses\n"
      "    in words: 1025 elements, 2 addresses\n"
      "      [0] area 255 start 200 count 4 width 2 (station 0, link 0, plc 0, unit 2, format 0x00, flags 0x00)\n"
      "      [1] area 3 start 9 count 2 width 4 (station 2, link 0, plc 0, unit 4, format 0x00, flags 0x00)\n"
      "    in dwords: 0 elements, 0 addresses\n"
      "    out bits: 0 elements, 0 addresses\n"
      "    out bytes: 0 elements, 0 addresses\n"
      "    out words: 0 elements, 0 addresses\n"
      "    out dwords: 2 elements, 1 addresses\n"
      "      [0] area 255 start 300 count 4 width 2 (station 0, link 0, plc 0, unit 2, format 0x08, flags 0x00)\n"
      "    end @0x%08x\n"
      "  [1] @0x%08x: file 5 (./macro_5.so)\n",
      table, e, e + 4 + 8 * 4 + 4 * 16, im.u32At(table + 8));
  // The raw entry is only its file number: its first block is past the end.
  EXPECT_EQ(out.substr(0, std::string(want).size()), want) << out;
}

TEST_F(MkprojectMacros, HmidumpNamesAnEntryCutShortAndTheStartMacroPastTheTable) {
  ProjectBuilder b(26);
  // The table will hold one macro, so start macro 4 lies beyond it. The dump remarks on that in
  // its start macro line.
  b.settings().setStartMacro(4);
  ProjectBuilder::MacroEntry m;
  m.file = 1;
  m.blocks[ProjectBuilder::kMacroInBytes] = {8, {ProjectBuilder::regAddr(0, 255, 10, 4)}};
  // Has to come after the block is assigned, because that assignment replaces the whole block. The
  // header then claims 40 addresses, 640 bytes, while one address of 16 bytes is stored.
  m.blocks[ProjectBuilder::kMacroInBytes].count = 40;  // stored count beyond its addresses
  b.addMacro(m);
  const auto im = b.build();
  writeFile("cut.hmi", std::string(im.bytes().begin(), im.bytes().end()));
  std::string out, err;
  // The block's header is printed with its stored count before the damage is named.
  EXPECT_EQ(run({PANEL_HMIDUMP, "--macros", path("cut.hmi")}, &out, &err), 1);
  EXPECT_NE(out.find("start macro: 4 (past the table: runs nothing)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    in bytes: 8 elements, 40 addresses\n"), std::string::npos) << out;
  EXPECT_NE(out.find("damaged: macro 0 at 0x"), std::string::npos) << out;
  // The plain dump is unchanged by the entry's damage: it lists offsets only.
  EXPECT_EQ(run({PANEL_HMIDUMP, path("cut.hmi")}, &out, &err), 0) << out;
}

TEST_F(MkprojectMacros, DescriptionErrorsNameTheirPath) {
  // macro is a single entry, not a whole description. The cases include an element count of 70000,
  // above the 65535 that a u16 can hold, and the raw forms, which accept no structured keys beside
  // them: "file" next to a raw entry, "format" next to a raw address.
  struct Case {
    const char* macro;
    const char* message;
  } const cases[] = {
      {R"({"file": 1, "input": {}})", "macros[0].input: unknown key"},
      {R"({"inputs": {"bit": {}}})", "macros[0].inputs.bit: unknown key"},
      {R"({"inputs": {"bits": {"elements": 70000}}})", "macros[0].inputs.bits.elements"},
      {R"({"outputs": {"words": {"addrs": [{"raw": "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "format": 8}]}}})",
       "macros[0].outputs.words.addrs[0].format: conflicts with raw"},
      {R"({"outputs": {"words": {"addrs": [{"area": 255, "fmt": 8}]}}})",
       "macros[0].outputs.words.addrs[0].fmt: unknown key"},
      {R"({"raw": "01", "file": 2})", "macros[0].file: unknown key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.macro);
    writeFile("bad.json", std::string(R"({"version": 26, "macros": [)") + c.macro + "]}");
    std::string out, err;
    EXPECT_EQ(run({PANEL_MKPROJECT, path("bad.json"), path("bad.hmi")}, &out, &err), 1);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

}  // namespace
