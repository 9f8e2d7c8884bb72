// The render kit with the probe component: a project loaded on the stand-in
// board, passes, ticks, presses and releases, the screen memory and the
// registers, and the script lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "components/VCmpBase.h"
#include "components/VOpConfirmCtrl.h"
#include "core/base/VTimer.h"
#include "screen/VCmptFactory.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VMsgRings.h"
#include "testkit/ProbeCmpt.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/RecordingCmpt.h"
#include "testkit/SramFixture.h"
#include "testkit/render/Render.h"

namespace {

using B = testkit::ProjectBuilder;
using testkit::ProbeCmpt;
using testkit::Render;

constexpr uint32_t kGrey = 0x8410, kOff = 0x001F, kOn = 0x07E0, kForbid = 0xF800, kBox = 0xFFE0;
// The probe's rectangle on the screen (the window lies at the origin).
constexpr int kX = 20, kY = 20, kW = 100, kH = 40;

struct ProbeDesc {
  int32_t version = 26;
  uint8_t enableFlags = 0x05;  // bit test of LB10, true when 1
  uint32_t exFlags = 0x6000;   // log and forbid sign
  int32_t minPress = 0;
  uint32_t interval = 0;
  int32_t clip = -1;
  int32_t confirm = 0;  // confirmation time; window 1 is the pop-up
  uint32_t grade = 0;   // grade the press needs; window 2 asks the password
  bool wide = false;    // the window fills the 320 x 240 screen
};

// The grade password of ProbeDesc::grade.
constexpr uint32_t kGradePassword = 4321;

B::Bytes project(const ProbeDesc& d) {
  B b(d.version);
  b.settings().setStartWindow(0);
  if (d.version >= 26) b.settings().setForbidColor(kForbid);
  b.settings().setOperLog(1, B::csvSettings(d.version, {.name = "probe"}));
  B::CmpCtrl c;
  c.visibility.block = B::CmpCond{};  // no register: always shown
  c.regOffset.block = B::CmpRegOffset{};
  c.enable.block = B::CmpCond{.flags = static_cast<uint8_t>(d.enableFlags | (d.grade > 0 ? vcmp::kCondGrade : 0)),
                              .addr = B::regAddr(0, 254, 10, 1, 0),
                              .grade = d.grade};
  c.exCtrl.block = B::CmpExCtrl{.flags = d.exFlags | d.interval << 16 | (d.confirm > 0 ? vcmp::kExConfirm : 0) |
                                         (d.grade > 0 ? vcmp::kExPasswordWin : 0),
                                .minPress = d.minPress,
                                .confirmTime = d.confirm};
  B::CmpRecord r(d.version);
  r.head(kX, kY, kX + kW - 1, kY + kH - 1).regAddr(B::regAddr(0, 255, 100)).u32(kOff).u32(kOn);
  r.sound({.clip = d.clip}).ctrl(c);
  B::Window w;
  w.right = d.wide ? 319 : 159;
  w.bottom = d.wide ? 239 : 79;
  w.brushStyle = 1;
  w.brushColor1 = kGrey;
  w.entries.push_back(r.entry(ProbeCmpt::kType));
  b.addWindow(w);
  if (d.confirm > 0 || d.grade > 0) {
    B::Window box;
    box.right = 59;
    box.bottom = 29;
    box.brushStyle = 1;
    box.brushColor1 = kBox;
    b.addWindow(box);
    b.settings().setConfirmWindow(1);
  }
  if (d.grade > 0) {
    B::Window box;
    box.right = 79;
    box.bottom = 39;
    b.addWindow(box);
    b.settings().setPasswordWindow(2);
    b.settings().setGradeCount(3);
    EXPECT_TRUE(b.settings().setGradePassword(static_cast<int>(d.grade), kGradePassword));
    // A checksum the blank SRAM copy lacks: the settings (passwords) come
    // from the project, not from the copy.
    b.setChecksum(0x50524F42);
  }
  return b.build().bytes();
}

class RenderTest : public SramFixture {
 protected:
  void open(const ProbeDesc& d = {}) {
    bytes_ = project(d);
    std::string err;
    ASSERT_TRUE(R().openImage(bytes_.data(), bytes_.size(), {}, &err)) << err;
    ASSERT_TRUE(err.empty()) << err;
  }
  ProbeCmpt* probe() const {
    VManageWindow* w = R().window();
    return w->cmpList.next == &w->cmpList ? nullptr : dynamic_cast<ProbeCmpt*>(VUxWidget::ofCmpNode(w->cmpList.next));
  }
  int32_t reg(const char* name) const {
    int32_t v = -1;
    EXPECT_TRUE(R().read(name, &v, nullptr)) << name;
    return v;
  }
  // Pixels of colour c inside the probe's rectangle.
  int count(uint32_t c) const {
    int n = 0;
    for (int y = kY; y < kY + kH; ++y)
      for (int x = kX; x < kX + kW; ++x) n += R().pixel(x, y) == c ? 1 : 0;
    return n;
  }
  void line(const std::string& l) {
    std::string err;
    ASSERT_TRUE(R().runLine(l, out, &err)) << l << ": " << err;
  }

