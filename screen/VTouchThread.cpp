/*
 * Reads raw touch samples on a thread of its own, turns each pass into one event for the current
 * touch state and posts the resulting messages to touchMsgList. touchThreadFunc calls start once,
 * then pass without end, and the state's return value sets how many samples the next pass
 * averages. While kHmiStatusCalibrating is set in GlobHmiStatus, a pass runs the calibration
 * instead: it draws straight into UxDispDev.memory, stores the record and reloads VTouch::matrix.
 * The main loop learns of that through repaintRequest.
 */
#include "screen/VTouchThread.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "board/PanelTouch.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/dev/VBeeper.h"
#include "core/dev/VI2cEeprom.h"
#include "core/dev/VTouchCalib.h"
#include "core/regs/VComObj.h"
#include "graphics/VDraw.h"
#include "graphics/VFont.h"
#include "graphics/VTextDraw.h"
#include "screen/VMsgRings.h"
#include "screen/VUxDispDev.h"
#include "screen/VUxHmiScr.h"

namespace {

constexpr int kOpenTries = 8;
constexpr int kRetryMs = 20;
constexpr int kPauseMs = 500;
constexpr int kCalibSamples = 5;
constexpr int kCrossArm = 10;
constexpr uint32_t kInk = 1;  // near black: 0 is the transparency key
constexpr uint32_t kWhite = 0xFFFF;

std::atomic<bool> repaintRequest{false};
// Holds just the pointer, so the text must outlive it. During verification it points into a local
// buffer of calibrateTouchPoint; the last drawText there sets it to a literal again before that
// buffer goes away.
const char* lastText = "";

// The calibration draws with its own drawing object: drawObj belongs to the
// main loop, which keeps composing while the calibration runs.
VDraw& calibDraw() {
  static VDraw d;
  return d;
}

// One sample; false after a failed read (and its 20 ms pause).
bool readSample(int fd, VTsEvent& e) {
  // Only EINTR is retried at once. Any other result than one record, 0 included, costs the pause
  // and ends the caller's work.
  for (;;) {
    board::TouchRecord r;
    const int got = board::touchRead(fd, r);
    if (got == 1) {
      e.pen = r.pen;
      e.x = r.x;
      e.y = r.y;
      e.stamp = r.stamp;
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    panelSleepMs(kRetryMs);
    return false;
  }
}

void command(int fd, unsigned long request, long arg) { board::touchCommand(fd, request, arg); }

// Without a pixel memory the sizes come from system_info, so the calibration geometry can still be
// computed while canDraw suppresses the drawing.
int screenWidth() { return UxDispDev.memory.width() > 0 ? UxDispDev.memory.width() : system_info.width; }
int screenHeight() { return UxDispDev.memory.height() > 0 ? UxDispDev.memory.height() : system_info.height; }

bool canDraw() { return UxDispDev.memory.data() != nullptr && UxDispDev.memory.width() > 0; }

void clearScreen() {
  if (!canDraw()) return;
  VDraw& d = calibDraw();
  d.pMem = &UxDispDev.memory;
  d.pen = VPen();
  d.pen.color = kInk;
  d.brush = VBrush(kBrushSolid, kWhite, kWhite);
  d.fillRect(0, 0, UxDispDev.memory.width(), UxDispDev.memory.height());
}

void drawCross(VPoint p) {
  if (!canDraw()) return;
  calibDraw().drawCrossLine(p, kCrossArm);
}

void drawText(const char* text, int x, int y) {
  // Set before the canDraw check, so touchCalibText reports the text even without a display.
  lastText = text;
  if (!canDraw()) return;
  VFont f;
  f.color = 0;
  f.size = 16;
  const VRect r(x, y, screenWidth() - x, 16);
  dispOneLineString(calibDraw(), reinterpret_cast<const uint8_t*>(text), f, r, -1, 0);
}

// A fresh screen with one cross, then the pause.
void showCross(VPoint p) {
  clearScreen();
  drawCross(p);
  panelSleepMs(kPauseMs);
}

VPoint toPoint(VCalibPoint p) { return VPoint(p.x, p.y); }
VCalibPoint toCalib(VPoint p) { return VCalibPoint(p.x, p.y); }

}  // namespace

// The exchange reads and clears in one step, so a request is reported once. Calibrations that end
// before the main loop asks merge into one repaint.
bool takeTouchRepaintRequest() { return repaintRequest.exchange(false, std::memory_order_acq_rel); }

const char* touchCalibText() { return lastText; }

int RepOpenTouchDev() {
  for (int i = 0; i < kOpenTries; ++i) {
    const int fd = board::touchOpen();
    if (fd >= 0) return fd;
    // No pause follows the last try: eight failures ask for 7 x 20 = 140 ms.
    if (i + 1 < kOpenTries) panelSleepMs(kRetryMs);
  }
  return -1;
}

int readDataFromTouchDriver(int fd, VTsEvent* e, int n) {
  // The count is held to 1..8 because samples has kMsgSlots entries.
  if (n < 1) n = 1;
  if (n > VTouch::kMsgSlots) n = VTouch::kMsgSlots;
  VTsEvent samples[VTouch::kMsgSlots];
  int got = 0;
  while (got < n) {
    // A failed read ends the pass without an event.
    if (!readSample(fd, samples[got])) return 0;
    // The sample that ends the loop is already counted, so the average sees it. With n = 4 and the
    // samples down, down, up, got is 3 and the event is the pen-up; the two positions before it
    // are not used.
    if (samples[got++].pen != VTsEvent::kPenDown) break;
  }
  return averageTouchSamples(samples, got, *e) ? 1 : 0;
}

bool getCalibratePoint(int fd, int n, VPoint& out) {
  if (n < 1) n = 1;
  command(fd, board::kTouchFlush, 0);
  int64_t sx = 0, sy = 0;
  int count = 0;
  bool down = false;
  for (;;) {
    VTsEvent e;
    if (!readSample(fd, e)) return false;
    if (e.pen == VTsEvent::kPenDown) {
      down = true;
      // Samples beyond n are read but not added, so the touch is used up to its pen-up and cannot
      // leak into the next cross. A pen-up before any pen-down is skipped by the branch below.
      if (count < n) {
        sx += e.x;
        sy += e.y;
        ++count;
      }
    } else if (e.pen == VTsEvent::kPenUp && down) {
      break;
    }
  }
  // count is at least 1 here, since the loop ends only after a pen-down and n is at least 1. The
  // division drops the fraction: a sum of 1003 over 5 samples gives 200.
  out = VPoint(static_cast<int>(sx / count), static_cast<int>(sy / count));
  gpio_beep(1, 1);
  return true;
}

void readyToCalibrateTouch() {
  clearScreen();
  drawCross(VPoint(20, 20));
}

// Expects the cross of readyToCalibrateTouch on the screen already, because the first touch is
// taken without drawing one. Two corner touches give the edges, three more the matrix, and five
// check it; any failure skips to the closing text and returns 0.
int calibrateTouchPoint(int fd) {
  const int w = screenWidth();
  const int h = screenHeight();
  const char* text = "TP adjust failed!";
  int result = 0;
  VMatrix m;
  VCalibPoint edge1, edge2;
  VPoint t1, t2;
  VCalibPoint screen[3], raw[3];

  command(fd, board::kTouchWidth, w);
  command(fd, board::kTouchHeight, h);
  command(fd, board::kTouchScaling, 0);
  bool ok = getCalibratePoint(fd, kCalibSamples, t1);
  if (ok) {
    showCross(VPoint(w - 20, h - 20));
    ok = getCalibratePoint(fd, kCalibSamples, t2);
  }
  // A screen too small for the crosses, or edges beyond 16 bits, fail too.
  if (ok) ok = calibEdgePoints(toCalib(t1), toCalib(t2), w, h, edge1, edge2) == 1;
  if (ok) {
    command(fd, board::kTouchEdge1X, edge1.x);
    command(fd, board::kTouchEdge1Y, edge1.y);
    command(fd, board::kTouchEdge2X, edge2.x);
    command(fd, board::kTouchEdge2Y, edge2.y);
    // From here on samples are read with the new edges and scaling on. The matrix is computed from
    // such samples, so edges and matrix belong together and are stored as one record.
    command(fd, board::kTouchScaling, 1);
    for (int i = 0; ok && i < 3; ++i) {
      screen[i] = calibTargetPoint(i, w, h);
      showCross(toPoint(screen[i]));
      VPoint p;
      ok = getCalibratePoint(fd, kCalibSamples, p);
      raw[i] = toCalib(p);
    }
  }
  // The test of ok comes first because screen and raw are filled completely only when all three
  // touches succeeded.
  if (ok && setCalibrationMatrix(screen, raw, m) == 1) {
    char verifying[32] = "TP verifying";
    bool hit = true;
    for (int k = 0; hit && k < 5; ++k) {
      const VCalibPoint target = calibVerifyPoint(k, w, h);
      clearScreen();
      drawCross(toPoint(target));
      drawText(verifying, w / 2, h / 4);
      // One dot is added per round, at most 12 + 5 = 17 characters in the 32-byte buffer.
      std::strcat(verifying, ".");
      panelSleepMs(kPauseMs);
      VPoint p;
      hit = getCalibratePoint(fd, 1, p);
      if (!hit) break;
      VCalibPoint mapped;
      calibrateCoord(mapped, toCalib(p), m);
      hit = calibPointHits(mapped, target);
    }
    panelSleepMs(kPauseMs);
    clearScreen();
    if (hit) {
      VTpInfo rec;
      rec.edge1 = edge1;
      rec.edge2 = edge2;
      rec.matrix = m;
      uint8_t bytes[VTpInfo::kCalibSize];
      rec.storeCalib(bytes);
      // Only the 40 bytes: servo's pressure block behind them stays.
      hmidev::VI2cWrite(bytes, VTpInfo::kOffset, VTpInfo::kCalibSize);
      // pass reloads the matrix from the SRAM, so this copy is what brings the new calibration
      // into use without a restart.
      VInComObj::writeSRAM(bytes, VTpInfo::kOffset, VTpInfo::kCalibSize);
      gpio_beep(1, 1);
      result = 1;
      text = "TP adjust success!";
    } else {
      gpio_beep(2, 1);
    }
  } else {
    gpio_beep(2, 1);
  }
  clearScreen();
  drawText(text, w / 2, h / 2);
  panelSleepMs(kPauseMs);
  command(fd, board::kTouchFlush, 0);
  return result;
}

bool VTouchThread::loadMatrix() {
  uint8_t b[VTpInfo::kMatrixSize];
  if (VInComObj::readSRAM(b, VTpInfo::kOffset + VTpInfo::kMatrixAt, VTpInfo::kMatrixSize) !=
      static_cast<int>(VTpInfo::kMatrixSize))
    return false;
  VTouch::matrix = VTpInfo::loadMatrix(b);
  return true;
}

bool VTouchThread::start() {
  // An unreadable matrix raises a status but does not stop the thread; only a missing device does.
  if (!loadMatrix()) VPLCErrInfo::trigErrorInfo(kTouchStatusSystem);
  fd = RepOpenTouchDev();
  if (fd < 0) {
    VPLCErrInfo::trigErrorInfo(kTouchStatusDevice);
    return false;
  }
  VTouch::initStates();
  samples = 1;
  command(fd, board::kTouchPenUp, 0);
  return true;
}

bool VTouchThread::dropStale() {
  int n = 0;
  do {
    VTsEvent e;
    if (!readSample(fd, e)) return false;
    ++n;
  } while (VInputWatch::readableNow(fd));
  watch.looked();
  watch.dropped(n);
  // The pen may have gone up among them: a press sent ends with a release.
  if (VTouch::TouchState == VTouchMove::Instance()) {
    VMsg up;
    up.type = VMsg::kRelease;
    // The last point must be taken before initStates below clears it.
    up.pos = VTouchMove::Instance()->lastPoint();
    command(fd, board::kTouchPenUp, 0);
    touchMsgList.post(up);
  }
  VTouch::initStates();
  samples = 1;
  return true;
}

void VTouchThread::pass() {
  if (watch.wait(fd) == VInputWatch::kHeldUp) {
    dropStale();
    return;
  }
  VTsEvent e;
  const int got = readDataFromTouchDriver(fd, &e, samples);
  watch.looked();
  if (got != 1) return;
  // Checked only after an event was read, so a requested calibration begins with a touch, and that
  // event never reaches the states.
  if ((GlobHmiStatus.load(std::memory_order_acquire) & kHmiStatusCalibrating) != 0) {
    // Repeats until a record is stored; each failure brings back the first cross.
    while (calibrateTouchPoint(fd) != 1) {
      readyToCalibrateTouch();
      panelSleepMs(kPauseMs);
    }
    loadMatrix();
    // Published before the calibrating bit is cleared, so a main loop that sees the bit gone also
    // finds the repaint request. fetch_and leaves the other status bits alone.
    repaintRequest.store(true, std::memory_order_release);
    GlobHmiStatus.fetch_and(~kHmiStatusCalibrating, std::memory_order_acq_rel);
    samples = 1;
    // The procedure's own pauses are no hold-up.
    watch.restart();
    return;
  }
  VMsg out[VTouch::kMsgSlots];
  const int r = VTouch::TouchState->exe(e, out);
  // The device commands go out even when r is 0 and the messages themselves are not posted.
  for (int i = 0; i < VTouch::kMsgSlots && out[i].type != 0; ++i) {
    if (out[i].type == VMsg::kMove) command(fd, board::kTouchMoving, 0);
    if (out[i].type == VMsg::kRelease) command(fd, board::kTouchPenUp, 0);
  }
  if (r <= 0) return;
  // A full ring drops the message.
  for (int i = 0; i < VTouch::kMsgSlots && out[i].type != 0; ++i) touchMsgList.post(out[i]);
  // Reached only with a positive r; otherwise the next pass keeps the previous count.
  samples = r;
}

void* touchThreadFunc(void*) {
  VTouchThread t;
  if (!t.start()) return nullptr;
  for (;;) t.pass();
}
