// A window's station group against a scripted server on loopback: the PLC
// address offset in force when the window opens, and each later offset,
// reach the server's registrations as loaded addresses plus the offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/link/VComBase.h"
#include "core/link/VIpMapTable.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "screen/VCmptFactory.h"
#include "screen/VManageWindow.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinCommBuf.h"
#include "testkit/FakeGate.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/RecordingCmpt.h"
#include "testkit/SramFixture.h"
#include "tests/core/link/LinkTestWorld.h"

namespace {

using testkit::FakeGate;
using testkit::ProjectBuilder;
using testkit::RecordingCmpt;

constexpr uint8_t kOwn = 3;
constexpr int32_t kDouble = 0x201;

// A list entry whose record follows the list.
ProjectBuilder::WinEntry entryOf(int32_t type, ProjectBuilder::Bytes record) {
  ProjectBuilder::WinEntry e;
  e.type = type;
  e.record = std::move(record);
  return e;
}

class WindowStationTest : public SramFixture {
 protected:
  void SetUp() override {
    SramFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 150));
    system_info = VSystemInfo{800, 480, 16, 768000};
    VCmptFactory::clearRows();
    RecordingCmpt::registerFor({kDouble});
    prevSleep_ = setPanelSleepHook(linktest::noSleep);
    std::string err;
    ASSERT_TRUE(gate_.start(0, &err)) << err;
  }
  void TearDown() override {
    linktest::releaseGateLinks(gate_, prevSleep_);
    VCmptFactory::clearRows();
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
    VPLCErrInfo::resetAll();
    local_ip_info = VLocalIPInfo{};
    timer_info.store(0);
    system_info = VSystemInfo{};
    VManageWindow::PlcAddrOffset = {};
    VManageWindow::curOperWindow = nullptr;
    VLwObj::Instance()->unmapForTest();
    SramFixture::TearDown();
  }
  // Loads the project, then points station kOwn at the gate.
  void load(const ProjectBuilder& b) {
    const ProjectBuilder::Image im = b.build();
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    testing::internal::CaptureStderr();
    const int r = VUxHmiScr::readGlobalData();
    const std::string out = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, 1) << out;
    ASSERT_TRUE(linktest::resetLinkWorld(seg_, kOwn, 0));
    stations_ = {linktest::loopbackStation(kOwn, static_cast<uint16_t>(gate_.port()))};
    pIpMapRecords = stations_.data();
    map_tab_len = 1;
    ASSERT_EQ(VIpMapTable::initIpMapTab(), 1);
  }
  // One main-loop pass of the window's groups and the block-read thread.
  void pass(VManageWindow& w) {
    w.blockComm();
    VComBase::passOnce();
  }
  // The registrations (1, with the first address's start) and the
  // unregistrations (2) so far, once at least n of them arrived.
  std::vector<std::string> registrations(size_t n) const {
    std::vector<std::string> got;
    for (size_t seen = gate_.frames().size();; ++seen) {
      got.clear();
      for (const auto& f : gate_.frames()) {
        VRegAddr a{};
        if (f.command() == 1 && f.address(0, &a)) got.push_back("1@" + std::to_string(a.reg_addr_start));
        if (f.command() == 2) got.push_back("2");
      }
      if (got.size() >= n || !gate_.waitFrames(seen + 1, 2000)) return got;
    }
  }

  std::vector<uint8_t> seg_;
  FakeGate gate_;
  std::vector<VIpMapRecord> stations_;
  PanelSleepFn prevSleep_ = nullptr;
};

TEST_F(WindowStationTest, OffsetsReachTheRegistrationsFromTheLoadedAddresses) {
  ProjectBuilder b(26);
  for (int i = 0; i < 12; ++i) b.addNoWindow();
  ProjectBuilder::Window w12;
  w12.right = 99;
  w12.bottom = 99;
  ProjectBuilder::CmptDouble d;
  d.right = 9;
  d.bottom = 9;
  ProjectBuilder::CmptAddr a;
  a.addr = ProjectBuilder::regAddr(kOwn, 3, 100, 1, 2, 4);
  d.addrs = {a};
  w12.entries.push_back(entryOf(kDouble, ProjectBuilder::cmptDoubleRecord(d)));
  b.addWindow(w12);
  load(b);

  // LW9100 = 12, LW9101 = 4 taken over before the window opens.
  VManageWindow::PlcAddrOffset = {12, 4};
  VManageWindow w;
  ASSERT_EQ(w.open(12), 1);
  ASSERT_EQ(w.groupCount, 1u);
  ASSERT_EQ(w.groups[0].commServerId, kOwn);
  pass(w);
  EXPECT_EQ(registrations(1), (std::vector<std::string>{"1@104"}));

  ASSERT_EQ(w.offsetPlcAddr(6), 1);
  pass(w);
  EXPECT_EQ(registrations(3), (std::vector<std::string>{"1@104", "2", "1@106"}));

  ASSERT_EQ(w.offsetPlcAddr(0), 1);
  pass(w);
  EXPECT_EQ(registrations(5), (std::vector<std::string>{"1@104", "2", "1@106", "2", "1@100"}));
  w.close();
}

}  // namespace
