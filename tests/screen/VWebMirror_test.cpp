// The web mirror: its files and command lines per screen width, the picture
// and its second name, the main loop's LB9910/LB9911, and the touch file.
// (The pictures are decoded by the outside tools in VWebMirrorDecode_host_test.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/PanelCommand.h"
#include "core/base/VBytes.h"
#include "core/regs/VLwObj.h"
#include "screen/VMsgRings.h"
#include "screen/VWebMirror.h"
#include "tests/screen/ScreenFixture.h"

namespace {

using namespace screentest;

constexpr int kW = 64;
constexpr int kH = 40;
// A model that feeds the mirror, in contrast to model 20 in the last test.
constexpr uint8_t kFeedingModel = 36;

// A path that cannot be read gets inode 0. Two missing files would then compare as equal, so a
// test on inodes should first rule out 0.
struct stat statOf(const std::string& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) st.st_ino = 0;
  return st;
}

// Web bits and message rings are global, so they are reset both before and after each test, the
// latter while the base fixture is still up.
class WebMirrorTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    mapSegment(false);
    setSetting32(AppendGlobInfo::kColorBits, 16);
    resetWebBits();
    resetMsgRings();
    wireSysRegPass();
  }
  void TearDown() override {
    resetWebBits();
    resetMsgRings();
    ScreenFixture::TearDown();
  }
  static int lb(int n) { return VLwObj::Instance()->readLBDat(n, 1) & 1; }
  static void setLb(int n, int v) { VLwObj::Instance()->writeLBDat(n, v, 1); }
  // A screen of w x h x bits, the mirror on and one change queued.
  void mirrorOn(int w, int h, int bits) {
    openScreen(kFeedingModel, w, h, bits);
    system_info.width = w;
    system_info.height = h;
    system_info.bitsPerPixel = bits;
    openWeb();
    // Stands for one change of the full screen, enough for exactly one picture.
    dirtRectList.push(VRect(0, 0, w, h));
  }
  std::string var(const std::string& name) const { return path("var/" + name); }
  void writeTouch(const std::vector<unsigned char>& bytes) const {
    writeFile("var/touchpos.dat", std::string(bytes.begin(), bytes.end()));
  }
  // Builds the touch record: flag, x and y as three little-endian 32-bit words, 12 bytes in all.
  // Negative coordinates go in as two's complement, so -1 is stored as 0xFFFFFFFF.
  static std::vector<unsigned char> touch(uint32_t flag, int32_t x, int32_t y) {
    std::vector<unsigned char> b(12);
    vbytes::storeU32Le(b.data(), flag);
    vbytes::storeU32Le(b.data() + 4, static_cast<uint32_t>(x));
    vbytes::storeU32Le(b.data() + 8, static_cast<uint32_t>(y));
    return b;
  }
};

TEST_F(WebMirrorTest, FileSystemSizeAndPeriodFollowTheWidth) {
  struct Case {
    int width, kib, ms;
  };
  writeFile("home/index.html", "<img src=\"hmi.jpg\">");
  // Both values step up between 640 and 800 and again between 960 and 1024; the pairs pin the
  // widths on either side.
  for (const Case c : {Case{320, 64, 530}, Case{640, 128, 530}, Case{800, 256, 730}, Case{960, 256, 730},
                       Case{1024, 512, 930}, Case{1280, 512, 930}}) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(webFsSizeKiB(c.width), c.kib);
    EXPECT_EQ(webSleepMs(c.width), c.ms);
  }
  for (const Case c : {Case{320, 64, 530}, Case{800, 256, 730}, Case{1024, 512, 930}}) {
    SCOPED_TRACE(c.width);
    // Each width starts with an empty log, so the comparison sees just its own commands.
    std::remove(path("board/commands.log").c_str());
    // LB9914 marks the files as prepared; clearing it makes initWebServer do the work again.
    setLb(9914, 0);
    system_info.width = c.width;
    system_info.bitsPerPixel = 16;
    initWebServer();
    // The order matters: mounting the tmpfs hides whatever was in /var/ before, so the page has to
    // be copied after it. Width 800 gives size=256k.
    const std::string want = "mkdir /var/\nmount -t tmpfs -o size=" + std::to_string(c.kib) +
                             "k tmpfs /var/\ncp /home/index.html /var/\n";
    EXPECT_EQ(readFile("board/commands.log"), want);
    EXPECT_EQ(lb(9914), 1);
    // Prepared once: a second call runs nothing.
    initWebServer();
    EXPECT_EQ(readFile("board/commands.log"), want);
  }
  EXPECT_EQ(readFile("var/index.html"), "<img src=\"hmi.jpg\">");
  // An 8-bit screen's start page names the GIF picture.
  setLb(9914, 0);
  system_info.bitsPerPixel = 8;
  initWebServer();
  EXPECT_EQ(readFile("var/index.html"), "<img src=\"hmi.gif\">");
}

