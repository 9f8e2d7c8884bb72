// The world of background-object tests: local registers in a shared
// segment, a project file from ProjectBuilder, a fake link object that
// answers block reads of PLC areas with the status bytes a test sets, and
// recorders for beep pulses, sound clips and backlight requests.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/VPanelSleep.h"
#include "core/base/VTimer.h"
#include "core/dev/VBeeper.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "graphics/VAudio.h"
#include "history/VAlarmObj.h"
#include "history/VBackCmpBase.h"
#include "screen/VUxHmiDispatch.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"

namespace bkobj {

using testkit::ProjectBuilder;

constexpr uint8_t kPlcStation = 3;
constexpr uint8_t kPlcArea = 3;

inline ProjectBuilder::RegAddrBytes lb(uint32_t n) { return ProjectBuilder::regAddr(0, VRegAddr::kLB, n, 1, 0); }
inline ProjectBuilder::RegAddrBytes lw(uint32_t n, uint8_t unit = 2) {
  auto a = ProjectBuilder::regAddr(0, VRegAddr::kLW, n, 1, 2);
  a[3] = unit;
  return a;
}
inline ProjectBuilder::RegAddrBytes plcWord(uint32_t n) {
  return ProjectBuilder::regAddr(kPlcStation, kPlcArea, n, 1, 2);
}

// Answers every block read with status[i] for address i (1 when not set)
// and the value bytes of value.
class FakeBlockReader : public VComObj {
 public:
  int recvCommDat(const VRegAddr&, void*, int, int) override { return kError; }
  int recvBlockCommDat(const VRegAddr* addrs, int n, void* out, int) override {
    auto* o = static_cast<unsigned char*>(out);
    for (int i = 0; i < n; ++i) {
      const int bytes = addrs[i].getBytes();
      *o++ = static_cast<unsigned char>(i < static_cast<int>(status.size()) ? status[i] : 1);
      for (int k = 0; k < bytes; ++k) *o++ = static_cast<unsigned char>(value.load() >> (8 * (k % 4)));
    }
    ++reads;
    return 1;
  }
  int sendCommDat(const VRegAddr&, const void*, int, int) override { return kError; }
  int readChangeWriteCommDat(const VModeSetReg&, int, int) override { return kError; }

  std::vector<int> status;
  std::atomic<uint32_t> value{0};
  std::atomic<int> reads{0};
};

// Backlight requests: answers "switched" for the first request only.
class BacklightRecorder : public VInputServices {
 public:
  int backLight(int on) override {
    calls.push_back(on);
    return calls.size() == 1 ? 1 : 0;
  }
  std::vector<int> calls;
};

inline std::vector<std::string>& beepLog() {
  static std::vector<std::string> log;
  return log;
}
inline std::vector<int>& clipLog() {
  static std::vector<int> log;
  return log;
}

class BkObjTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 120));
    mapSegment(false);
    local_ip_info = VLocalIPInfo{};
    setPanelSleepHook([](uint32_t) {});
    timer_info.store(1000);
    resetLoopBeepForTest();
    beepLog().clear();
    clipLog().clear();
    setBeepGpioHook([](int pin, int level) { beepLog().push_back(std::to_string(pin) + (level ? "+" : "-")); });
    VAudio::setPlayHook([](int32_t clip) { clipLog().push_back(clip); });
    setInputServices(&backlight);
    previousLink = VComObj::setTestLinkObj(&reader);
  }
  void TearDown() override {
    VAlarmObj::freeAlarmList();
    for (int k = 0; k < VBackCmpBase::kTables; ++k) VBackCmpBase::setTable(k, nullptr, 0, 0);
    VBackCmpBase::freeBkCmpComBuf();
    VComObj::setTestLinkObj(previousLink);
    setInputServices(nullptr);
    VAudio::setPlayHook(nullptr);
    setBeepGpioHook(nullptr);
    resetLoopBeepForTest();
    glob_append_info = AppendGlobInfo{};
    glob_start_area = VStartArea{};
    delete pfile;
    pfile = nullptr;
    timer_info.store(0);
    LocalRegsFixture::TearDown();
  }

  // Builds the project, opens it as the project file and reads its alarm
  // list; then the shared buffer set.
  void loadAlarms(ProjectBuilder& pb) {
    image = pb.build();
    delete pfile;
    pfile = VHmiFile::fromMemory(image.bytes().data(), image.bytes().size());
    ASSERT_NE(pfile, nullptr);
    glob_start_area.version_code = pb.version();
    alarmListAt = image.u32At(uint64_t{image.offsetOf(ProjectBuilder::Part::CountBlock)} + 12);
    VAlarmObj::initAlarmList(static_cast<int>(alarmListAt));
    VBackCmpBase::initBkCmpComBuf();
  }
  static void setLb(int n, int v) { VLwObj::Instance()->writeLBDat(n, v, 1); }
  static void setLw(int n, int v) { VLwObj::Instance()->writeLwDat(n, v); }
  static void pass() {
    VBackCmpBase::bkCmpBlockComm();
    VAlarmObj::refreshAlarmList();
  }
  // The table indexes of the listed alarms, front first.
  static std::vector<int> listed() {
    std::vector<int> out;
    VListHead* head = &VAlarmObj::curAlarmList.nodes;
    for (VListHead* n = head->next; n != head; n = n->next)
      out.push_back(static_cast<int>(VAlarmObj::ofNode(n) - VAlarmObj::pAlarmLogList));
    return out;
  }

  FakeBlockReader reader;
  VComObj* previousLink = nullptr;
  BacklightRecorder backlight;
  ProjectBuilder::Image image;
  uint32_t alarmListAt = 0;
};

}  // namespace bkobj
