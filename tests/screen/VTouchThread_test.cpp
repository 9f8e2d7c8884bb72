// The touch thread over the FIFO stand-in: a pass turns samples into ring
// messages and device commands, start-up without device or matrix raises its
// status, and the calibration scripted over the FIFO stores its record.
#include "screen/VTouchThread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/PanelTouch.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "screen/VMsgRings.h"
#include "screen/VUxDispDev.h"
#include "screen/VUxHmiScr.h"
#include "testkit/SramFixture.h"
#include "testkit/touch/TouchFeed.h"

namespace {

constexpr int kW = 800, kH = 480;
constexpr uint8_t kModel = 130;  // a touch model with the EEPROM device
constexpr uint32_t kSramBytes = 65536;
const std::vector<uint8_t> kPressure = {1, 0x34, 0x12, 0x47};  // servo's block at 136

std::vector<int> pauses;
void recordPause(uint32_t ms) { pauses.push_back(static_cast<int>(ms)); }

// Raw values of a screen point on the scripted panel: edges at 200/300, 4 raw
// units a pixel across and 6 down.
board::TouchRecord rawAt(int sx, int sy, uint16_t pen = 1) {
  board::TouchRecord r;
  r.pen = pen;
  r.x = static_cast<int16_t>(200 + 4 * sx);
  r.y = static_cast<int16_t>(300 + 6 * sy);
  return r;
}

class TouchThreadTest : public SramFixture {
 protected:
  void SetUp() override {
    SramFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(kSramBytes, kModel, kSramBytes));
    writeFile("dev/eeprom", std::string(256, '\0'));
    ASSERT_TRUE(testkit::writeSram(136, kPressure));
    {
      const int fd = open(path("dev/eeprom").c_str(), O_WRONLY);
      ASSERT_EQ(pwrite(fd, kPressure.data(), kPressure.size(), 136), 4);
      close(fd);
    }
    ASSERT_TRUE(testkit::makeTouchFifo());
    writer_ = open(path("dev/ads7846").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer_, 0);
    pauses.clear();
    setPanelSleepHook(recordPause);
    saved_ = system_info;
    system_info.width = kW;
    system_info.height = kH;
    resetMsgRings();
    VMsg::touchMoveStep = 0;
    GlobHmiStatus = 0;
    takeTouchRepaintRequest();
  }
  void TearDown() override {
    if (thread_.fd >= 0) board::touchClose(thread_.fd);
    if (writer_ >= 0) close(writer_);
    system_info = saved_;
    resetMsgRings();
    VMsg::touchMoveStep = 0;
    GlobHmiStatus = 0;
    VTouch::matrix = VMatrix();
    SramFixture::TearDown();
  }

  void send(const board::TouchRecord& r) const {
    uint8_t b[board::TouchRecord::kBytes];
    r.store(b);
    ASSERT_EQ(write(writer_, b, sizeof b), static_cast<ssize_t>(sizeof b));
  }
  std::vector<VMsg> drain() {
    std::vector<VMsg> out;
    VMsg m;
    while (touchMsgList.take(&m)) out.push_back(m);
    return out;
  }
  std::string log() const { return readFile("dev/ads7846.log"); }
  std::vector<uint8_t> eepromBytes(size_t at, size_t n) const {
    const std::string all = readFile("dev/eeprom");
    return std::vector<uint8_t>(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + n));
  }

  int writer_ = -1;
  VTouchThread thread_;
  VSystemInfo saved_;
};

TEST_F(TouchThreadTest, PassesTurnSamplesIntoRingMessagesAndDeviceCommands) {
  ASSERT_TRUE(testkit::writeIdentityCalibration(kW, kH));
  ASSERT_TRUE(thread_.start());
  EXPECT_EQ(VTouch::matrix, (VMatrix{1, 0, 0, 0, 1, 0, 1}));
  auto sample = [](int x, int y, uint16_t pen, uint16_t stamp) {
    board::TouchRecord r;
    r.pen = pen;
    r.x = static_cast<int16_t>(x);
    r.y = static_cast<int16_t>(y);
    r.stamp = stamp;
    return r;
  };
  struct Step {
    std::vector<board::TouchRecord> in;
    int samplesBefore;
    std::vector<std::pair<int, VPoint>> msgs;
  };
  // A tap in one pass, then a drag with step 8: 8 px moves, a 2-sample mean
  // 7 px off sends nothing, and the release.
  const std::vector<Step> steps = {
      {{sample(100, 50, 1, 1)}, 1, {}},
      {{sample(0, 0, 0, 2)}, 1, {{VMsg::kPress, VPoint(100, 50)}, {VMsg::kRelease, VPoint(100, 50)}}},
      {{sample(10, 10, 1, 500)}, 1, {}},
      {{sample(11, 10, 1, 501)}, 1, {{VMsg::kPress, VPoint(10, 10)}}},
      {{sample(19, 10, 1, 502)}, 1, {{VMsg::kMove, VPoint(19, 10)}}},
      {{sample(20, 10, 1, 503), sample(32, 10, 1, 504)}, 2, {}},
      {{sample(0, 0, 0, 505)}, 2, {{VMsg::kRelease, VPoint(19, 10)}}},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 3) VMsg::touchMoveStep = 8;
    EXPECT_EQ(thread_.samples, steps[i].samplesBefore);
    for (const auto& r : steps[i].in) send(r);
    thread_.pass();
    const std::vector<VMsg> got = drain();
    ASSERT_EQ(got.size(), steps[i].msgs.size());
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].type, steps[i].msgs[k].first);
      if (got[k].type != VMsg::kRelease) {
        EXPECT_EQ(got[k].point(), steps[i].msgs[k].second);
      }
    }
  }
  EXPECT_EQ(log(), "18 0\n18 0\n19 0\n18 0\n");
}

