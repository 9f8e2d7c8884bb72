// The information window: its place on the screen, the project's status
// texts ("sitx" record) with damaged records, and the status-code sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VTimer.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "graphics/VText.h"
#include "screen/VCmptFactory.h"
#include "screen/VInfoMWin.h"
#include "screen/VSysInfTxt.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"

namespace {

using testkit::ProjectBuilder;
using Bytes = ProjectBuilder::Bytes;

Bytes sitx(const char* tag, uint32_t flags, uint32_t count, uint32_t kind, size_t entries) {
  Bytes b(16 + 4 * entries, 0);
  std::copy(tag, tag + 4, b.begin());
  vbytes::storeU32Le(b.data() + 4, flags);
  vbytes::storeU32Le(b.data() + 8, count);
  vbytes::storeU32Le(b.data() + 12, kind);
  return b;
}

Bytes label(const std::u16string& s) { return ProjectBuilder::labelText({0, 0, 99, 19}, {0x1F, 16, 0, 0}, s); }

std::u16string str(const VText* t) {
  const auto* l = dynamic_cast<const VLabeltext*>(t);
  if (l == nullptr) return u"<not a label>";
  return std::u16string(reinterpret_cast<const char16_t*>(l->str.text), l->str.length);
}

class InfoWinTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 150));
    mapSegment(false);
    system_info = VSystemInfo{800, 480, 16, 768000};
    VCmptFactory::clearRows();
    VPLCErrInfo::resetAll();
    VPLCErrInfo::setHooks(VErrInfoHooks{});
    VInfoMWin::setMakers(nullptr, nullptr);
  }
  void TearDown() override {
    VInfoMWin::destroyInstance();
    VPLCErrInfo::resetAll();
    VPLCErrInfo::setHooks(VErrInfoHooks{});
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
    system_info = VSystemInfo{};
    VManageWindow::curOperWindow = nullptr;
    LocalRegsFixture::TearDown();
  }
  void load(const ProjectBuilder::Image& im) {
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    testing::internal::CaptureStderr();
    const int r = VUxHmiScr::readGlobalData();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, 1) << err;
  }
  // A project of version whose "sitx" record is record; texts[i] (when
  // given) become label records appended to the file and named by entry i;
  // the entries in absent name an offset behind the file's end.
  void loadSitx(int32_t version, Bytes record, const std::vector<std::pair<int, std::u16string>>& texts,
                const std::vector<int>& absent = {}) {
    ProjectBuilder b(version);
    b.settings().setStatusTexts(record);
    ProjectBuilder::Image im = b.build();
    uint32_t at = vbytes::loadU32Le(im.settingsBytes() + AppendGlobInfo::kStatusTexts);
    if (at == 0) {  // below format 26 the builder writes no offset: the file holds one anyway
      at = im.append(record);
      const uint64_t field = uint64_t{im.offsetOf(ProjectBuilder::Part::Settings)} + AppendGlobInfo::kStatusTexts;
      ASSERT_TRUE(im.setU32(field, at));
    }
    for (const auto& [i, s] : texts) ASSERT_TRUE(im.setU32(at + 16 + 4 * uint64_t(i), im.append(label(s))));
    for (int i : absent) ASSERT_TRUE(im.setU32(at + 16 + 4 * uint64_t(i), static_cast<uint32_t>(im.size() + 8)));
    load(im);
  }
  VInfoMWin* openWin() {
    VInfoMWin* w = VInfoMWin::Instance();
    EXPECT_NE(w, nullptr);
    if (w != nullptr) {
      EXPECT_EQ(w->open(-1), 1);
    }
    return w;
  }
};

