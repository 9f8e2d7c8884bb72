// Shared record parts and control blocks read from records that ProjectBuilder
// writes: the parts in sequence per format version (sound from 24, control
// blocks from 25) with the cursor behind every offset word, the block fields,
// and damaged records (offsets past the end, huge counts) keeping defaults.
#include "components/VCmpRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "components/VCmpCtrlBlocks.h"
#include "core/project/VHmiFile.h"
#include "graphics/VText.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;
using Bytes = ProjectBuilder::Bytes;
using Rec = ProjectBuilder::CmpRecord;

// Offsets in a record count from the start of the file, so each record is built for this base. A
// base other than 0 makes a reader that counts from the record's own start land in the wrong
// place.
constexpr uint32_t kAt = 64;  // where the record starts in the test file
// Written directly behind the parts under test. Reading it back intact shows that the readers took
// exactly their own bytes, no more and no fewer.
constexpr uint32_t kMarker = 0xC0FFEE01;

// Both helpers fix the register id, 255 here and 254 for lb, so the checks on reg_id tell which of
// the two wrote an address.
ProjectBuilder::RegAddrBytes lw(uint32_t n) { return ProjectBuilder::regAddr(0, 255, n); }
ProjectBuilder::RegAddrBytes lb(uint32_t n) { return ProjectBuilder::regAddr(0, 254, n, 1, 0); }

// Owns the global pfile for one test. Loading or truncating replaces the file, so cursors taken
// before such a call must not be used after it.
class RecordFile : public ::testing::Test {
 protected:
  void TearDown() override {
    delete pfile;
    pfile = nullptr;
  }
  // The file: kAt bytes of padding, the record written for kAt, then extra.
  void load(const Rec& r, const Bytes& extra = {}) { loadBytes(r.bytes(kAt), extra); }
  // Can be called repeatedly in one test: the previous file is deleted before the new one takes
  // its place.
  void loadBytes(const Bytes& rec, const Bytes& extra = {}) {
    Bytes f(kAt, 0xEE);
    f.insert(f.end(), rec.begin(), rec.end());
    f.insert(f.end(), extra.begin(), extra.end());
    delete pfile;
    pfile = VHmiFile::fromMemory(f.data(), f.size());
    ASSERT_NE(pfile, nullptr);
  }
  // Keeps the first size bytes and drops the rest. Offset words that survive keep their values, so
  // they may now point past the end.
  void truncate(uint64_t size) {
    Bytes f(size);
    // The bytes have to be fetched before the delete below, since they come from the file being
    // replaced.
    ASSERT_TRUE(pfile->readAt(0, f.data(), f.size()));
    delete pfile;
    pfile = VHmiFile::fromMemory(f.data(), f.size());
  }
};

// Every block is present, and the registers all differ (7, 8, 9, 100, 101), so a block read from
// another's offset shows up. BlockFields checks these values literally; change both together.
ProjectBuilder::CmpCtrl fullCtrl() {
  ProjectBuilder::CmpCtrl c;
  c.visibility.block = ProjectBuilder::CmpCond{.flags = 0x01, .addr = lb(7)};
  c.enable.block = ProjectBuilder::CmpCond{.flags = 0x03, .op = 2, .low = 10, .high = 20, .addr = lw(8), .grade = 2};
  ProjectBuilder::CmpExCtrl x;
  // 0x2000 lets the label be read. The 5 placed from bit 16 up is the interval that minOpTmVal()
  // returns as 5 * 10 = 50.
  x.flags = 0x2000 | 0x1 | (5u << 16);
  x.minPress = 5;
  x.confirmTime = 3;
  x.notifyAddr = lw(9);
  x.macro = 12;
  x.label = u"Pump";
  x.notifyValue = -7;
  c.exCtrl.block = x;
  // Two mask bits (1 and 4) pair with two addresses. The empty count makes the builder write the
  // real number, 2.
  c.regOffset.block = ProjectBuilder::CmpRegOffset{.mask = 0x0012, .addrs = {lw(100), lw(101)}, .count = {}};
  return c;
}

