// The two-state base and the bit lamp, in a window of the component world.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/VCmpBitmodeDisp.h"
#include "components/VCmpGraphic.h"
#include "components/VCmptInstall.h"
#include "graphics/VText.h"
#include "tests/components/CmpWorld.h"

namespace {

using cmptest::CmpWorld;
using cmptest::Rec;
using testkit::ProjectBuilder;

// The lamp with the face each dispState drew.
class SpyLamp : public VCmpBitmodeDisp {
 public:
  using VCmpBitmodeDisp::VCmpBitmodeDisp;
  int dispState(int s) override {
    face = s & 1;
    ++draws;
    return VCmpBitmodeDisp::dispState(s);
  }
  // The face the operator sees: the last drawn one while the shown flag is
  // set; '-' when hidden or never drawn.
  char seen() const { return draws == 0 || (flags & vcmp::kFlagShown) == 0 ? '-' : static_cast<char>('0' + face); }

  int face = -1;
  int draws = 0;
};

ProjectBuilder::RegAddrBytes lbBytes(uint32_t n) { return ProjectBuilder::regAddr(0, VRegAddr::kLB, n, 1, 0); }

Rec lampRecord(uint32_t mode, uint32_t period, const ProjectBuilder::RegAddrBytes& reg = lbBytes(0),
               const ProjectBuilder::CmpTwoState& faces = ProjectBuilder::CmpTwoState{}) {
  Rec r(26);
  r.head(10, 10, 59, 39).regAddr(reg).twoState(faces).lamp({mode, period, {}});
  return r;
}

class BitLampTest : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    registerComponentRows();
    VCmptFactory::Row row;
    row.type = cmptest::kTestType;
    row.make = [](const VCmptArgs& a) -> VUxWidget* { return new SpyLamp(a.offset); };
    row.install = VCmptInstall::Prepared;
    ASSERT_TRUE(VCmptFactory::registerRow(row));
  }
  SpyLamp* lamp(int i = 0) const {
    VListHead* l = win->cmpList.next;
    for (; i > 0 && l != &win->cmpList; --i) l = l->next;
    return l == &win->cmpList ? nullptr : static_cast<SpyLamp*>(VUxWidget::ofCmpNode(l));
  }
  // One pass per tick with LB0 = bits[k]; the face seen after each pass.
  std::string run(SpyLamp* c, const std::string& bits) {
    std::string seen;
    for (char b : bits) {
      VLwObj::Instance()->writeLBDat(0, b == '1' ? 1 : 0, 1);
      tick();
      win->scaning();
      seen += c->seen();
    }
    return seen;
  }
};

// Bit 0 for five ticks, 1 for five, then 0; period 2. The blink clock runs
// from tick 0 and fires at ticks 2, 4, 6, 8, 11: the bit change at tick 5
// does not restart it (a restarted clock would fire at 7, not 6). The
// steady parts are the operator's view of each mode: bit 0 / bit 1 as
// face, blinking (face and '-') or alternating faces.
TEST_F(BitLampTest, ModesShowTheFacesOfTheOperatorTable) {
  const std::string bits = "000011111000";
  struct Case {
    uint32_t mode;
    const char* seen;
  };
  const Case cases[] = {
      {0, "000011111000"},   // 0 / 1
      {1, "00000--00000"},   // 0 / 0 blinking
      {2, "00001--11000"},   // 0 / 1 blinking
      {3, "000010011000"},   // 0 / 1 and 0 alternating, 1 first
      {4, "0--0000000--"},   // 0 blinking / 0
      {5, "1--1000001--"},   // 1 blinking / 0
      {6, "100100000100"},   // 1 and 0 alternating, 1 first / 0
      {7, "11110--00111"},   // 1 / 0 blinking
      {8, "11111--11111"},   // 1 / 1 blinking
      {9, "111101100111"},   // 1 / 0 and 1 alternating, 0 first
      {10, "0--0111110--"},  // 0 blinking / 1
      {11, "1--1111111--"},  // 1 blinking / 1
      {12, "011011111011"},  // 0 and 1 alternating, 0 first / 1
      // Outside 0..12 the lamp shows the face of the bit; only the low 16
      // bits count.
      {13, "000011111000"},
      {0xFFFF, "000011111000"},
      {0x7FFFFFFF, "000011111000"},
      {0x10008, "11111--11111"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("mode " + std::to_string(k.mode));
    open(26, {lampRecord(k.mode, 2)});
    SpyLamp* c = lamp();
    ASSERT_NE(c, nullptr);
    EXPECT_GE(c->lampMode, 0);
    EXPECT_LT(c->lampMode, VCmpBitmodeDisp::kModes);
    EXPECT_EQ(run(c, bits), k.seen);
    delete win;
    win = nullptr;
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
    timerResetForTest();
  }
}

TEST_F(BitLampTest, PeriodBelowOneBlinksEveryTick) {
  for (uint32_t period : {0u, 0x80000000u, 1u}) {
    SCOPED_TRACE(period);
    open(26, {lampRecord(8, period)});
    SpyLamp* c = lamp();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->period, 1);
    EXPECT_EQ(run(c, "1111111"), "1-1-1-1");
    delete win;
    win = nullptr;
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
    timerResetForTest();
  }
}

