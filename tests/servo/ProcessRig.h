// Rig of the launch, kill and watchdog tests: a panel root, an empty
// application directory as the working directory, a segment attached as
// servo's own, the board model in the EEPROM image and a sleep recorder.
#pragma once
#include <gtest/gtest.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/PanelClock.h"
#include "board/PanelCommand.h"
#include "board/PanelProcess.h"
#include "core/base/VPanelSleep.h"
#include "servo/ee.h"
#include "servo/process.h"
#include "servo/servo.h"
#include "servo/shm.h"
#include "servo/state.h"
#include "testkit/AppDirFixture.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ShmSegment.h"

inline std::vector<uint32_t>& recordedSleeps() {
  static std::vector<uint32_t> sleeps;
  return sleeps;
}

class ProcessRig : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    app_ = std::make_unique<testkit::AppDir>();
    ASSERT_TRUE(app_->ok());
    ASSERT_TRUE(seg_.ok()) << seg_.error();
    servo::reset_for_test();
    void* p = shmat(seg_.shmid(), nullptr, 0);
    ASSERT_NE(p, reinterpret_cast<void*>(-1));
    servo::shmbuff = static_cast<unsigned char*>(p);
    servo::shmid = seg_.shmid();
    servo::semid = seg_.semid();
    recordedSleeps().clear();
    oldSleep_ = setPanelSleepHook([](uint32_t ms) { recordedSleeps().push_back(ms); });
  }

  void TearDown() override {
    servo::closeFifo();
    setPanelSleepHook(oldSleep_);
    board::setProcessCheckHook(nullptr);
    for (const char* name : {"./gui", "./plcgate", "./fbserver"}) board::registerStandIn(name, nullptr);
    servo::reset_for_test();
    if (HasFailure()) app_->keep();
    app_.reset();
    PanelRootFixture::TearDown();
  }

  static void setModel(int model) { servo::eeprom_shadow[servo::kEeModel] = static_cast<unsigned char>(model); }

  // The s32 pid slot at info-area offset slot.
  static int32_t slotPid(int slot) {
    int32_t pid;
    std::memcpy(&pid, servo::shmbuff + 36 + slot, sizeof pid);
    return pid;
  }
  static void setSlotPid(int slot, int32_t pid) { std::memcpy(servo::shmbuff + 36 + slot, &pid, sizeof pid); }

  std::string ids() const { return std::to_string(seg_.shmid()) + " " + std::to_string(seg_.semid()); }
  const testkit::AppDir& app() const { return *app_; }

 private:
  testkit::ScopedSegment seg_;
  std::unique_ptr<testkit::AppDir> app_;
  PanelSleepFn oldSleep_ = nullptr;
};