  Render& R() const { return *rp_; }

  B::Bytes bytes_;
  std::unique_ptr<Render> rp_ = std::make_unique<Render>();
  std::ostringstream out;
};

TEST_F(RenderTest, DisabledProbeShowsTheForbidSignAndRefusesThePress) {
  open();
  ASSERT_NE(probe(), nullptr);
  R().pass(2);
  EXPECT_EQ(R().pixel(5, 5), kGrey);
  EXPECT_EQ(R().press(kX + 40, kY + 20), 2);
  R().release();
  R().pass(1);
  EXPECT_EQ(reg("LW100"), 0);
  EXPECT_EQ(probe()->presses, 0);
  // The sign: drawn in its square only, the rest OFF.
  const VRect sq = VCmpBase::forbidSignRect(kW, kH);
  ASSERT_EQ(sq, VRect(33, 3, 35, 35));
  EXPECT_GT(count(kForbid), 0);
  for (int y = kY; y < kY + kH; ++y)
    for (int x = kX; x < kX + kW; ++x)
      if (!sq.contains(VPoint(x - kX, y - kY))) {
        ASSERT_EQ(R().pixel(x, y), kOff) << x << "," << y;
      }
}

TEST_F(RenderTest, EnabledPressWritesTheMajorRegisterAndTheNextPassShowsIt) {
  open();
  line("set LB10 1");
  R().pass(2);
  EXPECT_EQ(count(kOff), kW * kH);
  EXPECT_EQ(R().press(kX, kY), 1);
  R().release();
  EXPECT_EQ(reg("LW100"), 1);
  EXPECT_EQ(count(kOff), kW * kH);  // not scanned yet
  R().pass(1);
  EXPECT_EQ(count(kOn), kW * kH);
  // A press outside the probe reaches nothing.
  EXPECT_EQ(R().press(kX + kW, kY), 4);
}

TEST_F(RenderTest, ScriptedTouchesAndKeysGoThroughTheRings) {
  open();
  line("set LB10 1");
  R().pass(1);
  // The dispatch marks a press (LB9053, LW9030..9031) and clears it on the release.
  line("press 25 30");
  EXPECT_EQ(reg("LB9053"), 1);
  EXPECT_EQ(reg("LW9030"), 25);
  EXPECT_EQ(reg("LW9031"), 30);
  EXPECT_EQ(probe()->presses, 1);
  line("release");
  EXPECT_EQ(reg("LB9053"), 0);
  EXPECT_EQ(reg("LW100"), 1);
  // No component owns key 0x31: the key reaches the window and nothing takes it.
  EXPECT_EQ(R().key(0x31), 4);
  EXPECT_TRUE(keyMsgList.empty());
  std::string err;
  EXPECT_FALSE(R().runLine("key 256", out, &err));
}

// A move reports as the touch thread's would: never while the step is below
// 1, then only once the point lies the step away in x or y from the last
// reported one (the dispatch writes it to LW9030..9031).
TEST_F(RenderTest, MovesHonourTheTouchMoveStep) {
  open();
  line("press 25 30");
  VMsg::touchMoveStep.store(0);
  line("move 60 60");
  EXPECT_EQ(reg("LW9030"), 25);
  VMsg::touchMoveStep.store(4);
  struct Case {
    int x, y;
    bool reported;
  } cases[] = {{28, 33, false}, {29, 30, true}, {26, 32, false}, {26, 34, true}, {26, 34, false}};
  int lastX = 25, lastY = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(R().move(c.x, c.y), c.reported);
    if (c.reported) lastX = c.x, lastY = c.y;
    EXPECT_EQ(reg("LW9030"), lastX);
    EXPECT_EQ(reg("LW9031"), lastY);
  }
  line("release");
  VMsg::touchMoveStep.store(0);
  std::string err;
  EXPECT_FALSE(R().runLine("move 1", out, &err));
}

