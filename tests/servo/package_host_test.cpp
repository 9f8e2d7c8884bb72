// The loader's screens read back with fbshot: the bar drawn step by step
// during a load equals the bar drawn at once, and the bar and the result
// screen against their reference pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "board/PanelFb.h"
#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "servo/ee.h"
#include "servo/fb.h"
#include "servo/loadhelpers.h"
#include "servo/memfiles.h"
#include "servo/modescreen.h"
#include "servo/package.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "testkit/ChildProcess.h"
#include "testkit/PackageBuilder.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PngFile.h"

namespace {

using namespace servo;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using testkit::PackageBuilder;
using Bytes = PackageBuilder::Bytes;

constexpr int kW = 800, kH = 480;  // the panel root's screen

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A small package that still passes through the items, a driver pair, a macro, lpt_drv.so and
// uncompile. Its item versions 101 and 201 are one above the 100 and 200 that SetUp() stores, so
// both programs count as newer.
Bytes package() {
  PackageBuilder b;
  PackageBuilder::Project p;
  p.hmi = text("HMI");
  p.drivers = {{0, text("drv"), text("sim")}};
  p.macros = {{1, text("macro")}};
  p.lptDrv = text("lpt");
  p.uncompile = text("unc");
  b.addProject(p);
  b.setExtension(3, {{PackageBuilder::kGui, 101, text("gui")}, {PackageBuilder::kPlcgate, 201, text("plcgate")}});
  return b.build();
}

class PackageScreenTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    reset_for_test();
    reset_load_bar();
    // An empty hook makes the loader's waits pass at once.
    setPanelSleepHook([](uint32_t) {});
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Kept for TearDown(): the loader writes into the current directory, so each test runs inside
    // the root's app folder and has to return from there.
    cwd_ = cwd;
    std::filesystem::create_directories(path("app"));
    ASSERT_EQ(chdir(path("app").c_str()), 0);
    eeprom_shadow[kEeModel] = 130;
    // Offset 4 holds gui's version and offset 6 plcgate's, both compared with the package's items.
    vbytes::storeU16Le(eeprom_shadow + 4, 100);
    vbytes::storeU16Le(eeprom_shadow + 6, 200);
    writeFile("dev/eeprom", std::string(reinterpret_cast<const char*>(eeprom_shadow), kEeBytes));
    writeFile("dev/sram-mmap", std::string(8192, '\0'));
    ASSERT_EQ(board::createFbStandIn(kW, kH, 16), 0);
    // On the 800x480 screen this gives a bar at 50,240 that is 700 wide and 60 high.
    bar_x = kW / 16;
    bar_y = kH / 2;
    bar_width = 14 * kW / 16;
    bar_height = kH / 8;
  }
  void TearDown() override {
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    reset_mem_files();
    reset_for_test();
    setPanelSleepHook(nullptr);
    PanelRootFixture::TearDown();
  }
  // fbshot is a separate program that gets the panel root and writes the picture there. The
  // assertion ends only this helper, so a missing picture shows up again when the test reads it.
  void shot(const std::string& name) {
    std::string err;
    ASSERT_EQ(testkit::runProgram({testkit::buildToolPath("fbshot"), root(), path(name)}, nullptr, &err), 0) << err;
  }
  // State 6's screen, then the load: LoadPrj's result.
  int loadOnScreen(const Bytes& pkg) {
    // The bar's state is reset before the screen is drawn, so that the bar starts from nothing.
    // The console text is caught and dropped; only the result and the picture matter.
    reset_load_bar();
    EXPECT_EQ(draw_mode_screen(kStateLoadPackage, 0), 1);
    EXPECT_TRUE(mem_file_put(0, pkg));
    CaptureStdout();
    const int r = LoadPrj(0, 0);
    GetCapturedStdout();
    VClose(0);
    return r;
  }
  std::string cwd_;
};

TEST_F(PackageScreenTest, StepwiseBarEqualsOneDrawing) {
  // A folder in place of a target file makes writing it fail, so the load stops part way. percent
  // is where the bar must stand then: 50 when the macro cannot be written.
  struct Case {
    const char* what;
    const char* blocked;  // a folder where the loader writes a file
    int result, percent;
  } cases[] = {
      {"whole load", nullptr, 0, 100},
      {"stopped at the macros", "macro_1.so", kPkgNoSpace, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.blocked) {
      // The whole load before has written this name as a file, which must go before a folder can
      // take its place.
      std::filesystem::remove(path(std::string("app/") + c.blocked));
      std::filesystem::create_directory(path(std::string("app/") + c.blocked));
    }
    // The round before has stored 101 here; back at 100, gui's item counts as newer again.
    vbytes::storeU16Le(eeprom_shadow + 4, 100);
    EXPECT_EQ(loadOnScreen(package()), c.result);
    shot("stepwise.png");
    // The second picture starts from the same fresh screen and gets its bar in a single call, so
    // any seam or gap left by the steps shows as a difference.
    reset_load_bar();
    ASSERT_EQ(draw_mode_screen(kStateLoadPackage, 0), 1);
    DrawLoadPrjBar(c.percent);
    shot("once.png");
    testkit::PngImage stepwise, once;
    std::string err;
    ASSERT_TRUE(testkit::readPng(path("stepwise.png"), stepwise, &err)) << err;
    ASSERT_TRUE(testkit::readPng(path("once.png"), once, &err)) << err;
    EXPECT_EQ(testkit::comparePng(stepwise, once), 0);
    if (c.blocked) std::filesystem::remove(path(std::string("app/") + c.blocked));
  }
}

TEST_F(PackageScreenTest, BarAndResultMatchTheirReferences) {
  ASSERT_EQ(loadOnScreen(package()), 0);
  shot("load_pkg.png");
  expectPictureEquals("load_pkg.png", "tests/servo/ref/load_pkg.png");
  // Draws the result screen after the bar's picture has been taken, so each reference covers one
  // state.
  CheckLoadResult(0);
  shot("load_pkg_ok.png");
  expectPictureEquals("load_pkg_ok.png", "tests/servo/ref/load_pkg_ok.png");
}

#ifdef PANEL_DEMO_PKG
// Built only when PANEL_DEMO_PKG names a package file; PANEL_DEMO_HMI must then name the project
// file that the package contains.
TEST_F(PackageScreenTest, DemoPackageLoads) {
  std::ifstream in(PANEL_DEMO_PKG, std::ios::binary);
  ASSERT_TRUE(in) << PANEL_DEMO_PKG;
  const Bytes pkg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A macro of an earlier project, which the load has to remove.
  writeFile("app/macro_9.so", "old");
  ASSERT_EQ(loadOnScreen(pkg), 0);
  std::ifstream hmi(PANEL_DEMO_HMI, std::ios::binary);
  const std::string want((std::istreambuf_iterator<char>(hmi)), std::istreambuf_iterator<char>());
  EXPECT_EQ(readFile("app/HMI0.hmi"), want);
  std::string title;  // the start window's title as the file holds it (UTF-16LE)
  // The braces make a string of two characters, the letter and a zero byte. With parentheses the
  // letter would be taken as a count.
  for (char ch : std::string("Demo (downloaded)")) title += std::string{ch, '\0'};
  EXPECT_NE(want.find(title), std::string::npos);
  for (const char* name : {"drv_p0.so", "sim_drv_p0.so", "macro_1.so", "font_1.ttf", "font_2.ttf"})
    EXPECT_TRUE(exists(std::string("app/") + name)) << name;
  EXPECT_FALSE(exists("app/macro_9.so"));
  EXPECT_FALSE(exists("app/libfreetype.so"));
}
#endif

}  // namespace
