// A calibration run against the touch FIFO: crosses the procedure shows are
// answered with presses from a test's function, written after the flush that
// follows the cross where there is one.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/PanelTouch.h"
#include "core/base/VPanelSleep.h"
#include "servo/ee.h"
#include "servo/servo.h"
#include "servo/touchcal.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/SramFixture.h"
#include "testkit/touch/TouchFeed.h"

namespace touchrig {

using namespace servo;

using Press = std::vector<board::TouchRecord>;

// Samples at x, y (pen down) with the given pressure, then the pen lifted.
inline Press press(const std::vector<VCalibPoint>& samples, uint32_t pressure) {
  Press p;
  for (const auto& s : samples) {
    board::TouchRecord r;
    r.pen = 1;
    r.x = s.x;
    r.y = s.y;
    r.pressure = pressure;
    p.push_back(r);
  }
  p.push_back(board::TouchRecord{});
  return p;
}

inline int countLines(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (size_t pos = 0; pos < text.size();) {
    if (text.compare(pos, prefix.size(), prefix) == 0) ++n;
    const size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return n;
}

// The panel's touch sheet: a screen point as 12-bit raw values.
inline VCalibPoint rawOf(VCalibPoint s) {
  return VCalibPoint(3900 - s.x * 3700 / 800 + s.y * 40 / 480, 300 - s.x * 30 / 800 + s.y * 3500 / 480);
}

// Five samples around raw.
inline std::vector<VCalibPoint> jittered(VCalibPoint raw) {
  std::vector<VCalibPoint> v;
  for (int j = 0; j < 5; ++j) v.emplace_back(raw.x + j % 3 - 1, raw.y + j % 2 * 2);
  return v;
}

inline VCalibPoint average(const std::vector<VCalibPoint>& v, const board::TouchDriverState* d = nullptr) {
  int sx = 0, sy = 0;
  for (auto p : v) {
    int x = p.x, y = p.y;
    if (d) d->scale(x, y);
    sx += x;
    sy += y;
  }
  return VCalibPoint(sx / static_cast<int>(v.size()), sy / static_cast<int>(v.size()));
}

// What the run makes of the five calibration presses, to aim the
// verification touches.
inline testkit::TouchMapping mappingOf(const std::vector<std::vector<VCalibPoint>>& presses, int w, int h) {
  testkit::TouchMapping t;
  VCalibPoint e1, e2;
  EXPECT_EQ(calibEdgePoints(average(presses[0]), average(presses[1]), w, h, e1, e2), 1);
  t.driver.width = w;
  t.driver.height = h;
  t.driver.edge1x = e1.x;
  t.driver.edge1y = e1.y;
  t.driver.edge2x = e2.x;
  t.driver.edge2y = e2.y;
  t.driver.scaling = true;
  VCalibPoint dsp[3], scr[3];
  for (int i = 0; i < 3; ++i) {
    dsp[i] = calibTargetPoint(i, w, h);
    scr[i] = average(presses[2 + i], &t.driver);
  }
  EXPECT_EQ(setCalibrationMatrix(dsp, scr, t.matrix), 1);
  return t;
}

// A verification touch that maps exactly to screen.
inline Press aimed(const testkit::TouchMapping& t, VCalibPoint screen) {
  const VCalibPoint raw = t.inverse(screen);
  EXPECT_EQ(t.forward(raw), screen);
  return press({raw, raw}, 900);
}

struct Events {
  std::vector<VCalibPoint> crosses;
  std::vector<std::string> texts;
  int beeps = 0;
  std::vector<uint32_t> sleeps;
};

class TouchCalibRig : public PanelRootFixture {
 protected:
  static constexpr int kW = 800;
  static constexpr int kH = 480;

  // run: from 1; index: cross within the run (0, 1: edge touches; 2..4:
  // matrix touches; 5..9: verification).
  std::function<Press(int run, int index, VCalibPoint cross)> answer;
  uint8_t image[256] = {};
  Events ev;

  void SetUp() override {
    PanelRootFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(64 * 1024, 150));
    reset_for_test();
    eeprom_shadow[kEeModel] = 150;  // its EEPROM is the device file
    writeFile("dev/eeprom", std::string(256, '\0'));
    ASSERT_EQ(mkfifo(path("dev/ads7846").c_str(), 0600), 0);
    writer_ = ::open(path("dev/ads7846").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer_, 0);
    current_ = this;
    setPanelSleepHook([](uint32_t ms) { current_->ev.sleeps.push_back(ms); });
    feeder_ = std::thread([this] { feed(); });
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    feeder_.join();
    setPanelSleepHook(nullptr);
    reset_for_test();
    current_ = nullptr;
    ::close(writer_);
    PanelRootFixture::TearDown();
  }

  TouchCalibScreen screen() {
    TouchCalibScreen s;
    s.cross = [](int x, int y, int) { current_->onCross(VCalibPoint(x, y)); };
    s.text = [](int, int, const char* t) { current_->ev.texts.emplace_back(t); };
    s.beep = [] { ++current_->ev.beeps; };
    s.busy_line = [] { return 0; };
    s.image = image;
    return s;
  }

  // One calibration run (or runs until one passes) with its console.
  int calibrate(std::string& out, bool repeat = false) {
    testing::internal::CaptureStdout();
    const TouchCalibScreen s = screen();
    const int r = repeat ? touch_calibration(s, kW, kH) : calibrate_ads7846(s, kW, kH);
    std::fflush(stdout);
    out = testing::internal::GetCapturedStdout();
    return r;
  }

  // Before another run in the same test: a fresh log and event list.
  void restart() {
    ::unlink(path("dev/ads7846.log").c_str());
    run_ = 0;
    index_ = 0;
    ev = {};
  }

  std::string eepromRecord() { return readFile("dev/eeprom").substr(96, 44); }

 private:
  struct Job {
    Press press;
    int flushesBefore;
  };

  void write(const Press& p) {
    for (const auto& r : p) {
      uint8_t b[board::TouchRecord::kBytes];
      r.store(b);
      ASSERT_EQ(::write(writer_, b, sizeof b), static_cast<ssize_t>(sizeof b));
    }
  }

  void onCross(VCalibPoint p) {
    ev.crosses.push_back(p);
    const std::string log = readFile("dev/ads7846.log");
    const int run = countLines(log, "5 ");
    if (run != run_) {
      run_ = run;
      index_ = 0;
    }
    const int index = index_++;
    Press pr = answer(run, index, p);
    if (index >= 1 && index <= 4) {
      // The procedure flushes after this cross: the press comes after it.
      std::lock_guard<std::mutex> hold(mutex_);
      jobs_.push_back({std::move(pr), countLines(log, "14 ")});
      wake_.notify_all();
    } else {
      write(pr);
    }
  }

  void feed() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      while (countLines(readFile("dev/ads7846.log"), "14 ") <= job.flushesBefore)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      write(job.press);
      lock.lock();
    }
  }

  static inline TouchCalibRig* current_ = nullptr;
  int writer_ = -1;
  int run_ = 0;
  int index_ = 0;
  std::thread feeder_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stop_ = false;
};

}  // namespace touchrig
