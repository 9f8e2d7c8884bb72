// The screen's effects of the system registers, run through the registers
// and the main-loop pass: the hide bits on the system windows of a booted
// screen, the language switch, the screen turned upside down, the web mirror
// switch and the text alpha bit; and the end of a data entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/PanelFb.h"
#include "components/VCmpBase.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VLwObjPass.h"
#include "core/regs/VSysRegHooks.h"
#include "core/regs/VSysRegs.h"
#include "screen/VCmptFactory.h"
#include "screen/VFinishInput.h"
#include "screen/VMWinKinds.h"
#include "screen/VMsg.h"
#include "screen/VPopUpMWin.h"
#include "screen/VSysRegHooksScreen.h"
#include "screen/VTaskBar.h"
#include "screen/VUxDispDev.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinServices.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/RecordingCmpt.h"
#include "testkit/RecordingSysRegHooks.h"
#include "testkit/SramFixture.h"
#include "testkit/render/Render.h"
#include "tests/screen/ScreenFixture.h"

namespace {

using testkit::ProjectBuilder;
using namespace sysreg;

constexpr int32_t kDouble = 0x201;

int lb(int n) { return VLwObj::Instance()->readLBDat(n, 1) & 1; }
void setLb(int n, int v) { VLwObj::Instance()->writeLBDat(n, v, 1); }
int lw(int n) { return VLwObj::Instance()->readLwDat(n); }

ProjectBuilder::Window plainWin(int16_t x2, int16_t y2, bool withDouble = false) {
  ProjectBuilder::Window w;
  w.right = x2;
  w.bottom = y2;
  if (withDouble) {
    ProjectBuilder::CmptDouble d;
    d.right = 9;
    d.bottom = 9;
    d.flags = 1;
    ProjectBuilder::WinEntry e;
    e.type = kDouble;
    e.record = ProjectBuilder::cmptDoubleRecord(d);
    w.entries.push_back(e);
  }
  return w;
}

// Start window 1 (with one recording component), common window 2, quick
// window 3, the task bar with buttons, touch and CPU LEDs and the quick
// window; two languages.
ProjectBuilder project() {
  ProjectBuilder b;
  b.setChecksum(0x5A5A0001);  // not the blank SRAM's, so the file's settings hold
  b.addWindow(plainWin(799, 479));
  b.addWindow(plainWin(799, 479, true));
  b.addWindow(plainWin(799, 479));
  b.addWindow(plainWin(99, 49));
  b.settings().setStartWindow(1);
  b.settings().setCommonWindow(2);
  b.settings().setQuickWindow(3);
  b.settings().setLanguage(0);
  b.settings().setLanguageCount(2);
  ProjectBuilder::TaskBar t;
  t.flags = taskbar::kOn | taskbar::kTouchLed | taskbar::kCpuLed | taskbar::kQuick;
  t.width = 160;
  t.height = 40;
  t.buttons = {ProjectBuilder::taskBarButton(0, 79, 39), ProjectBuilder::taskBarButton(80, 159, 39)};
  b.setTaskBar(t);
  return b;
}

int recordStart(int, VThreadBody, void* arg) {
  // The device threads get an open descriptor; nothing runs here.
  const intptr_t fd = reinterpret_cast<intptr_t>(arg);
  if (fd > 2) close(static_cast<int>(fd));
  return 1;
}

// The screen booted as gui boots it: the system-register effects registered
// first, then the start-up sequence with the project and the task bar on an
// 800 x 480 frame buffer (threads recorded, not started).
class BootedScreenTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    mapSegment(false);
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(root().c_str()), 0);
    savedHooks_ = VUxHmiScr::hooks();
    VLwObj::mode = 16;
    setPanelSleepHook([](uint32_t) {});
    VUxHmiScr::threadStarter = recordStart;
    VCmptFactory::clearRows();
    testkit::RecordingCmpt::registerFor({taskbar::kFunctionType, kDouble});
    testkit::RecordingCmpt::resetLog();
    procMsgList.reset();
    lastMsgList.reset();
    lastSeen().reset();
    registerSysRegHooks();

    const ProjectBuilder::Image im = project().build();
    writeFile("HMI0.hmi", std::string(im.bytes().begin(), im.bytes().end()));
    ASSERT_EQ(board::createFbStandIn(800, 480, 16), 0);
    ASSERT_TRUE(testkit::createSram(524288, 150));
    testing::internal::CaptureStderr();
    UxHmiObj.globalInit();
    err_ = testing::internal::GetCapturedStderr();
  }
  void TearDown() override {
    UxHmiObj.releaseMWin();
    VCmptFactory::clearRows();
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
    UxDispDev.closeDev();
    UxHmiObj.memory.freeMem();
    UxHmiObj.scrFlags = 0;
    VUxHmiScr::threadStarter = VUxHmiScr::startThread;
    VUxHmiScr::hooks() = savedHooks_;
    resetSysRegHooks();
    lastSeen().reset();
    setPanelSleepHook(nullptr);
    system_info = VSystemInfo{};
    UxHmiObj.frame = VRect();
    VManageWindow::curOperWindow = nullptr;
    procMsgList.reset();
    lastMsgList.reset();
    VLwObj::mode = 0;
    EXPECT_EQ(chdir(cwd_), 0);
    LocalRegsFixture::TearDown();
  }

  // Shown flags of the quick, button, LED and icon windows.
  static std::vector<bool> shown() {
    return {VFastMWin::Instance()->isShown(), VWorkMWin::Instance().isShown(), VTaskLedMWin::Instance().isShown(),
            VTaskClientMWin::Instance().isShown()};
  }

  std::string err_;

 private:
  char cwd_[PATH_MAX] = {};
  VHmiScrHooks savedHooks_;
};

