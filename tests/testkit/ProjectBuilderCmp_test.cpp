// The component record writers: each block's bytes at the offsets of the
// record layout, the parts that a format version lacks written as nothing,
// and a CmpRecord placed as a window entry whose offset words name its blocks
// in the built file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/base/VBytes.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;
using Bytes = ProjectBuilder::Bytes;

// These index without a bounds check: an offset past the block's end is undefined behaviour, not a
// failed expectation, so sizes are asserted first where a block's length is in question.
uint32_t u32(const Bytes& b, size_t at) { return vbytes::loadU32Le(&b[at]); }
uint16_t u16(const Bytes& b, size_t at) { return vbytes::loadU16Le(&b[at]); }

TEST(ProjectBuilderCmp, BlockLayouts) {
  const auto a = ProjectBuilder::regAddr(1, 255, 300, 2);
  ProjectBuilder::CmpCond c{
      .flags = 0x2B, .op = 3, .unused = 0x0102, .value = -5, .low = 10, .high = 20, .addr = a, .grade = 7, .right = 31};
  const Bytes g = ProjectBuilder::regGradeCtrl(26, c);
  ASSERT_EQ(g.size(), ProjectBuilder::kRegGradeCtrlSize);
  EXPECT_EQ(g[0], 0x2B);
  EXPECT_EQ(g[1], 3);
  EXPECT_EQ(u16(g, 2), 0x0102);
  EXPECT_EQ(static_cast<int32_t>(u32(g, 4)), -5);
  EXPECT_EQ(u32(g, 8), 10u);
  EXPECT_EQ(u32(g, 12), 20u);
  EXPECT_EQ(0, std::memcmp(&g[16], a.data(), 16));
  EXPECT_EQ(u32(g, 32), 7u);
  EXPECT_EQ(u32(g, 36), 31u);

  ProjectBuilder::CmpExCtrl x;
  x.flags = 0x00052001;
  x.minPress = 4;
  x.confirmTime = 3;
  x.notifyAddr = a;
  x.macro = 0xBEEF;
  x.unused = {1, 2, 3, 4, 5, 6};
  x.notifyValue = -9;
  // The last argument fills the label offset word at +36 while x.labelOffset is unset. Once set,
  // that field wins, as the second call shows with 0xFFFFFFFF.
  Bytes e = ProjectBuilder::cmpExCtrl(26, x, 0x1234);
  ASSERT_EQ(e.size(), ProjectBuilder::kCmpExCtrlSize);
  EXPECT_EQ(u32(e, 0), 0x00052001u);
  EXPECT_EQ(u32(e, 4), 4u);
  EXPECT_EQ(u32(e, 8), 3u);
  EXPECT_EQ(0, std::memcmp(&e[12], a.data(), 16));
  EXPECT_EQ(u16(e, 28), 0xBEEF);
  EXPECT_EQ(e[30], 1);
  EXPECT_EQ(e[35], 6);
  EXPECT_EQ(u32(e, 36), 0x1234u);
  EXPECT_EQ(static_cast<int32_t>(u32(e, 40)), -9);
  x.labelOffset = 0xFFFFFFFFu;
  e = ProjectBuilder::cmpExCtrl(26, x, 0x1234);
  EXPECT_EQ(u32(e, 36), 0xFFFFFFFFu);

  ProjectBuilder::CmpRegOffset r{.mask = 0x12, .addrs = {a, ProjectBuilder::regAddr(0, 254, 5, 1, 0)}, .count = {}};
  // With count empty the first word is the number of addresses, 2, and the size is 8 + 2 x 16.
  // Setting count to 20 below changes just that word; the block still holds two addresses.
  Bytes o = ProjectBuilder::regOffset(26, r);
  ASSERT_EQ(o.size(), 8u + 32u);
  EXPECT_EQ(u32(o, 0), 2u);
  EXPECT_EQ(u32(o, 4), 0x12u);
  EXPECT_EQ(o[8 + 16 + 5], 254);
  r.count = 20;
  o = ProjectBuilder::regOffset(26, r);
  EXPECT_EQ(u32(o, 0), 20u);
  EXPECT_EQ(o.size(), 8u + 32u);

  ProjectBuilder::CsvSettings s{.flags = 9, .name = std::string(40, 'n'), .limit = 3, .blockSize = 100, .nameReg = a};
  const Bytes v = ProjectBuilder::csvSettings(26, s);
  ASSERT_EQ(v.size(), ProjectBuilder::kCsvSettingsSize);
  EXPECT_EQ(u32(v, 0), 9u);
  // The name field is 32 bytes, 4 to 35. A 40-letter name is cut to fill it with no terminator, so
  // the limit at 36 stays intact; the shorter "ops" is padded with zeros to the end.
  EXPECT_EQ(std::string(v.begin() + 4, v.begin() + 36), std::string(32, 'n'));
  EXPECT_EQ(u32(v, 36), 3u);
  EXPECT_EQ(u32(v, 40), 100u);
  EXPECT_EQ(0, std::memcmp(&v[44], a.data(), 16));
  s.name = "ops";
  const Bytes w = ProjectBuilder::csvSettings(26, s);
  EXPECT_EQ(w[4 + 3], 0);
  EXPECT_EQ(w[4 + 31], 0);
}

