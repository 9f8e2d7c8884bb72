/*
 * Drives the one camera object through buffer allocation, frame capture and its device path. The
 * tests share the singleton, so each one that needs buffers calls init() itself and checks the
 * result first. A heap hook that counts frame-sized requests makes the allocation fail part way;
 * it is removed before the real init(), which would otherwise be refused too.
 */
#include "graphics/VUsbCamInf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/heap/VMemCtrl.h"

namespace {

constexpr size_t kFrame = 640 * 480 * 2;

int framesAsked = 0;
int framesAllowed = 0;
// Returning true refuses the request; sizes other than a whole frame pass and are not counted.
// With framesAllowed at 2, the third frame request makes framesAsked 3 and is refused.
bool refuseLaterFrames(size_t size) { return size == kFrame && ++framesAsked > framesAllowed; }

TEST(VUsbCamInf, InitTakesFourFrameBuffersFromTheSystemHeap) {
  system_info.bitsPerPixel = 16;
  VUsbCamInf& cam = VUsbCamInf::Instance();
  std::vector<unsigned char> frame(kFrame, 7);
  // The heap refuses the third buffer: none is kept, nothing is captured.
  framesAllowed = 2;
  VHeapTest::setRefuseHook(refuseLaterFrames);
  EXPECT_EQ(cam.init(640, 480), 0);
  VHeapTest::setRefuseHook(nullptr);
  EXPECT_EQ(framesAsked, 3);
  EXPECT_EQ(cam.width(), 0);
  EXPECT_EQ(cam.slot(0), nullptr);
  EXPECT_EQ(cam.capture(frame.data()), 0);
  EXPECT_EQ(cam.counter.load(), 0u);

  for (const int bad : {0, -1, VUsbCamInf::kMaxSide + 1}) EXPECT_EQ(cam.init(bad, 480), 0) << bad;
  ASSERT_EQ(cam.init(640, 480), 1);
  EXPECT_EQ(cam.frameBytes(), kFrame);
  EXPECT_EQ(cam.rgbMemory().width(), 640);
  EXPECT_EQ(cam.rgbMemory().height(), 480);
  EXPECT_EQ(cam.rgbMemory().depth(), 16);
  for (int i = 0; i < VUsbCamInf::kSlots; ++i) EXPECT_NE(cam.slot(i), nullptr);
  EXPECT_EQ(cam.slot(VUsbCamInf::kSlots), nullptr);
}

TEST(VUsbCamInf, CaptureFillsTheSlotsInTurn) {
  VUsbCamInf& cam = VUsbCamInf::Instance();
  ASSERT_EQ(cam.init(640, 480), 1);
  // Set beforehand to show that capture() adds kNewFrame without clearing kWanted.
  cam.flags.store(VUsbCamInf::kWanted);
  std::vector<unsigned char> frame(kFrame);
  for (unsigned char k = 0; k < 6; ++k) {
    std::memset(frame.data(), k, kFrame);
    ASSERT_EQ(cam.capture(frame.data()), 1);
  }
  EXPECT_EQ(cam.counter.load(), 6u);
  EXPECT_EQ(cam.flags.load(), VUsbCamInf::kWanted | VUsbCamInf::kNewFrame);
  // Frame k goes to slot k % 4: frames 4 and 5 overwrite slots 0 and 1, while 2 and 3 are still in
  // place.
  const unsigned char expected[VUsbCamInf::kSlots] = {4, 5, 2, 3};
  for (int i = 0; i < VUsbCamInf::kSlots; ++i) {
    EXPECT_EQ(cam.slot(i)[0], expected[i]);
    EXPECT_EQ(cam.slot(i)[kFrame - 1], expected[i]);
  }
}

TEST(VUsbCamInf, DevicePathIsCut) {
  VUsbCamInf& cam = VUsbCamInf::Instance();
  char out[VUsbCamInf::kPathSize];
  cam.setDevPath("/dev/video1");
  cam.devPath(out);
  EXPECT_STREQ(out, "/dev/video1");
  const std::string longPath = "/dev/" + std::string(40, 'v');
  cam.setDevPath(longPath.c_str());
  cam.devPath(out);
  EXPECT_EQ(std::string(out), longPath.substr(0, VUsbCamInf::kPathSize - 1));
  cam.setDevPath(nullptr);
  cam.devPath(out);
  EXPECT_STREQ(out, "");
}

}  // namespace
