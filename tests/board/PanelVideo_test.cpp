// The decoder stand-ins take the overlay record, the stop and the TV
// standard, log them, and refuse other requests, wrong sizes and the listed
// refusals.
#include "board/PanelVideo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "testkit/PanelRootFixture.h"

namespace {

class VideoStandIn : public PanelRootFixture {};

using Log = std::vector<board::VideoLogEntry>;

TEST_F(VideoStandIn, TakesRectangleStopAndStandard) {
  ASSERT_EQ(board::createVideoStandIn("/dev/tw2835"), 0);
  const int fd = board::videoOpen("/dev/tw2835");
  ASSERT_GE(fd, 0);
  const unsigned char rect[12] = {1, 0, 2, 0, 3, 0, 4, 0, 30, 0, 10, 0};
  const int standard = 1;
  EXPECT_EQ(board::videoRequest(fd, board::kVideoSetRect, rect, sizeof rect), 0);
  EXPECT_EQ(board::videoRequest(fd, board::kVideoStop, nullptr, 0), 0);
  EXPECT_EQ(board::videoRequest(fd, board::kVideoSetStandard, &standard, sizeof standard), 0);
  // The size must fit the request exactly: 11 bytes are too few for the rectangle and 12 too many
  // for the standard. Request 1 is not known at all.
  EXPECT_EQ(board::videoRequest(fd, board::kVideoSetRect, rect, 11), -1);
  EXPECT_EQ(board::videoRequest(fd, board::kVideoSetStandard, rect, 12), -1);
  EXPECT_EQ(board::videoRequest(fd, 1, nullptr, 0), -1);
  // The file is written while the device is open and already counts for the next request. It lists
  // request numbers, so the stop (2) and the standard (3) are refused while the rectangle (0)
  // still passes.
  writeFile("dev/tw2835.refuse", "2\n3\n");
  EXPECT_EQ(board::videoRequest(fd, board::kVideoStop, nullptr, 0), -1);
  EXPECT_EQ(board::videoRequest(fd, board::kVideoSetStandard, &standard, sizeof standard), -1);
  EXPECT_EQ(board::videoRequest(fd, board::kVideoSetRect, rect, sizeof rect), 0);
  board::videoClose(fd);
  const std::vector<unsigned char> r(rect, rect + 12);
  // Only the four accepted requests of nine are logged. The standard shows as the four bytes of an
  // int, lowest first.
  EXPECT_EQ(board::videoLog("/dev/tw2835"), (Log{{0, r}, {2, {}}, {3, {1, 0, 0, 0}}, {0, r}}));
}

}  // namespace