// The watch's clock, moved by hand.
uint64_t fakeNow = 0;
uint64_t fakeClock() { return fakeNow; }

// Samples that waited while the thread was held up for longer than the bound
// are dropped with one console line; a press already sent ends with a
// release. Passes within the bound keep everything, so a double tap 0.4 s
// apart is still a double press.
TEST_F(TouchThreadTest, SamplesFoundAfterAHoldUpOverOneSecondAreDropped) {
  ASSERT_TRUE(testkit::writeIdentityCalibration(kW, kH));
  ASSERT_TRUE(thread_.start());
  const VInputWatch::Clock saved = VInputWatch::setClockForTest(fakeClock);
  auto sample = [](int x, int y, uint16_t pen, uint16_t stamp) {
    board::TouchRecord r;
    r.pen = pen;
    r.x = static_cast<int16_t>(x);
    r.y = static_cast<int16_t>(y);
    r.stamp = stamp;
    return r;
  };
  struct Step {
    uint64_t at;  // the clock when the pass looks
    std::vector<board::TouchRecord> in;
    std::vector<int> msgs;  // types posted
    bool line;              // a console line
  };
  const std::vector<Step> steps = {
      // A tap, and 0.4 s later a second tap near it: a double press.
      {1000, {sample(100, 50, 1, 100)}, {}, false},
      {1010, {sample(100, 50, 0, 101)}, {VMsg::kPress, VMsg::kRelease}, false},
      {1410, {sample(102, 52, 1, 140)}, {VMsg::kDblPress}, false},
      {1420, {sample(102, 52, 0, 141)}, {VMsg::kRelease}, false},
      // Exactly the bound since the last look: still kept.
      {2420, {sample(300, 200, 1, 400)}, {}, false},
      {2430, {sample(300, 200, 1, 401)}, {VMsg::kPress}, false},
      // Held up 1.5 s while pressed: the queued samples go, the press ends.
      {3931, {sample(300, 200, 1, 500), sample(300, 200, 0, 501), sample(10, 10, 1, 502)}, {VMsg::kRelease}, true},
      // Afterwards a tap acts again, with no double press from the dropped one.
      {3940, {sample(10, 10, 1, 510)}, {}, false},
      {3950, {sample(10, 10, 0, 511)}, {VMsg::kPress, VMsg::kRelease}, false},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    for (const auto& r : steps[i].in) send(r);
    fakeNow = steps[i].at;
    testing::internal::CaptureStderr();
    thread_.pass();
    const std::string err = testing::internal::GetCapturedStderr();
    std::vector<int> types;
    for (const VMsg& m : drain()) types.push_back(m.type);
    EXPECT_EQ(types, steps[i].msgs);
    if (steps[i].line) {
      EXPECT_EQ(err, "gui: 3 touch samples dropped: they waited over 1000 ms while input was held up\n");
    } else {
      EXPECT_EQ(err, "");
    }
  }
  EXPECT_FALSE(VInputWatch::readableNow(writer_)) << "nothing left in the device";
  EXPECT_EQ(thread_.samples, 1);
  VInputWatch::setClockForTest(saved);
}

TEST_F(TouchThreadTest, FailedReadEndsThePassWithoutAnEvent) {
  VTsEvent e;
  e.stamp = 77;
  EXPECT_EQ(readDataFromTouchDriver(-1, &e, 2), 0);
  EXPECT_EQ(e.stamp, 77);
  EXPECT_EQ(pauses, std::vector<int>{20});
}

