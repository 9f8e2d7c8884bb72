// What the component base tests run on: local registers, a link object whose
// answers a test sets (status and value of every PLC read, writes recorded),
// a test component that reads the probe-like class part, recording window
// services, and projects whose window 0 holds test components and whose
// window 1 is the confirmation window.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "components/VCmpMessage.h"
#include "components/VOpConfirmCtrl.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VTimer.h"
#include "core/heap/VHashFrm.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/services/VAuthUserInf.h"
#include "graphics/VAudio.h"
#include "screen/VCmptFactory.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinServices.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"

namespace cmptest {

using testkit::ProjectBuilder;
using Rec = ProjectBuilder::CmpRecord;

constexpr int32_t kTestType = 0x7E01;  // outside the factory table

inline ProjectBuilder::RegAddrBytes lwBytes(uint32_t n) { return ProjectBuilder::regAddr(0, VRegAddr::kLW, n); }
inline VRegAddr lwAddr(uint32_t n, int16_t count = 1) {
  return VRegAddr::load(ProjectBuilder::regAddr(0, VRegAddr::kLW, n, count).data());
}
// A word of PLC area 0 on link 0 (served by the test link object).
inline VRegAddr plcAddr(uint32_t n, uint8_t station = 0, uint8_t plcId = 0) {
  return VRegAddr::load(ProjectBuilder::regAddr(station, 0, n, 1, 2, plcId).data());
}

// Answers every PLC read with one status and value; records writes.
class FakeLink : public VComObj {
 public:
  int recvCommDat(const VRegAddr& a, void* buf, int, int) override {
    fill(a, static_cast<unsigned char*>(buf));
    return status;
  }
  int recvBlockCommDat(const VRegAddr* addrs, int n, void* out, int) override {
    auto* p = static_cast<unsigned char*>(out);
    for (int i = 0; i < n; ++i) {
      *p++ = static_cast<unsigned char>(status);
      fill(addrs[i], p);
      p += addrs[i].getBytes();
    }
    return 1;
  }
  int sendCommDat(const VRegAddr& a, const void* data, int cmd, int slot) override {
    int32_t v = 0;
    if (data != nullptr) std::memcpy(&v, data, static_cast<size_t>(std::min(a.getBytes(), 4)));
    writes.push_back({a, v, cmd, slot});
    return writeResult;
  }
  int readChangeWriteCommDat(const VModeSetReg&, int, int) override { return 1; }

  struct Write {
    VRegAddr addr;
    int32_t value;
    int cmd;
    int slot;
  };
  int status = 1;
  int32_t value = 0;
  int writeResult = 1;
  std::vector<Write> writes;

 private:
  void fill(const VRegAddr& a, unsigned char* p) const {
    const int n = a.getBytes();
    for (int i = 0; i < n; ++i) p[i] = i < 4 ? static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * i)) : 0;
  }
};

inline std::vector<std::string>& events() {
  static std::vector<std::string> e;
  return e;
}

// Class part: u32, u32, sound (from 24), control blocks (above 24). It
// answers presses with pressResult and counts its calls.
class TestCmp : public VCmpMessage {
 public:
  TestCmp() = default;
  explicit TestCmp(int offset) : VCmpMessage(offset) {
    VHmiFile::Cursor& c = recCursor();
    colours[0] = c.u32();
    colours[1] = c.u32();
    initAudioInf(c);
    initCtrlCmpInf(c);
    afterParts = c.pos();
  }
  int dealButtonDown() override {
    ++downs;
    events().push_back("down");
    return pressResult;
  }
  int dealButtonUp() override {
    ++ups;
    return 0;
  }
  void update() override {
    ++updates;
    if (updateSets >= 0) setDrawState(static_cast<uint32_t>(updateSets));
  }
  VImage* getImageBuf(int) override { return image; }
  int dispState(int) override { return 1; }

  uint32_t colours[2] = {};
  uint64_t afterParts = 0;
  int pressResult = 1;
  int downs = 0, ups = 0, updates = 0;
  int updateSets = -1;  // the state update leaves, -1 unchanged
  VImage* image = nullptr;
};

class RecordingWin : public VWinServices {
 public:
  void orPendingResult(int r) override { pending |= r; }
  void addButtDownMsg(VUxWidget* c, VManageWindow*) override { pressed.push_back(c); }
  int pending = 0;
  std::vector<VUxWidget*> pressed;
};

// A window of 400 x 300 at (0, 0) holding the records as test components.
// A 16-bit picture record of w x h pixels of one colour.
inline ProjectBuilder::Picture solidPicture(uint16_t colour, uint16_t w, uint16_t h) {
  ProjectBuilder::Picture p;
  p.width = w;
  p.height = h;
  p.bpp = 16;
  for (int i = 0; i < w * h; ++i) {
    p.pixels.push_back(static_cast<uint8_t>(colour));
    p.pixels.push_back(static_cast<uint8_t>(colour >> 8));
  }
  return p;
}

