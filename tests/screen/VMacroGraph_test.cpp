// The macros' drawing services queue requests that the screen-draw step paints
// onto drawObj's target: each kind as the same VDraw call made directly, the
// radius rule, full-ring drops without a point copy, and one writer thread
// beside the draining main loop.
#include "screen/VMacroGraph.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/heap/VMemCtrl.h"
#include "graphics/VDraw.h"
#include "graphics/VPolygon.h"

namespace {

constexpr int kW = 120;
constexpr int kH = 100;
constexpr uint32_t kBg = 0x0841;

// Pen words as a plug-in passes them.
constexpr uint32_t penWord(uint8_t style, uint16_t width, uint8_t style2 = 0) {
  return style | uint32_t{style2} << 8 | uint32_t{width} << 16;
}

using Direct = std::function<void(VDraw&)>;

class MacroGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = system_info;
    system_info.width = kW;
    system_info.height = kH;
    system_info.bitsPerPixel = 16;
    VDraw::initPenTemplate();
    discardMacroRequests();
    drawObj = VDraw();
  }
  void TearDown() override {
    VHeapTest::setRefuseHook(nullptr);
    drawObj.pMem = nullptr;
    discardMacroRequests();
    drawObj = VDraw();
    system_info = saved_;
    VDraw::initPenTemplate();
  }

  static void clear(VMemory& m) {
    for (int y = 0; y < m.height(); ++y) m.setMemPixel(0, y, kBg, m.width());
  }
  // The queued requests drained onto a fresh memory.
  static VMemory drained(int* result = nullptr) {
    VMemory m(kW, kH, 16);
    clear(m);
    drawObj.pMem = &m;
    const int r = drawMacroRequests();
    if (result != nullptr) *result = r;
    drawObj.pMem = nullptr;
    return m;
  }
  // The same picture drawn directly with the pen and brush given.
  static VMemory direct(const VPen& pen, const VBrush& brush, const Direct& f) {
    VMemory m(kW, kH, 16);
    clear(m);
    VDraw d;
    d.pen = pen;
    d.brush = brush;
    d.pMem = &m;
    f(d);
    return m;
  }
  static bool same(const VMemory& a, const VMemory& b) {
    return a.bufferSize() == b.bufferSize() && std::memcmp(a.data(), b.data(), a.bufferSize()) == 0;
  }
  static int changed(const VMemory& m) {
    int n = 0;
    for (int y = 0; y < m.height(); ++y)
      for (int x = 0; x < m.width(); ++x) n += m.getMemPixel(x, y) != kBg;
    return n;
  }
  static VPen pen(uint8_t style, uint16_t width, uint32_t colour) {
    VPen p;
    p.style = style;
    p.width = width;
    p.color = colour;
    return p;
  }

  VSystemInfo saved_;
};

// Counts heap requests of one size while set (never refuses).
std::atomic<int> allocsOfSize{0};
std::atomic<size_t> watchedSize{0};
bool countAlloc(size_t n) {
  if (n == watchedSize.load()) ++allocsOfSize;
  return false;
}

const int16_t kTriangle[] = {10, 10, 90, 20, 40, 80};

