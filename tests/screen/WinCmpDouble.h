// A component double for the window's drawing and input tests: a frame in
// window coordinates, a memory filled with one colour, settable answers of
// the component operations, and a shared log of the calls that order matters
// for.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "screen/VManageWindow.h"

namespace wintest {

inline std::vector<std::string>& callLog() {
  static std::vector<std::string> log;
  return log;
}

class CmpDouble : public VUxWidget {
 public:
  CmpDouble(const char* name, const VRect& f, uint32_t colour = 0xF800)
      : VUxWidget(nullptr), name_(name), colour_(colour) {
    frame = f;
    localRect = VRect(0, 0, f.width(), f.height());
    dirty.push_back(f);
  }
  ~CmpDouble() override = default;

  // Adds itself at the front of w's components (the window owns it).
  static CmpDouble* addTo(VManageWindow& w, const char* name, const VRect& f, uint32_t colour = 0xF800) {
    auto* c = new CmpDouble(name, f, colour);
    c->insert(&w.cmpList);
    return c;
  }

  void initObjMem() override {
    memory.init(frame.width(), frame.height(), 16);
    for (int y = 0; y < memory.height(); ++y) memory.setMemPixel(0, y, colour_, memory.width());
  }
  // Its look: its colour over drawObj's target, which addCmpt points at the
  // own memory.
  void display() override {
    VMemory* m = drawObj.pMem;
    if (m == nullptr) return;
    for (int y = 0; y < m->height(); ++y) m->setMemPixel(0, y, colour_, m->width());
  }
  int scaning() override { return 0; }
  void update() override {}
  void paint(VUxWidget* target) override {
    if (memory.data() == nullptr) initObjMem();
    bitBlt(memory, target->memory, VPoint(0, 0), frame.topLeft(), frame.width(), frame.height(), kRopCopy);
  }
  const VRect* getDirtyRect(int i) const override {
    return i >= 0 && i < static_cast<int>(dirty.size()) ? &dirty[static_cast<size_t>(i)] : nullptr;
  }

  bool buttonDowningCmp(int& result) override {
    note("press");
    result |= pressBits;
    return takes;
  }
  bool dblClickingCmp(int& result) override {
    note("dbl");
    result |= pressBits;
    return takes;
  }
  int isEnable(int) const override { return enabled ? 1 : 0; }
  int isShow() const override { return shows ? 1 : 0; }
  int wheel(int n) override {
    note("wheel" + std::to_string(n));
    return wheelResult;
  }
  int hotRects(VRect* out) const override {
    for (size_t i = 0; i < hot.size(); ++i) out[i] = hot[i];
    return static_cast<int>(hot.size());
  }
  int swLibText() override { return swResult; }
  int collectPrintData(VMemory&, int mode) override {
    note("print" + std::to_string(mode));
    return 1;
  }
  int doUp() override {
    note("up");
    return keyResult;
  }
  int doDown() override {
    note("down");
    return keyResult;
  }
  int doNext() override {
    note("next");
    return keyResult;
  }
  int doPrev() override {
    note("prev");
    return keyResult;
  }
  int doExe() override {
    note("exe");
    return keyResult;
  }
  int doEsc() override {
    note("esc");
    return keyResult;
  }
  void insertSeqNd(VListHead* list) override { linkInputSorted(list); }
  uint32_t seqNo() const override { return seq; }

  void note(const std::string& what) const { callLog().push_back(name_ + ":" + what); }

  std::vector<VRect> dirty;  // window coordinates; the frame at first
  std::vector<VRect> hot;    // at most 4
  int pressBits = 0;
  bool takes = true;
  bool enabled = true;
  bool shows = true;
  int wheelResult = 0;
  int swResult = 0;
  int keyResult = 0;
  uint32_t seq = 0;

 private:
  std::string name_;
  uint32_t colour_;
};

// A window whose composition raster operation is chosen (pop-ups blend).
class RopWindow : public VManageWindow {
 public:
  explicit RopWindow(VManageWindow* parent = nullptr, int rop = 0) : VManageWindow(parent), rop_(rop) {}
  int transparence() const override { return rop_; }
  void setRop(int rop) { rop_ = rop; }

 private:
  int rop_;
};

// A window at f on the screen with its memory, shown, not yet opened from
// a record; a brush style 0 means no background.
inline void placeWindow(VManageWindow& w, const VRect& f, uint32_t brushColour = 0, int number = 1) {
  w.frame = f;
  w.localRect = VRect(0, 0, f.width(), f.height());
  w.header.number = static_cast<int16_t>(number);
  if (brushColour != 0) w.header.brush = VBrush(kBrushSolid, brushColour, 0);
  w.initObjMem();
}

// Links w at the end (front) of list.
inline void linkLast(VManageWindow& w, VListHead& list) { w.sibNode.insertBefore(&list); }

}  // namespace wintest
