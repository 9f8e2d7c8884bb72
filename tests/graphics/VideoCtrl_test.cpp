// The video controller over the decoder stand-ins: the controller of each
// model, channel and picture changes applied by the main-loop step, the
// rectangle record, both start sequences and the bounded channel switch.
#include "graphics/VideoCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/PanelI2c.h"
#include "board/PanelVideo.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VTimer.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"
#include "core/project/VGlobInfo.h"
#include "testkit/PanelRootFixture.h"

namespace {

using W = board::I2cRegWrite;
using Writes = std::vector<W>;
using Log = std::vector<board::VideoLogEntry>;
using Bytes = std::vector<unsigned char>;

constexpr int kQuad = board::kQuadDecoderSlave;
constexpr int kSingle = board::kSingleDecoderSlave;

// Gives each test both decoder devices and an I2C bus under the panel root, so the model alone
// decides which one is used. The controller, its sign bits, the channel count, the portrait flag
// and the timer are global and must be put back, or they would leak into the next test.
class VideoTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    writeFile("dev/i2c", "");
    ASSERT_EQ(board::createVideoStandIn("/dev/5150a"), 0);
    ASSERT_EQ(board::createVideoStandIn("/dev/tw2835"), 0);
    savedInfo_ = system_info;
    timer_info = 0;
  }
  void TearDown() override {
    delete videoCtl;
    videoCtl = nullptr;
    VideoCtrl::updateVideoSign = 0;
    VideoCtrl::curVideoChs = 0;
    glob_append_info.setU32(AppendGlobInfo::kPortrait, 0);
    system_info = savedInfo_;
    setHwModelForTest(0);
    timer_info = 0;
    PanelRootFixture::TearDown();
  }
  // The model must be one with video channels, since init() leaves videoCtl null for the others
  // and the result is a reference to it. The object belongs to the test: TearDown deletes the last
  // one, and a test that builds several deletes each before the next.
  VideoCtrl& make(int model) {
    setHwModelForTest(static_cast<uint8_t>(model));
    VideoCtrl::init();
    EXPECT_NE(videoCtl, nullptr) << "model " << model;
    return *videoCtl;
  }
  // The register writes since the last call.
  Writes writes() {
    const Writes all = board::i2cRegWriteLog();
    // The start is clamped to the log's size, so a log shorter than seen_ gives an empty result
    // and not an iterator past the end.
    Writes out(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return out;
  }
  // Polls of page 1 register 0x04 that found the decoder busy.
  int busyReads() const {
    std::istringstream in(readFile("board/i2c.log"));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line == "< 0F";
    return n;
  }
  void tick(uint32_t t) { timer_info = t; }

  size_t seen_ = 0;
  VSystemInfo savedInfo_{};
};

TEST_F(VideoTest, ControllerOfEachModel) {
  struct Case {
    int model;
    int channels;
    bool quad;
    const char* device;
  };
  // Models 32 and 230 name the quad decoder's device but have no channels, so no controller is
  // built for them; the quad column is only checked where one exists.
  const Case cases[] = {{97, 2, false, "/dev/5150a"},  {7, 2, false, "/dev/5150a"},   {96, 2, false, "/dev/5150a"},
                        {35, 4, true, "/dev/tw2835"},  {231, 4, true, "/dev/tw2835"}, {32, 0, true, "/dev/tw2835"},
                        {230, 0, true, "/dev/tw2835"}, {36, 0, false, "/dev/5150a"},  {0, 0, false, "/dev/5150a"}};
  for (const Case& c : cases) {
    setHwModelForTest(static_cast<uint8_t>(c.model));
    VideoCtrl::init();
    EXPECT_EQ(VideoCtrl::curVideoChs, c.channels) << c.model;
    EXPECT_EQ(videoChannels[static_cast<size_t>(c.model)], c.channels) << c.model;
    EXPECT_STREQ(videoDecoderPath(c.model), c.device) << c.model;
    if (c.channels == 0) {
      EXPECT_EQ(videoCtl, nullptr) << c.model;
      continue;
    }
    ASSERT_NE(videoCtl, nullptr) << c.model;
    EXPECT_EQ(dynamic_cast<ZelVideoCtrl*>(videoCtl) != nullptr, c.quad) << c.model;
    // A new controller has no current channel and an empty rectangle, so the first valid channel
    // or rectangle counts as a change.
    EXPECT_EQ(videoCtl->curCh, -1);
    EXPECT_TRUE(videoCtl->rect.isEmpty());
    EXPECT_EQ(videoCtl->rect.topLeft(), VPoint(-1, -1));
    EXPECT_EQ(videoCtl->brightness[4], 224);
    EXPECT_EQ(videoCtl->contrast[0], 32);
    EXPECT_EQ(videoCtl->color[3], 72);
    delete videoCtl;
    videoCtl = nullptr;
  }
}