TEST_F(WebMirrorTest, JpegPictureWithItsSecondNameAndLb9912) {
  mirrorOn(kW, kH, 16);
  fillFb(0xF800);
  ASSERT_EQ(writeWebPicture(), 1);
  EXPECT_EQ(dirtRectList.size(), 0);
  // The second name is a hard link: both names must show the same inode.
  const struct stat tmp = statOf(var("tmp.jpg"));
  const struct stat hmi = statOf(var("hmi.jpg"));
  ASSERT_NE(tmp.st_ino, 0u);
  EXPECT_EQ(tmp.st_ino, hmi.st_ino);
  // The picture has to be readable by other users, and the wider mask also proves that no special
  // mode bits are set.
  EXPECT_EQ(tmp.st_mode & 07777, 0644u);
  EXPECT_EQ(lb(9912), 1);
  // Nothing queued: no picture. The next one replaces both names together.
  EXPECT_EQ(writeWebPicture(), 0);
  dirtRectList.push(VRect(0, 0, kW, kH));
  ASSERT_EQ(writeWebPicture(), 1);
  // A different inode means the new picture was put in place as a new file, not written over the
  // old one, so a reader with the old file open keeps a whole picture.
  EXPECT_NE(statOf(var("tmp.jpg")).st_ino, tmp.st_ino);
  EXPECT_EQ(statOf(var("tmp.jpg")).st_ino, statOf(var("hmi.jpg")).st_ino);
  // The working names used on the way must not stay behind.
  EXPECT_FALSE(exists("var/.tmp.jpg.part"));
  EXPECT_FALSE(exists("var/.link.part"));
}

TEST_F(WebMirrorTest, GifPairOnLb9911AndOnEightBitScreens) {
  for (const int bits : {16, 8}) {
    SCOPED_TRACE(bits);
    mirrorOn(kW, kH, bits);
    // The 8-bit screen is left without LB9911, since its depth alone selects the GIF.
    if (bits == 16) setLb(9911, 1);
    ASSERT_EQ(writeWebPicture(), 1);
    EXPECT_FALSE(exists("var/tmp.jpg"));
    EXPECT_EQ(statOf(var("tmp.gif")).st_ino, statOf(var("hmi.gif")).st_ino);
    EXPECT_EQ(statOf(var("tmp.gif")).st_mode & 07777, 0644u);
    EXPECT_EQ(lb(9912), 1);
    TearDown();
    SetUp();
  }
}

