#include "board/PanelCamera.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/PanelRootFixture.h"

namespace {

class PanelCameraTest : public PanelRootFixture {
 protected:
  // Opens /dev/video0, sets 640 x 480 YUYV and takes n buffers mapped.
  int openStreaming(uint32_t n, std::vector<std::pair<void*, size_t>>* maps) {
    const int fd = board::cameraOpen("/dev/video0");
    // The fatal ASSERT macros need a void function, so this helper uses EXPECT and carries on
    // after a failure; callers check the number of maps.
    EXPECT_GE(fd, 0);
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = 640;
    fmt.fmt.pix.height = 480;
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    EXPECT_EQ(board::cameraRequest(fd, VIDIOC_S_FMT, &fmt), 0);
    v4l2_requestbuffers req{};
    req.count = n;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    EXPECT_EQ(board::cameraRequest(fd, VIDIOC_REQBUFS, &req), 0);
    // REQBUFS writes the granted number back into req.count, which may differ from n: asking for 4
    // under "buffers 3" maps 3.
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      // QUERYBUF fills in the length and offset that the mapping below depends on.
      EXPECT_EQ(board::cameraRequest(fd, VIDIOC_QUERYBUF, &b), 0);
      void* m = board::cameraMap(fd, b.length, b.m.offset);
      EXPECT_NE(m, MAP_FAILED);
      maps->push_back({m, b.length});
      // Queued by rising index before streaming starts, so the first frames come back as buffers
      // 0, 1, 2 and so on.
      EXPECT_EQ(board::cameraRequest(fd, VIDIOC_QBUF, &b), 0);
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    EXPECT_EQ(board::cameraRequest(fd, VIDIOC_STREAMON, &type), 0);
    return fd;
  }