TEST_F(TouchThreadTest, StartWithoutDeviceOrMatrixRaisesItsStatus) {
  struct Case {
    const char* name;
    bool fifo, sram;
    bool started;
    int status;
  };
  for (const Case c : {Case{"no FIFO", false, true, false, 20}, Case{"no SRAM", true, false, true, 0}}) {
    SCOPED_TRACE(c.name);
    VPLCErrInfo::resetAll();
    pauses.clear();
    if (!c.fifo) unlink(path("dev/ads7846").c_str());
    if (!c.sram) {
      ASSERT_TRUE(testkit::removeSram());
    }
    VTouch::matrix = VMatrix{2, 0, 0, 0, 2, 0, 2};
    VTouchThread t;
    EXPECT_EQ(t.start(), c.started);
    EXPECT_TRUE(VPLCErrInfo::isErrorSet(c.status));
    if (!c.fifo) {
      EXPECT_EQ(pauses, std::vector<int>(7, 20)) << "8 tries 20 ms apart";
    }
    if (!c.sram) {
      EXPECT_EQ(VTouch::matrix, (VMatrix{2, 0, 0, 0, 2, 0, 2})) << "matrix kept";
    }
    board::touchClose(t.fd);
    ASSERT_TRUE(testkit::makeTouchFifo());
  }
}

TEST_F(TouchThreadTest, FirstCalibrationScreenIsWhiteWithACrossAt20) {
  std::vector<uint16_t> px(100 * 60, 0);
  UxDispDev.memory.setMemPtr(reinterpret_cast<unsigned char*>(px.data()));
  UxDispDev.memory.setMemParam(100, 60, 16);
  readyToCalibrateTouch();
  auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * 100 + static_cast<size_t>(x)]; };
  for (auto [x, y] : {std::pair{20, 20}, {10, 20}, {30, 20}, {20, 10}, {20, 30}}) {
    EXPECT_EQ(at(x, y), 1) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{0, 0}, {9, 20}, {31, 20}, {20, 31}, {21, 21}, {99, 59}}) {
    EXPECT_EQ(at(x, y), 0xFFFF) << x << "," << y;
  }
  UxDispDev.memory.setMemPtr(nullptr);
  UxDispDev.memory.setMemParam(0, 0, 0);
}

// Feeds touches over the FIFO: the i-th flush (command 14) of the log makes
// the writer send script[i], a touch at a screen point with an offset in
// pixels, or nothing for the flush that ends a procedure.
class Scripted {
 public:
  struct Touch {
    int x, y;
    int dx = 0;
  };
  Scripted(int writer, std::string logPath, std::vector<std::optional<Touch>> script)
      : writer_(writer), log_(std::move(logPath)), script_(std::move(script)) {
    thread_ = std::thread([this] { run(); });
  }
  ~Scripted() {
    stop_ = true;
    thread_.join();
  }

