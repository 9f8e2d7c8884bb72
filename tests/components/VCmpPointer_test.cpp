// The dial meter in a window of the component world: needle tips, polygons,
// band angles and labels against the oracle, needle lengths and widths by
// pixel probes, bands and hub, limit registers, the record by format and
// damaged records.
#include "components/VCmpPointer.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "components/VCmptInstall.h"
#include "components/VGaugeLabel.h"
#include "testkit/SceneCheck.h"
#include "tests/components/CmpWorld.h"

namespace {

using cmptest::CmpWorld;
using cmptest::Rec;
using B = testkit::ProjectBuilder;

constexpr uint32_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kWhite = 0xFFFF, kYellow = 0xFFE0, kCyan = 0x07FF;

B::RegAddrBytes lw(uint32_t n, int16_t count = 1) { return B::regAddr(0, VRegAddr::kLW, n, count); }

Rec dialRecord(int32_t version, const B::CmpDial& d, uint32_t major, int w, int h, int x = 0, int y = 0,
               B::RegAddrBytes majorAddr = {}) {
  Rec r(version);
  r.head(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w - 1),
         static_cast<int16_t>(y + h - 1))
      .regAddr(majorAddr == B::RegAddrBytes{} ? lw(major) : majorAddr);
  r.dial(d);
  return r;
}

struct Label {
  std::string text;
  VRect box;
};
std::vector<Label>& labels() {
  static std::vector<Label> l;
  return l;
}

// Lines of the oracle file starting with tag, split at " : ".
std::vector<std::vector<std::string>> oracle(const std::string& tag) {
  std::ifstream in(testkit::sourcePath("tests/components/gauge_oracle.txt"));
  std::vector<std::vector<std::string>> out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(tag + " ", 0) != 0) continue;
    std::vector<std::string> parts;
    size_t from = tag.size() + 1;
    for (size_t at; (at = line.find(" : ", from)) != std::string::npos; from = at + 3)
      parts.push_back(line.substr(from, at - from));
    parts.push_back(line.substr(from));
    out.push_back(parts);
  }
  return out;
}

std::vector<int64_t> numbers(const std::string& s) {
  std::istringstream in(s);
  std::vector<int64_t> v;
  for (int64_t n; in >> n;) v.push_back(n);
  return v;
}

std::string pointsText(const VPoint* p, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::to_string(p[i].x) + "," + std::to_string(p[i].y);
  return s;
}

class Dials : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    registerComponentRows();
    labels().clear();
    vgauge::labelHooks().drawn = [](const std::string& t, const VRect& box, int) { labels().push_back({t, box}); };
    vgauge::labelHooks().measure = [](const std::string& t, const VFont&) {
      return VSize(static_cast<int16_t>(8 * t.size()), 16);
    };
  }
  void TearDown() override {
    vgauge::labelHooks() = vgauge::LabelHooks{};
    CmpWorld::TearDown();
  }
  static void put(int n, int16_t v) { VLwObj::Instance()->writeLwDat(n, v); }
  void pass() {
    tick();
    win->invalidCount = 0;
    win->scaning();
  }
  void open(int32_t version, const std::vector<Rec>& recs) {
    std::vector<std::pair<int32_t, Rec>> v;
    for (const Rec& r : recs) v.push_back({VCmpPointer::kType, r});
    openRecords(version, v);
  }
  void close() {
    delete win;
    win = nullptr;
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
};

B::CmpDial plainDial(int16_t start, int16_t end, int32_t mn, int32_t mx) {
  B::CmpDial d;
  d.start = start;
  d.end = end;
  d.colour = kRed;
  d.minimum = mn;
  d.maximum = mx;
  return d;
}

