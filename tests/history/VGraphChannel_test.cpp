// Trend channels: the record by kind and format version, where a value lies
// in a raw sample, the value mapping per type, and the node, link and grid
// drawing (rules here, pictures against tests/history/ref).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VSystemInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "graphics/VDraw.h"
#include "graphics/VMemory.h"
#include "graphics/VText.h"
#include "history/VGraphChannel.h"
#include "history/VGrid.h"
#include "testkit/PngFile.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SceneCheck.h"
#include "tests/history/TrendScenes.h"

namespace {

using B = testkit::ProjectBuilder;

// The channel code reads the project file, the format version, the colour depth and the drawing
// object from globals, so the fixture saves or resets them around each test. open() supplies a
// small file with a single record in it.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFile_ = pfile;
    savedVersion_ = glob_start_area.version_code;
    savedInfo_ = system_info;
    // Fixes the colour depth at 16 bits, since the pixel checks compare 16-bit colour values.
    trendscenes::useDepth16();
  }
  void TearDown() override {
    // file_ is destroyed only after TearDown, so the global lets go of it before then.
    pfile = savedFile_;
    glob_start_area.version_code = savedVersion_;
    system_info = savedInfo_;
    // A fresh object drops the pointer to a test's local target memory, which is gone by now.
    drawObj = VDraw();
    VDraw::initPenTemplate();
  }
  // A file with rec at offset 16 (and the title's label text at 256); the
  // project reads as format version.
  void open(const B::Bytes& rec, int32_t version) {
    // Sixteen filler bytes put the record at a nonzero offset, so a reader that ignored the offset
    // would read zeros.
    B::Bytes f(16, 0);
    f.insert(f.end(), rec.begin(), rec.end());
    // Zero-fills up to 256, the offset columnTitle is given in the title test. The record must not
    // be longer than 240 bytes, or the resize would cut it.
    f.resize(256, 0);
    const B::Bytes label = B::labelText({0, 0, 99, 19}, {0, 16, 0, 0}, u"Flow");
    f.insert(f.end(), label.begin(), label.end());
    file_.reset(VHmiFile::fromMemory(f.data(), f.size()));
    pfile = file_.get();
    glob_start_area.version_code = version;
  }
  // Four elements of the given byte width. For the channel the width is what counts, as the pad is
  // derived from it.
  static VRegAddr block(uint8_t width) {
    VRegAddr a = VRegAddr::load(B::regAddr(0, 255, 100, 4, width).data());
    return a;
  }

  std::unique_ptr<VHmiFile> file_;
  VHmiFile* savedFile_ = nullptr;
  int32_t savedVersion_ = 0;
  VSystemInfo savedInfo_{};
};

// --- the record ----------------------------------------------------------------

