// The later half of the system-register pass on a fixture segment, SRAM file
// and recording hooks: backlight, contrast and volume, status words, the
// write report, GPIO, user commands, the web mirror and its start page, and
// the stored-value setters.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/project/VAppendGlobInfoSRAM.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VLwObjPass.h"
#include "core/regs/VLwObjPassLate.h"
#include "core/regs/VSysRegHooks.h"
#include "core/regs/VSysRegs.h"
#include "core/services/VAuthUserInf.h"
#include "testkit/AppDirFixture.h"
#include "testkit/RecordingSysRegHooks.h"
#include "testkit/SramFixture.h"

namespace {

using namespace sysreg;
using Calls = std::vector<std::string>;

constexpr uint8_t kGpioModel = 10;

std::vector<uint32_t> sleeps;
void recordSleep(uint32_t ms) { sleeps.push_back(ms); }

class PassLateTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    local_ip_info.station = 0;
    useModel(kGpioModel);
    mapSegment(false);
    st_.reset();
    hooks_ = new testkit::RecordingSysRegHooks;
    VAuthUserInf::Instance()->resetForTest();
    PswdOper::Instance()->resetForTest();
    sleeps.clear();
    setPanelSleepHook(recordSleep);
    bits_ = system_info.bitsPerPixel;
  }
  void TearDown() override {
    system_info.bitsPerPixel = bits_;
    delete hooks_;
    VAuthUserInf::Instance()->resetForTest();
    operCsvList.clearForTest();
    LocalRegsFixture::TearDown();
  }
  void useModel(uint8_t model) { ASSERT_TRUE(testkit::createSram(524288, model, 524288)); }
  static VLwObj& lw() { return *VLwObj::Instance(); }
  static int lb(int n) { return lw().readLBDat(n, 1) & 1; }
  static void setLb(int n, int v) { lw().writeLBDat(n, v, 1); }
  static int word(int n) { return lw().readLwDat(n); }
  static void setWord(int n, int v) { lw().writeLwDat(n, v); }
  static int sramWord(int offset) {
    const auto b = testkit::readSram(static_cast<uint32_t>(offset), 2);
    return b.size() == 2 ? vbytes::loadI16Le(b.data()) : -99999;
  }
  static void setSramWord(int offset, int v) {
    ASSERT_TRUE(testkit::writeSram(static_cast<uint32_t>(offset),
                                   {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}));
  }
  void pass() { disposeLocalDataLate(lw(), st_, sysRegHooks()); }
  // The calls of one pass; the GPIO polling of the GPIO models only when asked.
  Calls passCalls(bool gpio = false) {
    hooks_->clear();
    pass();
    Calls out;
    for (const std::string& c : hooks_->calls())
      if (gpio || c.rfind("gpio", 0) != 0) out.push_back(c);
    return out;
  }
  static bool status(int code) { return VPLCErrInfo::isErrorSet(code); }

  VLwObjPassState st_;
  testkit::RecordingSysRegHooks* hooks_ = nullptr;
  int bits_ = 0;
};