TEST_F(WebMirrorTest, OffRemovesBothSecondNamesAndOnMakesThemAgain) {
  mirrorOn(kW, kH, 16);
  ASSERT_EQ(writeWebPicture(), 1);
  // Placed by hand because this 16-bit mirror writes JPEGs; closing has to remove the second name
  // of either format.
  writeFile("var/hmi.gif", "old");
  // Zeroed so that the later check can see openWeb raise it to kDirtyMax.
  UxHmiObj.dirtyCount = 0;
  closeWeb();
  EXPECT_EQ(UxHmiObj.scrFlags & VUxHmiScr::kScrWebOn, 0u);
  EXPECT_FALSE(exists("var/hmi.jpg"));
  EXPECT_FALSE(exists("var/hmi.gif"));
  // Off: the thread keeps writing tmp.jpg, no second name, LB9912 untouched.
  setLb(9912, 0);
  // Turning the mirror off does not stop the picture itself, only its second name and LB9912.
  dirtRectList.push(VRect(0, 0, kW, kH));
  ASSERT_EQ(writeWebPicture(), 1);
  EXPECT_TRUE(exists("var/tmp.jpg"));
  EXPECT_FALSE(exists("var/hmi.jpg"));
  EXPECT_EQ(lb(9912), 0);
  openWeb();
  EXPECT_NE(UxHmiObj.scrFlags & VUxHmiScr::kScrWebOn, 0u);
  EXPECT_EQ(UxHmiObj.dirtyCount, VUxHmiScr::kDirtyMax);
  // The second name is checked after another picture, because writing one is what makes the link.
  dirtRectList.push(VRect(0, 0, kW, kH));
  ASSERT_EQ(writeWebPicture(), 1);
  EXPECT_EQ(statOf(var("tmp.jpg")).st_ino, statOf(var("hmi.jpg")).st_ino);
}

TEST_F(WebMirrorTest, MainLoopAppliesLb9910AndLb9911OnChanges) {
  openScreen(kFeedingModel, kW, kH, 16);
  system_info.width = kW;
  system_info.bitsPerPixel = 16;
  writeFile("home/index.html", "<img src=\"hmi.jpg\">");
  // The page is not there yet, so this setting has to survive the passes until initWebServer has
  // copied it.
  setLb(9911, 1);  // before the files exist: waits for them
  setLb(9910, 1);
  UxHmiObj.runOnePass();
  EXPECT_NE(UxHmiObj.scrFlags & VUxHmiScr::kScrWebOn, 0u);
  UxHmiObj.runOnePass();  // no change: stays on
  EXPECT_NE(UxHmiObj.scrFlags & VUxHmiScr::kScrWebOn, 0u);
  system_info.width = kW;
  // Copies the page with the JPEG name; the next pass then applies the waiting LB9911 and switches
  // it to the GIF.
  initWebServer();
  UxHmiObj.runOnePass();
  EXPECT_EQ(readFile("var/index.html"), "<img src=\"hmi.gif\">");
  setLb(9911, 0);
  UxHmiObj.runOnePass();
  EXPECT_EQ(readFile("var/index.html"), "<img src=\"hmi.jpg\">");
  writeFile("var/hmi.jpg", "x");
  setLb(9910, 0);
  UxHmiObj.runOnePass();
  EXPECT_EQ(UxHmiObj.scrFlags & VUxHmiScr::kScrWebOn, 0u);
  EXPECT_FALSE(exists("var/hmi.jpg"));
}

TEST_F(WebMirrorTest, TouchFileBecomesPressAndRelease) {
  openScreen(kFeedingModel, kW, kH, 16);
  openWeb();
  writeTouch(touch(1, 5, 5));
  // One touch record queues two messages, press then release, at the same point.
  EXPECT_EQ(getWebPos(), 1);
  VMsg m;
  ASSERT_TRUE(trigMsgList.take(&m));
  EXPECT_EQ(m.type, VMsg::kPress);
  EXPECT_EQ(m.point(), VPoint(5, 5));
  EXPECT_EQ(m.window, -1);
  EXPECT_EQ(m.target, nullptr);
  EXPECT_FALSE(m.hasArea());
  ASSERT_TRUE(trigMsgList.take(&m));
  EXPECT_EQ(m.type, VMsg::kRelease);
  EXPECT_EQ(m.point(), VPoint(5, 5));
  // Taking into a null pointer only asks whether the ring is empty.
  EXPECT_FALSE(trigMsgList.take(nullptr));
  const std::string after = readFile("var/touchpos.dat");
  ASSERT_EQ(after.size(), 12u);
  // Only the flag is cleared, in place; the coordinates and the length of the record stay.
  EXPECT_EQ(vbytes::loadU32Le(after.data()), 0u);
  EXPECT_EQ(vbytes::loadI32Le(after.data() + 4), 5);
  // Read once: the cleared flag is no new touch.
  EXPECT_EQ(getWebPos(), 0);
}