TEST_F(ChannelTest, LoadTableByKindFormatAndElementWidth) {
  // The pad fills a value up to the element width: type 1 has 2 bytes and width 4 gives pad 2. In
  // format 23 a 16-bit type in 4-byte elements is raised by two instead, so type 0 becomes 2 and
  // needs no pad. The style is kept from format 25 on.
  struct Case {
    int32_t version;
    int kind;
    uint8_t type, width;
    int wantType, wantPad;
    bool styleKept;
  } cases[] = {
      {26, 1, 0, 2, 0, 0, true},  {25, 1, 1, 4, 1, 2, true},  {24, 1, 0, 4, 0, 2, false}, {23, 1, 0, 4, 2, 0, false},
      {23, 1, 1, 4, 3, 0, false}, {23, 1, 2, 4, 2, 0, false}, {23, 1, 0, 2, 0, 0, false}, {23, 2, 5, 8, 5, 0, false},
      {23, 1, 4, 8, 4, 4, false},                             // raising past the table keeps the type
      {26, 2, 4, 4, 4, 0, true},  {26, 1, 9, 2, 9, 2, true},  // outside the table: size 0
      {26, 1, 1, 0, 1, 0, true},                              // a bit block: no pad
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "v" << c.version << " kind " << c.kind << " type " << int{c.type} << " width "
                                    << int{c.width});
    B::GraphChannel g;
    g.unused = 0x5A;
    g.type = c.type;
    // The file carries 7 and 9 here, but the reader must take the pad from the block width and the
    // multiple from the kind, so neither number may come through.
    g.padByte = 7;
    g.multByte = 9;
    g.upper = 1000;
    g.lower = -20;
    g.upper2 = 77;
    g.lower2 = -7;
    g.pen = {2, 0, 3, 0xF800};
    g.style = B::channelStyle(3, 1, 8, true);
    g.limitReg = B::regAddr(0, 255, 40, 2);
    g.nodeColor = 0x07E0;
    // Written at 26 whatever the reading version, so the clearing is the reader's.
    open(B::graphChannel(26, c.kind, g), c.version);
    VGraphChannel ch;
    ASSERT_TRUE(ch.init(16, c.kind, block(c.width)));
    EXPECT_EQ(ch.unused, 0x5A);
    EXPECT_EQ(ch.dataType, c.wantType);
    EXPECT_EQ(ch.pad, c.wantPad);
    EXPECT_EQ(ch.multiple, c.kind);
    // The pad is counted for each value, so a kind-2 channel of type 4 in 4-byte elements takes 2
    // * (4 + 0) = 8 bytes.
    EXPECT_EQ(ch.size(), c.kind * (static_cast<int>(sampDataBytes(c.wantType)) + c.wantPad));
    EXPECT_EQ(ch.upper, 1000);
    EXPECT_EQ(ch.lower, -20);
    // Only the kind-2 record has a second pair of limits; for kind 1 they read as 0 although the
    // writer was given 77 and -7.
    EXPECT_EQ(ch.upper2, c.kind == 2 ? 77 : 0);
    EXPECT_EQ(ch.lower2, c.kind == 2 ? -7 : 0);
    EXPECT_EQ(ch.pen.style, 2);
    EXPECT_EQ(ch.pen.width, 3);
    EXPECT_EQ(ch.pen.color.value, 0xF800u);
    EXPECT_EQ(ch.ex.nodeColor, 0x07E0u);
    // The whole style word is cleared below format 25, so the node type, link type and node size
    // taken from it are 0 as well.
    EXPECT_EQ(ch.style, c.styleKept ? g.style : 0u);
    EXPECT_EQ(ch.nodeType(), c.styleKept ? 3 : 0);
    EXPECT_EQ(ch.linkType(), c.styleKept ? 1 : 0);
    EXPECT_EQ(ch.nodeSize(), c.styleKept ? 8 : 0);
    EXPECT_EQ(ch.limitReg.reg_addr_start, 40u);
  }
}

TEST_F(ChannelTest, TitledColumnTakesItsTextAndNumberFormatFromFormat25) {
  B::GraphChannel g;
  g.type = 1;
  // The title reference lies in the place of the pen: the text offset 256, 4 digits and 2
  // decimals. Which of the two is meant is decided by the last flag of the style.
  g.pen = B::columnTitle(256, 4, 2);
  g.style = B::channelStyle(0, 0, 0, false, true);
  // Western cells of size 16 are 8 wide (the font table's row of sizes 16..23).
  const FontInfo savedRow = VFont::globFontInfTab[2][0];
  VFont::globFontInfTab[2][0].width = 8;
  for (int32_t version : {24, 26}) {
    SCOPED_TRACE(version);
    open(B::graphChannel(26, 1, g), version);
    VGraphChannel ch;
    ASSERT_TRUE(ch.init(16, 1, block(2)));
    // The reader clears the style below format 25, and the title flag goes with it. The same bytes
    // are then not taken for a title, and the column has no size.
    if (version < 25) {
      EXPECT_EQ(ch.ex.title, nullptr);
      EXPECT_EQ(ch.ex.dispSz(), VSize(0, 0));
      continue;
    }
    ASSERT_NE(ch.ex.title, nullptr);
    EXPECT_EQ(ch.ex.title->str.length, 4);
    EXPECT_EQ(ch.ex.digits, 4);
    EXPECT_EQ(ch.ex.decimals, 2);
    EXPECT_EQ(ch.ex.nChs(), 7);
    // Four digits, the point and two decimals make 7 cells of 8 pixels, 56 wide and 16 high.
    EXPECT_EQ(ch.ex.dispSz(), VSize(7 * 8, 16));
    // A moved channel owns the title alone.
    const VLabeltext* title = ch.ex.title;
    // The title pointer moves along instead of being copied, since with two owners it would be
    // released twice.
    VGraphChannel moved = std::move(ch);
    EXPECT_EQ(moved.ex.title, title);
  }
  VFont::globFontInfTab[2][0] = savedRow;
}