// Mode 8, period 5: the ON face visible 5 ticks, invisible 5; a drop to 0
// shows it at once and steady.
TEST_F(BitLampTest, BlinkHalfPeriodsLastThePeriod) {
  open(26, {lampRecord(8, 5)});
  SpyLamp* c = lamp();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(run(c, std::string(4, '0') + std::string(16, '1') + "000000"),
            "1111"
            "1-----11111-----"
            "111111");
}

TEST_F(BitLampTest, RegisterNeverValidIsNeverDrawn) {
  link.status = vcmp::kAccError;
  open(26, {lampRecord(0, 1, ProjectBuilder::regAddr(0, 0, 7, 1, 0)), lampRecord(8, 1, lbBytes(0))});
  link.status = vcmp::kAccReadPending;
  SpyLamp* plc = lamp(0);
  SpyLamp* local = lamp(1);
  ASSERT_NE(plc, nullptr);
  ASSERT_NE(local, nullptr);
  for (int i = 0; i < 6; ++i) {
    link.status = i < 3 ? vcmp::kAccReadPending : vcmp::kAccError;
    link.value = i & 1;
    tick();
    win->scaning();
  }
  EXPECT_EQ(plc->draws, 0);
  EXPECT_EQ(plc->drawState(), vcmp::kDrawInitial);
  EXPECT_GT(local->draws, 0);
}

// A single-value register wider than 4 bytes: item 0 decides.
TEST_F(BitLampTest, WideRegisterGivesItemZero) {
  VLwObj& lw = *VLwObj::Instance();
  lw.writeLwDat(100, 1);
  lw.writeLwDat(101, 0);
  lw.writeLwDat(102, 0xFFFF);
  lw.writeLwDat(103, 0xFFFF);
  open(26, {lampRecord(0, 1, ProjectBuilder::regAddr(0, VRegAddr::kLW, 100, 4, 2))});
  SpyLamp* c = lamp();
  ASSERT_NE(c, nullptr);
  tick();
  win->scaning();
  EXPECT_EQ(c->seen(), '1');
  lw.writeLwDat(100, 2);
  tick();
  win->scaning();
  EXPECT_EQ(c->seen(), '0');
}

