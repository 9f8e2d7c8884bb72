// The touch tool: screen points through the inverse of a root's calibration
// record and driver state, the records it writes (a held pen keeps sending
// until release), and its failure without a reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "board/PanelTouch.h"
#include "testkit/ChildProcess.h"
#include "testkit/SramFixture.h"
#include "testkit/touch/TouchFeed.h"

namespace {

// Drives the touch program as a child process against a panel root made of files, with the test
// acting as the reader of the touch FIFO. The program turns screen points into raw ones using the
// calibration record in the SRAM and the driver state file, so both are set up before a command
// that gives screen points; --raw skips that step. The read end must be open before a command is
// sent, or the command fails. A plain press leaves a holder process behind that goes on sending
// samples, and the tests detect it by its file lock.
constexpr int kW = 800, kH = 480;

class TouchToolTest : public SramFixture {
 protected:
  // The base class goes first because the SRAM is created in the root it prepares. A fatal failure
  // here keeps the test body from running.
  void SetUp() override {
    SramFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(65536, 100));
  }
  // The calibration of a panel whose raw values are 200 + 4x and 300 + 6y,
  // as the calibration leaves it: record and driver state with scaling on.
  void calibrated() const {
    // Three points 20 px inside the corners, (780,20), (20,460) and (780,460). They do not lie on
    // one line, which the matrix needs in order to be determined.
    VCalibPoint t[3] = {VCalibPoint(kW - 20, 20), VCalibPoint(20, kH - 20), VCalibPoint(kW - 20, kH - 20)};
    VCalibPoint raw[3];
    for (int i = 0; i < 3; ++i) raw[i] = VCalibPoint(t[i].x + 1, t[i].y);  // a 1 px shift the matrix undoes
    VTpInfo rec;
    // The edges are the raw values at pixel 0 and at full size: 200 + 4 x 800 = 3400 and 300 + 6 x
    // 480 = 3180. The driver state below must repeat them, or record and driver would describe
    // different panels.
    rec.edge1 = VCalibPoint(200, 300);
    rec.edge2 = VCalibPoint(3400, 3180);
    ASSERT_EQ(setCalibrationMatrix(t, raw, rec.matrix), 1);
    std::vector<uint8_t> b(VTpInfo::kCalibSize);
    rec.storeCalib(b.data());
    ASSERT_TRUE(testkit::writeSram(VTpInfo::kOffset, b));
    board::TouchDriverState s;
    s.width = kW;
    s.height = kH;
    s.edge1x = 200;
    s.edge1y = 300;
    s.edge2x = 3400;
    s.edge2y = 3180;
    s.scaling = true;
    writeFile("dev/ads7846.state", s.text());
  }
  // Gives the exit code, or -1 if the program did not exit normally.
  int tool(const std::vector<std::string>& args, std::string* err = nullptr) const {
    std::vector<std::string> argv{PANEL_TOUCH_PROGRAM, root()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    const int st = testkit::runProgram(argv, &out, err);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // Whether a holder runs (it keeps "dev/ads7846.hold" locked).
  bool held() const {
    const int fd = open(path("dev/ads7846.hold").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    // The lock is tried without waiting, and failure means that another process holds it. If the
    // attempt succeeds, closing the descriptor gives the lock up again, so the probe leaves
    // nothing locked.
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return locked;
  }
  // Takes what is waiting in the FIFO and stops at the first read that is not a whole record. This
  // relies on a non-blocking descriptor; a blocking one would wait here while a holder keeps the
  // FIFO open.
  std::vector<board::TouchRecord> records(int fd) const {
    std::vector<board::TouchRecord> out;
    uint8_t b[board::TouchRecord::kBytes];
    while (read(fd, b, sizeof b) == static_cast<ssize_t>(sizeof b)) out.push_back(board::TouchRecord::load(b));
    return out;
  }
};

TEST_F(TouchToolTest, InverseMappingHitsTheScreenPoint) {
  writeIdentityCalibration(kW, kH);
  const testkit::TouchMapping id = testkit::TouchMapping::load(root());
  EXPECT_EQ(id.inverse(VCalibPoint(123, 45)), VCalibPoint(123, 45));
  calibrated();
  const testkit::TouchMapping m = testkit::TouchMapping::load(root());
  EXPECT_TRUE(m.driver.scaling);
  // Raw values are integers, so the way back has to round to the same pixel, at the screen's
  // corners too.
  for (VCalibPoint p : {VCalibPoint(0, 0), VCalibPoint(20, 20), VCalibPoint(400, 240), VCalibPoint(799, 479)}) {
    EXPECT_EQ(m.forward(m.inverse(p)), p) << p.x << "," << p.y;
  }
  // 400 + 1 px through the scaling: 200 + 4 x 401 = 1804, 300 + 6 x 240 = 1740.
  const VCalibPoint r = m.inverse(VCalibPoint(400, 240));
  // The tolerance is one pixel in raw units, 4 across and 6 down.
  EXPECT_NEAR(r.x, 1804, 4);
  EXPECT_NEAR(r.y, 1740, 6);
}

TEST_F(TouchToolTest, FailsAtOnceWithoutReaderOrFifo) {
  std::string err;
  EXPECT_EQ(tool({"tap", "1", "2"}, &err), 1);
  EXPECT_NE(err.find("no touch FIFO"), std::string::npos) << err;
  ASSERT_TRUE(testkit::makeTouchFifo());
  const auto start = std::chrono::steady_clock::now();
  err.clear();
  EXPECT_EQ(tool({"tap", "1", "2"}, &err), 1);
  EXPECT_NE(err.find("no reader"), std::string::npos) << err;
  // Opening a FIFO for writing normally waits for a reader, so the limit catches a tool that hangs
  // instead of reporting the error.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // A malformed command gives 2, a failure to deliver gives 1.
  EXPECT_EQ(tool({"tap", "1"}), 2) << "usage";
}

TEST_F(TouchToolTest, WritesTheRecordsOfEachCommand) {
  calibrated();
  ASSERT_TRUE(testkit::makeTouchFifo());
  // Opened without blocking, since no writer exists yet. This descriptor is also the reader
  // without which the tool refuses to send.
  const int fd = open(path("dev/ads7846").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const testkit::TouchMapping m = testkit::TouchMapping::load(root());
  const VCalibPoint mid = m.inverse(VCalibPoint(400, 240));

  ASSERT_EQ(tool({"tap", "400", "240", "--stamp", "65535"}), 0);
  std::vector<board::TouchRecord> r = records(fd);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].pen, 1);
  EXPECT_EQ(VCalibPoint(r[0].x, r[0].y), mid);
  // Stamps are 16 bits wide and rise by one per record, so 65535 is followed by 0.
  EXPECT_EQ(r[0].stamp, 65535);
  EXPECT_EQ(r[1].pen, 0);
  EXPECT_EQ(r[1].stamp, 0) << "stamps wrap";

  // A held pen keeps sending: press, move and release give runs of samples
  // at the pressed, then the moved point, and one pen-up at the end.
  ASSERT_EQ(tool({"press", "5", "6", "--raw"}), 0);
  // The press command has already returned, so the samples now come from a process that outlives
  // it.
  EXPECT_TRUE(held());
  // Time for the holder to send the three or more samples checked below.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(tool({"move", "7", "8", "--raw"}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(tool({"release"}), 0);
  EXPECT_FALSE(held());
  r = records(fd);
  // Equal neighbouring records are folded into one run with a count, because the number of samples
  // depends on timing. Four samples at (5,6) become {1, 5, 6, 4}.
  std::vector<std::vector<int>> runs;  // {pen, x, y, samples}
  for (const board::TouchRecord& k : r) {
    if (runs.empty() || runs.back()[0] != k.pen || runs.back()[1] != k.x || runs.back()[2] != k.y)
      runs.push_back({k.pen, k.x, k.y, 0});
    ++runs.back()[3];
  }
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(std::vector<int>(runs[0].begin(), runs[0].begin() + 3), std::vector<int>({1, 5, 6}));
  EXPECT_EQ(std::vector<int>(runs[1].begin(), runs[1].begin() + 3), std::vector<int>({1, 7, 8}));
  // The pen-up sent by release carries 0,0, not the last point.
  EXPECT_EQ(std::vector<int>(runs[2].begin(), runs[2].begin() + 3), std::vector<int>({0, 0, 0}));
  EXPECT_GE(runs[0][3], 3) << "samples while pressed";
  EXPECT_GE(runs[1][3], 3) << "samples while moved";
  EXPECT_EQ(runs[2][3], 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(records(fd).empty()) << "nothing after the release";

  // --once: one sample each, no holder.
  ASSERT_EQ(tool({"press", "5", "6", "--raw", "--once"}), 0);
  ASSERT_EQ(tool({"move", "7", "8", "--raw", "--once"}), 0);
  EXPECT_FALSE(held());
  ASSERT_EQ(tool({"release"}), 0);
  r = records(fd);
  ASSERT_EQ(r.size(), 3u);
  // Release sends its pen-up even though no holder is running.
  EXPECT_EQ(std::vector<int>({r[0].pen, r[0].x, r[0].y, r[1].pen, r[1].x, r[1].y, r[2].pen}),
            std::vector<int>({1, 5, 6, 1, 7, 8, 0}));

  ASSERT_EQ(tool({"drag", "0", "0", "100", "50", "--steps", "2", "--raw", "--stamp", "10"}), 0);
  r = records(fd);
  ASSERT_EQ(r.size(), 4u);
  // Two steps from (0,0) to (100,50) give the start, the middle and the end. The pen-up repeats
  // the end point, and the stamps count on from 10.
  const int want[4][4] = {{1, 0, 0, 10}, {1, 50, 25, 11}, {1, 100, 50, 12}, {0, 100, 50, 13}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(std::vector<int>({r[i].pen, r[i].x, r[i].y, r[i].stamp}),
              std::vector<int>(std::begin(want[i]), std::end(want[i])))
        << i;
  }
  close(fd);
}

TEST_F(TouchToolTest, AHeldPressEndsWhenTheFifoLosesItsReader) {
  ASSERT_TRUE(testkit::makeTouchFifo());
  const int fd = open(path("dev/ads7846").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // No calibration is needed because the point is sent raw.
  ASSERT_EQ(tool({"press", "5", "6", "--raw"}), 0);
  ASSERT_TRUE(held());
  // This was the test's one read end, so the holder's next write has nobody to receive it.
  close(fd);
  // The holder needs a moment to notice, so its lock is polled until it is free or five seconds
  // have passed.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (held() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(held()) << "the holder kept running without a reader";
}

}  // namespace
