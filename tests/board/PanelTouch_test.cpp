// The touch device stand-in: whole records through a FIFO that a closing
// writer never ends, the command log and state file, the scaling and the
// drop of queued records.
#include "board/PanelTouch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testkit/PanelRootFixture.h"

namespace {

class PanelTouchTest : public PanelRootFixture {
 protected:
  // The device is closed while its root still stands, so this comes before the base TearDown. In a
  // test that never opened the device, fd_ is still -1.
  void TearDown() override {
    board::touchClose(fd_);
    PanelRootFixture::TearDown();
  }
  void openDevice() {
    // The FIFO must be made first, since touchOpen refuses both a missing path and a plain file.
    ASSERT_EQ(mkfifo(path("dev/ads7846").c_str(), 0600), 0);
    fd_ = board::touchOpen();
    ASSERT_GE(fd_, 0);
  }
  // A writer that opens, writes the bytes of r (split after split bytes when
  // given) and closes again.
  void send(const board::TouchRecord& r, size_t split = 0) const {
    // Opening a FIFO for writing waits for a reader, so openDevice() must have run. The bytes then
    // stay in the pipe after the close, which lets one thread send first and read later.
    const int w = open(path("dev/ads7846").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(w, 0);
    uint8_t b[board::TouchRecord::kBytes];
    r.store(b);
    if (split == 0) split = sizeof b;
    ASSERT_EQ(write(w, b, split), static_cast<ssize_t>(split));
    // The rest goes out in a second write, so that the reader has to put one record together from
    // two pieces.
    if (split < sizeof b) {
      ASSERT_EQ(write(w, b + split, sizeof b - split), static_cast<ssize_t>(sizeof b - split));
    }
    close(w);
  }
  static board::TouchRecord rec(int x, int y, uint16_t pen = 1, uint16_t stamp = 0, uint32_t pressure = 0) {
    board::TouchRecord r;
    r.pen = pen;
    r.x = static_cast<int16_t>(x);
    r.y = static_cast<int16_t>(y);
    r.stamp = stamp;
    r.pressure = pressure;
    return r;
  }
  int fd_ = -1;
};

TEST_F(PanelTouchTest, MissingOrPlainFileIsNoDevice) {
  EXPECT_EQ(board::touchOpen(), -1);
  writeFile("dev/ads7846", "not a fifo");
  EXPECT_EQ(board::touchOpen(), -1);
  EXPECT_EQ(errno, ENODEV);
}

TEST_F(PanelTouchTest, WholeRecordsAfterClosedWritersAndPressureOnlyOnRequest) {
  openDevice();
  // -5 checks the sign, and 0xFFFF checks that the stamp is not taken as signed. The split after 5
  // bytes falls inside the record.
  send(rec(-5, 300, 1, 0xFFFF, 0x12345678), 5);
  send(rec(7, 8, 0, 3, 9));
  board::TouchRecord r;
  ASSERT_EQ(board::touchRead(fd_, r, true), 1);
  EXPECT_EQ(std::vector<int>({r.pen, r.x, r.y, r.stamp}), std::vector<int>({1, -5, 300, 0xFFFF}));
  EXPECT_EQ(r.pressure, 0x12345678u);
  // A FIFO normally reads as ended once its last writer has closed. Here the second record, from a
  // new writer, must still come through.
  ASSERT_EQ(board::touchRead(fd_, r), 1) << "the closed writer gave no end of file";
  EXPECT_EQ(std::vector<int>({r.pen, r.x, r.y, r.stamp}), std::vector<int>({0, 7, 8, 3}));
  // The record was sent with pressure 9, but the read did not ask for it, so 0 comes back.
  EXPECT_EQ(r.pressure, 0u);
}

TEST_F(PanelTouchTest, CommandsAreLoggedKeptAndScaleTheSamples) {
  openDevice();
  // Going by the state checked below, 5 and 6 set the size, 3 and 4 the first edge point, 10 and
  // 11 the second, and 13 turns scaling on. Setting these values alone does not scale anything
  // yet.
  for (auto [req, arg] :
       {std::pair{5UL, 800L}, {6UL, 480L}, {3UL, 200L}, {4UL, 300L}, {10UL, 3400L}, {11UL, 3180L}, {0x12UL, 0L}}) {
    EXPECT_EQ(board::touchCommand(fd_, req, arg), 0);
  }
  send(rec(1800, 1740));
  board::TouchRecord r;
  ASSERT_EQ(board::touchRead(fd_, r), 1);
  EXPECT_EQ(std::pair(int{r.x}, int{r.y}), std::pair(1800, 1740)) << "scaling off";
  EXPECT_EQ(board::touchCommand(fd_, 13, 1), 0);
  // Edge point 1 gives 0, edge point 2 the size; between them linear.
  for (auto [in, out] : {std::pair{std::pair{200, 300}, std::pair{0, 0}},
                         {{3400, 3180}, {800, 480}},
                         {{1800, 1740}, {400, 240}},
                         {{100, 3780}, {-25, 580}}}) {
    send(rec(in.first, in.second));
    ASSERT_EQ(board::touchRead(fd_, r), 1);
    // For x = 1800: (1800 - 200) * 800 / (3400 - 200) = 400. Samples outside the edges are not
    // clamped: x = 100 gives -25, and y = 3780 gives 3480 * 480 / 2880 = 580.
    EXPECT_EQ(std::pair(int{r.x}, int{r.y}), out) << in.first << "," << in.second;
  }
  // Request numbers are logged in decimal, so 0x12 appears as 18.
  EXPECT_EQ(readFile("dev/ads7846.log"), "5 800\n6 480\n3 200\n4 300\n10 3400\n11 3180\n18 0\n13 1\n");
  board::TouchDriverState s = board::touchState();
  EXPECT_EQ(std::vector<int>({s.width, s.height, s.edge1x, s.edge1y, s.edge2x, s.edge2y, s.scaling}),
            std::vector<int>({800, 480, 200, 300, 3400, 3180, 1}));
  // Equal edges leave an axis unscaled.
  EXPECT_EQ(board::touchCommand(fd_, 10, 200), 0);
  send(rec(1800, 1740));
  ASSERT_EQ(board::touchRead(fd_, r), 1);
  EXPECT_EQ(std::pair(int{r.x}, int{r.y}), std::pair(1800, 240));
}

TEST_F(PanelTouchTest, CommandFourteenDropsQueuedRecords) {
  openDevice();
  send(rec(1, 1));
  send(rec(2, 2));
  EXPECT_EQ(board::touchCommand(fd_, 14, 0), 0);
  // Sent after the drop, so it must be the first record read. A 1 or 2 would mean that an old
  // record survived.
  send(rec(3, 3));
  board::TouchRecord r;
  ASSERT_EQ(board::touchRead(fd_, r), 1);
  EXPECT_EQ(r.x, 3);
  EXPECT_EQ(readFile("dev/ads7846.log"), "14 0\n");
}

}  // namespace