TEST_F(VideoTest, TwoInputsApplyChannelPictureAndRectangle) {
  VideoCtrl& v = make(97);
  // Nothing is current yet: picture values have no entry.
  v.updateBrightness(100);
  // Two inputs means channels 0 and 1. Both 2 and -1 are dropped without setting a sign bit or
  // touching curCh.
  v.updateChannel(2);
  v.updateChannel(-1);
  EXPECT_EQ(VideoCtrl::updateVideoSign, 0);
  EXPECT_EQ(v.curCh, -1);

  v.updateChannel(1);
  EXPECT_EQ(VideoCtrl::updateVideoSign, VideoCtrl::kSignChannel);
  v.playing();
  EXPECT_EQ(writes(), (Writes{{kSingle, -1, 0x00, 2}}));
  EXPECT_EQ(VideoCtrl::updateVideoSign, 0);

  // The setters only store values and set bits; playing() sends them in its own order. Colour is
  // set first here, yet the writes come out as brightness, contrast, colour, and the repeated
  // brightness is written once.
  v.updateColor(50);
  v.updateContrast(40);
  v.updateBrightness(100);
  v.updateBrightness(100);
  v.updateDispRect(VRect(10, 20, 100, 50));
  v.playing();
  EXPECT_EQ(writes(), (Writes{{kSingle, -1, 0x09, 100}, {kSingle, -1, 0x0C, 40}, {kSingle, -1, 0x0A, 50}}));
  // The record holds 16-bit values, low byte first: top 20, left 10, bottom 20 + 50 - 1 = 69,
  // right 10 + 100 - 1 = 109, then 30 and 10, which are the same for each rectangle tested.
  EXPECT_EQ(board::videoLog("/dev/5150a"), (Log{{0, Bytes{20, 0, 10, 0, 69, 0, 109, 0, 30, 0, 10, 0}}}));
  EXPECT_EQ(VideoCtrl::updateVideoSign, 0);

  // Unchanged values mark nothing and send nothing.
  v.updateChannel(1);
  v.updateBrightness(100);
  v.updateDispRect(VRect(10, 20, 100, 50));
  v.playing();
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(board::videoLog("/dev/5150a").size(), 1u);
}

TEST_F(VideoTest, EmptyRectangleIsNeverSent) {
  for (int model : {97, 35}) {
    VideoCtrl& v = make(model);
    // Right 4 lies left of 5, so the width is empty; the second rectangle has its bottom above its
    // top. Either one still sets the bit, and playing() clears it without a request to the
    // decoder.
    v.updateDispRect(VRect::corners(5, 5, 4, 9));
    EXPECT_EQ(VideoCtrl::updateVideoSign, VideoCtrl::kSignRect);
    v.playing();
    EXPECT_EQ(VideoCtrl::updateVideoSign, 0) << model;
    v.updateDispRect(VRect::corners(5, 5, 9, 4));
    v.playing();
    EXPECT_TRUE(board::videoLog(videoDecoderPath(model)).empty()) << model;
    delete videoCtl;
    videoCtl = nullptr;
  }
}