TEST_F(WebMirrorTest, TouchFileCasesThatQueueNothing) {
  // result is what getWebPos returns and flagCleared tells whether the record was consumed. A
  // touch off the screen is consumed and answers 1, yet queues nothing; a short record or a closed
  // mirror leaves the file as it was.
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    bool mirrorOn;
    int result;
    bool flagCleared;
  };
  std::vector<unsigned char> shortRec = touch(1, 5, 5);
  shortRec.pop_back();
  // On this 64 x 40 screen the first invalid coordinates are x = 64 and y = 40. The value 65536 +
  // 5 would turn into a valid 5 if it were cut to 16 bits before the range check.
  const std::vector<Case> cases = {
      {"off the screen right", touch(1, kW, 5), true, 1, true},
      {"off the screen below", touch(1, 5, kH), true, 1, true},
      {"negative", touch(1, -1, 5), true, 1, true},
      {"beyond 16 bits", touch(1, 65536 + 5, 5), true, 1, true},
      {"flag 0", touch(0, 5, 5), true, 0, true},
      {"11 bytes", shortRec, true, 0, false},
      {"mirror off", touch(1, 5, 5), false, 0, false},
  };
  openScreen(kFeedingModel, kW, kH, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set for every case, so that the result does not depend on the case before.
    if (c.mirrorOn)
      openWeb();
    else
      closeWeb();
    writeTouch(c.bytes);
    EXPECT_EQ(getWebPos(), c.result);
    EXPECT_FALSE(trigMsgList.take(nullptr));
    const std::string after = readFile("var/touchpos.dat");
    EXPECT_EQ(after.size(), c.bytes.size());
    // Guards the four-byte read of the flag against a shorter file.
    if (after.size() >= 4) {
      EXPECT_EQ(vbytes::loadU32Le(after.data()), c.flagCleared ? 0u : vbytes::loadU32Le(c.bytes.data()));
    }
  }
  std::remove(var("touchpos.dat").c_str());
  openWeb();
  EXPECT_EQ(getWebPos(), 0);  // no file: no touch
}

// Model 20 never feeds the mirror: LB9910 set, passes with changes, no picture.
TEST_F(WebMirrorTest, ModelTwentyWritesNoPicture) {
  openScreen(20, kW, kH, 16);
  system_info.width = kW;
  system_info.bitsPerPixel = 16;
  int serverStarts = 0;
  // Counts launches of the web server program instead of relying on a log. The hook holds a
  // reference to a local, so it is removed before the test ends.
  board::setCommandHook([&](const std::vector<std::string>& words) {
    if (!words.empty() && words[0] == "/home/boa") ++serverStarts;
  });
  VUxHmiScr::hooks().initWebServer = initWebServer;
  // Returns at once, so a thread started on it would do nothing.
  VUxHmiScr::hooks().touchWebServer = [](void*) -> void* { return nullptr; };
  setLb(9910, 1);
  WindowDouble w(1, VRect(4, 4, 8, 8), 0x1111);
  windows.list = {&w};
  for (int i = 0; i < 3; ++i) {
    // Set again before each pass, so every pass has a change that a feeding model could have
    // queued.
    w.dirty = true;
    UxHmiObj.runOnePass();
  }
  // The list points to the local window, which must not be reachable after the test.
  windows.list.clear();
  board::setCommandHook(nullptr);
  // LB9910 still switches the mirror flag on; what the model lacks is everything behind it:
  // server, thread, queued rectangles and pictures.
  EXPECT_NE(UxHmiObj.scrFlags & VUxHmiScr::kScrWebOn, 0u);
  EXPECT_EQ(serverStarts, 0);
  EXPECT_EQ(threadGroup[kThreadWeb], 0u);
  EXPECT_EQ(dirtRectList.size(), 0);
  EXPECT_EQ(writeWebPicture(), 0);
  EXPECT_FALSE(exists("var/tmp.jpg"));
  EXPECT_FALSE(exists("var/hmi.jpg"));
  EXPECT_EQ(lb(9912), 0);
}

}  // namespace
