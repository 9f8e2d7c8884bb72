// Three windows composed onto the screen and compared with a reference
// picture: a base window, an opaque window partly in front of it and a
// blending window in front of both, each with a component.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/base/VBytes.h"
#include "core/base/VSystemInfo.h"
#include "core/project/VGlobInfo.h"
#include "graphics/VDraw.h"
#include "screen/VManageWindow.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinServices.h"
#include "testkit/PngFile.h"
#include "testkit/SceneCheck.h"
#include "tests/screen/WinCmpDouble.h"

namespace {

using wintest::CmpDouble;
using wintest::linkLast;
using wintest::placeWindow;
using wintest::RopWindow;

// Hands the test's own list out as the current window tree, where painting looks for windows in
// front of the one being drawn.
class TreeServices : public VWinServices {
 public:
  VListHead* curTree() override { return &tree; }
  VListHead tree;
};

class WindowComposeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 64 by 48 pixels of 16 bits, 6144 bytes; set before initObjMem, which creates the screen
    // memory.
    system_info = VSystemInfo{64, 48, 16, 64 * 48 * 2};
    // A 16-bit project: the frame shades are worked out per channel.
    vbytes::storeU32Le(glob_append_info.raw + AppendGlobInfo::kColorBits, 16);
    UxHmiObj.initObjMem();
    setWinServices(&services);
  }
  // drawObj may still point at the screen memory just freed, so the pointer is cleared too.
  void TearDown() override {
    setWinServices(nullptr);
    UxHmiObj.dirtyCount = 0;
    UxHmiObj.memory.freeMem();
    drawObj.pMem = nullptr;
    system_info = VSystemInfo{};
    glob_append_info = AppendGlobInfo{};
  }
  TreeServices services;
};

TEST_F(WindowComposeTest, ThreeWindowsMatchTheReference) {
  RopWindow base;
  placeWindow(base, VRect(0, 0, 64, 48), 0x001F, 1);
  base.addCmpt(new CmpDouble("base", VRect(4, 4, 14, 10), 0xF800));

  RopWindow opaque;
  placeWindow(opaque, VRect(24, 6, 32, 22), 0x07E0, 2);
  opaque.header.frameByte = 2;
  opaque.header.frameColor = 0xFFFF;
  opaque.addWindowFrame();
  // Component rectangles count from the window's corner, so this one lands at (30, 12) on the
  // screen.
  opaque.addCmpt(new CmpDouble("opaque", VRect(6, 6, 10, 8), 0xFFE0));

  // No parent, and 50 makes it blend, so the windows behind must be painted under it.
  RopWindow blend(nullptr, 50);
  placeWindow(blend, VRect(12, 20, 40, 22), 0xFFFF, 3);
  blend.addCmpt(new CmpDouble("blend", VRect(20, 4, 12, 12), 0xF81F));

  for (RopWindow* w : {&base, &opaque, &blend}) linkLast(*w, services.tree);
  UxHmiObj.memory.clrMemory();
  UxHmiObj.invalidateAll();
  // Drawing into the windows' own memory comes before painting, which copies that memory. Painting
  // runs back to front because the last window mixes with what is already there.
  for (RopWindow* w : {&base, &opaque, &blend}) w->update();
  for (RopWindow* w : {&base, &opaque, &blend}) w->paint(&UxHmiObj);

  testkit::PngImage actual, expected;
  std::string err;
  ASSERT_TRUE(testkit::pngFromMemory(UxHmiObj.memory, actual, &err)) << err;
  const std::string ref = testkit::sourcePath("tests/screen/ref/compose.png");
  const bool haveRef = testkit::readPng(ref, expected, &err);
  // A missing reference gives -1, so it fails like a difference does and the actual picture is
  // still written.
  const long diff = haveRef ? testkit::comparePng(actual, expected) : -1;
  if (diff != 0) {
    const std::string out = (std::filesystem::current_path() / "compose.actual.png").string();
    testkit::writePng(out, actual);
    FAIL() << (haveRef ? "pixels differ: " + std::to_string(diff) : err) << "; actual picture: " << out;
  }
}

}  // namespace