TEST_F(BootedScreenTest, HideBitsMinimiseAndRestoreTheirWindows) {
  ASSERT_NE(VUxHmiScr::hooks().disposeLocalData, nullptr) << "start-up wires main-loop step 2";
  ASSERT_EQ(VFastMWin::Instance()->number(), 3) << err_;
  EXPECT_EQ(shown(), (std::vector<bool>{false, true, true, true})) << "the quick window starts minimised";
  struct Case {
    int bit;
    std::vector<bool> whileSet;  // quick, buttons, LEDs, icons
  };
  const Case cases[] = {
      {kLbHideQuickWin, {false, true, true, true}},
      {kLbHideTaskBar, {true, true, false, false}},
      {kLbHideWorkWin, {true, false, true, true}},
      {kLbHideAllWins, {false, false, false, false}},
  };
  // The first clear restores the quick window; each case then starts with
  // all four shown.
  setLb(kLbHideQuickWin, 1);
  UxHmiObj.runOnePass();
  setLb(kLbHideQuickWin, 0);
  UxHmiObj.runOnePass();
  ASSERT_EQ(shown(), (std::vector<bool>(4, true)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    setLb(c.bit, 1);
    UxHmiObj.runOnePass();
    EXPECT_EQ(shown(), c.whileSet);
    UxHmiObj.runOnePass();
    EXPECT_EQ(shown(), c.whileSet) << "a bit that stays set does nothing more";
    setLb(c.bit, 0);
    UxHmiObj.runOnePass();
    EXPECT_EQ(shown(), (std::vector<bool>(4, true)));
  }
  EXPECT_TRUE(VBaseMWin::Instance()->isShown()) << "the base window is not one of them";
}

TEST_F(BootedScreenTest, LanguageSwitchRedrawsTheTextsAndTheIcons) {
  ASSERT_EQ(lw(kLwLanguage), 0) << err_;
  static int iconsInvalid = -1;
  VUxHmiScr::hooks().traceStep = [](int step) {
    if (step == 3) iconsInvalid = VTaskClientMWin::Instance().invalidCount;
  };
  auto switches = [] {
    const std::vector<std::string>& log = testkit::RecordingCmpt::log();
    return std::count_if(log.begin(), log.end(),
                         [](const std::string& l) { return l.find(" swLibText") != std::string::npos; });
  };
  struct Case {
    int written;
    int language;  // current afterwards
    bool switched;
  };
  const Case cases[] = {
      {1, 1, true},
      {1, 1, false},  // unchanged: nothing is switched again
      {2, 0, true},   // the number of languages selects language 0
      {0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    VLwObj::Instance()->writeLwDat(kLwLanguage, c.written);
    const auto before = switches();
    VTaskClientMWin::Instance().invalidCount = 0;
    iconsInvalid = -1;
    UxHmiObj.runOnePass();
    EXPECT_EQ(glob_append_info.curLanguage(), c.language);
    EXPECT_EQ(switches() > before, c.switched) << "the base window's component";
    EXPECT_EQ(iconsInvalid, c.switched ? VManageWindow::kInvalidMax : 0) << "the task bar's icons";
  }
}

// The screen turned by the pass: a window double in the top-left corner of
// a 64 x 40 frame buffer.
class TurnedScreenTest : public screentest::ScreenFixture {
 protected:
  static constexpr int kW = 64, kH = 40;
  static constexpr uint32_t kInk = 0x1111;

  void SetUp() override {
    ScreenFixture::SetUp();
    mapSegment(false);
    openScreen(0, kW, kH, 16);
    win_ = std::make_unique<screentest::WindowDouble>(1, VRect(0, 0, 4, 4), kInk);
    windows.list = {win_.get()};
    wireSysRegPass();
  }
  std::unique_ptr<screentest::WindowDouble> win_;
};

TEST_F(TurnedScreenTest, UpsideDownBitTurnsAndRepaintsTheWholeScreen) {
  UxHmiObj.runOnePass();
  ASSERT_EQ(fb(0, 0), kInk);
  ASSERT_NE(fb(kW - 1, kH - 1), kInk);
  for (const int up : {1, 0}) {
    SCOPED_TRACE(up);
    // The window itself asks for no repaint: the whole screen is redone.
    setLb(kLbUpsideDown, up);
    UxHmiObj.runOnePass();
    EXPECT_EQ((UxHmiObj.scrFlags & VUxHmiScr::kScrTurned) != 0, up == 1);
    EXPECT_EQ(fb(kW - 1, kH - 1) == kInk, up == 1);
    EXPECT_EQ(fb(0, 0) == kInk, up == 0);
  }
}

TEST_F(TurnedScreenTest, WebBitOpensAndClosesTheMirror) {
  for (const int on : {1, 1, 0}) {
    setLb(kLbWebOn, on);
    UxHmiObj.dirtyCount = 0;
    UxHmiObj.runOnePass();
    EXPECT_EQ((UxHmiObj.scrFlags & VUxHmiScr::kScrWebOn) != 0, on == 1);
  }
}

// The render harness registers the effects as gui does, the components'
// text alpha among them, and gives them back when it goes.
class RenderSysRegTest : public SramFixture {};

TEST_F(RenderSysRegTest, PassReachesTheScreenAndTheComponents) {
  struct Case {
    bool alphTag;  // the settings' text alpha block
    int alphaBit;  // LB9162
    uint32_t alpha;
  };
  const uint32_t alphaBefore = VTxtAlphaInf::flag;
  for (const Case& c : {Case{false, 0, 0}, Case{true, 0, 1}, Case{false, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.alphTag << c.alphaBit);
    ProjectBuilder b;
    b.settings().setStartWindow(0);
    b.settings().setTextAlpha(c.alphTag);
    b.addWindow(plainWin(159, 79));
    const std::vector<unsigned char> image = b.build().bytes();
    VTxtAlphaInf::flag = 0;
    {
      testkit::Render r;
      testkit::RenderOptions o;
      o.width = 160;
      o.height = 80;
      std::string err;
      ASSERT_TRUE(r.openImage(image.data(), image.size(), o, &err)) << err;
      ASSERT_TRUE(r.set("LB9162", c.alphaBit, &err));
      ASSERT_TRUE(r.set("LB9163", 1, &err));
      r.pass(1);
      EXPECT_EQ(VTxtAlphaInf::flag & 1, c.alpha);
      EXPECT_NE(UxHmiObj.scrFlags & VUxHmiScr::kScrTurned, 0u);
      ASSERT_TRUE(r.set("LB9162", 0, &err));
      r.pass(1);
      EXPECT_EQ(VTxtAlphaInf::flag & 1, c.alpha) << "a clear bit changes nothing";
    }
    // The run's hooks and effects are gone with it.
    EXPECT_EQ(VTxtAlphaInf::flag, 0u);
    EXPECT_EQ(sysRegHooks().flipScreen, nullptr);
    EXPECT_EQ(VUxHmiScr::hooks().disposeLocalData, nullptr);
    EXPECT_EQ(UxHmiObj.scrFlags, 0u);
  }
  VTxtAlphaInf::flag = alphaBefore;
}

// --- end of a data entry ---------------------------------------------------------

class EntryEndTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 150));
    mapSegment(false);
    system_info = VSystemInfo{800, 480, 16, 768000};
    setWinServices(&services_);
  }
  void TearDown() override {
    setWinServices(nullptr);
    oldInputMsg = VInputMsg{};
    system_info = VSystemInfo{};
    LocalRegsFixture::TearDown();
  }
  // An entry in progress on window w, with its text, limits and keypad
  // placement bits published.
  static void startEntry(VManageWindow* w, int x, int y) {
    VLwObj* l = VLwObj::Instance();
    char text[32];
    std::memset(text, 'A', sizeof text);
    l->storeInputContent(text);
    l->setNumInputMaxVal(99);
    l->setInputLocalBit(x, y);
    oldInputMsg = VInputMsg{VInputMsg::kActive, 1, 1, w, reinterpret_cast<VUxWidget*>(w)};
  }
  static bool entryCleared() {
    for (int n = kLwInputText; n < kLwInputText + 16; ++n)
      if (lw(n) != 0) return false;
    for (int n = kLbInputPosFirst; n <= kLbInputPosLast; ++n)
      if (lb(n) != 0) return false;
    return lb(kLbInputPos2First) == 0 && lb(kLbInputPos2Last) == 0 && oldInputMsg.code == 0 &&
           oldInputMsg.placement == 0 && oldInputMsg.firstKey == 0 && oldInputMsg.window == nullptr &&
           oldInputMsg.component == nullptr;
  }

  VScrWinServices services_;
};