// The probe-like record: head, major, two colours, sound, control blocks,
// then a marker the class would read on.
Rec probeRecord(int32_t version, const ProjectBuilder::CmpCtrl& c = fullCtrl()) {
  // The builder leaves out what the version lacks: at 23 the marker follows the colours directly,
  // at 24 the sound record.
  Rec r(version);
  r.head(10, 20, 109, 59).regAddr(lw(100)).u32(0x1111).u32(0x2222).sound({.clip = 3}).ctrl(c).u32(kMarker);
  return r;
}

// The same parts read in sequence, as a class reads them.
struct ReadBack {
  VCmpRecHead head;
  VRegAddr major{};
  uint32_t off = 0, on = 0;
  VAudioInf sound;
  int soundRead = 0;
  VRegGradeCtrl* vis = nullptr;
  VRegGradeCtrl* enb = nullptr;
  VCmpExCtrl* ex = nullptr;
  VRegOffset* idx = nullptr;
  std::vector<uint64_t> behindWord;  // cursor after each offset word
  uint32_t marker = 0;
  bool ok = false;

  // The blocks belong to this object. Those that were absent are null, which delete accepts.
  ~ReadBack() {
    delete vis;
    delete enb;
    delete ex;
    delete idx;
  }
  // Call once per object: a second call would overwrite the owned block pointers without freeing
  // them and append to behindWord. The statements must stay in file order, because each one starts
  // where the last left the cursor.
  void read(int32_t version) {
    VHmiFile::Cursor c = pfile->cursor(kAt);
    head.read(c);
    vcmp::readRegAddr(c, &major);
    off = c.u32();
    on = c.u32();
    // Sound checks the version itself and returns 0 without moving the cursor below 24. The
    // control blocks instead rely on the caller's test below.
    soundRead = sound.read(c, version);
    if (vcmp::hasCtrlBlocks(version)) {
      // Takes one 4-byte offset word and follows it to a block stored elsewhere, yet leaves the
      // cursor right behind the word.
      vis = VRegGradeCtrl::createAt(c);
      behindWord.push_back(c.pos());
      enb = VRegGradeCtrl::createAt(c);
      behindWord.push_back(c.pos());
      ex = VCmpExCtrl::createAt(c);
      behindWord.push_back(c.pos());
      idx = VRegOffset::createAt(c);
      behindWord.push_back(c.pos());
    }
    marker = c.u32();
    // Sampled last, so a failure in any earlier read is seen here too.
    ok = c.ok();
  }
};

TEST_F(RecordFile, PartsInSequenceByFormatVersion) {
  // The versions lie around both thresholds: 23 has neither part, 24 only sound, 25 and 26 have
  // both.
  for (int32_t v : {23, 24, 25, 26}) {
    SCOPED_TRACE(v);
    load(probeRecord(v));
    ReadBack rb;
    rb.read(v);
    ASSERT_TRUE(rb.ok);
    EXPECT_EQ(rb.head.rect().x1, 10);
    // Both edges count: 109 - 10 + 1 = 100 wide and 59 - 20 + 1 = 40 high.
    EXPECT_EQ(rb.head.width(), 100);
    EXPECT_EQ(rb.head.height(), 40);
    // x sits in the low 16 bits and y in the high 16.
    EXPECT_EQ(rb.head.packedP1(), 10u | 20u << 16);
    EXPECT_EQ(rb.major.reg_id, 255);
    EXPECT_EQ(rb.major.reg_addr_start, 100u);
    EXPECT_EQ(rb.off, 0x1111u);
    EXPECT_EQ(rb.on, 0x2222u);
    EXPECT_EQ(rb.soundRead, v >= 24 ? 1 : 0);
    EXPECT_EQ(rb.sound.clip, v >= 24 ? 3 : -1);
    EXPECT_EQ(rb.marker, kMarker);
    const bool blocks = v > 24;
    EXPECT_EQ(rb.vis != nullptr, blocks);
    EXPECT_EQ(rb.enb != nullptr, blocks);
    EXPECT_EQ(rb.ex != nullptr, blocks);
    EXPECT_EQ(rb.idx != nullptr, blocks);
    if (blocks) {
      // Head 8, address 16, two colours 8 and sound 16 bytes put the first offset word at 112. The
      // cursor must then stand at 116, 120, 124 and 128, wherever the blocks themselves lie.
      const uint64_t words = kAt + 8 + 16 + 8 + 16;
      ASSERT_EQ(rb.behindWord.size(), 4u);
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rb.behindWord[i], words + 4 * (i + 1)) << i;
    }
  }
}