// The two-state part: lists, texts by kind, picture and key lookups.
TEST_F(BitLampTest, TwoStatePartReadsFacesByTheRecord) {
  using Face = ProjectBuilder::CmpFaceId;
  using List = ProjectBuilder::CmpFaceList;
  const ProjectBuilder::TextRect tr{0, 0, 49, 29};
  auto withText = [&](uint16_t kind) {
    ProjectBuilder::CmpTwoState t;
    t.textKind = kind;
    t.key = 0x31;
    t.texts[0] = ProjectBuilder::labelFace(tr, {}, u"OFF");
    t.texts[1] = ProjectBuilder::labelFace(tr, {}, u"ON");
    return t;
  };
  ProjectBuilder::CmpTwoState pics;
  pics.pictures = List{{Face{0x1234}}};  // count 1: state 1 has none
  ProjectBuilder::Symbol sym;
  sym.width = 50;
  sym.height = 30;
  sym.entries.push_back({std::nullopt, ProjectBuilder::Shape{}});
  pics.symbols = List{{ProjectBuilder::symbolFace(sym), Face{0}, ProjectBuilder::symbolFace(sym)}};  // two used
  ProjectBuilder::CmpTwoState damaged;
  damaged.pictures = List{{}, 2u, 0xFFFFFF00u};  // list head past the end
  damaged.texts[0] = Face{0xFFFFFF00u};
  damaged.textKind = 1;
  open(26, {lampRecord(0, 1, lbBytes(0), withText(1)), lampRecord(0, 1, lbBytes(0), withText(0)),
            lampRecord(0, 1, lbBytes(0), withText(4)), lampRecord(0, 1, lbBytes(0), pics),
            lampRecord(0, 1, lbBytes(0), ProjectBuilder::CmpTwoState{}), lampRecord(0, 1, lbBytes(0), damaged),
            lampRecord(5, 3, lbBytes(0), withText(3))});
  SpyLamp* labelled = lamp(0);
  ASSERT_NE(lamp(6), nullptr);
  ASSERT_NE(dynamic_cast<const VLabeltext*>(labelled->text(0)), nullptr);
  ASSERT_NE(dynamic_cast<const VLabeltext*>(labelled->text(1)), nullptr);
  EXPECT_EQ(static_cast<const VLabeltext*>(labelled->text(1))->str.length, 2);
  EXPECT_EQ(labelled->isKeyMatch(0x31), 1);
  EXPECT_EQ(labelled->isKeyMatch(0x32), 0);
  for (int i : {1, 2, 4, 5}) {
    EXPECT_EQ(lamp(i)->text(0), nullptr) << i;
    EXPECT_EQ(lamp(i)->text(1), nullptr) << i;
  }
  EXPECT_NE(dynamic_cast<const VPictext*>(lamp(6)->text(0)), nullptr);
  EXPECT_EQ(lamp(6)->lampMode, 5);
  EXPECT_EQ(lamp(6)->period, 3);

  SpyLamp* p = lamp(3);
  EXPECT_EQ(p->pictureIds[0], 0x1234u);
  EXPECT_EQ(p->pictureIds[1], 0u);
  EXPECT_EQ(p->vects[0].count(), 1);
  EXPECT_EQ(p->vects[1].count(), 0);
  EXPECT_EQ(p->getImageBuf(2), nullptr);
  EXPECT_EQ(p->getImageBuf(1), nullptr);  // id 0
  EXPECT_EQ(lamp(5)->pictureIds[0], 0u);

  // Only bit 0 of the state counts; without a picture the step gives 0.
  SpyLamp* bare = lamp(4);
  EXPECT_EQ(bare->dispState(3), 0);
  EXPECT_EQ(bare->mulImg[0].state, 1);
  EXPECT_EQ(bare->dispState(2), 0);
  EXPECT_EQ(bare->mulImg[0].state, 0);
}

// Symbol faces: each scaled from its design size to the lamp's, drawn into
// the lamp's memory for the face of the bit.
TEST_F(BitLampTest, SymbolFacesAreDrawn) {
  auto face = [](uint32_t colour) {
    ProjectBuilder::Symbol s;
    s.width = 100;
    s.height = 60;
    ProjectBuilder::Shape r;
    r.type = 0x103;
    r.left = 20;
    r.top = 10;
    r.right = 79;
    r.bottom = 49;
    r.pen = {1, 0, 1, colour};
    r.brush = {1, colour, 0};
    s.entries.push_back({std::nullopt, r});
    return ProjectBuilder::symbolFace(s);
  };
  ProjectBuilder::CmpTwoState t;
  t.symbols = ProjectBuilder::CmpFaceList{{face(0xF800), face(0x07E0)}};
  open(26, {lampRecord(0, 1, lbBytes(0), t)});
  SpyLamp* c = lamp();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->vects[1].count(), 1);
  // 100 x 60 -> 50 x 30: (10, 5) 30 x 20.
  EXPECT_EQ(c->vects[1].shape(0)->frame, VRect(10, 5, 30, 20));
  EXPECT_EQ(run(c, "0"), "0");
  ASSERT_NE(c->memory.data(), nullptr);
  EXPECT_EQ(c->memory.getMemPixel(20, 15), 0xF800u);
  EXPECT_EQ(c->memory.getMemPixel(5, 15), 0u);
  EXPECT_EQ(run(c, "1"), "1");
  EXPECT_EQ(c->memory.getMemPixel(20, 15), 0x07E0u);
  EXPECT_EQ(c->memory.getMemPixel(39, 24), 0x07E0u);
  EXPECT_EQ(c->memory.getMemPixel(40, 24), 0u);
}

}  // namespace