TEST_F(EntryEndTest, FinishInputClearsTheEntryAndEndsCursorAndPinyin) {
  VManageWindow w;
  const VPoint corners[] = {{10, 10}, {10, 470}, {790, 10}, {790, 470}, {400, 240}};
  for (const VPoint& p : corners) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    startEntry(&w, p.x, p.y);
    ASSERT_EQ(lb(kLbInputPosLast - 1), 1);
    testkit::RecordingSysRegHooks rec;
    finishInput();
    EXPECT_TRUE(entryCleared());
    EXPECT_EQ(rec.calls(), (std::vector<std::string>{"cancelTextCursor", "clearSpellPermit", "endSpellMode"}));
    EXPECT_EQ(lw(kLwInputMax), 99) << "the limits are the window's to clear";
  }
}

TEST_F(EntryEndTest, ClosingTheEntrysWindowEndsTheEntry) {
  VManageWindow a, b;
  startEntry(&a, 10, 10);
  EXPECT_EQ(winServices().inputWindow(), &a);
  b.close();
  EXPECT_EQ(oldInputMsg.window, &a) << "another window's close keeps it";
  EXPECT_EQ(lb(kLbInputPosLast - 1), 1);
  a.close();
  EXPECT_TRUE(entryCleared());
  EXPECT_EQ(lw(kLwInputMax), 0);
  EXPECT_EQ(winServices().inputWindow(), nullptr);
}

}  // namespace