TEST_F(VideoTest, RectangleRecord) {
  struct Case {
    VRect rect;
    Bytes record;
  };
  const Case cases[] = {
      {VRect::corners(10, 20, 109, 69), {20, 0, 10, 0, 69, 0, 109, 0, 30, 0, 10, 0}},
      // The components' off-screen rectangle.
      {VRect::corners(-1, -1, -1, -1), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 30, 0, 10, 0}},
      {VRect::corners(0, 0, 799, 479), {0, 0, 0, 0, 0xDF, 1, 0x1F, 3, 30, 0, 10, 0}},
  };
  for (const Case& c : cases) {
    const auto r = videoRectRecord(c.rect);
    EXPECT_EQ(Bytes(r.begin(), r.end()), c.record);
  }
  setHwModelForTest(35);
  // One pixel at (-1, -1) is not an empty rectangle, so it is sent, unlike those in
  // EmptyRectangleIsNeverSent.
  EXPECT_EQ(adjustVideoRect(cases[1].rect), 1);
  EXPECT_EQ(board::videoLog("/dev/tw2835"), (Log{{0, cases[1].record}}));
  EXPECT_EQ(finishVideo(), 1);
  EXPECT_EQ(board::videoLog("/dev/tw2835").back(), (board::VideoLogEntry{2, {}}));
  // With the device node gone the request cannot be made, and the call reports 0.
  std::remove(path("dev/tw2835").c_str());
  EXPECT_EQ(adjustVideoRect(cases[0].rect), 0);
}

// A portrait project's rectangle goes out in the unrotated screen: the
// corner that lands top left is turned, width and height are exchanged.
TEST_F(VideoTest, PortraitRectangleIsTurnedBack) {
  system_info.width = 480;  // the portrait size of an 800 x 480 screen
  system_info.height = 800;
  struct Case {
    int model;
    VRect unrotated;
  };
  // Portrait (10, 20)..(109, 69): its corners turn to x = 799 - y, y = x
  // (x = y, y = 479 - x on models whose turned screen runs the other way).
  const Case cases[] = {{97, VRect::corners(730, 10, 779, 109)}, {52, VRect::corners(20, 370, 69, 469)}};
  for (const Case& c : cases) {
    setHwModelForTest(static_cast<uint8_t>(c.model));
    EXPECT_EQ(videoRectUnrotated(VRect::corners(10, 20, 109, 69)), c.unrotated) << c.model;
  }
  VideoCtrl& v = make(97);
  // The loop above calls the turn directly; here the flag makes playing() apply it. Left 730 is
  // 0x02DA and right 779 is 0x030B, so the record starts with top 10 and then DA 02.
  glob_append_info.setU32(AppendGlobInfo::kPortrait, 1);
  v.updateDispRect(VRect::corners(10, 20, 109, 69));
  v.playing();
  EXPECT_EQ(board::videoLog("/dev/5150a"), (Log{{0, Bytes{10, 0, 0xDA, 2, 109, 0, 0x0B, 3, 30, 0, 10, 0}}}));
}

TEST_F(VideoTest, SingleInputStartSequence) {
  EXPECT_EQ(make(97).initDevice(), 1);
  // Order counts as well as content: register 0x05 is written 1 and then 0 before the rest. The
  // default picture values are part of the sequence: brightness 224 (0xE0) in 0x09, colour 72
  // (0x48) in 0x0A and contrast 32 (0x20) in 0x0C.
  EXPECT_EQ(writes(), (Writes{{kSingle, -1, 0x05, 0x01},
                              {kSingle, -1, 0x05, 0x00},
                              {kSingle, -1, 0x03, 0x0D},
                              {kSingle, -1, 0x04, 0xFC},
                              {kSingle, -1, 0x0D, 0x40},
                              {kSingle, -1, 0x09, 0xE0},
                              {kSingle, -1, 0x0A, 0x48},
                              {kSingle, -1, 0x0B, 0x00},
                              {kSingle, -1, 0x0C, 0x20},
                              {kSingle, -1, 0x28, 0x00},
                              {kSingle, -1, 0x1B, 0x14}}));
}

TEST_F(VideoTest, QuadStartSequenceEqualsTheReference) {
  EXPECT_EQ(make(35).initDevice(), 1);
  std::ifstream ref(std::string(PANEL_SOURCE_DIR) + "/tests/graphics/ref/quad_start.txt");
  ASSERT_TRUE(ref) << "reference missing";
  std::stringstream want;
  want << ref.rdbuf();
  // The whole register log is compared as text, so a write made while the controller is built
  // would show up as a difference too.
  EXPECT_EQ(readFile("board/i2c-regs.log"), want.str());
  EXPECT_EQ(board::i2cRegWriteLog().size(), 397u);
}