TEST_F(InfoWinTest, OpensHiddenInTheMiddleOfTheScreenWithoutProject) {
  VPLCErrInfo::sysInfoList[7].code = 99;
  VInfoMWin* w = openWin();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(VInfoMWin::Instance(), w);
  EXPECT_EQ(w->frame, VRect::corners(280, 210, 519, 269));
  EXPECT_EQ(w->localRect, VRect::corners(0, 0, 239, 59));
  EXPECT_FALSE(w->isShown());
  EXPECT_EQ(VManageWindow::curOperWindow, w);
  EXPECT_EQ(w->header.frameWidth(), 8);
  EXPECT_EQ(w->header.count, 2);
  ASSERT_NE(w->textCmp(), nullptr);
  const VRect t = w->textCmp()->frame;
  EXPECT_EQ(VRect(VPoint(t.x1 + w->frame.x1, t.y1 + w->frame.y1), VPoint(t.x2 + w->frame.x1, t.y2 + w->frame.y1)),
            VRect::corners(288, 218, 511, 261));
  int n = 0;
  for (VListHead* l = w->cmpList.next; l != &w->cmpList; l = l->next) ++n;
  EXPECT_EQ(n, 2);
  for (int i = 0; i < 36; ++i) EXPECT_EQ(VPLCErrInfo::sysInfoList[i].code, i);
  ASSERT_NE(w->labelText(), nullptr);
  EXPECT_EQ(w->labelText()->rect, VRect::corners(0, 0, 223, 43));
  EXPECT_EQ(w->labelText()->font.color.value, 0x001Fu);
  EXPECT_EQ(w->labelText()->font.size, 16);
  EXPECT_EQ(w->labelText()->str.length, 0);
  EXPECT_EQ(w->sysInfTxt(), nullptr);
  EXPECT_EQ(w->getInfTxt(0), nullptr);
  // Opening again rebuilds the window, not a second set of components.
  EXPECT_EQ(w->open(-1), 1);
  n = 0;
  for (VListHead* l = w->cmpList.next; l != &w->cmpList; l = l->next) ++n;
  EXPECT_EQ(n, 2);
}

// Start-up goes on without a frame buffer: the window opens, draws nothing
// and takes the status codes.
TEST_F(InfoWinTest, OpensWithoutADisplay) {
  system_info = VSystemInfo{};
  VInfoMWin* w = openWin();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->isShown());
  VInfoMWin::bindStatusWindow();
  VPLCErrInfo::trigErrorInfo(3);
  VPLCErrInfo::examSystemInfo();
  EXPECT_TRUE(w->isShown());
  EXPECT_GT(w->labelText()->str.length, 0);
}

TEST_F(InfoWinTest, ProjectTextsOfCodesBelowTheCount) {
  loadSitx(26, sitx("sitx", 1, 36, VSysInfTxt::kLabel, 36), {{0, u"zero"}, {35, u"last"}}, {33});
  VInfoMWin* w = openWin();
  ASSERT_NE(w->sysInfTxt(), nullptr);
  EXPECT_EQ(w->sysInfTxt()->count, 36u);
  EXPECT_EQ(str(w->getInfTxt(0)), u"zero");
  EXPECT_EQ(str(w->getInfTxt(35)), u"last");
  EXPECT_EQ(w->getInfTxt(34), nullptr);  // entry 0
  EXPECT_EQ(w->getInfTxt(33), nullptr);  // offset outside the file
  for (int code : {36, 255, -1}) EXPECT_EQ(w->getInfTxt(code), nullptr) << code;
}

