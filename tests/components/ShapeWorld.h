// What the shape and vector-symbol tests run on: a project file of records
// placed one after the other, a 16-bit drawing target, a widget that stands
// for a window (its memory and dirty rectangles), and a count of the
// runtime heap's allocations.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VTempHeap.h"
#include "core/project/VHmiFile.h"
#include "graphics/VDraw.h"
#include "screen/VUxHmiScr.h"
#include "screen/VUxWidget.h"
#include "testkit/ProjectBuilder.h"

namespace shapetest {

using testkit::ProjectBuilder;
using Bytes = ProjectBuilder::Bytes;
using Shape = ProjectBuilder::Shape;
using Pixels = std::vector<uint32_t>;

constexpr uint32_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kBack = 0x1234;

inline void fill(VMemory& m, uint32_t v) {
  for (int y = 0; y < m.height(); ++y) m.setMemPixel(0, y, v, m.width());
}

inline Pixels pixels(const VMemory& m) {
  Pixels p;
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x) p.push_back(m.getMemPixel(x, y));
  return p;
}

inline int countNot(const VMemory& m, uint32_t v) {
  int n = 0;
  for (uint32_t p : pixels(m)) n += p != v ? 1 : 0;
  return n;
}

// The picture a drawing makes on a cleared w x h memory.
inline Pixels picture(int w, int h, const std::function<void()>& draw) {
  VMemory m(w, h, 16);
  m.clrMemory();
  VMemory* const saved = drawObj.pMem;
  drawObj.pMem = &m;
  draw();
  drawObj.pMem = saved;
  return pixels(m);
}

inline Shape shape(int32_t type, int l, int t, int r, int b) {
  Shape s;
  s.type = type;
  s.left = static_cast<int16_t>(l);
  s.top = static_cast<int16_t>(t);
  s.right = static_cast<int16_t>(r);
  s.bottom = static_cast<int16_t>(b);
  s.pen.color = kRed;
  return s;
}

// Stands for a window: its memory, the frame width getFrame reports, and
// the dirty rectangles a paint goes by.
class Target : public VUxWidget {
 public:
  Target(int w, int h, int frameWidth = 0) : VUxWidget(nullptr), frameWidth_(frameWidth) {
    frame = VRect(0, 0, w, h);
    memory.init(w, h, 16);
    fill(memory, kBack);
  }
  void initObjMem() override {}
  int scaning() override { return 0; }
  void update() override {}
  void paint(VUxWidget*) override {}
  const VRect* getDirtyRect(int i) const override {
    return i >= 0 && i < static_cast<int>(dirty.size()) ? &dirty[static_cast<size_t>(i)] : nullptr;
  }
  VPen getFrame() const override {
    VPen p;
    p.width = static_cast<uint16_t>(frameWidth_);
    return p;
  }
  std::vector<VRect> dirty;

 private:
  int frameWidth_;
};

// The largest block a damaged record in these small files may cause: far
// below what its count's points or entries would take (the heap's slabs
// come in blocks of some kilobytes).
constexpr size_t kFarBelowTheCount = 0x10000;

// Counts the runtime heap's allocations (and the largest asked) while alive.
class HeapCount {
 public:
  HeapCount() {
    count() = 0;
    largest() = 0;
    VHeapTest::setRefuseHook([](size_t n) {
      ++count();
      if (n > largest()) largest() = n;
      return false;
    });
  }
  ~HeapCount() { VHeapTest::setRefuseHook(nullptr); }
  HeapCount(const HeapCount&) = delete;
  HeapCount& operator=(const HeapCount&) = delete;
  static int& count() {
    static int n = 0;
    return n;
  }
  static size_t& largest() {
    static size_t n = 0;
    return n;
  }
};

class ShapeWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    system_info = VSystemInfo{800, 480, 16, 768000};
    ASSERT_EQ(tempHeapObj.create(1 << 16), 1);
    VUxHmiScr::curPrintFunc = 0;
    drawObj.pMem = nullptr;
    drawObj.alphaTarget = nullptr;
  }
  void TearDown() override {
    delete pfile;
    pfile = nullptr;
    drawObj.pMem = nullptr;
    system_info = VSystemInfo{};
  }
  // Appends a record; its offset (records start behind 16 bytes, so no
  // record sits at 0).
  uint32_t add(const Bytes& r) {
    const auto at = static_cast<uint32_t>(file.size());
    file.insert(file.end(), r.begin(), r.end());
    return at;
  }
  uint32_t add(const Shape& s) { return add(ProjectBuilder::shapeRecord(s)); }
  // The symbol record's offset (its shapes around it).
  uint32_t add(const ProjectBuilder::Symbol& s) {
    const ProjectBuilder::SymbolBytes b = ProjectBuilder::symbolRecord(s);
    return add(b.bytes) + b.lead;
  }
  void open() {
    delete pfile;
    pfile = VHmiFile::fromMemory(file.data(), file.size());
    ASSERT_NE(pfile, nullptr);
  }

  Bytes file = Bytes(16, 0);
};

}  // namespace shapetest
