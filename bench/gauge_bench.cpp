// A bar graph's and a dial meter's repaint on a value change: one main-loop
// pass (render kit, no display) of a window holding the gauge alone, its word
// LW100 changed before each pass, so that every pass repaints it. Beside them
// a solid fillRect of the bar's rectangle and a fillPolygon of the dial's
// needle polygon (the one the dial draws at that value) on the same screen.
// The ratio lines are time over time: bar_repaint/fillRect,
// dial_repaint/fillPolygon.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/BenchRender.h"
#include "board/PanelPath.h"
#include "components/VCmpBar.h"
#include "components/VCmpPointer.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VRegAddr.h"
#include "graphics/VDraw.h"
#include "graphics/VPolygon.h"
#include "screen/VManageWindow.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/render/Render.h"

namespace {

using B = testkit::ProjectBuilder;

constexpr int kWidth = 320, kHeight = 240;
constexpr int16_t kBarX = 20, kBarY = 20, kBarW = 40, kBarH = 200;
constexpr int16_t kDialX = 100, kDialY = 20, kDialSize = 200;
constexpr uint32_t kValue = 100;
constexpr int16_t kLow = 30, kHigh = 70;  // the two values a pass alternates

B::GaugeScale marks() { return {1, 0xFFFF, 5, 4, 8, 4}; }

// Window 0 over the screen holding a bar graph (with its scale) or a dial
// meter (bands, marks, a type 3 needle with its hub) on LW100.
B::Bytes project(bool dial) {
  B b(26);
  b.settings().setStartWindow(0);
  B::Window w;
  w.right = kWidth - 1;
  w.bottom = kHeight - 1;
  w.brushStyle = 1;
  w.brushColor1 = 0x8410;
  B::CmpRecord r(26);
  if (!dial) {
    B::CmpBar g;
    g.fill = 0x07E0;
    g.background = 0x001F;
    g.frame = 0xFFFF;
    g.high = 1000;
    g.low = -1000;
    g.maximum = 100;
    g.scale = marks();
    r.head(kBarX, kBarY, kBarX + kBarW - 1, kBarY + kBarH - 1).regAddr(B::regAddr(0, VRegAddr::kLW, kValue)).bar(g);
    w.entries.push_back(r.entry(VCmpBar::kType));
  } else {
    B::CmpDial d;
    d.style = 0;
    d.start = 225;
    d.end = 135;
    d.colour = 0xF800;
    d.maximum = 100;
    d.scale = marks();
    d.bandFlags = 1;
    d.high = 80;
    d.low = 20;
    d.thickness = 8;
    d.outerRadius = 90;
    d.highColour = 0xF800;
    d.lowColour = 0xFFE0;
    d.normalColour = 0x07E0;
    d.needleFlags = 0x0813;  // type 3, hub, width 8
    d.lengthLimit = 85;
    d.hubDiameter = 12;
    d.hubColour = 0xFFFF;
    r.head(kDialX, kDialY, kDialX + kDialSize - 1, kDialY + kDialSize - 1)
        .regAddr(B::regAddr(0, VRegAddr::kLW, kValue))
        .dial(d);
    w.entries.push_back(r.entry(VCmpPointer::kType));
  }
  b.addWindow(w);
  return b.build().bytes();
}

template <class T>
T* firstOf(VManageWindow* w) {
  if (w == nullptr) return nullptr;
  for (VListHead* l = w->cmpList.next; l != &w->cmpList; l = l->next)
    if (auto* c = dynamic_cast<T*>(VUxWidget::ofCmpNode(l))) return c;
  return nullptr;
}

// The dial's needle polygon at kHigh, in screen coordinates; empty when the
// dial could not be opened.
std::vector<VPoint>& needle() {
  static std::vector<VPoint> p;
  return p;
}

void BM_Repaint(benchmark::State& state) {
  const bool dial = state.range(0) != 0;
  benchrender::TempRoot root("gauge-bench");
  const B::Bytes bytes = project(dial);
  testkit::Render r;
  if (!benchrender::open(state, r, root, bytes, kWidth, kHeight)) return;
  VLwObj* lw = VLwObj::Instance();
  lw->writeLwDat(kValue, kHigh);
  r.pass(2);  // the first paint is not a steady pass
  if (dial) {
    VCmpPointer* p = firstOf<VCmpPointer>(r.window());
    if (p == nullptr) {
      state.SkipWithError("no dial in the window");
      return;
    }
    VPoint pts[7];
    const int n = p->needlePoints(pts);
    needle().clear();
    for (int i = 0; i < n; ++i) needle().push_back(VPoint(pts[i].x + kDialX, pts[i].y + kDialY));
  } else if (firstOf<VCmpBar>(r.window()) == nullptr) {
    state.SkipWithError("no bar in the window");
    return;
  }
  bool high = true;
  for (auto _ : state) {
    high = !high;
    lw->writeLwDat(kValue, high ? kHigh : kLow);
    r.pass(1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Repaint)->Name("gauge/repaint")->ArgName("dial")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

VMemory& screen() {
  static VMemory m(kWidth, kHeight, 16);
  return m;
}

void prepare() {
  drawObj = VDraw();
  drawObj.pMem = &screen();
  drawObj.pen.style = kPenSolid;
  drawObj.pen.width = 1;
  drawObj.pen.color = 0xF800;
  drawObj.brush = VBrush(kBrushSolid, 0x07E0, 0x07E0);
}

void BM_FillRect(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    drawObj.fillRect(kBarX, kBarY, kBarW, kBarH);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillRect)->Name("gauge/fillRect_bar")->Unit(benchmark::kMicrosecond);

// Runs after the dial's row has taken its needle (registration order).
void BM_FillPolygon(benchmark::State& state) {
  if (needle().size() < 3) {
    state.SkipWithError("no needle polygon (the dial row did not run)");
    return;
  }
  prepare();
  const VRect ref(0, 0, kWidth, kHeight);
  for (auto _ : state) {
    VPolygon polygon;
    if (polygon.setPointArr(needle().data(), static_cast<int>(needle().size()))) drawObj.fillPolygon(polygon, ref, 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillPolygon)->Name("gauge/fillPolygon_needle")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return benchratio::runWithRatios(argc, argv,
                                   {{"bar_repaint/fillRect", "gauge/repaint/dial:0", "gauge/fillRect_bar"},
                                    {"dial_repaint/fillPolygon", "gauge/repaint/dial:1", "gauge/fillPolygon_needle"}});
}