  // Clears the whole struct first, so a value left from an earlier call cannot pass for an answer.
  static int dqbuf(int fd, v4l2_buffer* b) {
    *b = v4l2_buffer{};
    b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b->memory = V4L2_MEMORY_MMAP;
    return board::cameraRequest(fd, VIDIOC_DQBUF, b);
  }
};

TEST_F(PanelCameraTest, NodeKinds) {
  errno = 0;
  EXPECT_EQ(board::cameraNodeKind("/dev/video0"), -1);
  EXPECT_EQ(errno, ENOENT);
  writeFile("dev/video0", "");
  EXPECT_EQ(board::cameraNodeKind("/dev/video0"), 0);
  ASSERT_EQ(board::createCameraStandIn("/dev/video0", ""), 0);
  EXPECT_EQ(board::cameraNodeKind("/dev/video0"), 1);

  // A V4L1 device only: a character device that knows no V4L2 request.
  writeFile("dev/video1.v4l1", "");
  // Only the ".v4l1" file was written; it is enough for video1 to count as a device and to open.
  EXPECT_EQ(board::cameraNodeKind("/dev/video1"), 1);
  const int fd = board::cameraOpen("/dev/video1");
  ASSERT_GE(fd, 0);
  v4l2_capability cap{};
  errno = 0;
  EXPECT_EQ(board::cameraRequest(fd, VIDIOC_QUERYCAP, &cap), -1);
  EXPECT_EQ(errno, EINVAL);
  board::cameraClose(fd);
}

TEST_F(PanelCameraTest, ScriptedAnswersFramesAndLog) {
  ASSERT_EQ(board::createCameraStandIn("/dev/video0", "caps 0x05000001\nbytesperline 1000\nbuffers 3\n"), 0);
  const int fd = board::cameraOpen("/dev/video0");
  ASSERT_GE(fd, 0);
  v4l2_capability cap{};
  ASSERT_EQ(board::cameraRequest(fd, VIDIOC_QUERYCAP, &cap), 0);
  EXPECT_EQ(cap.capabilities, 0x05000001u);
  EXPECT_EQ(board::cameraWait(fd, 2000), 0);  // not streaming: no frame
  board::cameraClose(fd);

  std::vector<std::pair<void*, size_t>> maps;
  const int s = openStreaming(4, &maps);
  ASSERT_EQ(maps.size(), 3u);  // the scripted count, not the asked one
  // The scripted 1000 bytes per line sets the size, not the 1280 that 640 YUYV pixels occupy.
  EXPECT_EQ(maps[0].second, 480u * 1000u);

  // Buffers come back in queue order, each a new frame number over the bars.
  for (uint32_t frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(board::cameraWait(s, 2000), 1);
    v4l2_buffer b{};
    ASSERT_EQ(dqbuf(s, &b), 0);
    // Three buffers over five frames give the indices 0, 1, 2, 0, 1, while the sequence runs on
    // from 0 to 4.
    EXPECT_EQ(b.index, frame % 3);
    EXPECT_EQ(b.sequence, frame);
    const auto* p = static_cast<const unsigned char*>(maps[b.index].first);
    uint32_t number;
    // The frame number overwrites the first four bytes, two pixels, so the picture checks start at
    // byte 4.
    std::memcpy(&number, p, 4);
    EXPECT_EQ(number, frame);
    // White then black bars: Y U Y V.
    EXPECT_EQ(p[4], 235);
    EXPECT_EQ(p[5], 128);
    // Byte 1278 is the Y of the first row's last pixel.
    EXPECT_EQ(p[639 * 2], 16);
    // The picture is packed at 1280 bytes per row despite the scripted 1000: 480000 / 1280 = 375
    // rows, so the last is row 374, and byte 1 in it is a U.
    EXPECT_EQ(p[640 * 2 * 374 + 1], 128);  // the last whole row of the 480000 bytes
    // Giving the buffer back keeps the rotation going; without it the fourth wait would find
    // nothing queued.
    ASSERT_EQ(board::cameraRequest(s, VIDIOC_QBUF, &b), 0);
  }
  // Nothing queued: would block, and the wait times out.
  for (int i = 0; i < 3; ++i) {
    v4l2_buffer b{};
    // These dequeues are not followed by QBUF, which empties the queue.
    ASSERT_EQ(dqbuf(s, &b), 0);
  }
  EXPECT_EQ(board::cameraWait(s, 2000), 0);
  v4l2_buffer b{};
  errno = 0;
  EXPECT_EQ(dqbuf(s, &b), -1);
  EXPECT_EQ(errno, EAGAIN);
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  EXPECT_EQ(board::cameraRequest(s, VIDIOC_STREAMOFF, &type), 0);
  for (const auto& m : maps) EXPECT_EQ(board::cameraUnmap(m.first, m.second), 0);
  board::cameraClose(s);

  const std::vector<std::string> log = board::cameraLog();
  // Guards the fixed indices below, where a short log would be read past its end.
  ASSERT_GE(log.size(), 10u);
  EXPECT_EQ(log[0], "/dev/video0 open");
  EXPECT_EQ(log[1], "/dev/video0 QUERYCAP");
  EXPECT_EQ(log[2], "/dev/video0 select timeout");
  EXPECT_EQ(log[3], "/dev/video0 close");
  // The first session fills entries 0 to 3, so the second one's setup follows from entry 4.
  EXPECT_EQ(log[5], "/dev/video0 S_FMT 640x480 bytesperline 1000 sizeimage 480000");
  EXPECT_EQ(log[6], "/dev/video0 REQBUFS 4 -> 3");
  EXPECT_EQ(log[7], "/dev/video0 QUERYBUF 0 length 480000 offset 0");
  EXPECT_EQ(log[8], "/dev/video0 mmap 0 480000");
  EXPECT_EQ(log.back(), "/dev/video0 close");
}

TEST_F(PanelCameraTest, LengthsIndexAndBytesAsDescribed) {
  ASSERT_EQ(board::createCameraStandIn("/dev/video0", "buflen 614400 1000\ndqindex 7\ndqbytes 12\n"), 0);
  std::vector<std::pair<void*, size_t>> maps;
  const int s = openStreaming(4, &maps);
  ASSERT_EQ(maps.size(), 4u);
  EXPECT_EQ(maps[0].second, 614400u);
  // Buffer 0 takes 614400 and buffers 1 to 3 take 1000.
  EXPECT_EQ(maps[3].second, 1000u);  // the last length repeats
  v4l2_buffer b{};
  ASSERT_EQ(dqbuf(s, &b), 0);
  // The scripted index lies outside the four mappings, so it must not be used to index maps here.
  EXPECT_EQ(b.index, 7u);
  EXPECT_EQ(b.bytesused, 12u);
  // A mapping longer than the buffer is refused.
  v4l2_buffer q{};
  q.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  q.index = 1;
  ASSERT_EQ(board::cameraRequest(s, VIDIOC_QUERYBUF, &q), 0);
  // Buffer 1 holds 1000 bytes; 8192 exceeds that even after rounding up to a 4096-byte page.
  EXPECT_EQ(board::cameraMap(s, 8192, q.m.offset), MAP_FAILED);
  for (const auto& m : maps) board::cameraUnmap(m.first, m.second);
  board::cameraClose(s);
}

// Faults are matched by call name, not by position in the file: QBUF stands last yet applies
// before the select lines. A line without a count applies once, "2" twice, "always" without end.
TEST_F(PanelCameraTest, FaultsUsedUpAsTheyApply) {
  ASSERT_EQ(board::createCameraStandIn("/dev/video0", ""), 0);
  writeFile("dev/video0.v4l2.faults",
            "open EACCES\nDQBUF EIO 2\nselect timeout\nselect EINTR\nselect EBADF\nQBUF ENOMEM always\n");
  errno = 0;
  EXPECT_EQ(board::cameraOpen("/dev/video0"), -1);
  EXPECT_EQ(errno, EACCES);

  std::vector<std::pair<void*, size_t>> maps;
  // The open fault was spent on the failed attempt above, so the same call now succeeds.
  const int s = board::cameraOpen("/dev/video0");
  ASSERT_GE(s, 0);
  // QBUF always refused: streaming needs no queued buffer to start.
  v4l2_buffer b{};
  b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b.memory = V4L2_MEMORY_MMAP;
  errno = 0;
  EXPECT_EQ(board::cameraRequest(s, VIDIOC_QBUF, &b), -1);
  EXPECT_EQ(errno, ENOMEM);
  // The three select lines are used in file order: a timeout returns 0, then EINTR and EBADF
  // return -1.
  EXPECT_EQ(board::cameraWait(s, 2000), 0);
  errno = 0;
  EXPECT_EQ(board::cameraWait(s, 2000), -1);
  EXPECT_EQ(errno, EINTR);
  errno = 0;
  EXPECT_EQ(board::cameraWait(s, 2000), -1);
  EXPECT_EQ(errno, EBADF);
  for (int i = 0; i < 2; ++i) {
    errno = 0;
    EXPECT_EQ(dqbuf(s, &b), -1);
    EXPECT_EQ(errno, EIO);
  }
  errno = 0;
  EXPECT_EQ(dqbuf(s, &b), -1);
  EXPECT_EQ(errno, EINVAL);  // the faults are spent: not streaming
  board::cameraClose(s);
  // Spent lines are removed from the file itself; the "always" line stays although it was applied.
  EXPECT_EQ(readFile("dev/video0.v4l2.faults"), "QBUF ENOMEM always\n");
}

}  // namespace