TEST_F(ChannelTest, NumberCharactersCountThePoint) {
  VGraphChEx ex;
  // The point counts only when there are decimals: 3 and 2 give 3 + 1 + 2 = 6, while 5 and 0 give
  // 5. The last row exceeds 255, so the sum must not be kept in a byte.
  const int table[][3] = {{0, 0, 0}, {5, 0, 5}, {3, 2, 6}, {0, 1, 2}, {255, 255, 511}};
  for (const auto& t : table) {
    ex.digits = static_cast<uint8_t>(t[0]);
    ex.decimals = static_cast<uint8_t>(t[1]);
    EXPECT_EQ(ex.nChs(), t[2]) << t[0] << "." << t[1];
  }
}

TEST_F(ChannelTest, RecordPastTheEndIsRefused) {
  B::GraphChannel g;
  g.type = 2;
  const B::Bytes r = B::graphChannel(26, 1, g);
  open(r, 26);
  VGraphChannel ch;
  // The kind-2 record runs 16 bytes further than the kind-1 one written.
  EXPECT_TRUE(ch.init(16, 1, block(4)));
  // Leaves 43 bytes up to the end of the file, too few for a kind-1 record.
  EXPECT_FALSE(ch.init(static_cast<int>(file_->size()) - 43, 1, block(4)));
  // The first init had read type 2. A failed init leaves the default there and not the values of
  // the previous record.
  EXPECT_EQ(ch.dataType, 0);
  EXPECT_FALSE(ch.init(-1, 1, block(4)));
  pfile = nullptr;
  EXPECT_FALSE(ch.init(16, 1, block(4)));
}

// Checks the test builder itself, since the load tests rely on it to write records as each format
// has them.
TEST_F(ChannelTest, WriterStoresNoStyleBelowFormat25) {
  B::GraphChannel g;
  g.style = B::channelStyle(1, 2, 5, true);
  g.limitReg = B::regAddr(0, 255, 40);
  const B::Bytes old = B::graphChannel(24, 2, g), cur = B::graphChannel(25, 2, g);
  ASSERT_EQ(old.size(), B::kChannelSize2);
  ASSERT_EQ(B::graphChannel(24, 1, g).size(), B::kChannelSize1);
  // In a kind-2 record the style is the word at byte 28 and the limit register takes the 16 bytes
  // from 32. Below format 25 both are written as zeros.
  EXPECT_EQ(vbytes::loadU32Le(old.data() + 28), 0u);
  EXPECT_EQ(vbytes::loadU32Le(cur.data() + 28), g.style);
  EXPECT_EQ(B::Bytes(old.begin() + 32, old.begin() + 48), B::Bytes(16, 0));
  EXPECT_EQ(B::Bytes(cur.begin() + 32, cur.begin() + 48), B::Bytes(g.limitReg.begin(), g.limitReg.end()));
  EXPECT_EQ(B::gridRecord({}).size(), B::kGridSize);
}

