// The video input as the install wires it: start-up step 9 makes the model's
// control, which the window services report and the factory follows for
// type 0x30C; pass step 17 applies its changes; LB9164 reaches the decoder.
#include <gtest/gtest.h>

#include <string>

#include "board/PanelI2c.h"
#include "board/PanelVideo.h"
#include "core/base/VPLCErrInfo.h"
#include "core/dev/VBeeper.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VSysRegHooks.h"
#include "graphics/VideoCtrl.h"
#include "gui/GuiWiring.h"
#include "screen/VCmptFactory.h"
#include "screen/VPopUpMWin.h"
#include "screen/VServices.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinServices.h"
#include "testkit/PanelRootFixture.h"

namespace {

// Each test sets the hardware model, runs the start-up hook and reads the outcome from the window
// services, the component factory and the board logs. startUp ties these together through the
// global videoCtl: it empties the pointer, sets the model and lets the hook decide whether a
// control exists. TearDown puts the globals back, so one test's model or control does not reach
// the next.
class VideoWiring : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    writeFile("dev/i2c", "");
    installRuntimeWiring();
    setWinServices(&services_);
  }
  void TearDown() override {
    // The services object is a member of this fixture, so the global pointer to it is cleared
    // before the fixture is destroyed.
    setWinServices(nullptr);
    delete videoCtl;
    videoCtl = nullptr;
    VideoCtrl::updateVideoSign = 0;
    setHwModelForTest(0);
    clearRuntimeWiring();
    PanelRootFixture::TearDown();
  }
  void startUp(int model) {
    delete videoCtl;
    // With the pointer emptied first, a control found after the hook can only come from this
    // model's start-up.
    videoCtl = nullptr;
    setHwModelForTest(static_cast<uint8_t>(model));
    VUxHmiScr::hooks().initVideoCtrl();
  }

  VScrWinServices services_;
};

TEST_F(VideoWiring, FactoryBuildsTheVideoViewOnlyWithAControl) {
  struct Case {
    int model;
    bool video;
    const char* name;
  };
  // Models 35 and 36 are neighbours with opposite results, so a range check would fail here. Going
  // from 35 to 32 also shows that an earlier control does not linger.
  const Case cases[] = {{97, true, "VCmpVideo"},
                        {35, true, "VCmpVideo"},
                        {32, false, "VCmpDummy"},
                        {36, false, "VCmpDummy"}};
  for (const Case& c : cases) {
    startUp(c.model);
    EXPECT_EQ(winServices().hasVideo(), c.video) << c.model;
    EXPECT_STREQ(VCmptFactory::className(0x30C, VCmptFactory::currentModel()), c.name) << c.model;
  }
}

TEST_F(VideoWiring, PassStepAndTvStandardReachTheDecoder) {
  ASSERT_EQ(board::createVideoStandIn("/dev/5150a"), 0);
  startUp(32);
  VUxHmiScr::hooks().videoPlaying();  // no control: nothing happens
  startUp(97);
  videoCtl->updateChannel(1);
  VUxHmiScr::hooks().videoPlaying();
  // The whole log is compared, so an extra write from the model 32 pass or from start-up would
  // fail too. Channel 1 shows up as the 2 at the end of the entry.
  EXPECT_EQ(board::i2cRegWriteLog(), (std::vector<board::I2cRegWrite>{{board::kSingleDecoderSlave, -1, 0, 2}}));
  sysRegHooks().setTvStandard(1);
  EXPECT_EQ(board::videoLog("/dev/5150a"),
            (std::vector<board::VideoLogEntry>{{board::kVideoSetStandard, {1, 0, 0, 0}}}));
}

}  // namespace