TEST_F(VideoTest, QuadSwitchesAtMostOncePerElevenTicks) {
  VideoCtrl& v = make(35);
  v.initDevice();
  // Drops the start sequence, so that the next call returns only the switch.
  writes();
  // Four inputs allow 0 to 3 for a single channel and 4 for the quad picture; 5 is ignored.
  v.updateChannel(5);
  EXPECT_EQ(VideoCtrl::updateVideoSign, 0);
  tick(100);
  v.updateChannel(1);
  v.playing();
  Writes w = writes();
  // Step 1 sets bits 4-5 of the switch registers to 01; the last step
  // shows channel 1 alone.
  ASSERT_GE(w.size(), 14u);
  EXPECT_EQ(Writes(w.begin(), w.begin() + 4),
            (Writes{{kQuad, 1, 0x10, 0x90}, {kQuad, 1, 0x18, 0x91}, {kQuad, 1, 0x20, 0x92}, {kQuad, 1, 0x28, 0x93}}));
  // Channel 1 uses registers 16 * 1 + 0x81 = 0x91 and 0x93, and 0x10 + 8 * 1 = 0x18. Only 0x18
  // gets bit 7 (0x81); the other three keep just their channel number.
  EXPECT_EQ(Writes(w.end() - 10, w.end()), (Writes{{kQuad, 0, 0x91, 0xFF},
                                                   {kQuad, 0, 0x93, 0xFF},
                                                   {kQuad, 1, 0x34, 0x00},
                                                   {kQuad, 1, 0x35, 0xB1},
                                                   {kQuad, 1, 0x36, 0x00},
                                                   {kQuad, 1, 0x37, 0x8F},
                                                   {kQuad, 1, 0x10, 0x00},
                                                   {kQuad, 1, 0x18, 0x81},
                                                   {kQuad, 1, 0x20, 0x02},
                                                   {kQuad, 1, 0x28, 0x03}}));
  // The quad picture asked for 5 and 10 ticks later waits.
  tick(105);
  v.updateChannel(4);
  v.playing();
  tick(110);
  v.playing();
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(VideoCtrl::updateVideoSign, VideoCtrl::kSignChannel);
  // Eleven ticks after the switch at 100 the waiting request goes through. Its bit stayed set
  // meanwhile, so no second updateChannel() is needed.
  tick(111);
  v.playing();
  w = writes();
  EXPECT_EQ(VideoCtrl::updateVideoSign, 0);
  // Four switch writes, sixteen to registers 0x30 to 0x3F and three for each of the four channels.
  // The sixteen do not run in address order: 0x34 directly follows 0x30.
  ASSERT_EQ(w.size(), 4u + 16u + 12u);
  EXPECT_EQ(w[4], (W{kQuad, 1, 0x30, 0}));
  EXPECT_EQ(w[5], (W{kQuad, 1, 0x34, 90}));
  EXPECT_EQ(w[19], (W{kQuad, 1, 0x3F, 143}));
  for (int i = 0; i < 4; ++i) {
    const size_t at = 20 + 3 * static_cast<size_t>(i);
    EXPECT_EQ(w[at], (W{kQuad, 0, 16 * i + 0x81, 0x7F}));
    EXPECT_EQ(w[at + 1], (W{kQuad, 0, 16 * i + 0x83, 0x7F}));
    EXPECT_EQ(w[at + 2], (W{kQuad, 1, 0x10 + 8 * i, 0x80 + i}));
  }
}

