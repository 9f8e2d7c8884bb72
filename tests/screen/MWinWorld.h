// Shared fixture of the window-kind and pop-up tests: a model-150 SRAM, a
// mapped segment, an 800 x 480 screen, the recording double for one type
// code, and projects loaded from ProjectBuilder images held in memory.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "screen/VCmptFactory.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VPopUpMWin.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/RecordingCmpt.h"
#include "testkit/SramFixture.h"

namespace mwintest {

inline constexpr int32_t kDouble = 0x201;

// A window record with one double component at (0, 0)-(9, 9).
inline testkit::ProjectBuilder::Window win(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t kind = 0,
                                           uint8_t frameByte = 0) {
  testkit::ProjectBuilder::Window w;
  w.left = x1;
  w.top = y1;
  w.right = x2;
  w.bottom = y2;
  w.kind = kind;
  w.frameByte = frameByte;
  testkit::ProjectBuilder::WinEntry e;
  e.type = kDouble;
  testkit::ProjectBuilder::CmptDouble d;
  d.right = 9;
  d.bottom = 9;
  d.flags = 1;
  e.record = testkit::ProjectBuilder::cmptDoubleRecord(d);
  w.entries.push_back(e);
  return w;
}

// The fixture; a test class gives the services the windows see.
class MWinTest : public LocalRegsFixture {
 protected:
  virtual VWinServices& services() = 0;

  void SetUp() override {
    LocalRegsFixture::SetUp();
    UxHmiObj.popUpList.selfLink();
    ASSERT_TRUE(testkit::createSram(524288, 150));
    mapSegment(false);
    VLwObj::mode = 16;
    system_info = VSystemInfo{800, 480, 16, 768000};
    VCmptFactory::clearRows();
    testkit::RecordingCmpt::registerFor({kDouble});
    testkit::RecordingCmpt::resetLog();
    setWinServices(&services());
    procMsgList.reset();
    lastMsgList.reset();
    UxHmiObj.frame = VRect(0, 0, 800, 480);
    UxHmiObj.dirtyCount = 0;
  }
  void TearDown() override {
    // A failed case leaves no stale pop-ups to the next one.
    UxHmiObj.popUpList.selfLink();
    UxHmiObj.frame = VRect();
    UxHmiObj.dirtyCount = 0;
    setWinServices(nullptr);
    VCmptFactory::clearRows();
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
    VLwObj::mode = 0;
    system_info = VSystemInfo{};
    VManageWindow::curOperWindow = nullptr;
    LocalRegsFixture::TearDown();
  }
  void load(const testkit::ProjectBuilder& b) {
    image_ = b.build().bytes();
    pfile = VHmiFile::fromMemory(image_.data(), image_.size());
    testing::internal::CaptureStderr();
    const int r = VUxHmiScr::readGlobalData();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, 1) << err;
  }
  // The numbers of w's child windows, in list order.
  std::vector<int> children(const VManageWindow& w) {
    std::vector<int> ns;
    for (const VListHead* l = w.childList.next; l != &w.childList; l = l->next)
      ns.push_back(VManageWindow::ofSibling(l)->number());
    return ns;
  }

  std::vector<unsigned char> image_;
};

}  // namespace mwintest