TEST_F(ChannelTest, GridRecordAndDefaults) {
  VGrid g;
  EXPECT_EQ(g.rows, 0u);
  EXPECT_EQ(g.pen.style, kPenSolid);
  EXPECT_EQ(g.pen.width, 1);
  EXPECT_EQ(g.pen.color.value, 1u);
  EXPECT_EQ(g.bgColor, 0u);
  open(B::gridRecord({3, 4, {2, 0, 2, 0x1234}, 0x4321}), 26);
  ASSERT_TRUE(g.init(16));
  EXPECT_EQ(g.rows, 3u);
  EXPECT_EQ(g.cols, 4u);
  EXPECT_EQ(g.pen.style, 2);
  EXPECT_EQ(g.pen.width, 2);
  EXPECT_EQ(g.pen.color.value, 0x1234u);
  EXPECT_EQ(g.bgColor, 0x4321u);
  // Only 19 bytes are left here, too few for a grid record.
  EXPECT_FALSE(g.init(static_cast<int>(file_->size()) - 19));
  // Unlike a channel, a grid keeps its earlier values when the record cannot be read.
  EXPECT_EQ(g.rows, 3u);
}

// --- values in a raw sample ------------------------------------------------------

// One channel of the given type and pen width, limits unused (passed apart).
VGraphChannel single(int type, uint16_t penWidth = 1) {
  VGraphChannel ch;
  ch.dataType = static_cast<uint8_t>(type);
  ch.pen.width = penWidth;
  return ch;
}

// Encodes v as a raw sample of the given type. The buffer is 8 bytes long for every type, so even
// a double can be read from it; a type outside the table leaves it all zero.
std::vector<unsigned char> sampleOf(int type, double v) {
  std::vector<unsigned char> s(8, 0);
  switch (type) {
    case kSampS16:
    // Goes through int64_t because converting a negative or too large double straight to an
    // unsigned type is undefined. -5 becomes 0xFFFB this way.
    case kSampU16: vbytes::storeU16Le(s.data(), static_cast<uint16_t>(static_cast<int64_t>(v))); break;
    case kSampS32:
    case kSampU32: vbytes::storeU32Le(s.data(), static_cast<uint32_t>(static_cast<int64_t>(v))); break;
    case kSampFloat: vbytes::storeU32Le(s.data(), std::bit_cast<uint32_t>(static_cast<float>(v))); break;
    case kSampDouble: {
      const uint64_t u = std::bit_cast<uint64_t>(v);
      vbytes::storeU64Le(s.data(), u << 32 | u >> 32);  // halves swapped as stored
      break;
    }
    default: break;
  }
  return s;
}

// Limits are held in 32-bit integer fields, so for float and double channels the field carries the
// bits of a float.
int32_t fb(float f) { return std::bit_cast<int32_t>(f); }