// Backlight (SRAM 60/62, stored at 64) and contrast (66/68, stored at 70):
// the first pass only records LW9140/9141, a later change applies the
// inverse degree; models 112 and 113 defer the brightness with LB9913.
TEST_F(PassLateTest, DegreesApplyOnlyAfterTheFirstPass) {
  struct Case {
    const char* what;
    uint8_t model;
    int reg, degree, lo, hi;
    bool hasReg;
    Calls want;
    int stored;  // at 64 or 70; -1: unchanged
    int lb9913;
  };
  const std::vector<Case> cases = {
      {"backlight",
       10,
       kLwBkLightDegree,
       16,
       100,
       300,
       true,
       {"writeBacklightReg 200", "eepromWrite 64 c8 00"},
       200,
       0},
      {"backlight truncates",
       10,
       kLwBkLightDegree,
       1,
       0,
       100,
       true,
       {"writeBacklightReg 3", "eepromWrite 64 03 00"},
       3,
       0},
      {"degree limited to 32",
       10,
       kLwBkLightDegree,
       40,
       10,
       500,
       true,
       {"writeBacklightReg 500", "eepromWrite 64 f4 01"},
       500,
       0},
      {"model 112 defers", 112, kLwBkLightDegree, 32, 0, 1000, true, {"writeBacklightReg 1000"}, 1000, 1},
      {"model 113 defers", 113, kLwBkLightDegree, 0, 40, 1000, true, {"writeBacklightReg 40"}, 40, 1},
      {"no backlight register", 10, kLwBkLightDegree, 16, 100, 300, false, {"writeBacklightReg 200"}, -1, 0},
      {"contrast", 10, kLwContrastDegree, 8, 0, 64, true, {"writeContrastReg 16", "eepromWrite 70 10 00"}, 16, 0},
      {"contrast on 112 is not deferred",
       112,
       kLwContrastDegree,
       32,
       0,
       64,
       true,
       {"writeContrastReg 64", "eepromWrite 70 40 00"},
       64,
       0},
      {"no contrast register", 10, kLwContrastDegree, 8, 0, 64, false, {"writeContrastReg 16"}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useModel(c.model);
    st_.reset();
    const int at = c.reg == kLwBkLightDegree ? 60 : 66;
    const int storedAt = c.reg == kLwBkLightDegree ? 64 : 70;
    setSramWord(at, c.lo);
    setSramWord(at + 2, c.hi);
    setSramWord(storedAt, 7);
    setLb(kLbSaveBackLight, 0);
    hooks_->backlightReg = hooks_->contrastReg = c.hasReg;
    setWord(kLwBkLightDegree, 5);
    setWord(kLwContrastDegree, 5);
    EXPECT_EQ(passCalls(), Calls{});
    EXPECT_EQ(sramWord(storedAt), 7);
    EXPECT_EQ(passCalls(), Calls{});  // unchanged
    setWord(c.reg, c.degree);
    EXPECT_EQ(passCalls(), c.want);
    EXPECT_EQ(sramWord(storedAt), c.stored < 0 ? 7 : c.stored);
    EXPECT_EQ(lb(kLbSaveBackLight), c.lb9913);
  }
}

// LW9464 limited to 0..100; a changed value goes to the mixer and, when it
// takes it, to EEPROM and SRAM 72 as volume - 50.
TEST_F(PassLateTest, VolumeLimitedAndKeptWhenTheMixerFails) {
  struct Step {
    int written;
    bool mixerOk;
    Calls want;
    int stored;  // getCurAudVol afterwards
  };
  setSramWord(72, 0);
  const std::vector<Step> steps = {
      {0, true, {}, 50},  // equal to the start value: nothing
      {30, true, {"setMixerVolume 30", "eepromWrite 72 ec ff"}, 30},
      {150, true, {"setMixerVolume 100", "eepromWrite 72 32 00"}, 100},
      {120, true, {}, 100},  // still 100 once limited
      {-5, true, {"setMixerVolume 0", "eepromWrite 72 ce ff"}, 0},
      {70, false, {"setMixerVolume 70"}, 0},
      {70, true, {}, 0},  // the failed value counts as seen
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.written);
    hooks_->mixerOk = s.mixerOk;
    setWord(kLwAudVol, s.written);
    EXPECT_EQ(passCalls(), s.want);
    EXPECT_EQ(VInComObj::getCurAudVol(), s.stored);
  }
}

TEST_F(PassLateTest, StatusWordsMaskAndLw9550) {
  struct Case {
    int lw9145, lw9146;
    bool st28, st33;
  };
  for (const Case c : {Case{0, 3, false, true}, Case{0, 127, false, false}, Case{1, 0, true, false},
                       Case{-1, 6, true, true}, Case{0, 1, false, false}, Case{0, 2, false, false},
                       Case{0, 4, false, false}, Case{0, 5, false, false}, Case{0, 0x8000, false, true}}) {
    SCOPED_TRACE(c.lw9146);
    setWord(kLwProfibusStatus, c.lw9145);
    setWord(kLwFbserverStatus, c.lw9146);
    pass();
    EXPECT_EQ(status(28), c.st28);
    EXPECT_EQ(status(33), c.st33);
    // Code 28 is bit 12 of LW9551, code 33 bit 1 of LW9552, in the same pass.
    EXPECT_EQ((word(kLwErrInfDisp + 1) >> 12) & 1, c.st28 ? 1 : 0);
    EXPECT_EQ(word(kLwErrInfDisp + 2) & 0x2, c.st33 ? 0x2 : 0);
  }
  // LB9904 raises 32 and is cleared.
  setWord(kLwFbserverStatus, 0);
  setLb(kLbRtcFault, 1);
  pass();
  EXPECT_TRUE(status(32));
  EXPECT_EQ(lb(kLbRtcFault), 0);
  EXPECT_EQ(word(kLwErrInfDisp + 2) & 0x1, 1);
  // LW9296..9299 become the mask of codes 0..63; a masked code is not raised.
  VPLCErrInfo::resetAll();
  const unsigned char mask[8] = {0, 0, 0, 0x40, 0x02, 0, 0, 0x80};  // codes 30, 33, 63
  lw().writeLwRegion(kLwErrInfMask, kLwErrInfMaskWords, mask);
  pass();
  EXPECT_EQ(VPLCErrInfo::maskCtrl[0].load(), 0x40000000u);
  EXPECT_EQ(VPLCErrInfo::maskCtrl[1].load(), 0x80000002u);
  setWord(kLwFbserverStatus, 3);
  pass();
  EXPECT_FALSE(status(33));
}

