// V4L1 frame grabbing over the host stand-in: every failure code, the
// settings a successful open leaves, and the two frames taken in turn.
#include "graphics/V4l1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testkit/PanelRootFixture.h"

namespace {

// One RGB565 frame, 153600 bytes; the second frame starts this far into the mapping.
constexpr size_t kFrameBytes = 320 * 240 * 2;

class V4l1Test : public PanelRootFixture {
 protected:
  // Runs after failed opens and after tests that closed the device themselves, so v4l_close has to
  // accept a closed dev_.
  void TearDown() override {
    v4l_close(&dev_);
    PanelRootFixture::TearDown();
  }
  int open(const std::string& description) {
    EXPECT_EQ(board::createV4l1StandIn("/dev/video0", description), 0);
    return v4l_open("/dev/video0", &dev_, 32, board::v4l1::kPaletteRgb565, 320, 240);
  }
  // Pixel x of the top row of the current frame. The cast is there because get_frame_address takes
  // a non-const device.
  uint16_t pixel(int x) const {
    uint16_t p = 0;
    std::memcpy(&p, get_frame_address(const_cast<v4l_device*>(&dev_)) + 2 * x, 2);
    return p;
  }

  v4l_device dev_;
};

TEST_F(V4l1Test, OpenFailuresGiveTheirCodeAndLeaveItClosed) {
  struct Case {
    const char* description;
    int code;
  };
  // A failed mapping shares kV4lMbuf with a failed buffer query. Whichever step fails, fd must be
  // back at -1 and map null.
  const Case cases[] = {{"fail cap\n", kV4lCap},
                        {"fail picture\n", kV4lPicture},
                        {"fail setpicture\n", kV4lSetPicture},
                        {"fail mbuf\n", kV4lMbuf},
                        {"fail map\n", kV4lMbuf}};
  for (const Case& c : cases) {
    EXPECT_EQ(open(c.description), c.code) << c.description;
    EXPECT_EQ(dev_.fd, -1) << c.description;
    EXPECT_EQ(dev_.map, nullptr);
  }
  // No device: a missing path, a plain file, a file described for V4L2 only.
  EXPECT_EQ(v4l_open("/dev/video1", &dev_, 32, 3, 320, 240), kV4lOpen);
  writeFile("dev/video1", "");
  EXPECT_EQ(v4l_open("/dev/video1", &dev_, 32, 3, 320, 240), kV4lOpen);
  writeFile("dev/video1.v4l2", "");
  EXPECT_EQ(v4l_open("/dev/video1", &dev_, 32, 3, 320, 240), kV4lOpen);
  EXPECT_EQ(dev_.fd, -1);
}

TEST_F(V4l1Test, FramesAlternate) {
  ASSERT_EQ(open(""), 0);
  board::v4l1::video_picture p{};
  ASSERT_EQ(board::v4l1Request(dev_.fd, board::v4l1::VIDIOCGPICT, &p), 0);
  EXPECT_EQ(p.depth, 32);
  EXPECT_EQ(p.palette, board::v4l1::kPaletteRgb565);
  EXPECT_EQ(dev_.mbuf.frames, 2);
  EXPECT_EQ(dev_.mmap.width, 320);
  EXPECT_EQ(dev_.mmap.height, 240);

  // The first call moves to frame 1 and the second wraps to frame 0, the start of the mapping.
  // Pixel 0 tells the captures apart: 1, then 2.
  ASSERT_EQ(get_next_frame(&dev_), 0);
  EXPECT_EQ(dev_.frame, 1);
  EXPECT_EQ(get_frame_address(&dev_), dev_.map + kFrameBytes);
  EXPECT_EQ(pixel(0), 1) << "the first capture";
  EXPECT_EQ(pixel(1), 0xFFFF);
  EXPECT_EQ(pixel(40), 0xFFE0);
  EXPECT_EQ(pixel(319), 0x0000);
  ASSERT_EQ(get_next_frame(&dev_), 0);
  EXPECT_EQ(dev_.frame, 0);
  EXPECT_EQ(get_frame_address(&dev_), dev_.map);
  EXPECT_EQ(pixel(0), 2);
}

TEST_F(V4l1Test, GrabFailures) {
  ASSERT_EQ(open(""), 0);
  // Frame 0 stays in progress after this, so asking for it again is busy. Numbers 2 and -1 lie
  // outside the two frames and fail as captures.
  EXPECT_EQ(get_grab_frame(&dev_, 0), 0);
  EXPECT_EQ(dev_.frame, 0);
  EXPECT_EQ(get_grab_frame(&dev_, 0), kV4lBusy);
  EXPECT_EQ(get_grab_frame(&dev_, 2), kV4lCapture);
  EXPECT_EQ(get_grab_frame(&dev_, -1), kV4lCapture);
  // This call takes frame 1, which is free; the next one turns to frame 0 and finds it pending.
  EXPECT_EQ(get_next_frame(&dev_), 0);
  EXPECT_EQ(get_next_frame(&dev_), kV4lBusy) << "frame 0 is still being grabbed";
  v4l_close(&dev_);

  ASSERT_EQ(open("fail capture\n"), 0);
  EXPECT_EQ(get_next_frame(&dev_), kV4lCapture);
  EXPECT_EQ(get_grab_frame(&dev_, 1), kV4lCapture);
  v4l_close(&dev_);

  // Here the grab itself is accepted and the wait for its end fails, which has its own code.
  ASSERT_EQ(open("fail sync\n"), 0);
  EXPECT_EQ(get_next_frame(&dev_), kV4lSync);
}

}  // namespace