// The position is (v - lower) * length / (upper - lower), truncated and held between 0 and length
// - 1. Axes 1 and 3 count from the far end: 20 of 100 over 50 pixels is 10, and upwards that is 49
// - 10 = 39. A pen wider than one pixel moves the limit inwards by half its width, 1 for width 3
// and 2 for width 4.
TEST_F(ChannelTest, CalCoordValTablePerType) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const VRect area(0, 0, 100, 50);  // len 100 along x, 50 along y
  struct Case {
    const char* what;
    int type;
    double v;
    int axis;
    // For the unsigned types the same bits are read as unsigned, so -1 is 4294967295 and a sample
    // of 100 lies below it.
    int32_t upper, lower;
    uint16_t penWidth;
    // Equal limits count as a range of 1, which avoids a division by zero: 5.5 between 5 and 5
    // gives 0.5 * 100 = 50. -1 is returned only for an axis that does not exist.
    int want;
  } cases[] = {
      {"s16 below the lower limit", 0, -5, 0, 100, 0, 1, 0},
      {"s16 below the lower limit, pen 3", 0, -5, 0, 100, 0, 3, 1},
      {"s16 in range", 0, 50, 0, 100, 0, 1, 50},
      {"s16 truncates", 0, 0, 0, 2, -1, 1, 33},
      {"s16 upwards", 0, 20, 3, 100, 0, 1, 39},
      {"s16 above the upper limit", 0, 200, 0, 100, 0, 1, 99},
      {"s16 over the whole int range", 0, 32767, 0, INT32_MAX, INT32_MIN, 1, 50},
      {"u16 at the lower limit, mirrored", 1, 10, 1, 110, 10, 1, 99},
      {"u16 at the lower limit, mirrored, pen 4", 1, 10, 1, 110, 10, 4, 97},
      {"u16 below the lower limit", 1, 5, 0, 110, 10, 1, 0},
      {"u16 65535", 1, 65535, 0, 65535, 0, 1, 99},
      {"u16 half", 1, 40000, 0, 80000, 0, 1, 50},
      {"u16 lower -1 is 0xffffffff", 1, 100, 0, 200, -1, 1, 0},
      {"s32 in range", 2, -50, 0, 100, -100, 1, 25},
      {"s32 at the range", 2, 100, 0, 100, 0, 1, 99},
      {"s32 beyond 2^20", 2, 3000000, 0, 4000000, 0, 1, 75},
      {"s32 across the int range", 2, 2000000000, 0, 2100000000, -2000000000, 1, 97},
      {"u32 at the lower limit", 3, 7, 0, 100, 7, 1, 0},
      {"u32 at least the range", 3, 4000000000.0, 0, static_cast<int32_t>(3000000000u), 0, 1, 99},
      {"u32 beyond 2^20", 3, 3000000000.0, 0, static_cast<int32_t>(4000000000u), 1000000000, 1, 66},
      {"u32 small", 3, 30, 2, 100, 0, 1, 15},
      {"float", 4, 2.5, 0, fb(10), fb(0), 1, 25},
      {"float upwards", 4, 2.5, 3, fb(10), fb(0), 1, 37},
      {"float negative limits", 4, -0.5, 0, fb(1), fb(-1), 1, 25},
      {"float NaN counts as the lower end", 4, kNaN, 1, fb(10), fb(0), 1, 99},
      {"float +inf", 4, kInf, 0, fb(10), fb(0), 1, 99},
      {"float -inf", 4, -kInf, 0, fb(10), fb(0), 1, 0},
      {"float NaN limit", 4, 1, 0, fb(10), fb(NAN), 1, 0},
      {"double", 5, 7.5, 0, fb(10), fb(0), 1, 75},
      {"double NaN", 5, kNaN, 0, fb(10), fb(0), 1, 0},
      {"double huge", 5, 1e300, 2, fb(10), fb(0), 1, 49},
      {"s16 equal limits, at them", 0, 5, 0, 5, 5, 1, 0},
      {"s16 equal limits, one above", 0, 6, 0, 5, 5, 1, 99},
      {"u32 equal limits", 3, 6, 0, 5, 5, 1, 99},
      {"float equal limits", 4, 5.5, 0, fb(5), fb(5), 1, 50},
      {"axis 4 has no length", 0, 50, 4, 100, 0, 1, -1},
      {"type 6 maps to 0", 6, 50, 1, 100, 0, 1, 0},
      {"type 200 maps to 0", 200, 50, 0, 100, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VGraphChannel ch = single(c.type, c.penWidth);
    const std::vector<unsigned char> s = sampleOf(c.type, c.v);
    // One record, one channel, one entry and one value, each with index 0, so the value lies at
    // the start of the sample.
    EXPECT_EQ(CalCoordVal(&ch, area, s.data(), c.axis, {1, 0, 1, 0, 1, 0, 1, 0}, c.upper, c.lower), c.want);
  }
}

