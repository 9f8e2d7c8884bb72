// A panel root with SRAM of a chosen model and a frame-buffer stand-in opened
// as the runtime opens it, the composition memory sized to it, and window
// doubles with fixed frames.
#pragma once
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "board/PanelFb.h"
#include "board/PanelPath.h"
#include "core/base/VBytes.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VThread.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VLwObjPass.h"
#include "core/regs/VSysRegHooks.h"
#include "graphics/VDraw.h"
#include "screen/VDirtRectList.h"
#include "screen/VServices.h"
#include "screen/VSysRegHooksScreen.h"
#include "screen/VUxDispDev.h"
#include "screen/VUxHmiScr.h"
#include "testkit/SramFixture.h"

namespace screentest {

constexpr uint16_t kSentinel = 0x5A5A;

// A window of the tree: a fixed frame, marked dirty in update when asked,
// painted in one colour.
class WindowDouble : public VUxWidget {
 public:
  WindowDouble(int number, const VRect& f, uint32_t colour) : VUxWidget(nullptr), number_(number), colour_(colour) {
    frame = f;
    localRect = VRect(0, 0, f.width(), f.height());
  }
  ~WindowDouble() override = default;
  void initObjMem() override {}
  int scaning() override { return 0; }
  void update() override {
    if (dirty) UxHmiObj.addDirtyRect(frame);
    dirty = false;
  }
  // Fills its frame in the target's memory.
  void paint(VUxWidget* target) override {
    for (int y = frame.y1; y <= frame.y2; ++y) target->memory.setMemPixel(frame.x1, y, colour_, frame.width());
  }
  const VRect* getDirtyRect(int) const override { return nullptr; }
  int collectPrintData(VMemory& dst, int mode) override {
    printMode = mode;
    printFrame = frame;
    printFlags = flags;
    for (int y = frame.y1; y <= frame.y2; ++y) dst.setMemPixel(frame.x1, y, colour_, frame.width());
    return 1;
  }
  int number() const { return number_; }

  bool dirty = true;
  int printMode = -1;
  VRect printFrame;
  uint32_t printFlags = 0;

 private:
  int number_;
  uint32_t colour_;
};

class WindowsDouble : public VScreenWindows {
 public:
  void update(VUxHmiScr&) override {
    for (WindowDouble* w : list) w->update();
  }
  void paint(VUxHmiScr& scr) override {
    for (WindowDouble* w : list) w->paint(&scr);
  }
  int collectPrintData(VMemory& image, int function) override {
    int n = 0;
    for (WindowDouble* w : list) n += contribute ? w->collectPrintData(image, function) : 0;
    return n;
  }
  VUxWidget* findWindow(int number) override {
    for (WindowDouble* w : list)
      if (w->number() == number) return w;
    return nullptr;
  }
  std::vector<WindowDouble*> list;
  bool contribute = true;
};

inline void setSetting32(size_t off, uint32_t v) { vbytes::storeU32Le(glob_append_info.raw + off, v); }

class ScreenFixture : public LocalRegsFixture {
 protected:
  // SRAM of model, then a stand-in of w x h x bits opened by the device.
  void openScreen(uint8_t model, int w, int h, int bits) {
    ASSERT_TRUE(testkit::createSram(524288, model));
    std::string err;
    ASSERT_EQ(board::createFbStandIn(w, h, bits, &err), 0) << err;
    ASSERT_EQ(UxDispDev.init(), 1);
    UxDispDev.initObjMem();
    UxHmiObj.initObjMem();
    UxHmiObj.setWindows(&windows);
    fillFb(kSentinel);
  }
  // The main loop's system-register pass with the screen's hooks, as gui
  // has them; TearDown takes them back.
  void wireSysRegPass() {
    lastSeen().reset();
    registerSysRegHooks();
    VUxHmiScr::hooks().disposeLocalData = [] { VLwObj::Instance()->disposeLocalData(); };
    sysRegPass_ = true;
  }
  void TearDown() override {
    if (sysRegPass_) {
      resetSysRegHooks();
      lastSeen().reset();
      sysRegPass_ = false;
    }
    if (threadGroup[kThreadWeb] != 0) pthread_join(threadGroup[kThreadWeb], nullptr);
    threadGroup[kThreadWeb] = 0;
    UxHmiObj.setWindows(nullptr);
    UxHmiObj.dirtyCount = 0;
    UxHmiObj.scrFlags = 0;
    UxHmiObj.webServerStarted = false;
    UxHmiObj.memory.freeMem();
    VUxHmiScr::hooks() = VHmiScrHooks{};
    dirtRectList.reset();
    GlobHmiStatus = 0;
    UxDispDev.closeDev();
    drawObj.pMem = nullptr;
    glob_append_info = AppendGlobInfo{};
    system_info = VSystemInfo{};
    resetServices();
    LocalRegsFixture::TearDown();
  }
  void fillFb(uint32_t v) {
    VMemory& m = UxDispDev.memory;
    for (int y = 0; y < m.height(); ++y) m.setMemPixel(0, y, v, m.width());
  }
  void fillComposition(uint32_t v) {
    VMemory& m = UxHmiObj.memory;
    for (int y = 0; y < m.height(); ++y) m.setMemPixel(0, y, v, m.width());
  }
  uint32_t fb(int x, int y) const { return UxDispDev.memory.getMemPixel(x, y); }
  // Pixels of the frame buffer outside r that are not v.
  int countOutside(const VRect& r, uint32_t v) const {
    int n = 0;
    const VMemory& m = UxDispDev.memory;
    for (int y = 0; y < m.height(); ++y)
      for (int x = 0; x < m.width(); ++x)
        if (!r.contains(VPoint(x, y)) && m.getMemPixel(x, y) != v) ++n;
    return n;
  }
  // One main-loop pass of the repaint.
  void pass() {
    UxHmiObj.update();
    UxHmiObj.doScrDraw();
    UxHmiObj.paint(&UxDispDev);
  }

  WindowsDouble windows;

 private:
  bool sysRegPass_ = false;
};

}  // namespace screentest
