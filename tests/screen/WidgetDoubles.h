// A concrete widget for the base's tests: a frame, a pixel memory sized to it
// and a settable list of dirty rectangles.
#pragma once
#include <cstring>
#include <vector>

#include "screen/VUxWidget.h"

class TestWidget : public VUxWidget {
 public:
  TestWidget() = default;
  explicit TestWidget(const VRect& f, int depth = 16) : depth_(depth) {
    frame = f;
    initObjMem();
  }
  ~TestWidget() override = default;

  // Sized to the frame and filled with 0xAA, so that clearing shows.
  void initObjMem() override {
    const int w = frame.width() > 0 ? frame.width() : 0;
    const int h = frame.height() > 0 ? frame.height() : 0;
    memory.init(w, h, depth_);
    if (memory.data() != nullptr) std::memset(memory.data(), 0xAA, static_cast<size_t>(memory.bufferSize()));
    localRect = VRect(0, 0, w, h);
  }
  int scaning() override { return 0; }
  void update() override {}
  void paint(VUxWidget*) override {}
  const VRect* getDirtyRect(int i) const override {
    return i >= 0 && i < static_cast<int>(dirty.size()) ? &dirty[static_cast<size_t>(i)] : nullptr;
  }
  int dealButtonDown() override {
    ++presses;
    return pressResult;
  }

  void setPixel16(int x, int y, uint16_t v) { memory.setMemPixel(x, y, v); }

  std::vector<VRect> dirty;
  int presses = 0;
  int pressResult = 0;

 private:
  int depth_ = 16;
};