// Three channels: s16 with 2 pad bytes (4), a float X-Y pair (8), a double
// (8); two records of 20 bytes. Each value v is placed where it belongs
// and maps to v pixels (limits 0..100 over 100 pixels).
TEST_F(ChannelTest, OffsetsInMultiChannelMultiRecordSamples) {
  VGraphChannel chs[3];
  chs[0].dataType = kSampS16;
  chs[0].pad = 2;
  chs[1].dataType = kSampFloat;
  chs[1].multiple = 2;
  chs[2].dataType = kSampDouble;
  // 2 + 2 bytes, then two floats of 4, then a double of 8.
  ASSERT_EQ(chs[0].size() + chs[1].size() + chs[2].size(), 20);
  unsigned char s[40] = {};
  // Filler that is no valid value here, so a read at a wrong offset does not give the expected
  // pixel.
  std::memset(s, 0xEE, sizeof s);
  const auto put = [&s](int off, int type, double v) {
    const std::vector<unsigned char> b = sampleOf(type, v);
    std::memcpy(s + off, b.data(), sampDataBytes(type));
  };
  struct Where {
    // The offset is 20 per record, plus the channels in front, plus the value's place within the
    // pair. The second float of record 1 lies at 20 + 4 + 4 = 28.
    int rec, ch, value, offset;
    double v;
  } where[] = {{0, 0, 0, 0, 11},  {0, 1, 0, 4, 12},  {0, 1, 1, 8, 13},  {0, 2, 0, 12, 14},
               {1, 0, 0, 20, 21}, {1, 1, 0, 24, 22}, {1, 1, 1, 28, 23}, {1, 2, 0, 32, 24}};
  for (const Where& w : where) put(w.offset, chs[w.ch].dataType, w.v);
  const VRect area(0, 0, 100, 10);
  const int32_t up = 100, lo = 0;
  for (const Where& w : where) {
    SCOPED_TRACE(testing::Message() << "rec " << w.rec << " ch " << w.ch << " value " << w.value);
    // The parameters come in pairs of count and index: records, channels, entries per block and
    // values per entry.
    const VSampParam p{2, w.rec, 3, w.ch, 1, 0, chs[w.ch].multiple, w.value};
    EXPECT_EQ(sampValueOffset(chs, p), w.offset);
    // The limits have to be given in the form the type expects, as float bits from kSampFloat on
    // and as plain integers below it.
    const bool fl = chs[w.ch].dataType >= kSampFloat;
    EXPECT_EQ(CalCoordVal(chs, area, s, kAxisRight, p, fl ? fb(100) : up, fl ? fb(0) : lo), static_cast<int>(w.v));
  }
  // The display's form: record m - r - 1 of a two-record sample.
  EXPECT_EQ(CalCoordVal(chs, area, s, kAxisRight, {2, 2 - 0 - 1, 3, 2, 1, 0, 1, 0}, fb(100), fb(0)), 24);
  // Blocks of entries: two entries per channel block.
  EXPECT_EQ(sampValueOffset(chs, {1, 1, 3, 2, 2, 1, 1, 0}), 2 * (20 + 12) + 8);
  // Indexes that name no channel read nothing.
  for (const VSampParam& bad :
       {VSampParam{1, 0, 3, 3, 1, 0, 1, 0}, VSampParam{1, 0, 3, -1, 1, 0, 1, 0}, VSampParam{1, -1, 3, 0, 1, 0, 1, 0},
        VSampParam{1, 0, 0, 0, 1, 0, 1, 0}, VSampParam{1, INT32_MAX, 3, 0, INT32_MAX, 0, 1, 0}}) {
    // The channel index is tried at the count and below zero, then a negative record and a channel
    // count of 0. The last case would overflow an int when the offset is multiplied out.
    EXPECT_EQ(sampValueOffset(chs, bad), -1);
    // Taken on the mirrored axis on purpose: the lower end would be 99 there, so 0 shows that no
    // value was mapped at all.
    EXPECT_EQ(CalCoordVal(chs, area, s, kAxisLeft, bad, up, lo), 0);
  }
  EXPECT_EQ(sampValueOffset(nullptr, {1, 0, 1, 0, 1, 0, 1, 0}), -1);
  EXPECT_EQ(CalCoordVal(chs, area, nullptr, kAxisLeft, {1, 0, 1, 0, 1, 0, 1, 0}, up, lo), 0);
}