// Records that give no table: every code has no project text.
TEST_F(InfoWinTest, DamagedRecordsGiveAnEmptyTable) {
  struct Case {
    const char* name;
    int32_t version;
    Bytes record;
  };
  const Case cases[] = {
      {"count 300", 26, sitx("sitx", 1, 300, VSysInfTxt::kLabel, 300)},
      {"count 256", 26, sitx("sitx", 1, 256, VSysInfTxt::kLabel, 256)},
      {"wrong tag", 26, sitx("SITX", 1, 36, VSysInfTxt::kLabel, 36)},
      {"not enabled", 26, sitx("sitx", 0, 36, VSysInfTxt::kLabel, 36)},
      {"offsets beyond the file", 26, sitx("sitx", 1, 200, VSysInfTxt::kLabel, 1)},
      {"format 25", 25, sitx("sitx", 1, 36, VSysInfTxt::kLabel, 36)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadSitx(c.version, c.record, {{0, u"zero"}});
    VInfoMWin* w = openWin();
    EXPECT_EQ(w->getInfTxt(0), nullptr);
    if (w->sysInfTxt() != nullptr) {
      EXPECT_EQ(w->sysInfTxt()->texts, nullptr);
    }
    VInfoMWin::destroyInstance();
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

TEST_F(InfoWinTest, KindsOtherThanTextsLeaveEntriesNull) {
  loadSitx(26, sitx("sitx", 1, 4, 7, 4), {{1, u"one"}});
  VInfoMWin* w = openWin();
  ASSERT_NE(w->sysInfTxt(), nullptr);
  EXPECT_NE(w->sysInfTxt()->texts, nullptr);
  EXPECT_EQ(w->getInfTxt(1), nullptr);
}

// The status codes write, show and hide the window through the sink.
TEST_F(InfoWinTest, StatusCodesDriveTheWindow) {
  loadSitx(26, sitx("sitx", 1, 36, VSysInfTxt::kLabel, 36), {{3, u"own text"}});
  VPLCErrInfo::initTxtColors(16);
  VInfoMWin* w = openWin();
  VInfoMWin::bindStatusWindow();

  const auto hook = VPLCErrInfo::hooks().getInfTxt;
  ASSERT_NE(hook, nullptr);
  char16_t buf[16] = {};
  EXPECT_EQ(hook(3, buf, 16), 8);
  EXPECT_EQ(std::u16string(buf, 8), u"own text");
  EXPECT_EQ(hook(3, buf, 3), 3);  // cut at the room given
  EXPECT_EQ(std::u16string(buf, 3), u"own");
  EXPECT_EQ(hook(4, buf, 16), -1);

  VPLCErrInfo::setErrorInfoText(3);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(w->labelText()->str.text), w->labelText()->str.length),
            u"[3]own text");
  EXPECT_EQ(w->labelText()->font.color.value, VPLCErrInfo::txtColors[3]);

  VPLCErrInfo::trigErrorInfo(3);
  VPLCErrInfo::examSystemInfo();
  EXPECT_TRUE(w->isShown());
  VPLCErrInfo::clearErrorInfo(3);
  VPLCErrInfo::examSystemInfo();
  EXPECT_FALSE(w->isShown());

  // Gone with the window: no sink, no hook.
  VInfoMWin::destroyInstance();
  EXPECT_EQ(VPLCErrInfo::hooks().getInfTxt, nullptr);
  VPLCErrInfo::trigErrorInfo(3);
  VPLCErrInfo::examSystemInfo();
}

// A refused project file: code 0's text names the file and the reason on a
// second row, and while the refusal is held the window stays up with it once
// no code is listed, also after other codes came and went.
TEST_F(InfoWinTest, RefusedProjectStaysOnTheScreen) {
  loadSitx(26, sitx("sitx", 1, 36, VSysInfTxt::kLabel, 36), {});
  VInfoMWin* w = openWin();
  VInfoMWin::bindStatusWindow();
  const auto shown = [w] {
    return std::u16string(reinterpret_cast<const char16_t*>(w->labelText()->str.text), w->labelText()->str.length);
  };
  testing::internal::CaptureStderr();
  refuseHmiFile("/disk/usb1/HMI0.hmi", "window table damaged", "window table at 0x10 past the end");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "gui: /disk/usb1/HMI0.hmi: window table at 0x10 past the end\n");
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(0));
  VInfoMWin::holdRefusal(true);

  VPLCErrInfo::examSystemInfo();
  EXPECT_TRUE(w->isShown());
  EXPECT_EQ(shown(), u"[0]System Error: HMI0.hmi\rwindow table damaged");
  EXPECT_EQ(w->labelText()->str.rows, 2);

  // Another code takes the window for its time, then the refusal is back;
  // status 0's own clearing does not hide it.
  const auto passes = [](int n) {
    for (int i = 0; i < n; ++i) {
      timerTickOnce();
      VPLCErrInfo::examSystemInfo();
    }
  };
  VPLCErrInfo::trigErrorInfo(3);
  passes(12);
  EXPECT_EQ(shown(), u"[3]Buffer Full");
  VPLCErrInfo::clearErrorInfo(3);
  VPLCErrInfo::clearErrorInfo(0);
  passes(12);
  EXPECT_TRUE(w->isShown());
  EXPECT_EQ(shown(), u"[0]System Error: HMI0.hmi\rwindow table damaged");

  // Not held: the window hides as for any code; a second refusal keeps the
  // first reason.
  VInfoMWin::holdRefusal(false);
  VPLCErrInfo::examSystemInfo();
  EXPECT_FALSE(w->isShown());
  testing::internal::CaptureStderr();
  refuseHmiFile(nullptr, "other", "other");
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(hmiRefusalReason(), "window table damaged");
  clearHmiRefusal();
  EXPECT_STREQ(hmiRefusalFile(), "");
}

}  // namespace
