// A project with an operation log loaded by the project loader, the log's
// writer registered as gui registers it, and the SD card mounted.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "components/VRecOper.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "core/services/VAuthUserInf.h"
#include "history/VCsvLog.h"
#include "screen/VServices.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"

class OperLogFixture : public LocalRegsFixture {
 protected:
  using Builder = testkit::ProjectBuilder;

  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 150));
    mapSegment(false);
    setPanelSleepHook(noSleep);
    VLwObj::mode = 16;
    system_info = VSystemInfo{800, 480, 16, 768000};
    VLwObj::Instance()->setLBDat(VCsvFile::kLbMounted, 1);
    VAuthUserInf::Instance()->resetForTest();
    operCsvList.clearForTest();
    registerRecOper({createOperCsvLog, appendOperCsvLog, deleteOperCsvLog});
    heapBefore_ = VSysHeapRecord::sysHeapUsedSize;
  }
  void TearDown() override {
    VRecOper::resetForTest();
    operCsvList.clearForTest();
    VAuthUserInf::setLogThread(nullptr);
    PswdOper::setSubWinOpener(nullptr);
    VAuthUserInf::Instance()->resetForTest();
    VUxHmiScr::releaseGlobalData();
    resetServices();
    delete pfile;
    pfile = nullptr;
    EXPECT_EQ(VSysHeapRecord::sysHeapUsedSize, heapBefore_);
    VLwObj::mode = 0;
    system_info = VSystemInfo{};
    LocalRegsFixture::TearDown();
  }

  // Loads a project of the given format whose settings name the log at
  // medium with the CSV settings s; the loader's result.
  int load(int32_t version, uint32_t medium, const Builder::CsvSettings& s) {
    Builder b(version);
    b.settings().setOperLog(medium, Builder::csvSettings(version, s));
    const Builder::Image im = b.build();
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    testing::internal::CaptureStderr();
    const int r = VUxHmiScr::readGlobalData();
    testing::internal::GetCapturedStderr();
    return r;
  }

  int64_t heapBefore_ = 0;

 private:
  static void noSleep(uint32_t) {}
};