TEST(ProjectBuilderCmp, VersionGatedParts) {
  // These versions lie on both sides of two gates: the sound block is written from 24 on, the two
  // inf blocks from 25 on.
  for (int32_t v : {23, 24, 25, 26}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(ProjectBuilder::cmpSound(v, {.clip = 2}).size(), v >= 24 ? 16u : 0u);
    EXPECT_EQ(ProjectBuilder::ctrlCmpInf(v, 1, 2, 3, 4).size(), v > 24 ? 16u : 0u);
    EXPECT_EQ(ProjectBuilder::dispCmpInf(v, 1, 2).size(), v > 24 ? 8u : 0u);
    ProjectBuilder::CmpDigit d{.type = 6, .p = {2.5, -1, 0, 0}};
    const Bytes b = ProjectBuilder::digitTrait(v, d);
    ASSERT_EQ(b.size(), ProjectBuilder::kDigitTraitSize);
    float f;
    // The block's size is the same in these versions but its number format is not: above 23 the
    // 2.5 is stored as a float, at 23 it is cut to the integer 2. Hence the raw bits are kept for
    // both checks.
    const uint32_t bits = u32(b, 4);
    std::memcpy(&f, &bits, sizeof f);
    if (v > 23)
      EXPECT_EQ(f, 2.5f);
    else
      EXPECT_EQ(bits, 2u);
    EXPECT_EQ(static_cast<int32_t>(u32(ProjectBuilder::digitTrait(v, {.type = 0, .p = {-1, 0, 0, 0}}), 4)), -1);
  }
  const Bytes s = ProjectBuilder::cmpSound(24, {.clip = -1, .rest = {9}});
  EXPECT_EQ(u32(s, 0), 0xFFFFFFFFu);
  EXPECT_EQ(s[4], 9);
}

// The entry offset of window 0's first component in a built image.
uint32_t firstEntryRecord(const ProjectBuilder::Image& im) {
  const uint32_t table = im.offsetOf(ProjectBuilder::Part::WindowTable);
  // The table's first word leads to window 0's record. Entries follow the window head as a type
  // word and an offset word, so +4 reaches the first entry's offset.
  const uint32_t win = im.u32At(table);
  return im.u32At(win + ProjectBuilder::kWindowHeadSize + 4);
}