// --- drawing -------------------------------------------------------------------------

bool allEqual(const VMemory& m, uint32_t c) {
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x)
      if (m.getMemPixel(x, y) != c) return false;
  return true;
}

TEST_F(ChannelTest, NodeNeedsTypeAndSize) {
  VMemory target;
  VMemory m(20, 20, 16);
  // Drawing into m may switch the drawing object's target for a while. A known target is set
  // first, so the last line can check that it was put back.
  drawObj.pMem = &target;
  // Type 0, size 0 and the types 8 and 15 each leave the memory untouched; a marker needs both a
  // type that exists and a size.
  const int table[][2] = {{0, 8}, {3, 0}, {8, 8}, {15, 15}};
  for (const auto& t : table) {
    trendscenes::fill(m, trendscenes::kBack);
    trendscenes::channel(t[0], 0, t[1]).drawNode(m, 10, 10);
    EXPECT_TRUE(allEqual(m, trendscenes::kBack)) << "type " << t[0] << " size " << t[1];
  }
  // A marker over a corner is clipped there; the corners of a cell stay clear.
  trendscenes::fill(m, trendscenes::kBack);
  trendscenes::channel(1, 0, 8).drawNode(m, 0, 0);
  // A cell of size 15 around (19, 19) starts at 12 and runs past both edges, so only its upper
  // left part can appear.
  trendscenes::channel(6, 0, 15).drawNode(m, 19, 19);
  EXPECT_EQ(m.getMemPixel(0, 0), trendscenes::kNode);    // the circle's centre
  EXPECT_EQ(m.getMemPixel(3, 3), trendscenes::kBack);    // its cell's corner
  EXPECT_EQ(m.getMemPixel(13, 12), trendscenes::kNode);  // the square's cell starts at (19 - 7, 19 - 7)
  EXPECT_EQ(m.getMemPixel(12, 14), trendscenes::kNode);
  EXPECT_EQ(m.getMemPixel(16, 16), trendscenes::kBack);  // hollow
  EXPECT_EQ(drawObj.pMem, &target);
}

TEST_F(ChannelTest, LinkRules) {
  VMemory target;
  drawObj.pMem = &target;
  VMemory m(40, 30, 16);
  // Link 2 on one row: one pixel row from one point to the other, whatever the pen.
  trendscenes::fill(m, trendscenes::kBack);
  // The points run from right to left and the pen is 5 wide, yet exactly the pixels from x 8 to 30
  // in row 12 may change. Every pixel is checked, which also catches stray ones.
  trendscenes::channel(0, 2, 0, 5).drawLink(m, VPoint(30, 12), VPoint(8, 12));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      EXPECT_EQ(m.getMemPixel(x, y) == trendscenes::kLine, y == 12 && x >= 8 && x <= 30) << x << "," << y;
  // Link 1 fills down to the last row, link 2 out to the first column.
  trendscenes::fill(m, trendscenes::kBack);
  // At x = 20 the line lies at about y = 15. Row 28 below it is filled and row 8 above it is not,
  // and x = 5 lies left of both points.
  trendscenes::channel(0, 1, 0).drawLink(m, VPoint(10, 10), VPoint(30, 20));
  // The polygon fill leaves the lowest row of its points (fillPolygon's rule).
  EXPECT_EQ(m.getMemPixel(20, 28), trendscenes::kLine);
  EXPECT_EQ(m.getMemPixel(20, 29), trendscenes::kBack);
  EXPECT_EQ(m.getMemPixel(20, 8), trendscenes::kBack);
  EXPECT_EQ(m.getMemPixel(5, 29), trendscenes::kBack);
  trendscenes::fill(m, trendscenes::kBack);
  // At row 15 the line lies at about x = 20. The area runs from there to column 0, so x = 35 stays
  // clear, as does row 25 below both points.
  trendscenes::channel(0, 2, 0).drawLink(m, VPoint(30, 20), VPoint(10, 10));
  EXPECT_EQ(m.getMemPixel(0, 15), trendscenes::kLine);
  EXPECT_EQ(m.getMemPixel(35, 15), trendscenes::kBack);
  EXPECT_EQ(m.getMemPixel(0, 25), trendscenes::kBack);
  // Types 3..15 and a link 0 without pen draw nothing.
  for (int k : {3, 9, 15}) {
    trendscenes::fill(m, trendscenes::kBack);
    trendscenes::channel(0, k, 0).drawLink(m, VPoint(0, 0), VPoint(39, 29));
    EXPECT_TRUE(allEqual(m, trendscenes::kBack)) << k;
  }
  VGraphChannel none = trendscenes::channel(0, 0, 0);
  // Link 0 draws a plain line with the pen, so without a pen nothing is left to draw.
  none.pen.style = kPenNull;
  none.pen.width = 0;
  none.drawLink(m, VPoint(0, 0), VPoint(39, 29));
  EXPECT_TRUE(allEqual(m, trendscenes::kBack));
  EXPECT_EQ(drawObj.pMem, &target);
}