 private:
  int flushes() const {
    const std::string s = readAll();
    int n = 0;
    for (size_t p = 0; (p = s.find("14 0\n", p)) != std::string::npos; p += 5) {
      if (p == 0 || s[p - 1] == '\n') ++n;
    }
    return n;
  }
  std::string readAll() const {
    const int fd = open(log_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
  }
  void put(const board::TouchRecord& r) const {
    uint8_t b[board::TouchRecord::kBytes];
    r.store(b);
    [[maybe_unused]] const ssize_t n = write(writer_, b, sizeof b);
  }
  void run() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t done = 0;
    while (!stop_ && done < script_.size() && std::chrono::steady_clock::now() < end) {
      if (flushes() <= static_cast<int>(done)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (const auto& t = script_[done]) {
        // Five pen-down samples, a sixth far off that only the first n
        // samples' mean must ignore, and the pen-up.
        for (int i = 0; i < 5; ++i) put(rawAt(t->x + t->dx, t->y));
        put(rawAt(t->x + 300, t->y + 200));
        put(rawAt(0, 0, 0));
      }
      ++done;
    }
  }

  int writer_;
  std::string log_;
  std::vector<std::optional<Touch>> script_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

using Touch = Scripted::Touch;

// The five calibration touches, then the verification touches with the
// offset of the last one.
std::vector<std::optional<Touch>> procedure(int lastOffset, int verified = 5) {
  std::vector<std::optional<Touch>> s = {Touch{20, 20}, Touch{kW - 20, kH - 20}, Touch{kW - 20, 20}, Touch{20, kH - 20},
                                         Touch{kW - 20, kH - 20}};
  const Touch verify[5] = {{kW / 2, kH / 2}, {20, 20}, {kW - 20, 20}, {20, kH - 20}, {kW - 20, kH - 20}};
  for (int k = 0; k < verified; ++k) {
    Touch t = verify[k];
    if (k == verified - 1) t.dx = lastOffset;
    s.push_back(t);
  }
  s.push_back(std::nullopt);  // the procedure's end
  return s;
}

std::string procedureLog(int verified) {
  std::string s = "5 800\n6 480\n13 0\n14 0\n14 0\n3 200\n4 300\n10 3400\n11 3180\n13 1\n14 0\n14 0\n14 0\n";
  for (int k = 0; k < verified; ++k) s += "14 0\n";
  return s + "14 0\n";
}

std::vector<uint8_t> expectedRecord() {
  VCalibPoint t[3] = {VCalibPoint(kW - 20, 20), VCalibPoint(20, kH - 20), VCalibPoint(kW - 20, kH - 20)};
  VTpInfo rec;
  rec.edge1 = VCalibPoint(200, 300);
  rec.edge2 = VCalibPoint(3400, 3180);
  EXPECT_EQ(setCalibrationMatrix(t, t, rec.matrix), 1);
  std::vector<uint8_t> b(VTpInfo::kCalibSize);
  rec.storeCalib(b.data());
  return b;
}

TEST_F(TouchThreadTest, ScriptedCalibrationStoresTheRecordOnlyWithin19Pixels) {
  struct Case {
    int offset;
    int result;
    const char* text;
  };
  for (const Case c :
       {Case{19, 1, "TP adjust success!"}, Case{-19, 1, "TP adjust success!"}, Case{20, 0, "TP adjust failed!"}}) {
    SCOPED_TRACE(c.offset);
    unlink(path("dev/ads7846.log").c_str());
    unlink(path("dev/ads7846.state").c_str());
    ASSERT_TRUE(testkit::writeSram(96, std::vector<uint8_t>(40, 0)));
    {
      const int ee = open(path("dev/eeprom").c_str(), O_WRONLY);
      ASSERT_EQ(pwrite(ee, std::string(40, '\0').data(), 40, 96), 40);
      close(ee);
    }
    const int fd = RepOpenTouchDev();
    ASSERT_GE(fd, 0);
    int result;
    {
      Scripted feed(writer_, path("dev/ads7846.log"), procedure(c.offset));
      result = calibrateTouchPoint(fd);
    }
    board::touchClose(fd);
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(touchCalibText(), c.text);
    EXPECT_EQ(log(), procedureLog(5));
    const std::vector<uint8_t> stored = testkit::readSram(96, 44);
    const std::vector<uint8_t> want = c.result == 1 ? expectedRecord() : std::vector<uint8_t>(40, 0);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 40), want);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 40, stored.end()), kPressure) << "pressure block kept";
    if (c.result == 1) {
      EXPECT_TRUE(VTpInfo::sumValid(stored.data()));
      EXPECT_EQ(eepromBytes(96, 44), stored);
    } else {
      EXPECT_EQ(eepromBytes(96, 40), std::vector<uint8_t>(40, 0));
    }
  }
}

TEST_F(TouchThreadTest, PassRepeatsAFailedCalibrationThenReloadsTheMatrix) {
  ASSERT_TRUE(thread_.start());
  GlobHmiStatus |= kHmiStatusCalibrating;
  // The second verification touch 20 px off ends the first procedure.
  std::vector<std::optional<Touch>> script = procedure(20, 2);
  for (const auto& t : procedure(0)) script.push_back(t);
  send(rawAt(5, 5));  // the sample the pass drops
  // The procedure draws on the display memory (white, crosses, texts).
  std::vector<uint16_t> px(static_cast<size_t>(kW * kH), 0);
  UxDispDev.memory.setMemPtr(reinterpret_cast<unsigned char*>(px.data()));
  UxDispDev.memory.setMemParam(kW, kH, 16);
  {
    Scripted feed(writer_, path("dev/ads7846.log"), script);
    thread_.pass();
  }
  UxDispDev.memory.setMemPtr(nullptr);
  UxDispDev.memory.setMemParam(0, 0, 0);
  // The last screen holds only the result text: the crosses are gone.
  for (auto [x, y] : {std::pair{0, 0}, {kW - 20, kH - 20}, {20, 20}, {kW - 1, kH - 1}}) {
    EXPECT_EQ(px[static_cast<size_t>(y * kW + x)], 0xFFFF) << x << "," << y;
  }
  EXPECT_EQ(log(), "18 0\n" + procedureLog(2) + procedureLog(5));
  EXPECT_EQ(GlobHmiStatus & kHmiStatusCalibrating, 0u);
  EXPECT_TRUE(takeTouchRepaintRequest());
  EXPECT_FALSE(takeTouchRepaintRequest());
  const std::vector<uint8_t> rec = expectedRecord();
  EXPECT_EQ(VTouch::matrix, VTpInfo::loadMatrix(rec.data() + VTpInfo::kMatrixAt));
  EXPECT_EQ(thread_.samples, 1);
  EXPECT_TRUE(drain().empty());
}

}  // namespace
