/*
 * Builds small project images in memory and checks where a window's header fields, component
 * entries and version-dependent trailer bytes land. The build helper puts the window under test
 * behind an empty table slot and finds its record through the table; Built then keeps the image
 * together with that position, so that checks can use offsets relative to the record. The last
 * test needs no image and checks the bytes of a single component record.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/base/VBytes.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;
using Bytes = ProjectBuilder::Bytes;

// Window 1's record as written (window 0 is an empty entry).
struct Built {
  ProjectBuilder::Image im;
  uint32_t rec = 0;
  // The pointer leads into im's own bytes, so it is valid only as long as this Built, and the
  // offset is not checked against the image's size.
  const unsigned char* at(uint64_t off) const { return im.bytes().data() + rec + off; }
};

Built build(int32_t version, const ProjectBuilder::Window& w) {
  ProjectBuilder b(version);
  b.addNoWindow();
  b.addWindow(w);
  Built r{b.build(), 0};
  // Slot 1 of the window table holds the record's file offset; it can be looked up only once the
  // image is built.
  r.rec = r.im.u32At(*r.im.fieldAt(ProjectBuilder::Ref::Window, 1));
  return r;
}

TEST(ProjectBuilderWindow, TrailerFollowsTheOwnListByVersion) {
  ProjectBuilder::Window w;
  w.entries = {{0x101, Bytes{1, 2, 3}, {}}, {0x9999, {}, 0x7FFFFFF0}};
  w.transparent = 0xA1;
  w.grade = 0xA2;
  w.options = 0xA4A3;
  struct Case {
    int32_t version;
    Bytes trailer;
  };
  // The trailer grows at 6, 25 and 26, and 24 shows that nothing is added before 25. The options
  // word 0xA4A3 appears low byte first, as A3 A4.
  const Case cases[] = {{5, {}}, {6, {0xA1}}, {24, {0xA1}}, {25, {0xA1, 0xA2}}, {26, {0xA1, 0xA2, 0xA3, 0xA4}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.version);
    const Built r = build(k.version, w);
    // 36 header bytes and two 8-byte entries put the trailer at 52.
    const uint64_t trailer = 36 + 8 * 2;
    EXPECT_EQ(Bytes(r.at(trailer), r.at(trailer + k.trailer.size())), k.trailer);
    // The first entry's record comes right after the trailer; the second
    // entry stores its offset as given.
    const uint32_t first = vbytes::loadU32Le(r.at(40));
    EXPECT_EQ(first, r.rec + trailer + k.trailer.size());
    EXPECT_EQ(Bytes(r.im.bytes().data() + first, r.im.bytes().data() + first + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(vbytes::loadU32Le(r.at(48)), 0x7FFFFFF0u);
  }
}

TEST(ProjectBuilderWindow, HeaderFieldsAtTheirOffsets) {
  ProjectBuilder::Window w;
  w.left = -2, w.top = 3, w.right = 400, w.bottom = 300;
  w.frameColor = 0x11223344;
  w.brushStyle = 1, w.brushColor1 = 0x55, w.brushColor2 = 0x66;
  w.frameByte = 0x43, w.kind = 0x85;
  w.refs = {5, -1, 7};
  w.entries = {{0x101, {}, 9}};
  // Differs from the single entry on purpose: a count that is set is stored without regard to the
  // list's length.
  w.count = 3;
  const Built r = build(26, w);
  EXPECT_EQ(vbytes::loadI16Le(r.at(0)), -2);
  EXPECT_EQ(vbytes::loadI16Le(r.at(2)), 3);
  EXPECT_EQ(vbytes::loadI16Le(r.at(4)), 400);
  EXPECT_EQ(vbytes::loadI16Le(r.at(6)), 300);
  EXPECT_EQ(vbytes::loadU32Le(r.at(8)), 0x11223344u);
  EXPECT_EQ(vbytes::loadU32Le(r.at(12)), 1u);
  EXPECT_EQ(vbytes::loadU32Le(r.at(20)), 0x66u);
  EXPECT_EQ(*r.at(24), 0x43);
  EXPECT_EQ(*r.at(25), 0x85);
  EXPECT_EQ(vbytes::loadI16Le(r.at(26)), 1);  // the table index by default
  EXPECT_EQ(vbytes::loadI16Le(r.at(28)), 5);
  EXPECT_EQ(vbytes::loadI16Le(r.at(30)), -1);
  EXPECT_EQ(vbytes::loadI16Le(r.at(32)), 7);
  EXPECT_EQ(vbytes::loadU16Le(r.at(34)), 3);  // the stored count as given
  EXPECT_EQ(vbytes::loadI32Le(r.at(36)), 0x101);
}

TEST(ProjectBuilderWindow, DoubleRecordLayout) {
  ProjectBuilder::CmptDouble d;
  d.left = 1, d.top = 2, d.right = 30, d.bottom = -4;
  d.flags = 0x8001;
  d.pressResult = -3;
  d.entrySeq = 0x10002;
  d.color = 0xF800;
  d.addrs = {{ProjectBuilder::regAddr(3, 4, 0x01020304, 2, 2, 9, 0x40), 1},
             {ProjectBuilder::regAddr(0, 254, 7, 12, 0), 0}};
  const Bytes r = ProjectBuilder::cmptDoubleRecord(d);
  // A 24-byte head, then 20 bytes per address: 16 for the address itself and a word after it. The
  // two words therefore sit at 24 + 16 = 40 and 44 + 16 = 60.
  ASSERT_EQ(r.size(), 24u + 2 * 20);
  EXPECT_EQ(vbytes::loadI16Le(&r[6]), -4);
  EXPECT_EQ(vbytes::loadU32Le(&r[8]), 0x8001u);
  EXPECT_EQ(vbytes::loadI32Le(&r[12]), -3);
  EXPECT_EQ(vbytes::loadI32Le(&r[16]), 0x10002);
  EXPECT_EQ(vbytes::loadU16Le(&r[20]), 2);
  EXPECT_EQ(vbytes::loadU16Le(&r[22]), 0xF800);
  // Address: station, link, PLC station, unit, width, area, 0, start, count, format, flags.
  EXPECT_EQ(Bytes(&r[24], &r[40]), (Bytes{3, 0, 9, 2, 2, 4, 0, 0, 4, 3, 2, 1, 2, 0, 0, 0x40}));
  EXPECT_EQ(vbytes::loadU32Le(&r[40]), 1u);
  EXPECT_EQ(r[24 + 20 + 4], 0);  // bit address: width 0
  EXPECT_EQ(vbytes::loadU32Le(&r[60]), 0u);
}

}  // namespace