TEST_F(PassLateTest, WriteReportWaitsForLw9376) {
  setWord(kLwMemWordCount, 7);
  setWord(8000, 1);
  lw().writeLwRegion(8010, 2, "\1\0\2\0");
  pass();
  EXPECT_EQ(word(kLwMemWordInf), 0);  // LW9376 not 0: nothing reported
  setWord(kLwMemWordCount, 0);
  pass();
  EXPECT_EQ(word(kLwMemWordInf), 8000);
  EXPECT_EQ(word(kLwMemWordInf + 1), 1);
  EXPECT_EQ(word(kLwMemWordInf + 2), 16);
  pass();  // the count word is 1 now: the next one waits
  EXPECT_EQ(word(kLwMemWordInf), 8000);
  setWord(kLwMemWordCount, 0);
  pass();
  EXPECT_EQ(word(kLwMemWordInf), 8010);
  EXPECT_EQ(word(kLwMemWordInf + 1), 2);
  setWord(kLwMemWordCount, 0);
  pass();  // ring empty: stays
  EXPECT_EQ(word(kLwMemWordInf), 8010);
  EXPECT_EQ(word(kLwMemWordCount), 0);
}

// GPIO inputs 0 and 57 into LB9905/9906, LB9907/9908 onto outputs 54 and 85
// on a change; the outputs start as seen high, so a clear bit drives its pin
// low in the first pass. Other models touch no GPIO.
TEST_F(PassLateTest, GpioOnlyOnTheGpioModels) {
  struct Case {
    uint8_t model;
    bool gpio;
  };
  for (const Case c : {Case{0, true}, Case{111, true}, Case{112, false}, Case{113, false}, Case{114, true},
                       Case{127, true}, Case{128, false}, Case{229, false}, Case{230, true}, Case{255, true}}) {
    SCOPED_TRACE(static_cast<int>(c.model));
    useModel(c.model);
    st_.reset();
    hooks_->gpioLevels = {{0, 1}, {57, 0}};
    setLb(kLbGpioIn0, 0);
    setLb(kLbGpioIn57, 1);
    setLb(kLbGpioOut54, 0);
    setLb(kLbGpioOut85, 1);
    const Calls first = passCalls(true);
    if (!c.gpio) {
      EXPECT_EQ(first, Calls{});
      EXPECT_EQ(lb(kLbGpioIn0), 0);
      continue;
    }
    EXPECT_EQ(first, (Calls{"gpioRead 0", "gpioRead 57", "gpioWrite 54 0"}));
    EXPECT_EQ(lb(kLbGpioIn0), 1);
    EXPECT_EQ(lb(kLbGpioIn57), 0);
    setLb(kLbGpioOut85, 0);
    setLb(kLbGpioOut54, 1);
    hooks_->gpioLevels = {};  // unknown levels leave the bits
    EXPECT_EQ(passCalls(true), (Calls{"gpioRead 0", "gpioRead 57", "gpioWrite 54 1", "gpioWrite 85 0"}));
    EXPECT_EQ(lb(kLbGpioIn0), 1);
  }
}

