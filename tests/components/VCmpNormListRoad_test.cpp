// The list input in its window: the wheel through the window's dispatch, a
// touched row's write of a PLC register queued for the write thread, and the
// sound, macro and operation-log line of a touch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/VCmpNormList.h"
#include "components/VCmptInstall.h"
#include "components/VRecOper.h"
#include "components/VRegWrCtrl.h"
#include "core/heap/VMemCtrl.h"
#include "history/VCsvLog.h"
#include "screen/VMacroCodeNum.h"
#include "screen/VUxHmiDispatch.h"
#include "tests/components/CmpWorld.h"

namespace {

using namespace cmptest;
using B = testkit::ProjectBuilder;

constexpr uint32_t kWrite = 20;  // PLC word the rows write
constexpr int32_t kClip = 5;
constexpr uint16_t kMacro = 7;

// The write thread outlives a test, so its link does too.
FakeLink& plcLink() {
  static FakeLink* l = new FakeLink();
  return *l;
}

struct ListSetup {
  std::vector<int32_t> values;
  int16_t bottom = 109;      // the list spans (10, 10) to (109, bottom)
  bool plcWrite = false;     // write a PLC word instead of LW10
  bool sndMacroLog = false;  // clip, macro, log label "Speed"
};

// A list input on LW0 with a label row of 20 px per value.
Rec listRecord(const ListSetup& s) {
  Rec r(26);
  r.head(10, 10, 109, s.bottom).regAddr(lwBytes(0));
  B::CmpMultiState m;
  m.textKind = 1;
  for (size_t i = 0; i < s.values.size(); ++i)
    m.texts.push_back(B::labelFace({0, 0, 39, 19}, {0x001F, 16, 0, 0}, u"v" + std::u16string(1, u'0' + i % 10)));
  r.multiState(m);
  B::CmpValueList v;
  v.values = s.values;
  v.write = s.plcWrite ? B::regAddr(0, 0, kWrite, 1, 2, 0) : lwBytes(10);
  if (s.sndMacroLog) {
    v.sound.clip = kClip;
    B::CmpExCtrl x;
    x.flags = vcmp::kExMacro | vcmp::kExOperLog;
    x.macro = kMacro;
    x.label = u"Speed";
    v.ctrl.exCtrl.block = x;
  }
  v.selColor = 0x07E0, v.bgColor = 0xFFFF;
  r.valueList(v);
  return r;
}

class ListRoad : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    registerComponentRows();
    plcLink().writes.clear();
    VComObj::setTestLinkObj(&plcLink());
    regwr_test::setManualPasses(true);
    macros().clear();
    VUxHmiScr::hooks().sendMacroRequest = [](uint32_t m) {
      macros().push_back(VMacroCodeNum::index(m));
      return 1;
    };
    clips().clear();
    VAudio::setPlayHook([](int32_t clip) { clips().push_back(clip); });
    tick();
  }
  void TearDown() override {
    drain();
    delete win;
    win = nullptr;
    drain();
    regwr_test::setManualPasses(false);
    if (logOn_) {
      VRecOper::resetForTest();
      operCsvList.clearForTest();
      VAuthUserInf::setLogThread(nullptr);
    }
    CmpWorld::TearDown();
    VUxWidget::setBrowseBarKit(nullptr);
  }
  static std::vector<int>& macros() {
    static std::vector<int> m;
    return m;
  }
  static std::vector<int32_t>& clips() {
    static std::vector<int32_t> c;
    return c;
  }
  static void drain() {
    for (int i = 0; i < 50 && !regwr_test::queued().empty(); ++i) ASSERT_TRUE(regwr_test::runPasses(1, 5000));
  }
  // Window 0 holding the list; with the log, the project keeps an
  // operation log whose lines the test takes.
  void openList(const ListSetup& s) {
    B b(26);
    B::Window w = window({});
    w.entries.push_back(listRecord(s).entry(VCmpNormList::kListType));
    b.addWindow(w);
    if (s.sndMacroLog) {
      VLwObj::Instance()->setLBDat(VCsvFile::kLbMounted, 1);
      operCsvList.clearForTest();
      registerRecOper({createOperCsvLog, appendOperCsvLog, deleteOperCsvLog});
      B::CsvSettings c;
      c.name = "ops";
      b.settings().setOperLog(1, B::csvSettings(26, c));
      logOn_ = true;
    }
    const B::Image im = b.build();
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    ASSERT_NE(pfile, nullptr);
    testing::internal::CaptureStderr();
    const int r = VUxHmiScr::readGlobalData();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, 1) << err;
    if (s.sndMacroLog) VAuthUserInf::setLogThread(nullptr);  // the test takes the lines
    win = new VManageWindow();
    ASSERT_EQ(win->open(0), 1);
    list = widgetAt<VCmpSetList>(0);
    ASSERT_NE(list, nullptr);
    VLwObj::Instance()->writeLwDat(0, static_cast<int16_t>(s.values.empty() ? 0 : s.values[0]));
    tick();
    win->scaning();
  }
  static void at(int x, int y) { curMsg.pos = VMsg::pack(x, y); }
  static std::string take() {
    VOperLogEntry e;
    if (!operCsvList.pop(&e)) return "<none>";
    std::string s;
    for (uint32_t i = 0; i < e.len; ++i) s += static_cast<char>(e.text[i]);
    VFreeSysHeap2(e.text);
    return s;
  }

  VCmpSetList* list = nullptr;
  bool logOn_ = false;
};