// Needle tips and polygons of each oracle case, as the drawn dial has them;
// values beyond 16 bits are put as the ends of the range.
TEST_F(Dials, NeedlesEqualTheOracle) {
  const auto cases = oracle("needle");
  ASSERT_GE(cases.size(), 16u);
  std::vector<Rec> recs;
  std::vector<int16_t> values;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::vector<int64_t> c = numbers(cases[i][0]);  // w h start end min max value type width style limit
    B::CmpDial d = plainDial(static_cast<int16_t>(c[2]), static_cast<int16_t>(c[3]), static_cast<int32_t>(c[4]),
                             static_cast<int32_t>(c[5]));
    d.style = static_cast<uint32_t>(c[9]);
    d.needleFlags = static_cast<uint32_t>(c[7]) | static_cast<uint32_t>(c[8] << 8);
    d.lengthLimit = static_cast<int32_t>(c[10]);
    recs.push_back(dialRecord(26, d, 100 + static_cast<uint32_t>(i), static_cast<int>(c[0]), static_cast<int>(c[1]), 0,
                              static_cast<int>(2 * i)));
    values.push_back(static_cast<int16_t>(c[6]));
  }
  open(26, recs);
  for (size_t i = 0; i < values.size(); ++i) put(100 + static_cast<int>(i), values[i]);
  pass();
  for (size_t i = 0; i < cases.size(); ++i) {
    auto* p = widgetAt<VCmpPointer>(static_cast<int>(i));
    ASSERT_NE(p, nullptr) << i;
    const std::vector<int64_t> want = numbers(cases[i][1]);
    EXPECT_EQ(p->handLength(), want[0]) << cases[i][0];
    EXPECT_EQ(p->needleAngle(), want[1]) << cases[i][0];
    VPoint pts[7];
    const int n = p->needlePoints(pts);
    EXPECT_EQ(pointsText(pts, n), cases[i][2]) << cases[i][0];
  }
}

// Spans and band offsets of the oracle's cases.
TEST_F(Dials, BandAnglesEqualTheOracle) {
  const auto cases = oracle("bands");
  ASSERT_GE(cases.size(), 6u);
  std::vector<Rec> recs;
  for (const auto& c : cases) {
    const std::vector<int64_t> v = numbers(c[0]);
    B::CmpDial d = plainDial(static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]), static_cast<int32_t>(v[2]),
                             static_cast<int32_t>(v[3]));
    d.bandFlags = 1;
    d.low = static_cast<int32_t>(v[4]);
    d.high = static_cast<int32_t>(v[5]);
    recs.push_back(dialRecord(26, d, 100, 41, 41));
  }
  open(26, recs);
  for (size_t i = 0; i < cases.size(); ++i) {
    auto* p = widgetAt<VCmpPointer>(static_cast<int>(i));
    ASSERT_NE(p, nullptr);
    const std::vector<int64_t> want = numbers(cases[i][1]);
    EXPECT_EQ(p->span(), want[0]) << cases[i][0];
    EXPECT_EQ(p->angleOffset(p->lowLimit), want[1]) << cases[i][0];
    EXPECT_EQ(p->angleOffset(p->highLimit), want[2]) << cases[i][0];
  }
}

// Label texts and boxes (cells 8 x 16) of the oracle's cases, among them a
// full circle (N labels 360 / N apart), negative values with fraction
// digits, the full i32 range, and more labels than degrees (none).
TEST_F(Dials, LabelsEqualTheOracle) {
  for (const auto& c : oracle("dial")) {
    SCOPED_TRACE(c[0]);
    const std::vector<int64_t> v = numbers(c[0]);  // start end min max N d w h main sub
    B::CmpDial d = plainDial(static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]), static_cast<int32_t>(v[2]),
                             static_cast<int32_t>(v[3]));
    d.needleFlags = 9;
    d.scale = {0x1, kWhite, static_cast<int32_t>(v[4]), 0, static_cast<int32_t>(v[8]), static_cast<int32_t>(v[9])};
    d.labels.flags = 1;
    d.labels.font = {kWhite, 16, 0, 0};
    d.labels.digits = static_cast<int32_t>(v[5]);
    labels().clear();
    open(26, {dialRecord(26, d, 100, static_cast<int>(v[6]), static_cast<int>(v[7]))});
    pass();
    std::string got;
    const auto* p = widgetAt<VCmpPointer>(0);
    ASSERT_NE(p, nullptr);
    const int64_t k = p->span() == 360 ? v[4] : std::max<int64_t>(v[4] - 1, 1);
    for (size_t i = 0; i < labels().size(); ++i) {
      const Label& l = labels()[i];
      const int64_t theta = v[0] % 360 + (static_cast<int64_t>(i) * p->span()) / k;
      got += (i ? " " : "") + std::to_string(theta) + "/" + l.text + "/" + std::to_string(l.box.x1) + "/" +
             std::to_string(l.box.y1) + "/" + std::to_string(l.box.width()) + "/" + std::to_string(l.box.height());
    }
    EXPECT_EQ(got, c[1]);
    close();
  }
}