TEST_F(RenderTest, ConfirmedPressRunsAndClosesThePopUp) {
  open({.confirm = 3});
  line("set LB10 1");
  R().pass(1);
  lastMsgList.reset();
  R().press(kX, kY);
  R().release();
  R().pass(1);
  EXPECT_EQ(reg("LW100"), 0);  // asked first
  ASSERT_TRUE(OpCnfmCtrl.isPending());
  VManageWindow* box = R().window()->childMWin();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->number(), 1);

  line("set LW9370 1");
  R().pass(1);
  EXPECT_EQ(reg("LW100"), 1);
  EXPECT_EQ(probe()->presses, 1);
  EXPECT_EQ(reg("LW9370"), 0);
  EXPECT_FALSE(OpCnfmCtrl.isPending());
  // The pass's deferred close ran: the box is gone.
  EXPECT_EQ(R().window()->childMWin(), nullptr);
  EXPECT_EQ(lastMsgList.size(), 0);
}

// The confirmation box opens in the middle of the screen, as on the panel,
// and the area it leaves is painted again with what lies below it.
TEST_F(RenderTest, TheConfirmationBoxOpensCentredAndItsAreaIsRepaintedAfterIt) {
  open({.confirm = 3, .wide = true});
  line("set LB10 1");
  R().pass(1);
  R().press(kX, kY);
  R().release();
  R().pass(1);
  VManageWindow* box = R().window()->childMWin();
  ASSERT_NE(box, nullptr);
  // 60 x 30 on 320 x 240.
  EXPECT_EQ(box->frame, VRect::corners(130, 105, 189, 134));
  for (auto [x, y] : {std::pair{130, 105}, {189, 134}, {160, 120}}) EXPECT_EQ(R().pixel(x, y), kBox) << x << "," << y;
  EXPECT_EQ(R().pixel(129, 120), kGrey);
  line("set LW9370 2");
  R().pass(2);
  EXPECT_EQ(R().window()->childMWin(), nullptr);
  for (auto [x, y] : {std::pair{130, 105}, {189, 134}, {160, 120}}) EXPECT_EQ(R().pixel(x, y), kGrey) << x << "," << y;
  EXPECT_EQ(reg("LW100"), 0) << "cancelled";
}

// A press refused for its grade opens the password box; once the password
// gives the grade, the box closes and the held-back touch acts, in the pass
// that checked it.
TEST_F(RenderTest, APassedPasswordCheckReplaysTheHeldBackTouch) {
  open({.grade = 2});
  line("set LB10 1");
  R().pass(1);
  R().press(kX + 5, kY + 5);
  R().release();
  R().pass(1);
  EXPECT_EQ(probe()->presses, 0);
  VManageWindow* box = R().window()->childMWin();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->number(), 2);
  line("set LW9040 " + std::to_string(kGradePassword));
  R().pass(1);
  EXPECT_EQ(probe()->presses, 1);
  EXPECT_EQ(reg("LW100"), 1);
  EXPECT_EQ(reg("LB9053"), 0);
  R().pass(1);
  EXPECT_EQ(R().window()->childMWin(), nullptr);
  EXPECT_TRUE(trigMsgList.empty());
}