inline ProjectBuilder::Window window(const std::vector<Rec>& recs) {
  ProjectBuilder::Window w;
  w.left = 0;
  w.top = 0;
  w.right = 399;
  w.bottom = 299;
  for (const Rec& r : recs) w.entries.push_back(r.entry(kTestType));
  return w;
}

class CmpWorld : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 150));
    mapSegment(false);
    VLwObj::mode = 16;
    system_info = VSystemInfo{800, 480, 16, 768000};
    VCmptFactory::clearRows();
    VCmptFactory::Row row;
    row.type = kTestType;
    row.make = [](const VCmptArgs& a) -> VUxWidget* { return new TestCmp(a.offset); };
    row.install = VCmptInstall::Prepared;
    ASSERT_TRUE(VCmptFactory::registerRow(row));
    setWinServices(&svc);
    VComObj::setTestLinkObj(&link);
    VPLCErrInfo::resetAll();
    events().clear();
    OpCnfmCtrl.init();
    oldTouchMovMsg = VDragMsg{};
    curMsg = VMsg{};
    globSafeGrade = 0;
    VAuthUserInf::Instance()->resetForTest();
    timerResetForTest();
    timerSetManual(true);
  }
  // Opens window 0 of a project of version whose window w lists one factory
  // entry per record, in order.
  void openRecords(int32_t version, const std::vector<std::pair<int32_t, Rec>>& recs,
                   ProjectBuilder::Window w = window({})) {
    ProjectBuilder b(version);
    for (const auto& [type, r] : recs) w.entries.push_back(r.entry(type));
    b.addWindow(w);
    const ProjectBuilder::Image im = b.build();
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    ASSERT_NE(pfile, nullptr);
    ASSERT_EQ(VUxHmiScr::readGlobalData(), 1);
    win = new VManageWindow();
    ASSERT_EQ(win->open(0), 1);
  }
  // Component i of the open window as T; null when there is none or it is
  // not a T.
  template <class T = VUxWidget>
  T* widgetAt(int i) const {
    VListHead* l = win->cmpList.next;
    for (; i > 0 && l != &win->cmpList; --i) l = l->next;
    return l == &win->cmpList ? nullptr : dynamic_cast<T*>(VUxWidget::ofCmpNode(l));
  }
  void TearDown() override {
    delete win;
    win = nullptr;
    timerSetManual(false);
    timerResetForTest();
    VAudio::setPlayHook(nullptr);
    VComObj::setTestLinkObj(nullptr);
    setWinServices(nullptr);
    VCmptFactory::clearRows();
    VUxHmiScr::releaseGlobalData();
    VUxHmiScr::hooks() = VHmiScrHooks{};
    delete pfile;
    pfile = nullptr;
    OpCnfmCtrl.init();
    VPLCErrInfo::resetAll();
    VAuthUserInf::Instance()->resetForTest();
    globSafeGrade = 0;
    VLwObj::mode = 0;
    system_info = VSystemInfo{};
    VManageWindow::curOperWindow = nullptr;
    LocalRegsFixture::TearDown();
  }

  // Project of format version with window 0 (the records) and window 1 (the
  // confirmation window, 100 x 60), opened; false when it does not load.
  void open(int32_t version, const std::vector<Rec>& recs, int confirmWindow = 1) {
    ProjectBuilder b(version);
    b.addWindow(window(recs));
    ProjectBuilder::Window box;
    box.left = 10;
    box.top = 10;
    box.right = 109;
    box.bottom = 69;
    b.addWindow(box);
    b.settings().setConfirmWindow(confirmWindow);
    const ProjectBuilder::Image im = b.build();
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    ASSERT_NE(pfile, nullptr);
    testing::internal::CaptureStderr();
    const int r = VUxHmiScr::readGlobalData();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, 1) << err;
    win = new VManageWindow();
    ASSERT_EQ(win->open(0), 1);
  }
  // Component i of the open window.
  TestCmp* cmp(int i = 0) const {
    VListHead* l = win->cmpList.next;
    for (; i > 0 && l != &win->cmpList; --i) l = l->next;
    return l == &win->cmpList ? nullptr : static_cast<TestCmp*>(VUxWidget::ofCmpNode(l));
  }
  static void tick(int n = 1) {
    for (int i = 0; i < n; ++i) timerTickOnce();
  }

  RecordingWin svc;
  FakeLink link;
  VManageWindow* win = nullptr;
};

}  // namespace cmptest