TEST_F(RecordFile, BlockFields) {
  load(probeRecord(26));
  ReadBack rb;
  rb.read(26);
  // Fatal on purpose, as everything below dereferences the four blocks.
  ASSERT_TRUE(rb.vis && rb.enb && rb.ex && rb.idx);
  EXPECT_EQ(rb.vis->flags, 0x01);
  EXPECT_TRUE(rb.vis->testsRegister());
  EXPECT_EQ(rb.vis->addr.reg_id, 254);
  EXPECT_EQ(rb.vis->addr.reg_addr_start, 7u);
  EXPECT_EQ(rb.enb->op, 2);
  EXPECT_EQ(rb.enb->low, 10);
  EXPECT_EQ(rb.enb->high, 20);
  EXPECT_EQ(rb.enb->grade, 2u);
  EXPECT_EQ(rb.ex->minPressTime, 5);
  EXPECT_EQ(rb.ex->confirmTime, 3);
  EXPECT_EQ(rb.ex->notifyAddr.reg_addr_start, 9u);
  EXPECT_EQ(rb.ex->macro, 12);
  EXPECT_EQ(rb.ex->notifyValue, -7);
  EXPECT_EQ(rb.ex->minOpTmVal(), 50);
  ASSERT_NE(rb.ex->label, nullptr);
  uint16_t units[8] = {};
  ASSERT_EQ(rb.ex->label->loadText(units), 4);
  EXPECT_EQ(units[0], u'P');
  EXPECT_EQ(units[3], u'p');
  EXPECT_EQ(rb.idx->count, 2u);
  EXPECT_EQ(rb.idx->mask, 0x0012u);
  // Mask 0x0012: slot 1 takes the first address, slot 4 the second.
  EXPECT_EQ(rb.idx->addrIndexOfSlot(rb.idx->mask, 1), 0);
  // The index is the number of set bits below the slot: bit 1 lies below slot 4, hence 1.
  EXPECT_EQ(rb.idx->addrIndexOfSlot(rb.idx->mask, 4), 1);
  // Slots whose mask bit is clear give -1, and so do 16 and -1, which lie outside the sixteen
  // slots.
  for (int j : {0, 2, 3, 5, 15, 16, -1}) EXPECT_EQ(rb.idx->addrIndexOfSlot(rb.idx->mask, j), -1) << j;
  EXPECT_EQ(rb.idx->addrs[1].reg_addr_start, 101u);
  // Set mask bits beyond the addresses get none.
  EXPECT_EQ(rb.idx->addrIndexOfSlot(0x0007, 2), -1);
}

TEST(VCmpExCtrl, IntervalBits) {
  VCmpExCtrl x;
  // The six interval bits at their maximum: 63 * 10 = 630. The extra 0x4000 shows that clearing
  // the interval leaves other flags alone.
  x.flags = 0x3Fu << 16 | 0x4000;
  EXPECT_EQ(x.minOpTmVal(), 630);
  x.clrOpTmVal();
  EXPECT_EQ(x.minOpTmVal(), 0);
  EXPECT_EQ(x.flags, 0x4000u);
}