TEST_F(RenderTest, HoldFiresOnTheTickAfterTheMinimumAndReleaseCancelsIt) {
  // Passes without ticks never advance the hold; the release clears it.
  struct Case {
    const char* name;
    int ticksBeforeRelease;
    int32_t lw100;
  } cases[] = {{"released after 4 ticks", 4, 0}, {"held for 5 ticks", 5, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    open({.minPress = 5});
    line("set LB10 1");
    line("pass 2");
    EXPECT_EQ(R().press(kX + 1, kY + 1), 4);  // only the hold started: nothing done
    line("pass 3");
    for (int i = 0; i < k.ticksBeforeRelease; ++i) {
      line("tick");
      line("pass");
    }
    R().release();
    line("tick 10");
    line("pass 2");
    EXPECT_EQ(reg("LW100"), k.lw100);
    rp_ = std::make_unique<Render>();
  }
}

TEST_F(RenderTest, OneRecordAtFormats23To26) {
  // Sound record from 24, control blocks from 25 (the enable condition
  // refuses the press there), log lines from 26.
  for (int32_t v = 23; v <= 26; ++v) {
    SCOPED_TRACE("format " + std::to_string(v));
    rp_ = std::make_unique<Render>();
    open({.version = v, .clip = 3});
    ProbeCmpt* p = probe();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->offColour, kOff);
    EXPECT_EQ(p->onColour, kOn);
    EXPECT_EQ(p->audioRead, v >= 24 ? 1 : 0);
    EXPECT_EQ(p->audio.clip, v >= 24 ? 3 : -1);
    EXPECT_EQ(p->ctrlRead, v >= 25 ? 1 : 0);
    EXPECT_EQ(p->exCtrl != nullptr, v >= 25);
    // Head, major, two colours, then the sound record and the four offset
    // words where the format has them.
    const uint64_t end = static_cast<uint64_t>(p->recordOffset) + 8 + 16 + 8;
    EXPECT_EQ(p->partEnd, end + (v >= 24 ? 16 : 0) + (v >= 25 ? 16 : 0));

    line("set LB9153 1");
    line("pass 2");
    EXPECT_EQ(R().press(kX, kY), v >= 25 ? 2 : 1);
    line("release");
    EXPECT_EQ(reg("LW100"), v >= 25 ? 0 : 1);
    line("set LW100 0");
    line("set LB10 1");
    line("pass 2");
    EXPECT_EQ(R().press(kX, kY), 1);
    line("release");
    EXPECT_EQ(reg("LW100"), 1);
    rp_.reset();  // the log thread writes what it holds
    const std::string dir = root() + "/disk/sd/log/probe";
    if (v < 26) {
      EXPECT_FALSE(std::filesystem::exists(dir));
      continue;
    }
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      ++files;
      std::ifstream in(e.path(), std::ios::binary);
      const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      int lines = 0;
      for (size_t i = 2; i + 1 < csv.size(); i += 2) lines += csv[i] == '\n' && csv[i + 1] == 0 ? 1 : 0;
      EXPECT_EQ(lines, 2);  // the header and the one accepted press
    }
    EXPECT_EQ(files, 1);
  }
}

TEST_F(RenderTest, RecordingDoubleOnTheChosenWindow) {
  // Window 1 holds the recording double under its render type; the probe's
  // and the double's codes are outside the factory table.
  for (int32_t t : {ProbeCmpt::kType, testkit::kRenderDoubleType})
    EXPECT_STREQ(VCmptFactory::className(t, {}), "VCmpDummy") << t;
  B b(26);
  B::Window w0;
  w0.right = w0.bottom = 9;
  b.addWindow(w0);
  B::Window w;
  w.left = 40;
  w.top = 30;
  w.right = 79;
  w.bottom = 59;
  B::CmptDouble d;
  d.left = 2;
  d.top = 3;
  d.right = 11;
  d.bottom = 12;
  d.pressResult = 0x10;
  d.color = 0xF81F;
  B::WinEntry e;
  e.type = testkit::kRenderDoubleType;
  e.record = B::cmptDoubleRecord(d);
  w.entries.push_back(e);
  b.addWindow(w);
  bytes_ = b.build().bytes();
  std::string err;
  testkit::RenderOptions o;
  o.window = 1;
  ASSERT_TRUE(R().openImage(bytes_.data(), bytes_.size(), o, &err)) << err;
  EXPECT_EQ(R().window()->number(), 1);
  testkit::RecordingCmpt::resetLog();
  R().pass(1);
  EXPECT_EQ(R().pixel(42, 33), 0xF81Fu);
  EXPECT_EQ(R().pixel(41, 33), 0u);
  EXPECT_EQ(R().press(45, 35), 0x10);
  EXPECT_EQ(R().press(5, 5), 0);  // outside every window
  const auto& log = testkit::RecordingCmpt::log();
  EXPECT_NE(std::find(log.begin(), log.end(), "0 press"), log.end());
}

TEST_F(RenderTest, ScriptLinesAndDumps) {
  open();
  line("# a comment");
  line("   ");
  line("set LW200 -7   # trailing comment");
  line("set LB3 5");
  line("dump LW200 LB3 LB4");
  EXPECT_EQ(out.str(), "LW200=-7\nLB3=1\nLB4=0\n");
  const uint32_t t = timer_info.load();
  line("tick 3");
  EXPECT_EQ(timer_info.load(), t + 3);
  const char* bad[] = {"set LW100", "set RW100 1", "set LW100 x", "tick -1",  "pass 2 3",
                       "press 1",   "release 1",   "dump",        "dump LX1", "frobnicate"};
  for (const char* l : bad) {
    std::string err;
    EXPECT_FALSE(R().runLine(l, out, &err)) << l;
    EXPECT_FALSE(err.empty()) << l;
  }
}

TEST_F(RenderTest, PngIsTheScreenMemory) {
  open();
  R().pass(1);
  const std::string png = root() + "/shot.png";
  line("png " + png);
  std::ifstream in(png, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
}

}  // namespace