TEST_F(MacroGraphTest, EachKindDrawsAsTheDirectCallWithItsPenAndBrush) {
  const VPen dashed = pen(kPenDash, 3, 0xF800);
  const VPen solid = pen(kPenSolid, 1, 0x001F);
  const VBrush hatch(5, 0x07E0, 0xFFE0);
  const VBrush plain;  // lines and arcs carry the default brush
  struct Case {
    const char* name;
    std::function<int32_t()> queue;
    VPen pen;
    VBrush brush;
    Direct draw;
  };
  const Case cases[] = {
      {"line", [] { return VDraw::ScrDrawLineFunc(5, 90, 110, 7, penWord(kPenDash, 3), 0xF800); }, dashed, plain,
       [](VDraw& d) { d.drawLine(5, 90, 110, 7); }},
      {"arc", [] { return VDraw::ScrDrawArcFunc(10, 5, 90, 70, 30, 200, penWord(kPenSolid, 1), 0x001F); }, solid, plain,
       [](VDraw& d) { d.drawArcPie(VRect(10, 5, 90, 70), 30, 200, false); }},
      {"rect", [] { return VDraw::ScrDrawRectFunc(7, 9, 80, 50, penWord(kPenDash, 3), 0xF800, 5, 0x07E0, 0xFFE0); },
       dashed, hatch, [](VDraw& d) { d.drawRect(7, 9, 80, 50); }},
      {"round rect",
       [] { return VDraw::ScrDrawRndRectFunc(7, 9, 80, 60, 12, penWord(kPenSolid, 1), 0x001F, 5, 0x07E0, 0xFFE0); },
       solid, hatch, [](VDraw& d) { d.drawRoundRect(VRect(7, 9, 80, 60), 12); }},
      {"polygon", [] { return VDraw::ScrDrawPolygFunc(kTriangle, 3, penWord(kPenDash, 3), 0xF800, 5, 0x07E0, 0xFFE0); },
       dashed, hatch,
       [](VDraw& d) {
         const VPoint p[] = {{10, 10}, {90, 20}, {40, 80}};
         {
           VPolygon polygon;
           ASSERT_TRUE(polygon.setPointArr(p, 3));
           d.fillPolygon(polygon, CheckPolyPts(p, 3), 1);
         }
         d.drawPolyline(p, 3, true);
       }},
      {"pie",
       [] { return VDraw::ScrDrawPieFunc(10, 5, 90, 70, 300, 80, penWord(kPenSolid, 1), 0x001F, 5, 0x07E0, 0xFFE0); },
       solid, hatch, [](VDraw& d) { d.drawArcPie(VRect(10, 5, 90, 70), 300, 80, true); }},
      {"ellipse",
       [] { return VDraw::ScrDrawEclipsFunc(4, 6, 101, 61, penWord(kPenDash, 3), 0xF800, 5, 0x07E0, 0xFFE0); }, dashed,
       hatch, [](VDraw& d) { d.drawEllipse(4, 6, 101, 61, VRect(), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.queue(), 1);
    int result = 0;
    const VMemory got = drained(&result);
    EXPECT_EQ(result, 1);
    EXPECT_GT(changed(got), 50);
    EXPECT_TRUE(same(got, direct(c.pen, c.brush, c.draw)));
    EXPECT_TRUE(graphPrmList.empty());
  }
  // An empty ring draws nothing and says so.
  int result = 1;
  EXPECT_EQ(changed(drained(&result)), 0);
  EXPECT_EQ(result, 0);
}

TEST_F(MacroGraphTest, RoundRectRadiusIsLimitedAndBelowThePenWidthIsAPlainRectangle) {
  const VBrush fill(kBrushSolid, 0x07E0, 0);
  // 30 x 60, r 20, pen 1: min(30, 60) / 3 - 1 = 9.
  ASSERT_EQ(VDraw::ScrDrawRndRectFunc(20, 10, 30, 60, 20, penWord(kPenSolid, 1), 0xF800, kBrushSolid, 0x07E0, 0), 1);
  const VMemory thin = drained();
  const VPen p1 = pen(kPenSolid, 1, 0xF800);
  EXPECT_TRUE(same(thin, direct(p1, fill, [](VDraw& d) { d.drawRoundRect(VRect(20, 10, 30, 60), 9); })));
  EXPECT_FALSE(same(thin, direct(p1, fill, [](VDraw& d) { d.drawRoundRect(VRect(20, 10, 30, 60), 20); })));
  // Pen 12 (drawn 8 wide): 9 is below the pen's own width 12.
  ASSERT_EQ(VDraw::ScrDrawRndRectFunc(20, 10, 30, 60, 20, penWord(kPenSolid, 12), 0xF800, kBrushSolid, 0x07E0, 0), 1);
  const VMemory wide = drained();
  const VPen p12 = pen(kPenSolid, 12, 0xF800);
  EXPECT_TRUE(same(wide, direct(p12, fill, [](VDraw& d) { d.drawRect(20, 10, 30, 60); })));
  EXPECT_FALSE(same(wide, direct(p12, fill, [](VDraw& d) { d.drawRoundRect(VRect(20, 10, 30, 60), 9); })));
}

TEST_F(MacroGraphTest, APenWithoutStyleBytesDrawsWithWidthZero) {
  const VBrush fill(kBrushSolid, 0x07E0, 0);
  struct Case {
    uint32_t word;
    uint16_t width;  // as drawn
  } const cases[] = {{penWord(0, 6), 0}, {penWord(0, 6, 1), 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(VDraw::ScrDrawRectFunc(10, 10, 60, 40, c.word, 0xF800, kBrushSolid, 0x07E0, 0), 1);
    VPen p = pen(0, c.width, 0xF800);
    p.style2 = static_cast<uint8_t>(c.word >> 8);
    EXPECT_TRUE(same(drained(), direct(p, fill, [](VDraw& d) { d.drawRect(10, 10, 60, 40); })));
  }
}

TEST_F(MacroGraphTest, PolygonPointsAreCopiedAtTheCallAndFreedByTheDrain) {
  int16_t pts[6];
  std::memcpy(pts, kTriangle, sizeof pts);
  ASSERT_EQ(VDraw::ScrDrawPolygFunc(pts, 3, penWord(kPenSolid, 1), 0xF800, kBrushSolid, 0x07E0, 0), 1);
  std::memset(pts, 0, sizeof pts);  // the macro's array changes before the main loop draws
  const VMemory got = drained();
  const VMemory want = direct(pen(kPenSolid, 1, 0xF800), VBrush(kBrushSolid, 0x07E0, 0), [](VDraw& d) {
    const VPoint p[] = {{10, 10}, {90, 20}, {40, 80}};
    VPolygon polygon;
    ASSERT_TRUE(polygon.setPointArr(p, 3));
    d.fillPolygon(polygon, CheckPolyPts(p, 3), 1);
    d.drawPolyline(p, 3, true);
  });
  EXPECT_TRUE(same(got, want));
  // A drain without a target frees the copies too (LeakSanitizer).
  ASSERT_EQ(VDraw::ScrDrawPolygFunc(kTriangle, 3, penWord(kPenSolid, 1), 0xF800, kBrushSolid, 0x07E0, 0), 1);
  drawObj.pMem = nullptr;
  EXPECT_EQ(drawMacroRequests(), 0);
  EXPECT_TRUE(graphPrmList.empty());
}

TEST_F(MacroGraphTest, BadPolygonCountsAndAFullRingDropTheRequestAndCopyNothing) {
  std::vector<int16_t> many(2 * VGraphPrm::kMaxPoints + 2, 5);
  VHeapTest::setRefuseHook(countAlloc);
  struct Case {
    const void* points;
    int32_t count;
    int32_t result;
  } const cases[] = {{many.data(), 0, 0}, {many.data(), -1, 0}, {many.data(), VGraphPrm::kMaxPoints + 1, 0},
                     {nullptr, 3, 0},     {many.data(), 1, 1},  {many.data(), VGraphPrm::kMaxPoints, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    watchedSize = static_cast<size_t>(c.count < 0 ? 0 : c.count) * 4;
    allocsOfSize = 0;
    EXPECT_EQ(VDraw::ScrDrawPolygFunc(c.points, c.count, penWord(kPenSolid, 1), 1, kBrushSolid, 1, 0), c.result);
    EXPECT_EQ(allocsOfSize.load(), c.result);
  }
  discardMacroRequests();

  // 63 requests wait: every kind is dropped, the polygon before any copy.
  for (int i = 0; i < 63; ++i) ASSERT_EQ(VDraw::ScrDrawLineFunc(0, i, kW - 1, i, penWord(kPenSolid, 1), 0xF800), 1);
  watchedSize = 3 * 4;
  allocsOfSize = 0;
  EXPECT_EQ(VDraw::ScrDrawPolygFunc(kTriangle, 3, penWord(kPenSolid, 1), 0xF800, kBrushSolid, 0x07E0, 0), 0);
  EXPECT_EQ(allocsOfSize.load(), 0);
  EXPECT_EQ(VDraw::ScrDrawLineFunc(0, 70, kW - 1, 70, penWord(kPenSolid, 1), 0xF800), 0);
  EXPECT_EQ(VDraw::ScrDrawRectFunc(0, 0, 9, 9, penWord(kPenSolid, 1), 1, 1, 1, 0), 0);
  EXPECT_EQ(VDraw::ScrDrawRndRectFunc(0, 0, 9, 9, 2, penWord(kPenSolid, 1), 1, 1, 1, 0), 0);
  EXPECT_EQ(VDraw::ScrDrawEclipsFunc(0, 0, 9, 9, penWord(kPenSolid, 1), 1, 1, 1, 0), 0);
  EXPECT_EQ(VDraw::ScrDrawArcFunc(0, 0, 9, 9, 0, 90, penWord(kPenSolid, 1), 1), 0);
  EXPECT_EQ(VDraw::ScrDrawPieFunc(0, 0, 9, 9, 0, 90, penWord(kPenSolid, 1), 1, 1, 1, 0), 0);
  const VMemory got = drained();
  EXPECT_EQ(changed(got), 63 * kW);  // the 63 lines, nothing of the dropped ones
  EXPECT_EQ(got.getMemPixel(5, 70), kBg);
  // Room again: the polygon is queued with its copy.
  EXPECT_EQ(VDraw::ScrDrawPolygFunc(kTriangle, 3, penWord(kPenSolid, 1), 0xF800, kBrushSolid, 0x07E0, 0), 1);
  EXPECT_EQ(allocsOfSize.load(), 1);
}

TEST_F(MacroGraphTest, BoxesBeyondSixteenBitCornersDrawNothing) {
  const uint32_t p = penWord(kPenSolid, 1);
  const std::function<int32_t()> calls[] = {
      [&] { return VDraw::ScrDrawRectFunc(INT32_MAX - 5, 10, 100, 20, p, 1, kBrushSolid, 1, 0); },
      [&] { return VDraw::ScrDrawRndRectFunc(10, INT32_MIN, 100, INT32_MAX, 30, p, 1, kBrushSolid, 1, 0); },
      [&] { return VDraw::ScrDrawRectFunc(-40000, 10, 40050, 20, p, 1, kBrushSolid, 1, 0); },
      [&] { return VDraw::ScrDrawArcFunc(10, 10, INT32_MAX, 50, 0, 180, p, 1); },
      [&] { return VDraw::ScrDrawPieFunc(INT32_MIN, 10, 50, 50, 0, 180, p, 1, kBrushSolid, 1, 0); },
      // Ellipses rely on drawEllipse's refusal of a tall one.
      [&] { return VDraw::ScrDrawEclipsFunc(10, -5000, 50, 10000, p, 1, kBrushSolid, 1, 0); },
  };
  for (const auto& call : calls) ASSERT_EQ(call(), 1);
  EXPECT_EQ(changed(drained()), 0);
}

TEST_F(MacroGraphTest, LoadSysParamGivesTheScreenDepth) {
  for (int bits : {16, 8}) {
    system_info.bitsPerPixel = bits;
    int32_t got = -1;
    EXPECT_EQ(VDraw::LoadSysParam(&got), 1);
    EXPECT_EQ(got, bits);
  }
  EXPECT_EQ(VDraw::LoadSysParam(nullptr), 0);
}

// ---- the run thread beside the main loop

struct Writer {
  int count = 0;
  std::atomic<int> queued{0};
  std::atomic<bool> failed{false};
};

// Line i across row i in colour i + 1; every seventh request a one-row
// polygon, so point copies cross threads too. A full ring is retried.
void* writeRows(void* arg) {
  auto* w = static_cast<Writer*>(arg);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; i < w->count; ++i) {
    const uint32_t colour = static_cast<uint32_t>(i + 1);
    const int16_t row[] = {0, static_cast<int16_t>(i), kW - 1, static_cast<int16_t>(i)};
    for (;;) {
      const int32_t r = i % 7 == 0 ? VDraw::ScrDrawPolygFunc(row, 2, penWord(kPenSolid, 1), colour, kBrushHollow, 0, 0)
                                   : VDraw::ScrDrawLineFunc(0, i, kW - 1, i, penWord(kPenSolid, 1), colour);
      if (r == 1) break;
      if (std::chrono::steady_clock::now() > until) {
        w->failed = true;
        return nullptr;
      }
      sched_yield();
    }
    w->queued.store(i + 1, std::memory_order_release);
  }
  return nullptr;
}

TEST_F(MacroGraphTest, ThreadQueuingWhileTheMainLoopDrainsLosesAndTearsNothing) {
  constexpr int kRows = 3000;
  VMemory m(kW, kRows, 16);
  clear(m);
  Writer w;
  w.count = kRows;
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, writeRows, &w), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const bool done = w.queued.load(std::memory_order_acquire) == kRows || w.failed.load();
    drawObj.pMem = &m;
    drawMacroRequests();
    if ((done && graphPrmList.empty()) || std::chrono::steady_clock::now() > until) break;
    sched_yield();
  }
  pthread_join(t, nullptr);
  drawObj.pMem = nullptr;
  ASSERT_FALSE(w.failed.load());
  int wrong = 0;
  for (int y = 0; y < kRows; ++y)
    for (int x : {0, kW / 2, kW - 1}) wrong += m.getMemPixel(x, y) != static_cast<uint32_t>(y + 1);
  EXPECT_EQ(wrong, 0);
}

// A cancel that reaches the run thread inside a service acts as the service
// returns: the request is queued whole and no lock stays held.
std::atomic<int> hookStage{0};
bool holdForCancel(size_t n) {
  int idle = 0;
  if (n != sizeof kTriangle || !hookStage.compare_exchange_strong(idle, 1)) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (hookStage.load() != 2 && std::chrono::steady_clock::now() < until) sched_yield();
  return false;
}

// No cleanup handler here: a landing pad in this instrumented frame would
// meet the stack poison that a forced unwind leaves under AddressSanitizer.
std::atomic<int> afterService{0};
void* polygonThenReturn(void*) {
  // As a macro's run thread. NOLINTNEXTLINE(concurrency-thread-canceltype-asynchronous)
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
  VDraw::ScrDrawPolygFunc(kTriangle, 3, penWord(kPenSolid, 1), 0xF800, kBrushSolid, 0x07E0, 0);
  afterService = 1;  // not reached: the pending cancel acts on the way out
  return nullptr;
}

TEST_F(MacroGraphTest, ThreadCancelledInsideAServiceEndsAfterQueuingIt) {
  hookStage = 0;
  afterService = 0;
  VHeapTest::setRefuseHook(holdForCancel);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, polygonThenReturn, nullptr), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (hookStage.load() != 1 && std::chrono::steady_clock::now() < until) sched_yield();
  ASSERT_EQ(hookStage.load(), 1);
  pthread_cancel(t);
  hookStage = 2;
  ASSERT_EQ(pthread_join(t, nullptr), 0);
  VHeapTest::setRefuseHook(nullptr);
  // Ended by the cancel as the service returned (the join result of a
  // cancel acting in pthread_setcancelstate is not PTHREAD_CANCELED here).
  EXPECT_EQ(afterService.load(), 0);
  EXPECT_EQ(graphPrmList.size(), 1);
  // The heap's locks are free: a recorded block comes and goes.
  void* big = VMallocSysHeap(4096);
  ASSERT_NE(big, nullptr);
  VFreeSysHeap(big, 4096);
  EXPECT_GT(changed(drained()), 50);
}

}  // namespace