// 101 x 61: length 30; type 3 reaches 40 (tip 30 ahead of the centre, tail
// 10 behind). Type 6 with w = 7 has shaft half-width 1, head half-width 3 and
// head length 7 (pixel probes across the needle at 0 degrees).
TEST_F(Dials, NeedleLengthsAndArrowShape) {
  B::CmpDial thin = plainDial(0, 180, 0, 100);
  B::CmpDial tail = thin;
  tail.needleFlags = 3 | (6u << 8);
  B::CmpDial arrow = thin;
  arrow.needleFlags = 6 | (7u << 8) | VDialNeedle::kHub;
  arrow.hubDiameter = 0;
  open(26, {dialRecord(26, thin, 100, 101, 61), dialRecord(26, tail, 100, 101, 61, 0, 100),
            dialRecord(26, arrow, 100, 101, 61, 200, 0)});
  put(100, 0);
  pass();
  auto* t = widgetAt<VCmpPointer>(0);
  auto* tl = widgetAt<VCmpPointer>(1);
  auto* a = widgetAt<VCmpPointer>(2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(t->handLength(), 30);
  EXPECT_EQ(tl->handLength(), 40);
  VPoint p[7];
  ASSERT_EQ(VCmpPointer::needleShape(3, 40, 6, p), 4);
  EXPECT_EQ(pointsText(p, 4), "-10,-3 30,-3 30,3 -10,3");
  // Rotated by 0 degrees with the +32768 rounding: -9.5 truncates to -9.
  ASSERT_EQ(tl->needlePoints(p), 4);
  EXPECT_EQ(p[0].x, 50 - 9);
  EXPECT_EQ(p[1].x, 50 + 30);
  ASSERT_EQ(VCmpPointer::needleShape(6, 30, 7, p), 7);
  EXPECT_EQ(pointsText(p, 7), "0,-1 23,-1 23,-3 30,0 23,3 23,1 0,1");
  const auto red = [a](int x, int y) { return a->memory.getMemPixel(x, y) == kRed; };
  // Across the shaft (x = 60: rows 30..31 and the outline) and the head's
  // base (x = 73: rows 28..33, -3..3 rounded upward) at C = (50, 30).
  const auto across = [&](int x) {
    int n = 0;
    for (int y = 20; y <= 40; ++y) n += red(x, y) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(across(60), 3);
  EXPECT_TRUE(red(60, 29) && red(60, 31));
  EXPECT_EQ(across(73), 6);
  EXPECT_TRUE(red(73, 28) && red(73, 33));
  EXPECT_EQ(across(71), 3);  // the head is 7 long: 73..80
  EXPECT_TRUE(red(80, 30));
  EXPECT_FALSE(red(82, 30));
  // The thin needle is a line from the centre to the tip.
  EXPECT_EQ(t->memory.getMemPixel(70, 30), kRed);
  EXPECT_NE(t->memory.getMemPixel(70, 33), kRed);
}

// Start 135 / end 45 spans 270: the needle rests at 135 degrees for values
// at or below the minimum and at 45 (405) at or above the maximum.
TEST_F(Dials, ArcSpanAndRestAngles) {
  open(26, {dialRecord(26, plainDial(135, 45, 0, 100), 100, 101, 61)});
  auto* p = widgetAt<VCmpPointer>(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->span(), 270);
  for (auto [v, theta] : {std::pair{-100, 135}, {0, 135}, {50, 270}, {100, 405}, {30000, 405}}) {
    put(100, static_cast<int16_t>(v));
    pass();
    EXPECT_EQ(p->needleAngle(), theta) << v;
  }
}

// Bands on a 101 x 101 dial over 0..180 (ring radius 40..50): low limit at
// the minimum and high at the maximum draw only the normal band; 20 / 80
// draw low at 5 degrees and high at 175. Type 9 draws the hub, no needle.
TEST_F(Dials, BandsAndHubWithoutNeedle) {
  B::CmpDial plain = plainDial(0, 180, 0, 100);
  plain.bandFlags = 1;
  plain.thickness = 10;
  plain.outerRadius = 50;
  plain.normalColour = kGreen;
  plain.lowColour = kYellow;
  plain.highColour = kBlue;
  plain.low = 0;
  plain.high = 100;
  plain.needleFlags = 9 | VDialNeedle::kHub;
  plain.hubDiameter = 11;
  plain.hubColour = kCyan;
  B::CmpDial over = plain;
  over.high = 150;
  B::CmpDial limits = plain;
  limits.low = 20;
  limits.high = 80;
  open(26, {dialRecord(26, plain, 100, 101, 101), dialRecord(26, over, 100, 101, 101, 0, 110),
            dialRecord(26, limits, 100, 101, 101, 200, 0)});
  put(100, 50);
  pass();
  const auto at = [&](int i, int x, int y) { return widgetAt<VCmpPointer>(i)->memory.getMemPixel(x, y); };
  for (int i : {0, 1}) {
    EXPECT_EQ(at(i, 94, 54), kGreen) << i;
    EXPECT_EQ(at(i, 5, 54), kGreen) << i;
  }
  EXPECT_EQ(at(2, 94, 54), kYellow);
  EXPECT_EQ(at(2, 5, 54), kBlue);
  EXPECT_EQ(at(2, 50, 95), kGreen);
  // The upper half holds no band (the arc runs below).
  EXPECT_EQ(at(2, 50, 5), 0u);
  // Hub in the centre, no needle towards 90 degrees.
  EXPECT_EQ(at(0, 50, 50), kCyan);
  EXPECT_NE(at(0, 50, 70), kRed);
  EXPECT_EQ(widgetAt<VCmpPointer>(0)->coreWidth(), 11);
}

// A limit register 10/10 gives maximum 11 (no update on the next pass); the
// band register likewise; a failing read skips the value for that cycle.
TEST_F(Dials, LimitRegisters) {
  B::CmpDial d = plainDial(0, 180, 0, 100);
  d.flags = VCmpPointer::kLimitReg;
  d.limit = lw(200, 2);
  d.bandFlags = 1 | VDialBands::kRegister;
  d.bandLimit = lw(210, 2);
  B::CmpDial plc = plainDial(0, 180, 0, 100);
  plc.flags = VCmpPointer::kLimitReg;
  plc.limit = B::regAddr(0, 0, 0, 2, 2);
  open(26, {dialRecord(26, d, 100, 61, 61), dialRecord(26, plc, 101, 61, 61, 100, 0)});
  auto* p = widgetAt<VCmpPointer>(0);
  put(200, 10);
  put(201, 10);
  put(210, 30);
  put(211, 20);
  put(100, 10);
  link.status = 1;
  pass();
  EXPECT_EQ(p->minimum, 10);
  EXPECT_EQ(p->maximum, 11);
  EXPECT_EQ(p->lowLimit, 30);
  EXPECT_EQ(p->highLimit, 31);
  EXPECT_EQ(p->getLimits(), 1);
  p->isRefreshCmp();
  EXPECT_EQ(p->drawState(), vcmp::kDrawNone);
  put(201, 40);
  pass();
  EXPECT_EQ(p->maximum, 40);
  EXPECT_EQ(p->getLimits(), 1);
  // The PLC limit register fails: the value stays for that cycle.
  auto* q = widgetAt<VCmpPointer>(1);
  put(101, 77);
  link.status = 0;
  pass();
  EXPECT_EQ(q->getLimits(), 0);
  EXPECT_EQ(q->needleAngle(), 0);
  link.status = 1;
  pass();
  EXPECT_EQ(q->needleAngle(), q->angleOffset(77));
  EXPECT_GT(q->needleAngle(), 0);
}

// Formats 24 (the meter part only), 25 (flag bit 0 clear: the address is
// read past) and 26 with and without the face block; BCD major registers
// get their byte count; the print parts mask is 2.
TEST_F(Dials, RecordsByFormat) {
  B::CmpDial d = plainDial(135, 45, -5, 95);
  d.style = 1;
  d.limit = lw(300, 2);
  d.scale = {0x3, kWhite, 5, 1, 6, 3};
  d.labels.flags = 1;
  d.labels.digits = 1;
  d.bandFlags = 1;
  d.high = 70;
  d.low = 10;
  d.needleFlags = 4 | (5u << 8);
  d.lengthLimit = 12;
  d.vect = 5;
  d.picture = 7;
  for (int32_t version : {24, 25, 26}) {
    SCOPED_TRACE(version);
    open(version, {dialRecord(version, d, 100, 61, 61)});
    auto* p = widgetAt<VCmpPointer>(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->start, 135);
    EXPECT_EQ(p->end, 45);
    EXPECT_EQ(p->minimum, -5);
    EXPECT_EQ(p->maximum, 95);
    EXPECT_EQ(p->style, 1u);
    EXPECT_EQ(p->slotReg(VCmpPointer::kSlotLimit), nullptr);
    EXPECT_EQ(p->printMask, 2u);
    EXPECT_EQ(p->scale.mains, version > 25 ? 5 : 0);
    EXPECT_EQ(p->txt.digits, version > 25 ? 1 : 0);
    EXPECT_EQ(p->highLimit, version > 25 ? 70 : 0);
    EXPECT_EQ(p->needle.type(), version > 25 ? 4 : 0);
    EXPECT_EQ(p->handLength(), version > 25 ? 12 : 30);
    EXPECT_EQ(p->coreWidth(), version > 25 ? 2 : 5);
    EXPECT_EQ(p->vectId, 0u);
    close();
  }
  d.flags = VCmpPointer::kFace;
  B::CmpDial bcd = plainDial(0, 90, 0, 100);
  B::RegAddrBytes major = B::regAddr(0, VRegAddr::kLW, 100, 2);
  major[14] = VRegAddr::kFmtBcd;
  open(26, {dialRecord(26, d, 100, 61, 61), dialRecord(26, bcd, 100, 61, 61, 100, 0, major)});
  auto* p = widgetAt<VCmpPointer>(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->vectId, 5u);
  EXPECT_EQ(p->pictureId, 7u);
  EXPECT_EQ(p->needle.width(), 5);
  auto* b = widgetAt<VCmpPointer>(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->slotReg(vcmp::kSlotMajor)->addr.getDataTypeBytes(), 4);
}

// Damaged records: N = 2^31 - 1, S = -5, d = 99, huge mark lengths and
// control-block offsets past the end draw with at most 3600 marks and no
// labels; the full i32 range maps.
TEST_F(Dials, DamagedRecords) {
  int majors = 0, minors = 0;
  VCmpPointer::markCounts(INT32_MAX, -5, 270, &majors, &minors);
  EXPECT_EQ(majors, VCmpPointer::kMaxMarks);
  EXPECT_EQ(minors, 0);
  VCmpPointer::markCounts(10, INT32_MAX, 360, &majors, &minors);
  EXPECT_EQ(majors, 10);
  EXPECT_LE(10 * (minors + 1), VCmpPointer::kMaxMarks);
  VCmpPointer::markCounts(11, 4, 270, &majors, &minors);
  EXPECT_EQ(minors, 4);
  B::CmpDial d = plainDial(-30000, 30000, INT32_MIN, INT32_MAX);
  d.scale = {0x3, kWhite, INT32_MAX, -5, INT32_MAX, INT32_MIN};
  d.labels.flags = 1;
  d.labels.digits = 99;
  d.bandFlags = 1;
  d.thickness = INT32_MIN;
  d.outerRadius = INT32_MAX;
  d.needleFlags = 7 | (255u << 8) | VDialNeedle::kHub;
  d.hubDiameter = INT32_MAX;
  d.ctrl.visibility.offset = 0x7FFFFF00;
  d.ctrl.regOffset.offset = 0xFFFFFFF0;
  open(26, {dialRecord(26, d, 100, 61, 61)});
  put(100, 0);
  pass();
  auto* p = widgetAt<VCmpPointer>(0);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(p->angleOffset(0), static_cast<int>(2147483648.0 / 4294967295.0 * p->span()));
  EXPECT_EQ(p->angleOffset(INT32_MAX), p->span());
}

}  // namespace