TEST_F(VideoTest, QuadPictureValuesReachAllFourChannels) {
  VideoCtrl& v = make(35);
  tick(100);
  v.updateChannel(4);
  v.playing();
  writes();
  // With channel 4 current, one value is stored in entry 4 and written to all four inputs, 16
  // registers apart; the entries of the single channels stay as they were.
  v.updateBrightness(200);
  v.updateContrast(40);
  v.playing();
  EXPECT_EQ(writes(), (Writes{{kQuad, 0, 0x0A, 200},
                              {kQuad, 0, 0x1A, 200},
                              {kQuad, 0, 0x2A, 200},
                              {kQuad, 0, 0x3A, 200},
                              {kQuad, 0, 0x09, 40},
                              {kQuad, 0, 0x19, 40},
                              {kQuad, 0, 0x29, 40},
                              {kQuad, 0, 0x39, 40}}));
  EXPECT_EQ(v.brightness[4], 200);
  EXPECT_EQ(v.brightness[2], 224);
  // One channel: only its own registers, from its own entry.
  tick(111);
  // The channel is current as soon as updateChannel() returns: the colour set before playing()
  // lands in entry 2 and leaves entry 4 at 72. The switch is sent before the picture values, so
  // the last write is register 16 * 2 + 0x08 = 0x28.
  v.updateChannel(2);
  v.updateColor(90);
  v.playing();
  const Writes w = writes();
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w.back(), (W{kQuad, 0, 0x28, 90}));
  EXPECT_EQ(v.color[4], 72);
}

TEST_F(VideoTest, OnlyOneChWaitsForTheSwitchWithABound) {
  make(35);
  struct Case {
    const char* faults;
    int result;
    int busyReads;
  };
  // Three busy polls only delay the switch, while an endless busy state ends after kQuadPollMax
  // polls with 0. A mute address fails without a single busy reading.
  const Case cases[] = {{"", 1, 0}, {"busy 3\n", 1, 3}, {"busy always\n", 0, kQuadPollMax}, {"mute 0x42\n", 0, 0}};
  for (const Case& c : cases) {
    writeFile("dev/i2c.faults", c.faults);
    // Emptied for each case, because busyReads() counts over the whole log.
    writeFile("board/i2c.log", "");
    writes();
    testing::internal::CaptureStdout();
    EXPECT_EQ(OnlyOneCh(2), c.result) << c.faults;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(busyReads(), c.busyReads) << c.faults;
    const Writes w = writes();
    // Register 0xA1 is 16 * 2 + 0x81, written when channel 2 is shown. It must be missing after a
    // failure: the channel is shown only once the switch has finished.
    const bool shown = std::find(w.begin(), w.end(), W{kQuad, 0, 0xA1, 0xFF}) != w.end();
    EXPECT_EQ(shown, c.result == 1) << c.faults;
    EXPECT_EQ(out.empty(), c.result == 1) << c.faults << out;
  }
  writeFile("dev/i2c.faults", "");
  // The quad value 4 is valid for updateChannel() but not here, where only 0 to 3 name a channel.
  // Bad numbers are turned away before the first register write.
  EXPECT_EQ(OnlyOneCh(4), 0);
  EXPECT_EQ(OnlyOneCh(-1), 0);
  EXPECT_TRUE(writes().empty());
}

TEST_F(VideoTest, AFailedSwitchStillClearsItsBit) {
  VideoCtrl& v = make(35);
  writeFile("dev/i2c.faults", "busy always\n");
  tick(50);
  v.updateChannel(3);
  testing::internal::CaptureStdout();
  v.playing();
  const std::string out = testing::internal::GetCapturedStdout();
  // Once the bit is clear, the next main-loop step does not repeat the whole bounded wait; a new
  // channel request is needed to try again.
  EXPECT_EQ(VideoCtrl::updateVideoSign, 0);
  EXPECT_NE(out.find("not ready after 100 polls"), std::string::npos) << out;
}

TEST_F(VideoTest, TvStandardRequest) {
  setHwModelForTest(97);
  EXPECT_EQ(setVideoTeleMode(1), 1);
  EXPECT_EQ(board::videoLog("/dev/5150a"), (Log{{3, Bytes{1, 0, 0, 0}}}));
  // The refuse file makes the device reject request 3, the one logged above with its value as four
  // bytes, low byte first. Neither this failure nor the missing device below adds a log entry.
  writeFile("dev/5150a.refuse", "3\n");
  EXPECT_EQ(setVideoTeleMode(0), 0);
  std::remove(path("dev/5150a").c_str());
  EXPECT_EQ(setVideoTeleMode(0), 0);
  EXPECT_EQ(board::videoLog("/dev/5150a").size(), 1u);
}

}  // namespace