TEST_F(PassLateTest, UserCommandResults) {
  testkit::AppDir app;  // the user file lands in the application directory
  ASSERT_TRUE(app.ok());
  VAuthUserInf& users = *VAuthUserInf::Instance();
  const auto typeName = [](const char* name) {
    unsigned char b[2 * kLwUserNameWords] = {};
    for (size_t i = 0; name[i] != 0 && i < sizeof b; ++i) b[i] = static_cast<unsigned char>(name[i]);
    lw().writeLwRegion(kLwUserName, kLwUserNameWords, b);
  };
  struct Case {
    const char* what;
    int bit;
    bool loaded;  // table loaded (64 slots)
    const char* name;
    int password, repeat;
    int wantStatus;  // -1: none
    int wantResult;  // LB9190 | LB9191 << 1; -1: untouched
  };
  const std::vector<Case> cases = {
      {"add", kLbAddUser, true, "op", 5, 5, 35, 0b01},
      {"add an existing name", kLbAddUser, true, "boss", 5, 5, 34, 0b11},
      {"add, repeat differs", kLbAddUser, true, "op", 5, 6, 24, 0b11},
      {"add, table full", kLbAddUser, false, "op", 5, 5, -1, 0b11},
      {"delete", kLbDelUser, true, "temp", 9, 0, 35, 0b01},
      {"delete a project account", kLbDelUser, true, "boss", 1, 0, 34, 0b11},
      {"delete, wrong password", kLbDelUser, true, "temp", 8, 0, 24, 0b11},
      {"change, nobody logged in", kLbChgPswd, true, "", 5, 5, 34, 0b11},
      {"change, repeat differs", kLbChgPswd, true, "", 5, 6, 24, 0b11},
      {"log in", kLbLogin, true, "boss", 1, 0, -1, -1},
      {"log in, unknown user", kLbLogin, true, "nobody", 1, 0, 34, -1},
      {"log in, wrong password", kLbLogin, true, "boss", 2, 0, 24, -1},
      {"log out", kLbLogout, true, "", 0, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    users.resetForTest();
    if (c.loaded) {
      users.tableSize = VAuthUserInf::kItems;
      VUserItem boss;
      boss.flags = VUserItem::kInUse;
      std::snprintf(boss.name, sizeof boss.name, "boss");
      boss.password = 1;
      users.setItemForTest(0, boss);
      VUserItem temp = boss;
      std::snprintf(temp.name, sizeof temp.name, "temp");
      temp.password = 9;
      users.setItemForTest(VAuthUserInf::kProjectItems, temp);
    }
    VPLCErrInfo::resetAll();
    lw().writeLBDat(kLbUserCmdDone, 0, 2);
    typeName(c.name);
    lw().write2LwDat(kLwUserPswd, c.password);
    lw().write2LwDat(kLwPswdRepeat, c.repeat);
    setLb(c.bit, 1);
    pass();
    EXPECT_EQ(lb(c.bit), 0);
    for (const int code : {24, 34, 35}) EXPECT_EQ(status(code), code == c.wantStatus) << code;
    EXPECT_EQ(lw().readLBDat(kLbUserCmdDone, 2) & 3, c.wantResult < 0 ? 0 : c.wantResult);
  }
  // A log-in gives the rights; a log-out takes them.
  users.resetForTest();
  users.tableSize = VAuthUserInf::kItems;
  VUserItem boss;
  boss.flags = VUserItem::kInUse;
  std::snprintf(boss.name, sizeof boss.name, "boss");
  boss.password = 1;
  boss.rights = 0x12345;
  users.setItemForTest(0, boss);
  typeName("boss");
  lw().write2LwDat(kLwUserPswd, 1);
  setLb(kLbLogin, 1);
  pass();
  EXPECT_EQ(lw().read2LwDat(kLwUserRights), 0x12345);
  setLb(kLbLogout, 1);
  pass();
  EXPECT_EQ(lw().read2LwDat(kLwUserRights), 0);
  EXPECT_EQ(lb(kLbLogout), 0);
}

// LB9910 opens and closes the mirror on a change; a reset of the last-seen
// state (a runtime restart) with LB9910 still set opens it again.
TEST_F(PassLateTest, WebMirrorFollowsLb9910AcrossARestart) {
  setLb(kLbWebOn, 1);
  EXPECT_EQ(passCalls(), Calls{"webMirror 1"});
  EXPECT_EQ(passCalls(), Calls{});
  st_.reset();
  EXPECT_EQ(passCalls(), Calls{"webMirror 1"});
  setLb(kLbWebOn, 0);
  EXPECT_EQ(passCalls(), Calls{"webMirror 0"});
  st_.reset();
  EXPECT_EQ(passCalls(), Calls{});
}

// On 16-bit screens LB9911 swaps the first "jpg" of the start page for "gif"
// and back, once the web files exist; the page is replaced by a rename.
TEST_F(PassLateTest, Lb9911SwapsTheStartPagePicture) {
  const std::string page = "<img src=\"hmi.jpg\"><!-- jpg gif -->\n";
  const std::string asGif = "<img src=\"hmi.gif\"><!-- jpg gif -->\n";
  writeFile("var/index.html", page);
  ASSERT_EQ(chmod(path("var/index.html").c_str(), 0644), 0);
  struct stat before {};
  ASSERT_EQ(stat(path("var/index.html").c_str(), &before), 0);
  system_info.bitsPerPixel = 16;
  setLb(kLbWebGif, 1);
  pass();  // files not prepared: the change waits
  EXPECT_EQ(readFile("var/index.html"), page);
  setLb(kLbWebFiles, 1);
  pass();
  EXPECT_EQ(readFile("var/index.html"), asGif);
  struct stat after {};
  ASSERT_EQ(stat(path("var/index.html").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0644u);
  EXPECT_FALSE(exists("var/.index.html.part"));
  pass();  // no change: no second swap
  EXPECT_EQ(readFile("var/index.html"), asGif);
  setLb(kLbWebGif, 0);
  pass();
  EXPECT_EQ(readFile("var/index.html"), page);
  // Other colour depths never touch the page.
  system_info.bitsPerPixel = 8;
  setLb(kLbWebGif, 1);
  pass();
  EXPECT_EQ(readFile("var/index.html"), page);
}

TEST_F(PassLateTest, SwapWebPageNameCases) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    bool page;
    std::string before;
    const char* from;
    const char* to;
    int result;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"first only", true, "a.jpg b.jpg", "jpg", "gif", 1, "a.gif b.jpg"},
      {"not found", true, "a.png", "jpg", "gif", 0, "a.png"},
      {"lengths differ", true, "a.jpg", "jpg", "jpeg", 0, "a.jpg"},
      {"empty pattern", true, "a.jpg", "", "", 0, "a.jpg"},
      {"past a zero byte", true, "a\0b.jpg"s, "jpg", "gif", 1, "a\0b.gif"s},
      {"no page", false, "", "jpg", "gif", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(path("var/index.html").c_str());
    if (c.page) writeFile("var/index.html", c.before);
    EXPECT_EQ(swapWebPageName(c.from, c.to), c.result);
    if (c.page)
      EXPECT_EQ(readFile("var/index.html"), c.after);
    else
      EXPECT_FALSE(exists("var/index.html"));
  }
}