TEST_F(ChannelTest, GridRules) {
  VMemory target;
  drawObj.pMem = &target;
  VMemory m(30, 20, 16);
  VGrid g;
  g.bgColor = 0x1111;
  g.pen.color = 0x2222;
  // Rows or columns 0: only the background, over the whole memory.
  for (const auto& rc : {std::pair<uint32_t, uint32_t>{0, 4}, {4, 0}, {0x80000000u, 4}}) {
    m.clrMemory();
    g.rows = rc.first;
    g.cols = rc.second;
    g.draw(m);
    EXPECT_TRUE(allEqual(m, 0x1111)) << rc.first << " x " << rc.second;
  }
  // No background: nothing but the lines.
  m.clrMemory();
  // Background 0 is not painted, so the pixels between the lines keep the 0 that clrMemory left.
  g.bgColor = 0;
  g.rows = 2;
  g.cols = 2;
  g.draw(m);
  EXPECT_EQ(m.getMemPixel(0, 0), 0x2222u);
  EXPECT_EQ(m.getMemPixel(5, 5), 0u);
  // With H = 20 and a pen of width 1 the rows are 0 to 15; row 15 carries the lower edge and row
  // 16 is free.
  EXPECT_EQ(m.getMemPixel(29, 15), 0x2222u);  // the rectangle is H - w - 3 = 16 rows high
  EXPECT_EQ(m.getMemPixel(5, 16), 0u);
  // A damaged count lines every row of the rectangle and returns.
  g.rows = 0x7FFFFFFF;
  g.cols = 1;
  // Drawn over the previous grid without clearing. Row 16 must still be 0, so the huge count does
  // not run beyond the rectangle either.
  g.draw(m);
  for (int y = 0; y <= 15; ++y) EXPECT_EQ(m.getMemPixel(5, y), 0x2222u) << y;
  EXPECT_EQ(m.getMemPixel(5, 16), 0u);
  EXPECT_EQ(drawObj.pMem, &target);
}

// The reference scenes equal the pictures under tests/history/ref.
TEST_F(ChannelTest, ScenesEqualTheReferences) {
  // Each scene is compared with the picture of the same name, so a new scene needs its own PNG
  // file in the reference folder.
  for (const trendscenes::Scene& s : trendscenes::allScenes()) {
    SCOPED_TRACE(s.name);
    testkit::PngImage drawn, ref;
    std::string err;
    // The drawn memory is converted to a PNG image first, so both sides are compared in the same
    // form.
    ASSERT_TRUE(testkit::pngFromMemory(s.mem, drawn, &err)) << err;
    ASSERT_TRUE(testkit::readPng(testkit::sourcePath("tests/history/ref/" + s.name + ".png"), ref, &err)) << err;
    EXPECT_EQ(testkit::comparePng(drawn, ref), 0);
  }
}

}  // namespace
