/*
 * Runs the touch calibration dialogue and loads a stored calibration into the touch device.
 * touch_calibration repeats calibrate_ads7846, which opens the device and hands it to run. There,
 * two corner presses with scaling off give the edges, three presses with scaling on give the
 * matrix, and five more verify it. Nothing is stored until the verification has passed; then the
 * record goes into the image, the SRAM and the EEPROM. Drawing and beep callbacks may be absent,
 * and absent store callbacks fall back to the real writes.
 */
#include "servo/touchcal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/PanelTouch.h"
#include "core/base/VPanelSleep.h"
#include "servo/ee.h"
#include "servo/sram.h"

namespace servo {

namespace {

constexpr int kCrossSize = 10;
constexpr int kClearColour = 0xFF;
constexpr uint32_t kPressureFloor = 1800;

void clear(const TouchCalibScreen& s) {
  if (s.clear) s.clear(kClearColour);
}
void cross(const TouchCalibScreen& s, VCalibPoint p) {
  if (s.cross) s.cross(p.x, p.y, kCrossSize);
}
void text(const TouchCalibScreen& s, VCalibPoint at, const char* str) {
  if (s.text) s.text(at.x, at.y, str);
}
void beep(const TouchCalibScreen& s) {
  if (s.beep) s.beep();
}

// Calibration changes this image in place; if the screen supplies none, that is the shared EEPROM
// shadow.
uint8_t* image(const TouchCalibScreen& s) { return s.image ? s.image : eeprom_shadow; }

int storeSram(const TouchCalibScreen& s) {
  if (s.store_sram) return s.store_sram(image(s));
  // The SRAM takes the whole image from offset 0, whereas storeEeprom writes the touch record
  // alone.
  return write_sram(image(s), 0, kEeBytes);
}
int storeEeprom(const TouchCalibScreen& s, const uint8_t* rec) {
  if (s.store_eeprom) return s.store_eeprom(rec, VTpInfo::kOffset, VTpInfo::kSize);
  return VI2cWrite(rec, VTpInfo::kOffset, VTpInfo::kSize);
}

void flush(int fd) { board::touchCommand(fd, board::kTouchFlush, 0); }

void setEdges(int fd, const VCalibPoint& e1, const VCalibPoint& e2) {
  board::touchCommand(fd, board::kTouchEdge1X, e1.x);
  board::touchCommand(fd, board::kTouchEdge1Y, e1.y);
  board::touchCommand(fd, board::kTouchEdge2X, e2.x);
  board::touchCommand(fd, board::kTouchEdge2Y, e2.y);
}

// Cross, settle, drop what came meanwhile, then the press.
int pressAt(const TouchCalibScreen& s, int fd, VCalibPoint p, TouchResult& r) {
  clear(s);
  cross(s, p);
  panelSleepMs(500);
  flush(fd);
  return GetTouchInf(r, fd, 5, s);
}

// Returns 1 or -1. A missed cross gives the same -1 as a device error, so touch_calibration starts
// over from the corners.
int verify(const TouchCalibScreen& s, int fd, int w, int h, const VMatrix& m) {
  const VCalibPoint centre(w / 2, h / 2);
  for (int k = 0; k < 5; ++k) {
    const int hit = CheckTouchPot(s, fd, calibVerifyPoint(k, w, h), centre, k, m);
    if (hit < 0) return -1;
    if (hit == 0) {
      clear(s);
      text(s, centre, "TP adjust fail,try again!");
      std::printf("TP adjust fail!\n");
      beep(s);
      panelSleepMs(1000);
      clear(s);
      return -1;
    }
  }
  clear(s);
  text(s, centre, "TP adjust success!");
  panelSleepMs(1000);
  clear(s);
  std::printf("TP adjust success!\n");
  return 1;
}

int run(const TouchCalibScreen& s, int fd, int w, int h) {
  board::touchCommand(fd, board::kTouchWidth, w);
  board::touchCommand(fd, board::kTouchHeight, h);
  // Scaling is off for the two corner presses, because the edges are worked out from raw values.
  board::touchCommand(fd, board::kTouchScaling, 0);
  flush(fd);

  TouchResult a, b;
  clear(s);
  cross(s, VCalibPoint(20, 20));
  if (GetTouchInf(a, fd, 5, s) != 0) return -1;
  std::printf("average raw max x=%d\n", a.x);
  std::printf("average raw max y=%d\n", a.y);
  if (pressAt(s, fd, VCalibPoint(w - 20, h - 20), b) != 0) return -1;
  std::printf("average raw min x=%d\n", b.x);
  std::printf("average raw min y=%d\n", b.y);
  uint64_t pressure = uint64_t{a.pressure} + b.pressure;

  VTpInfo info;
  if (!calibEdgePoints(VCalibPoint(a.x, a.y), VCalibPoint(b.x, b.y), w, h, info.edge1, info.edge2)) {
    std::printf("tp edge error\n");
    return -1;
  }
  std::printf("max_x=%d,max_y=%d,min_x=%d,min_y=%d\n", info.edge1.x, info.edge1.y, info.edge2.x, info.edge2.y);
  setEdges(fd, info.edge1, info.edge2);
  // The edges must be set before scaling goes on: the three touches below are read in scaled
  // coordinates, and the matrix maps from those.
  board::touchCommand(fd, board::kTouchScaling, 1);

  VCalibPoint dsp[3], scr[3];
  for (int i = 0; i < 3; ++i) {
    dsp[i] = calibTargetPoint(i, w, h);
    TouchResult r;
    if (pressAt(s, fd, dsp[i], r) != 0) return -1;
    scr[i] = VCalibPoint(r.x, r.y);
    pressure += r.pressure;
  }
  std::printf("dsp:[0](%d, %d), [1](%d, %d), [2](%d, %d)\nscr:[0](%d, %d), [1](%d, %d), [2](%d, %d)\n", dsp[0].x,
              dsp[0].y, dsp[1].x, dsp[1].y, dsp[2].x, dsp[2].y, scr[0].x, scr[0].y, scr[1].x, scr[1].y, scr[2].x,
              scr[2].y);
  // A divider of 0 (collinear touches) or a coefficient beyond 32 bits.
  if (setCalibrationMatrix(dsp, scr, info.matrix) != 1) {
    std::printf("tp set matrix error\n");
    return -1;
  }
  const VMatrix& m = info.matrix;
  std::printf("An=%d,Bn=%d,Cn=%d,Dn=%d,En=%d,Fn=%d,Divider=%d\n", m.an, m.bn, m.cn, m.dn, m.en, m.fn, m.divider);

  if (verify(s, fd, w, h, m) != 1) return -1;

  uint8_t rec[VTpInfo::kSize];
  // Starts from the record in the image, so bytes that the calibration does not set keep their
  // value.
  std::memcpy(rec, image(s) + VTpInfo::kOffset, sizeof rec);
  info.storeCalib(rec);
  std::printf("check sum =%d\n", static_cast<int>(VTpInfo::byteSum(rec)));
  // The sum covers all five presses, corners and targets. Five of 800 give 4000 and p = 2000,
  // which is stored; five of 700 give 1750, not above the floor, and the pressure bytes stay as
  // they were.
  const uint64_t p = pressure / 2;
  if (p > kPressureFloor) {
    // The block holds 16 bits.
    info.setPressure(static_cast<uint16_t>(p > 0xFFFF ? 0xFFFF : p));
    // The value goes low byte first: a presValue of 2000 (0x07D0) puts D0 in byte 41 and 07 in
    // byte 42.
    rec[40] = info.presFlag;
    rec[41] = static_cast<uint8_t>(info.presValue);
    rec[42] = static_cast<uint8_t>(info.presValue >> 8);
    rec[43] = info.presCheck;
    std::printf("tp_info presAdj:%d\n", static_cast<int>(info.presValue));
  }
  std::memcpy(image(s) + VTpInfo::kOffset, rec, sizeof rec);
  // The device is set up either way; another run would not mend a store.
  const bool inSram = storeSram(s) == 1;
  // A separate statement, so the EEPROM is written even when the SRAM store failed.
  const bool inEeprom = storeEeprom(s, rec) == 1;
  if (!inSram || !inEeprom) std::printf("tp_info store error\n");
  beep(s);
  beep(s);
  return 1;
}

}  // namespace

// Returns 0 for a record with a bad checksum, before the device is opened, and -1 when it does not
// open.
int setup_touch(const uint8_t record[VTpInfo::kSize], int width, int height) {
  if (!VTpInfo::sumValid(record)) return 0;
  const int fd = board::touchOpen();
  if (fd < 0) return -1;
  const VTpInfo t = VTpInfo::load(record);
  board::touchCommand(fd, board::kTouchWidth, width);
  board::touchCommand(fd, board::kTouchHeight, height);
  setEdges(fd, t.edge1, t.edge2);
  board::touchCommand(fd, board::kTouchScaling, 1);
  std::printf("max_x=%d,max_y=%d,min_x=%d,min_y=%d\n", t.edge1.x, t.edge1.y, t.edge2.x, t.edge2.y);
  // Pressure has its own check; if that fails, the edges still apply and the result is 1.
  if (VTpInfo::pressureValid(record)) {
    board::touchSetPressure(fd, t.presValue);
    std::printf("tp_info presV:%d\n", static_cast<int>(t.presValue));
  }
  board::touchClose(fd);
  return 1;
}

// Averages one press: the inner loop reads until the pen lifts, the outer one waits for another
// press if this one was unusable.
int GetTouchInf(TouchResult& result, int fd, int samples, const TouchCalibScreen& screen) {
  for (;;) {
    // The sums hold 16 bits: five samples of up to 6553 fit (32765), while larger values or more
    // samples could wrap.
    int16_t sumX = 0, sumY = 0;
    uint64_t pressure = 0;
    int taken = 0;
    int seen = 0;
    for (;;) {
      board::TouchRecord rec;
      const int r = board::touchRead(fd, rec, true);
      if (r < 0 && errno == EINTR) continue;
      // A short read ends the press like the pen lifted; a device that fails
      // would give "redo" for ever.
      if (r < 0 && errno == EIO) break;
      if (r != 1) return -1;
      if (rec.pen != 1) break;
      // seen limits the beep to the first record of a press, and only when the busy line reads 0.
      if (seen++ == 0 && screen.busy_line && screen.busy_line() == 0) beep(screen);
      // Further records are read but not counted, so the rest of a long press is not left for the
      // next call.
      if (taken < samples) {
        sumX = static_cast<int16_t>(sumX + rec.x);
        sumY = static_cast<int16_t>(sumY + rec.y);
        std::printf("[%d]:x=%d, y=%d, pressV=%d\n", taken, rec.x, rec.y, static_cast<int>(rec.pressure));
        // The first sample's pressure is left out, hence the division by taken - 1: pressures 100,
        // 300 and 500 give 800 / 2 = 400.
        if (taken > 0) pressure += rec.pressure;
        ++taken;
      }
    }
    // Catches a press that ended before a sample, which also keeps taken from being 0 in the
    // divisions below.
    if (sumX == 0 || sumY == 0) {
      std::printf("redo\n");
      continue;
    }
    result.x = sumX / taken;
    result.y = sumY / taken;
    result.pressure = taken > 1 ? static_cast<uint32_t>(pressure / (taken - 1)) : 0;
    std::printf("tp_ret.presVal:%d\n", static_cast<int>(result.pressure));
    return 0;
  }
}

int CheckTouchPot(const TouchCalibScreen& screen, int fd, VCalibPoint point, VCalibPoint textAt, int index,
                  const VMatrix& m) {
  clear(screen);
  cross(screen, point);
  const std::string label = "TP verifying" + std::string(static_cast<size_t>(index < 0 ? 0 : index), '.');
  text(screen, textAt, label.c_str());
  TouchResult r;
  // One sample is enough for a position; the pressure is then 0 and is not used here.
  if (GetTouchInf(r, fd, 1, screen) != 0) return -1;
  VCalibPoint mapped;
  // A point that cannot be mapped counts as a miss, not as a device error.
  if (getDisplayPoint(mapped, VCalibPoint(r.x, r.y), m) != 0) return 0;
  return calibPointHits(mapped, point) ? 1 : 0;
}

int calibrate_ads7846(const TouchCalibScreen& screen, int width, int height) {
  if (screen.backlight_on) screen.backlight_on();
  const int fd = board::touchOpen();
  if (fd < 0) {
    std::printf("open file ads7846 error!\n");
    return 0;
  }
  const int r = run(screen, fd, width, height);
  board::touchClose(fd);
  return r;
}

int touch_calibration(const TouchCalibScreen& screen, int width, int height) {
  for (;;) {
    const int r = calibrate_ads7846(screen, width, height);
    // Only -1 is tried again. A device that does not open gives 0 and ends the loop, which would
    // otherwise go on for as long as it is absent.
    if (r != -1) return r;
    panelSleepMs(1000);
  }
}

}  // namespace servo