// Reads of the page through the hook: the first call gives at most 10 bytes,
// then each case's fault.
int pageReads = 0;
ssize_t firstPart(int fd, void* buf, size_t n) { return read(fd, buf, n < 10 ? n : 10); }
ssize_t failAfterPart(int fd, void* buf, size_t n) {
  if (pageReads++ == 0) return firstPart(fd, buf, n);
  errno = EIO;
  return -1;
}
ssize_t endAfterPart(int fd, void* buf, size_t n) { return pageReads++ == 0 ? firstPart(fd, buf, n) : 0; }
ssize_t growsWhileRead(int fd, void* buf, size_t n) {
  const ssize_t r = read(fd, buf, n);
  return r == 0 ? 1 : r;  // one byte more than the size it had
}
ssize_t interruptedOnce(int fd, void* buf, size_t n) {
  if (pageReads++ == 0) {
    errno = EINTR;
    return -1;
  }
  return read(fd, buf, n);
}

TEST_F(PassLateTest, FailedPageReadKeepsThePage) {
  // The first part read holds the name: a part written back would be a
  // shortened page.
  const std::string page = "screen.jpg <html><img src=\"screen.jpg\"></html>";
  struct Case {
    const char* what;
    WebPageReadFn read;
    int result;
  } cases[] = {
      {"error after the first part", failAfterPart, 0},
      {"page ends before its size", endAfterPart, 0},
      {"page grows while read", growsWhileRead, 0},
      {"an interrupted read is retried", interruptedOnce, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("var/index.html", page);
    struct stat before {};
    ASSERT_EQ(stat(path("var/index.html").c_str(), &before), 0);
    pageReads = 0;
    const WebPageReadFn prev = setWebPageReadHook(c.read);
    EXPECT_EQ(swapWebPageName("jpg", "gif"), c.result);
    setWebPageReadHook(prev);
    if (c.result == 1) {
      EXPECT_EQ(readFile("var/index.html"), "screen.gif <html><img src=\"screen.jpg\"></html>");
      continue;
    }
    EXPECT_EQ(readFile("var/index.html"), page);
    struct stat after {};
    ASSERT_EQ(stat(path("var/index.html").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(exists("var/.index.html.part"));
  }
}

// The one-shot and edge-triggered effects in their order, the copy's end and
// the 10 ms wait of a running project load.
TEST_F(PassLateTest, EffectsInOrderAndTheCopy) {
  hooks_->browserOpen = true;
  const unsigned char dir[4] = {'a', 'b', 'c', 'd'};
  lw().writeLwRegion(kLwCurUsbFile, 2, dir);
  for (const int b : {kLbPrjCopy, kLbBrowserTree, kLbTextAlpha, kLbUpsideDown, kLbTvStandard, kLbWebOn,
                      kLbClearHistFirst, kLbClearHistLast})
    setLb(b, 1);
  EXPECT_EQ(passCalls(true), (Calls{"startProjectCopy", "reopenFileBrowser", "setTextAlpha 1", "flipScreen 1",
                                    "setTvStandard 1", "gpioRead 0", "gpioRead 57", "gpioWrite 54 0", "gpioWrite 85 0",
                                    "webMirror 1", "startHistoryClear 5"}));
  EXPECT_EQ(lb(kLbPrjCopy), 0);
  EXPECT_EQ(lw().readLBDat(kLbClearHistFirst, 3), 0);
  EXPECT_EQ(word(kLwCurUsbFile), 0);
  // Edge-triggered bits do nothing while unchanged; LB9162 holds alpha on.
  EXPECT_EQ(passCalls(), Calls{"setTextAlpha 1"});
  setLb(kLbTextAlpha, 0);
  setLb(kLbUpsideDown, 0);
  EXPECT_EQ(passCalls(), Calls{"flipScreen 0"});

  // The copy: a running project load waits 10 ms a pass; an end closes the
  // browser, a failure raises 22 instead; either is forgotten.
  struct Case {
    int state, kind;
    Calls want;
    std::vector<uint32_t> sleeps;
    bool st22;
  };
  for (const Case& c : {Case{1, 1, {}, {10}, false}, Case{1, 2, {}, {}, false},
                        Case{2, 1, {"closeFileBrowser", "forgetProjectCopy"}, {}, false},
                        Case{3, 1, {"forgetProjectCopy"}, {}, true}, Case{0, 1, {}, {}, false}}) {
    SCOPED_TRACE(c.state);
    VPLCErrInfo::resetAll();
    sleeps.clear();
    hooks_->copyState = c.state;
    setWord(kLwCopyKind, c.kind);
    EXPECT_EQ(passCalls(), c.want);
    EXPECT_EQ(sleeps, c.sleeps);
    EXPECT_EQ(status(22), c.st22);
  }
}

TEST_F(PassLateTest, SettingsBlocksToSram) {
  AppendGlobInfoSRAM rec{};
  for (size_t i = 0; i < sizeof rec.raw; ++i) rec.raw[i] = static_cast<unsigned char>(i * 7);
  ASSERT_EQ(VInComObj::setSramAppendInf(rec), 1);
  EXPECT_EQ(testkit::readSram(532, 344), std::vector<unsigned char>(rec.raw, rec.raw + sizeof rec.raw));
  EXPECT_EQ(VInComObj::checkSram(), 1);  // the check word follows the write
  EE_COMM_INFO net{};
  for (size_t i = 0; i < sizeof net.raw; ++i) net.raw[i] = static_cast<unsigned char>(200 - i);
  ASSERT_EQ(VInComObj::setEeComInf(net), 1);
  EXPECT_EQ(testkit::readSram(144, 36), std::vector<unsigned char>(net.raw, net.raw + sizeof net.raw));
  EXPECT_EQ(hooks_->calls(), Calls{});  // SRAM only
  ASSERT_TRUE(testkit::removeSram());
  EXPECT_EQ(VInComObj::setEeComInf(net), 0);
}

}  // namespace
