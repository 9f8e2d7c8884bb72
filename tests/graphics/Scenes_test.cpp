// The reference pictures: each scene script drawn in-process and compared
// pixel for pixel with its PNG.
#include <gtest/gtest.h>

#include "core/base/VSystemInfo.h"
#include "core/project/VGlobInfo.h"
#include "graphics/VDraw.h"
#include "testkit/SceneCheck.h"

namespace {

class SceneTest : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override {
    system_info = VSystemInfo();
    glob_append_info = AppendGlobInfo();
    VDraw::initPenTemplate();
  }
};

TEST_P(SceneTest, MatchesReference) { EXPECT_TRUE(testkit::sceneMatchesReference(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Scenes, SceneTest,
                         ::testing::Values("primitives", "lines", "rects", "bevels8", "frames", "patterns", "polygons",
                                           "arrows", "blits", "blits8", "text_bitmap", "extended"));

}  // namespace
