// A panel root for save jobs: the status codes clear before and after, every
// job finished and every buffer handed to one back in the heap at the end.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "core/base/VPLCErrInfo.h"
#include "core/heap/VSysHeapRecord.h"
#include "history/VSavFileInf.h"
#include "screen/VServices.h"
#include "testkit/PanelRootFixture.h"

class SaveJobFixture : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    VPLCErrInfo::resetAll();
    heapBefore_ = VSysHeapRecord::sysHeapUsedSize;
  }
  void TearDown() override {
    EXPECT_TRUE(VSavFileInf::waitIdleForTest(10000));
    EXPECT_EQ(VSysHeapRecord::sysHeapUsedSize, heapBefore_);
    resetServices();
    VPLCErrInfo::resetAll();
    PanelRootFixture::TearDown();
  }

  int64_t heapBefore_ = 0;
};