// 8 rows of pitch 20 in 100 px: the top row runs 0..4 (4 x 20 + 100 = 9 x 20).
TEST_F(ListRoad, WheelOverTheListScrollsItByRowsAndClamps) {
  openList({{0, 1, 2, 3, 4, 5, 6, 7}});
  ASSERT_EQ(list->pitch(), 20);
  struct Case {
    int x, y, step;
    int top;
  } cases[] = {
      {20, 50, 1, 1},  {20, 50, 2, 3},   {20, 50, 10, 4}, {200, 200, 1, 4},  // beside the list: the window's own
      {20, 50, -1, 3}, {20, 50, -10, 0}, {20, 50, -1, 0},
  };
  for (const Case& k : cases) {
    at(k.x, k.y);
    EXPECT_EQ(win->dealWheel(k.step), 1) << k.x << "," << k.step;
    EXPECT_EQ(list->topRow, k.top) << k.x << "," << k.step;
    EXPECT_EQ(list->getBrowseInfo().y, k.top * 20) << k.x << "," << k.step;
  }
}

TEST_F(ListRoad, TouchedRowWritesThePlcWordOnTheWriteThread) {
  ListSetup s;
  s.values = {10, 20, 30};
  s.plcWrite = true;
  openList(s);
  drain();
  plcLink().writes.clear();
  at(20, 10 + 2 * 20 + 5);
  EXPECT_EQ(list->dealButtonDown(), 1);
  EXPECT_EQ(regwr_test::queued().size(), 1u);  // queued, not written on the caller
  EXPECT_TRUE(plcLink().writes.empty());
  drain();
  ASSERT_EQ(plcLink().writes.size(), 1u);
  const FakeLink::Write w = plcLink().writes[0];
  EXPECT_EQ(w.addr.reg_addr_start, kWrite);
  EXPECT_EQ(static_cast<int16_t>(w.value), 30);
  EXPECT_EQ(w.cmd, vcmp::kCmdWrite);
  EXPECT_NE(w.slot, vcmp::kSlotMain);
  // Below the last row nothing is queued.
  at(20, 10 + 3 * 20 + 5);
  EXPECT_EQ(list->dealButtonDown(), 2);
  EXPECT_TRUE(regwr_test::queued().empty());
}

TEST_F(ListRoad, TouchedRowPlaysRunsAndLogsAndAMissDoesNone) {
  ListSetup s;
  s.values = {10, 20, 30};
  s.sndMacroLog = true;
  openList(s);
  macros().clear();
  clips().clear();
  at(20, 10 + 3 * 20 + 5);  // below the last row
  EXPECT_EQ(list->dealButtonDown(), 2);
  EXPECT_TRUE(clips().empty());
  EXPECT_TRUE(macros().empty());
  EXPECT_EQ(take(), "<none>");
  at(20, 10 + 1 * 20 + 5);
  EXPECT_EQ(list->dealButtonDown(), 1);
  EXPECT_EQ(VLwObj::Instance()->readLwDat(10), 20);
  EXPECT_EQ(clips(), std::vector<int32_t>{kClip});
  EXPECT_EQ(macros(), std::vector<int>{kMacro});
  EXPECT_EQ(take(), "\tSpeed");  // nobody logged in: empty name, TAB
  EXPECT_EQ(take(), "<none>");
}

}  // namespace