TEST(ProjectBuilderCmp, RecordBlocksPointIntoTheBuiltFile) {
  // At 24 the sound block is written but the control words are not; 26 has both.
  for (int32_t v : {24, 26}) {
    SCOPED_TRACE(v);
    ProjectBuilder b(v);
    ProjectBuilder::CmpRecord r(v);
    ProjectBuilder::CmpCtrl c;
    c.visibility.block = ProjectBuilder::CmpCond{.flags = 0x11};
    c.enable.offset = 0xFFFFFFF0u;
    ProjectBuilder::CmpExCtrl x;
    x.flags = 0x2000;
    x.label = u"Go";
    c.exCtrl.block = x;
    // The call order is the layout: 8 bytes of head, 16 of address, a word, then the sound,
    // control and list parts. The checks below walk the file in that order.
    r.head(1, 2, 30, 40).regAddr(ProjectBuilder::regAddr(0, 255, 100)).u32(0xAA).sound({.clip = 5}).ctrl(c);
    r.idList({7, 8}).u32(0xBB);
    ProjectBuilder::Window w;
    w.right = 99;
    w.bottom = 99;
    w.entries.push_back(r.entry(0x7F01));
    w.entries.push_back({.type = 1, .record = {1, 2, 3}, .offset = {}, .make = {}});
    b.addWindow(w);
    const ProjectBuilder::Image im = b.build();
    const uint32_t at = firstEntryRecord(im);
    ASSERT_GT(at, 0u);
    const Bytes& f = im.bytes();
    EXPECT_EQ(u16(f, at + 4), 30u);
    EXPECT_EQ(f[at + 8 + 5], 255);
    EXPECT_EQ(u32(f, at + 24), 0xAAu);
    // 8 + 16 + 4 bytes precede the first version-dependent part; from here pos moves on only past
    // parts that this version writes.
    uint32_t pos = at + 28;
    if (v >= 24) {
      EXPECT_EQ(u32(f, pos), 5u);
      pos += 16;
    }
    if (v > 24) {
      // A block given becomes the offset where it was placed, an offset given is stored unchanged,
      // and a part left unset is 0.
      const uint32_t vis = u32(f, pos), enb = u32(f, pos + 4), ex = u32(f, pos + 8), idx = u32(f, pos + 12);
      EXPECT_EQ(f.at(vis), 0x11);
      EXPECT_EQ(enb, 0xFFFFFFF0u);
      EXPECT_EQ(idx, 0u);
      const uint32_t label = u32(f, ex + 36);
      EXPECT_EQ(u32(f, label + 16), 2u);
      EXPECT_EQ(u16(f, label + 20), u'G');
      pos += 16;
    }
    const uint32_t list = u32(f, pos + 4);
    EXPECT_EQ(u32(f, pos), 2u);
    EXPECT_EQ(u32(f, list), 7u);
    EXPECT_EQ(u32(f, list + 4), 8u);
    EXPECT_EQ(u32(f, pos + 8), 0xBBu);
    // partsSize leaves out the blocks that the offsets lead to: 28 + 16 + 12 = 56 at version 24,
    // and 16 more for the control words, 72, at 26.
    EXPECT_EQ(r.partsSize(), pos + 12 - at);
    // The record's blocks come before the next entry's record.
    const uint32_t second = im.u32At(im.u32At(im.offsetOf(ProjectBuilder::Part::WindowTable)) +
                                     ProjectBuilder::kWindowHeadSize + 12);
    // bytes takes the record's position because its offset words count from the start of the file;
    // the size here includes the blocks.
    EXPECT_EQ(second, at + r.bytes(at).size());
    EXPECT_EQ(f[second], 1);
  }
}

TEST(ProjectBuilderCmp, OperLogSettingsRecord) {
  ProjectBuilder b(26);
  b.settings().setOperLog(1, ProjectBuilder::csvSettings(26, {.flags = 1, .name = "ops", .limit = 3}));
  const ProjectBuilder::Image im = b.build();
  const unsigned char* s = im.settingsBytes();
  EXPECT_EQ(vbytes::loadU32Le(s + 312), 1u);
  const uint32_t at = vbytes::loadU32Le(s + 316);
  ASSERT_GT(at, 0u);
  // Widened to 64 bits so that a huge offset cannot wrap round and pass.
  ASSERT_LE(uint64_t{at} + ProjectBuilder::kCsvSettingsSize, im.size());
  EXPECT_EQ(im.u32At(at), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(im.bytes().data() + at + 4)), "ops");
  EXPECT_EQ(im.u32At(at + 36), 3u);
}

}  // namespace
