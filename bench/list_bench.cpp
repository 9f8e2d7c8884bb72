// A 20-row list box repaint after one browse step (rows "row i", pitch 20
// in a view of 20 rows) beside drawing the same 20 lines with
// dispOneLineString into the same memory. Then main-loop passes (render kit,
// no display) of a window holding a list input of 1000 label rows on LW0 in
// 200 x 240 pixels (12 rows shown), idle, with the selection jumping between
// the first and the last row, and after one wheel notch through the window's
// dispatch, each beside the pass of the empty window. Ratio lines: time over
// the baseline's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchRatio.h"
#include "bench/BenchRender.h"
#include "board/PanelPath.h"
#include "components/VCmpListBox.h"
#include "components/VCmpNormList.h"
#include "graphics/VStrList.h"
#include "graphics/VTextDraw.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/render/Render.h"

namespace {

using B = testkit::ProjectBuilder;

constexpr int kRows = 1000;
constexpr int kWidth = 400, kHeight = 300;

// Window 0 over the screen; with rows, a list input at (10, 10) of 200 x 240
// whose row i holds the value i and the label "row i".
B::Bytes project(int rows) {
  B b(26);
  b.setFontSegment(B::FontSegment{});
  b.settings().setStartWindow(0);
  B::Window w;
  w.right = kWidth - 1;
  w.bottom = kHeight - 1;
  w.brushStyle = 1;
  w.brushColor1 = 0x8410;
  if (rows > 0) {
    B::CmpRecord r(26);
    r.head(10, 10, 209, 249).regAddr(B::regAddr(0, VRegAddr::kLW, 0));
    B::CmpMultiState m;
    m.textKind = 1;
    B::CmpValueList v;
    for (int i = 0; i < rows; ++i) {
      std::u16string s = u"row ";
      for (char c : std::to_string(i)) s += static_cast<char16_t>(c);
      m.texts.push_back(B::labelFace({0, 0, 179, 19}, {0x0000, 16, 0, 0}, s));
      v.values.push_back(i);
    }
    r.multiState(m);
    v.write = B::regAddr(0, VRegAddr::kLW, 10);
    v.selColor = 0x07E0, v.bgColor = 0xFFFF;
    r.valueList(v);
    w.entries.push_back(r.entry(VCmpNormList::kListType));
  }
  b.addWindow(w);
  return b.build().bytes();
}

// A list box of kBoxRows flat rows "row i", font size 16 and spacing 4.
class BenchBox : public VCmpListBox {
 public:
  explicit BenchBox(int offset) : VCmpListBox(offset) {
    for (int i = 0; i < kBoxRows; ++i) new VStrList(&rows, ("row " + std::to_string(i)).c_str(), "");
    rowCount = VStrList::Items(&rows);
    rowSpacing = 4;
    contentWidth = strLenMax() * charWidth();
  }
  static constexpr int kBoxRows = 200;
};

constexpr int kShown = 20, kPitch = 20;

// An empty window over the screen and, appended, the list box's record:
// 200 x 400 at (0, 0), font size 16 in black.
B::Bytes boxProject(uint32_t* at) {
  B b(26);
  b.setFontSegment(B::FontSegment{});
  b.settings().setStartWindow(0);
  B::Window w;
  w.right = kWidth - 1;
  w.bottom = kHeight - 1;
  b.addWindow(w);
  B::Image im = b.build();
  B::CmpRecord r(26);
  r.head(0, 0, 199, kShown * kPitch - 1).regAddr(B::regAddr(0, VRegAddr::kLW, 0)).multiState({});
  r.u32(0x0000).u16(16).u8(0).u8(0);
  *at = im.append(r.bytes(static_cast<uint32_t>(im.size())));
  return im.bytes();
}

enum class Draw { Repaint, Lines };

void BM_Box(benchmark::State& state, Draw draw) {
  benchrender::TempRoot root("list-bench");
  uint32_t at = 0;
  const B::Bytes bytes = boxProject(&at);
  testkit::Render r;
  if (!benchrender::open(state, r, root, bytes, kWidth, kHeight)) return;
  BenchBox box(static_cast<int>(at));
  box.initObjMem();
  if (box.memory.data() == nullptr || box.pitch() != kPitch || box.frame.height() != kShown * kPitch) {
    state.SkipWithError("no list box of 20 rows");
    return;
  }
  VMemory* const target = drawObj.pMem;
  int turn = 0;
  for (auto _ : state) {
    // One row down and back up, so every pass draws rows 0..20 or 1..21.
    const int top = ++turn % 2;
    if (draw == Draw::Repaint) {
      box.browseBy(0, top != 0 ? kPitch : -kPitch);
      box.dispState(0);
    } else {
      drawObj.pMem = &box.memory;
      box.memory.clrMemory();
      for (int i = 0; i < kShown; ++i) {
        const std::string s = "row " + std::to_string(top + i);
        dispOneLineString(drawObj, reinterpret_cast<const uint8_t*>(s.c_str()), box.font,
                          VRect(0, i * kPitch, box.frame.width(), 16), -1, 0);
      }
      drawObj.pMem = target;
    }
    benchmark::DoNotOptimize(box.memory.data());
  }
  if (draw == Draw::Repaint && box.topRow != turn % 2) state.SkipWithError("the browse step did not scroll");
  state.SetItemsProcessed(state.iterations());
}

enum class Step { Idle, Select, Wheel };

void BM_Pass(benchmark::State& state, int rows, Step step) {
  benchrender::TempRoot root("list-bench");
  const B::Bytes bytes = project(rows);
  testkit::Render r;
  if (!benchrender::open(state, r, root, bytes, kWidth, kHeight)) return;
  r.pass(2);  // the first paint is not a steady pass
  std::string err;
  int turn = 0;
  for (auto _ : state) {
    ++turn;
    if (step == Step::Select) {
      r.set("LW0", turn % 2 != 0 ? kRows - 1 : 0, &err);
    } else if (step == Step::Wheel) {
      curMsg.pos = VMsg::pack(50, 100);
      r.window()->dealWheel(turn % 2 != 0 ? 1 : -1);
    }
    r.pass(1);
  }
  if (step == Step::Select) {
    VListHead* first = r.window()->cmpList.next;
    const auto* list = first != &r.window()->cmpList ? dynamic_cast<VCmpNormList*>(VUxWidget::ofCmpNode(first))
                                                     : nullptr;
    if (list == nullptr || list->selRow != (turn % 2 != 0 ? kRows - 1 : 0))
      state.SkipWithError("the list does not follow LW0");
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("listbox/repaint_20_rows", BM_Box, Draw::Repaint)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("text/dispOneLineString_20", BM_Box, Draw::Lines)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("window/empty_pass", BM_Pass, 0, Step::Idle)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("list/idle_pass_1000", BM_Pass, kRows, Step::Idle)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("list/select_pass_1000", BM_Pass, kRows, Step::Select)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("list/wheel_pass_1000", BM_Pass, kRows, Step::Wheel)->Unit(benchmark::kMicrosecond);
  return benchratio::runWithRatios(argc, argv,
                                   {{"listbox_repaint/lines_20", "listbox/repaint_20_rows",
                                     "text/dispOneLineString_20"},
                                    {"list_idle/empty_pass", "list/idle_pass_1000", "window/empty_pass"},
                                    {"list_select/empty_pass", "list/select_pass_1000", "window/empty_pass"},
                                    {"list_wheel/empty_pass", "list/wheel_pass_1000", "window/empty_pass"}});
}