TEST(VRegGradeCtrl, CompareOperations) {
  struct Case {
    uint8_t op;
    int32_t v;
    bool want;
  };
  // Operations 2 and 3 use the range 10 to 20: 2 holds at both ends, 3 at neither. The others use
  // the single value 5, where 4 and 5 hold but 0 and 1 do not. The unknown codes 6 and 255 give
  // false.
  const Case cases[] = {
      {2, 9, false},  {2, 10, true}, {2, 20, true}, {2, 21, false}, {3, 9, true},  {3, 10, false},
      {3, 20, false}, {3, 21, true}, {0, 4, true},  {0, 5, false},  {1, 6, true},  {1, 5, false},
      {4, 5, true},   {4, 6, false}, {5, 5, true},  {5, 4, false},  {6, 5, false}, {255, 5, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VRegGradeCtrl::compare(c.op, c.v, 5, 10, 20), c.want) << int{c.op} << " " << c.v;
}

TEST_F(RecordFile, AbsentAndDamagedBlocksKeepDefaults) {
  struct Case {
    const char* name;
    std::function<void(ProjectBuilder::CmpCtrl&)> damage;
  };
  const uint32_t past = 0x00100000;
  const Case cases[] = {
      {"offsets 0",
       [](auto& c) {
         // Emptying c drops all four blocks, so unset blocks must read back as absent just like
         // the explicit offset 0.
         c = {};
         c.visibility.offset = 0;
       }},
      {"negative offsets",
       [](auto& c) {
         // Seen as signed words these are all below zero, from -1 down to the lowest 32-bit value.
         c.visibility.offset = 0xFFFFFFF0u;
         c.enable.offset = 0x80000000u;
         c.exCtrl.offset = 0xFFFFFFFFu;
         c.regOffset.offset = 0xFFFFFF00u;
       }},
      {"offsets past the end",
       [&](auto& c) {
         c.visibility.offset = past;
         c.enable.offset = past;
         c.exCtrl.offset = past;
         c.regOffset.offset = past;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ProjectBuilder::CmpCtrl c = fullCtrl();
    k.damage(c);
    load(probeRecord(26, c));
    ReadBack rb;
    rb.read(26);
    // A bad offset costs only its own block. The cursor stays valid, and the marker behind the
    // words is still read.
    EXPECT_TRUE(rb.ok);
    EXPECT_EQ(rb.vis, nullptr);
    EXPECT_EQ(rb.enb, nullptr);
    EXPECT_EQ(rb.ex, nullptr);
    EXPECT_EQ(rb.idx, nullptr);
    EXPECT_EQ(rb.marker, kMarker);
    ASSERT_EQ(rb.behindWord.size(), 4u);
    EXPECT_EQ(rb.behindWord[3], kAt + 8 + 16 + 8 + 16 + 16u);
  }
}

TEST_F(RecordFile, BlockStraddlingTheEndIsAbsent) {
  // Only the index block is written, last in the file: cut its final byte.
  ProjectBuilder::CmpCtrl c;
  // The offset words and the marker come before the block, so losing the last byte damages nothing
  // else. The block is then dropped whole, not half filled.
  c.regOffset.block = ProjectBuilder::CmpRegOffset{.mask = 1, .addrs = {lw(1)}, .count = {}};
  load(probeRecord(26, c));
  truncate(pfile->size() - 1);
  ReadBack rb;
  rb.read(26);
  EXPECT_TRUE(rb.ok);
  EXPECT_EQ(rb.idx, nullptr);
  EXPECT_EQ(rb.marker, kMarker);

  // An extended control block whose label lies past the end keeps its fields
  // and has no label.
  ProjectBuilder::CmpCtrl d;
  ProjectBuilder::CmpExCtrl x;
  x.flags = 0x2000;
  x.minPress = 4;
  x.labelOffset = 0x7FFFFFF0u;
  d.exCtrl.block = x;
  load(probeRecord(26, d));
  ReadBack rb2;
  rb2.read(26);
  ASSERT_NE(rb2.ex, nullptr);
  EXPECT_EQ(rb2.ex->minPressTime, 4);
  EXPECT_EQ(rb2.ex->label, nullptr);
  // Without flag 0x2000 a label is never read.
  x.flags = 0;
  x.label = u"x";
  // Without the reset the offset past the end would remain, and the label would be null for that
  // reason instead of the missing flag.
  x.labelOffset.reset();
  d.exCtrl.block = x;
  load(probeRecord(26, d));
  ReadBack rb3;
  rb3.read(26);
  ASSERT_NE(rb3.ex, nullptr);
  EXPECT_EQ(rb3.ex->label, nullptr);
  // The record does hold a label offset, so the null label comes from the flag alone.
  EXPECT_NE(rb3.ex->labelOffset, 0u);
}

TEST_F(RecordFile, IndexCountsAreCut) {
  std::vector<ProjectBuilder::RegAddrBytes> twenty;
  for (uint32_t i = 0; i < 20; ++i) twenty.push_back(lw(200 + i));
  struct Case {
    const char* name;
    std::vector<ProjectBuilder::RegAddrBytes> addrs;
    std::optional<uint32_t> count;
    bool loaded;
    uint32_t count16;
  };
  // The count is cut to 16 first, then that many addresses must fit in the file. With two
  // addresses and a count of 20, sixteen are still needed, so the block is absent and not
  // shortened to two. 0x40000000 times 16 bytes per address would wrap to 0 in 32 bits.
  const Case cases[] = {
      {"20 addresses cut to 16", twenty, std::nullopt, true, 16},
      {"huge count, 20 in the file", twenty, 0xFFFFFFFFu, true, 16},
      {"count 20, two in the file", {lw(1), lw(2)}, 20, false, 0},
      {"huge count, two in the file", {lw(1), lw(2)}, 0x40000000u, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ProjectBuilder::CmpCtrl c;
    // With all mask bits set, slot and address index coincide, so slot 15 takes address 200 + 15 =
    // 215.
    c.regOffset.block = ProjectBuilder::CmpRegOffset{.mask = 0xFFFFFFFF, .addrs = k.addrs, .count = k.count};
    load(probeRecord(26, c));
    ReadBack rb;
    rb.read(26);
    EXPECT_TRUE(rb.ok);
    EXPECT_EQ(rb.marker, kMarker);
    ASSERT_EQ(rb.idx != nullptr, k.loaded);
    if (!rb.idx) continue;
    EXPECT_EQ(rb.idx->count, k.count16);
    EXPECT_EQ(rb.idx->addrIndexOfSlot(rb.idx->mask, 15), 15);
    EXPECT_EQ(rb.idx->addrs[15].reg_addr_start, 215u);
  }
}

TEST_F(RecordFile, TruncatedRecordFailsTheCursorWithoutReadingPast) {
  load(probeRecord(26));
  // Cut inside the control-block record: the words still in the file are
  // followed, the rest fail.
  const uint64_t words = kAt + 8 + 16 + 8 + 16;
  // The cuts fall at 114, 118 and 122: inside the first, second and third offset word.
  for (uint64_t cut : {words + 2, words + 6, words + 10}) {
    SCOPED_TRACE(cut);
    // Each round needs the full record again, because truncate() shortened the file of the round
    // before.
    load(probeRecord(26));
    truncate(cut);
    ReadBack rb;
    rb.read(26);
    EXPECT_FALSE(rb.ok);
    EXPECT_EQ(rb.vis, nullptr);  // the block itself lies past the cut
    // A failed cursor yields 0, not leftover bytes.
    EXPECT_EQ(rb.marker, 0u);
  }
  // Cut in the sound record: no sound, clip stays none.
  load(probeRecord(26));
  // Ten of the sixteen sound bytes remain. The part is taken whole or not at all.
  truncate(kAt + 8 + 16 + 8 + 10);
  ReadBack rb;
  rb.read(26);
  EXPECT_FALSE(rb.ok);
  EXPECT_EQ(rb.soundRead, 0);
  EXPECT_EQ(rb.sound.clip, -1);
}

// This shorter record has only two offset words, visibility then index, with no enable or extended
// block between them.
TEST_F(RecordFile, DisplayOffsetRecord) {
  ProjectBuilder::CmpDispCtrl d;
  d.visibility.block = ProjectBuilder::CmpCond{.flags = 0x10};
  d.regOffset.offset = 0;
  for (int32_t v : {24, 25}) {
    SCOPED_TRACE(v);
    Rec r(v);
    r.head(0, 0, 9, 9).dispCtrl(d).u32(kMarker);
    load(r);
    // Skips the 8-byte head, which this test does not check. At 24 the marker stands right here.
    VHmiFile::Cursor c = pfile->cursor(kAt + 8);
    VRegGradeCtrl* vis = nullptr;
    VRegOffset* idx = nullptr;
    if (vcmp::hasCtrlBlocks(v)) {
      vis = VRegGradeCtrl::createAt(c);
      idx = VRegOffset::createAt(c);
    }
    EXPECT_EQ(c.u32(), kMarker);
    EXPECT_EQ(vis != nullptr, v > 24);
    if (vis) {
      EXPECT_EQ(vis->flags, 0x10);
    }
    EXPECT_EQ(idx, nullptr);
    delete vis;
    delete idx;
  }
  // The raw record reads the words as stored.
  Rec r(26);
  r.dispCtrl(d);
  load(r);
  VHmiFile::Cursor c = pfile->cursor(kAt);
  VDispCmpInf inf;
  ASSERT_TRUE(inf.read(c));
  // Two words of 4 bytes, then the block: the stored offset is 64 + 8 = 72, counted from the start
  // of the file.
  EXPECT_EQ(inf.visibility, kAt + 8);
  EXPECT_EQ(inf.regOffset, 0u);
}

TEST_F(RecordFile, IdListReadsOnlyWhatTheFileHolds) {
  struct Case {
    const char* name;
    std::vector<uint32_t> entries;
    std::optional<uint32_t> count;
    int n;
    int want;
  };
  const Case cases[] = {
      {"fewer states than entries", {11, 12, 13}, std::nullopt, 2, 2},
      {"more states than entries", {11, 12}, std::nullopt, 5, 2},
      {"huge count, two in the file", {11, 12}, 0xFFFFFFFFu, 8, 2},
      {"empty", {}, std::nullopt, 4, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rec r(26);
    r.idList(k.entries, k.count);
    load(r);
    VHmiFile::Cursor c = pfile->cursor(kAt);
    VCmpIdList l;
    ASSERT_TRUE(l.read(c));
    // The filler is neither an entry nor 0, so the loop below can tell that readEntries cleared
    // the places it had no entry for.
    std::vector<uint32_t> out(static_cast<size_t>(k.n), 0xDEAD);
    // The result is the smallest of the states asked for, the stored count and the entries the
    // file really holds: 8 states, a huge count and two entries give 2.
    EXPECT_EQ(l.readEntries(pfile, out.data(), k.n), k.want);
    for (int i = 0; i < k.n; ++i) EXPECT_EQ(out[i], i < k.want ? k.entries[i] : 0u) << i;
  }
  // An offset past the end reads nothing.
  Rec r(26);
  r.idList({}, 4, 0x7FFFFFFFu);
  load(r);
  VHmiFile::Cursor c = pfile->cursor(kAt);
  VCmpIdList l;
  ASSERT_TRUE(l.read(c));
  uint32_t out[4];
  EXPECT_EQ(l.readEntries(pfile, out, 4), 0);
}

TEST_F(RecordFile, DigitTraitParametersByVersion) {
  // The fractions show which encoding was read: as integers, 100.5 and -2.25 become 100 and -2.
  // Both are exact in binary, so the float checks can compare for equality.
  ProjectBuilder::CmpDigit d{.type = 5,
                             .scaling = 1,
                             .intDigits = 4,
                             .fracDigits = 2,
                             .p = {100.5, -2.25, 10, 0},
                             .font = {.color = 0x02F800, .size = 16, .style = 1, .align = 2}};
  for (int32_t v : {23, 24}) {
    SCOPED_TRACE(v);
    Rec r(v);
    r.digit(d);
    load(r);
    VHmiFile::Cursor c = pfile->cursor(kAt);
    VDigitTrait t;
    ASSERT_TRUE(t.read(c, v));
    // The size is 28 bytes at either version; only the encoding of the parameters changes.
    EXPECT_EQ(c.pos(), kAt + 28u);
    EXPECT_EQ(t.type, 5);
    EXPECT_EQ(t.intDigits, 4);
    EXPECT_EQ(t.fracDigits, 2);
    EXPECT_EQ(t.font.size, 16);
    EXPECT_EQ(t.padding(), 2);
    EXPECT_EQ(t.isFloatParams(), v > 23);
    if (v > 23) {
      EXPECT_EQ(t.floatParam(0), 100.5f);
      EXPECT_EQ(t.floatParam(1), -2.25f);
    } else {
      EXPECT_EQ(t.intParam(0), 100);
      EXPECT_EQ(t.intParam(1), -2);
    }
  }
  // Integer types stay integers at any version.
  d.type = 0;
  Rec r(26);
  r.digit(d);
  load(r);
  VHmiFile::Cursor c = pfile->cursor(kAt);
  VDigitTrait t;
  ASSERT_TRUE(t.read(c, 26));
  EXPECT_FALSE(t.isFloatParams());
  EXPECT_EQ(t.intParam(2), 10);
}

}  // namespace
