// The trend reference scenes written as PNG files and read back by Pillow in
// Debian's Python: the same pixels as tests/history/ref.
#include <gtest/gtest.h>

#include <string>

#include "core/base/VSystemInfo.h"
#include "graphics/VDraw.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PngFile.h"
#include "tests/history/TrendScenes.h"

namespace {

class TrendPictures : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    savedInfo_ = system_info;
    trendscenes::useDepth16();
  }
  void TearDown() override {
    system_info = savedInfo_;
    drawObj = VDraw();
    VDraw::initPenTemplate();
    PanelRootFixture::TearDown();
  }
  VSystemInfo savedInfo_{};
};

TEST_F(TrendPictures, PillowFindsTheReferencePictures) {
  for (const trendscenes::Scene& s : trendscenes::allScenes()) {
    SCOPED_TRACE(s.name);
    std::string err;
    ASSERT_TRUE(testkit::writePng(path(s.name + ".png"), s.mem, &err)) << err;
    expectPillowSeesPictureEquals(s.name + ".png", "tests/history/ref/" + s.name + ".png");
  }
}

}  // namespace
