// Driver containers unpacked in an application directory of a fresh panel
// root: the simulated plug-in (its firmware version and upgrade result set by
// its control file, each call in its log) packed with firmware and fbserver
// by SoexBuilder; and the first launch of the state loop over them.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/PanelCommand.h"
#include "board/PanelFb.h"
#include "core/base/VPanelSleep.h"
#include "servo/ee.h"
#include "servo/servo.h"
#include "servo/soex.h"
#include "servo/state.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/SoexBuilder.h"

namespace {

using namespace servo;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testkit::SoexBuilder;

constexpr int kUpgradeId = 100;  // in 90..109
constexpr int kGreyId = 50;      // no module upgrade

std::string slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

int modeOf(const std::string& file) {
  struct stat st {};
  return lstat(file.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The working directory's entries with their contents (links by target).
std::map<std::string, std::string> listing() {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string n = e.path().filename().string();
    m[n] = e.is_symlink()     ? "-> " + fs::read_symlink(e.path()).string()
           : e.is_directory() ? std::string("<dir>")
                              : slurp(n);
  }
  return m;
}

// Lines of the plug-in's log that start with the entry.
int calls(int port, const std::string& entry) {
  std::istringstream log(slurp("plcsim_p" + std::to_string(port) + ".log"));
  int n = 0;
  for (std::string line; std::getline(log, line);) n += line.rfind(entry + " ", 0) == 0;
  return n;
}

class SoexTest : public PanelRootFixture {
 protected:
  static inline SoexTest* self = nullptr;
  std::vector<uint32_t> sleeps;
  Bytes plugin, mpi = bytesOf("mpi firmware 2"), fbserver = bytesOf("#!/bin/sh\necho fbserver\n");

  void SetUp() override {
    PanelRootFixture::SetUp();
    self = this;
    oldCwd_ = fs::current_path();
    fs::create_directory(path("app"));
    fs::current_path(path("app"));
    reset_for_test();
    setPanelSleepHook([](uint32_t ms) { self->sleeps.push_back(ms); });
    eeprom_shadow[kEeModel] = kUpgradeId;
    plugin = bytesOf(slurp(PLCSIM_PLAIN_SO));
    ASSERT_GT(plugin.size(), 1000u);
  }

  void TearDown() override {
    reset_for_test();
    setPanelSleepHook(nullptr);
    fs::current_path(oldCwd_);
    self = nullptr;
    PanelRootFixture::TearDown();
  }

  // The usual container: plug-in, firmware 18 of version 2, fbserver.
  SoexBuilder container() const {
    SoexBuilder b;
    // Out of type order on purpose: the plug-in is unpacked first.
    b.add(SoexBuilder::kFbserver, 1, fbserver).add(SoexBuilder::kMpi, 2, mpi).add(SoexBuilder::kPlugin, 9, plugin);
    return b;
  }

  static void control(int port, const std::string& text) {
    std::ofstream("plcsim_p" + std::to_string(port) + ".ctl") << "log 1\n" << text;
  }

  int parse(const char* name) {
    testing::internal::CaptureStdout();
    const int r = ParseOneExSoFile(name);
    console_ = testing::internal::GetCapturedStdout();
    return r;
  }

  std::string console_;

 private:
  fs::path oldCwd_;
};

TEST_F(SoexTest, FirstLaunchUnpacksTheContainerAndThePlugInReplacesIt) {
  control(3, "fup_version 0x00020001\n");
  ASSERT_TRUE(container().write("drv_p3.so"));
  EXPECT_EQ(parse("drv_p3.so"), 1) << console_;
  EXPECT_EQ(bytesOf(slurp("drv_p3.so")), plugin);
  EXPECT_EQ(bytesOf(slurp("mpi.bin")), mpi);
  EXPECT_EQ(bytesOf(slurp("fbserver")), fbserver);
  EXPECT_EQ(modeOf("drv_p3.so"), 0755);
  EXPECT_EQ(modeOf("fbserver"), 0755);
  EXPECT_EQ(modeOf("mpi.bin"), 0644);
  // No ".bak" nor a temporary file.
  std::set<std::string> names;
  for (const auto& [n, content] : listing()) names.insert(n);
  EXPECT_EQ(names, (std::set<std::string>{"drv_p3.so", "mpi.bin", "fbserver", "plcsim_p3.ctl", "plcsim_p3.log",
                                          "plcsim_p3.fup"}));
  // The new plug-in was upgraded once, from its ".bak" name.
  EXPECT_EQ(calls(3, "tn_fup_mainprocess"), 1);
  EXPECT_NE(console_.find("UpgradeFirm:drv_p3.so.bak\nUpgradeFirm:0\n"), std::string::npos) << console_;
  EXPECT_EQ(FirmVers[3], 2u);
  // Next first launch: a plain plug-in, whose version is read.
  EXPECT_EQ(parse("drv_p3.so"), 0);
  EXPECT_EQ(FirmVers[3], 0x00020001u);
  EXPECT_EQ(calls(3, "tn_fup_getversion"), 1);
  EXPECT_EQ(bytesOf(slurp("drv_p3.so")), plugin);
}

TEST_F(SoexTest, FirmwareVersionsAndUpgradeTries) {
  struct Case {
    const char* what;
    int id;
    uint32_t known;  // FirmVers[5] before
    const char* ctl;
    bool firmwareWritten;
    int upgrades;
    uint32_t after;
    int spacings;  // 100 ms waits
  } cases[] = {
      {"equal version: plug-in only", kUpgradeId, 2, "", false, 0, 2, 0},
      {"grey panel id 50: firmware, no upgrade", kGreyId, 0, "", true, 0, 0, 0},
      {"upgrade fails twice", kUpgradeId, 0, "fup_result 4 2\n", true, 3, 2, 2},
      {"upgrade always fails", 33, 1, "fup_result 1\n", true, 3, 1, 2},
      {"first try", 231, 7, "", true, 1, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* n : {"mpi.bin", "plcsim_p5.log", "plcsim_p5.fup", "fbserver"}) fs::remove(n);
    sleeps.clear();
    eeprom_shadow[kEeModel] = static_cast<unsigned char>(c.id);
    FirmVers[5] = c.known;
    control(5, c.ctl);
    ASSERT_TRUE(container().write("sim_drv_p5.so"));
    EXPECT_EQ(parse("sim_drv_p5.so"), 1) << console_;
    EXPECT_EQ(bytesOf(slurp("sim_drv_p5.so")), plugin);
    EXPECT_EQ(bytesOf(slurp("fbserver")), fbserver);
    EXPECT_EQ(fs::exists("mpi.bin"), c.firmwareWritten);
    EXPECT_FALSE(fs::exists("sim_drv_p5.so.bak"));
    EXPECT_EQ(calls(5, "tn_fup_mainprocess"), c.upgrades);
    EXPECT_EQ(FirmVers[5], c.after);
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 100u), c.spacings);
    EXPECT_EQ(sleeps.size(), static_cast<size_t>(c.spacings));
  }
}

// Refused before the first write: the directory stays as it was.
TEST_F(SoexTest, BadContainersWriteNothing) {
  struct Case {
    const char* what;
    SoexBuilder b;
    int result;
    size_t truncate = 0;  // file cut to this many bytes
  };
  std::vector<Case> cases;
  {
    SoexBuilder b = container();
    for (int i = 0; i < 6; ++i) b.add(30 + i, 0, {1});
    cases.push_back({"9 items", b, kSoexBadContainer});
  }
  cases.push_back({"count 9 over 3 items", container().count(9), kSoexBadContainer});
  cases.push_back({"count above 2^31", container().count(0x80000001u), kSoexBadContainer});
  cases.push_back({"last item one byte past the end", container().itemSize(2, plugin.size() + 1), kSoexShortRead});
  cases.push_back(
      {"offset + size wraps 32 bits", container().itemOffset(1, 0xFFFFFFF0u).itemSize(1, 0x20), kSoexShortRead});
  cases.push_back({"skipped type past the end", container().add(40, 0, {}).itemOffset(3, 0x7FFFFFFF), kSoexShortRead});
  cases.push_back({"item table past the end of the file", container(), kSoexShortRead, 12 + 2 * 16 + 4});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = c.b.bytes();
    if (c.truncate) image.resize(c.truncate);
    {
      std::ofstream out("drv_p4.so", std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    const auto before = listing();
    EXPECT_EQ(parse("drv_p4.so"), c.result);
    EXPECT_EQ(listing(), before);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ParseExSoFiles(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(listing(), before);
  }
}

// A member that cannot be written ends the unpack with its error; what was
// written stays and the plug-in still replaces its container. A link named
// like a member is not followed.
TEST_F(SoexTest, MemberWriteErrors) {
  fs::create_directory(path("outside"));
  writeFile("outside/fb", "theirs");
  struct Case {
    const char* what;
    const char* blocker;  // made before the unpack
    bool link;
    bool firmware;
  } cases[] = {
      {"mpi.bin a folder", "mpi.bin", false, false},
      {"fbserver a link to outside", "fbserver", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("mpi.bin");
    fs::remove_all("fbserver");
    if (c.link)
      fs::create_symlink(path("outside/fb"), c.blocker);
    else
      fs::create_directory(c.blocker);
    ASSERT_TRUE(container().write("drv_p6.so"));
    EXPECT_EQ(parse("drv_p6.so"), kSoexNoFile);
    EXPECT_EQ(bytesOf(slurp("drv_p6.so")), plugin);
    EXPECT_FALSE(fs::exists("drv_p6.so.bak"));
    EXPECT_EQ(fs::is_regular_file("mpi.bin"), c.firmware);
    EXPECT_EQ(readFile("outside/fb"), "theirs");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(container().write("drv_p6.so"));
    EXPECT_EQ(ParseExSoFiles(), 0);
    testing::internal::GetCapturedStdout();
  }
}

TEST_F(SoexTest, TheScanTakesDriverFilesUpTo255) {
  ASSERT_TRUE(container().write("drv_p300.so"));
  ASSERT_TRUE(container().write("sim_drv_p255.so"));
  SoexBuilder bad = container();
  bad.count(9);
  ASSERT_TRUE(bad.write("drv_p99999999999.so"));  // saturates: above 255
  ASSERT_TRUE(bad.write("xdrv_p1.so"));           // not a driver file
  std::ofstream("drv_p1.so") << "no plug-in";
  const std::string container300 = slurp("drv_p300.so");
  testing::internal::CaptureStdout();
  EXPECT_EQ(ParseExSoFiles(), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("so not find"), std::string::npos) << out;  // drv_p1.so
  EXPECT_EQ(slurp("drv_p300.so"), container300);
  EXPECT_EQ(bytesOf(slurp("sim_drv_p255.so")), plugin);
  EXPECT_FALSE(fs::exists("drv_p300.so.bak"));
  EXPECT_EQ(FirmVers[255], 2u);
  EXPECT_EQ(FirmVers[1], 0u);
}

TEST_F(SoexTest, PlugInCallsWithoutTheFile) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(GetFirmVersion("drv_p8.so"), 0u);
  EXPECT_EQ(UpgradeFirm("drv_p8.so.bak"), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "so not find\nso not find\n");
  // A library without the upgrader.
  fs::copy_file(PANEL_NO_DRIVER_SO, "drv_p8.so");
  testing::internal::CaptureStdout();
  EXPECT_EQ(GetFirmVersion("drv_p8.so"), 0u);
  EXPECT_EQ(UpgradeFirm("drv_p8.so"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "didn't find tn_fup_getversion\ndidn't find tn_fup_mainprocess\n");
}

// The first launch of the state loop unpacks through the installed hook; a
// failing container sends the panel to the download screen.
TEST_F(SoexTest, FirstLaunchThroughTheLoop) {
  ASSERT_EQ(board::createFbStandIn(160, 120, 16), 0);
  eeprom_shadow[4] = 0xCC;  // gui version 20172
  eeprom_shadow[5] = 0x4E;
  static std::vector<std::string> launched;
  launched.clear();
  for (const char* program : {"./gui", "./plcgate", "./fbserver"})
    board::registerStandIn(program, [](const std::vector<std::string>& words) {
      launched.push_back(words.at(0));
      return 0;
    });
  ServoHooks hooks;
  fill_soex_hooks(hooks);
  set_servo_hooks(hooks);
  auto passes = [](int n) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < n; ++i) servo_loop_pass();
    return testing::internal::GetCapturedStdout();
  };
  // A bad container: the download screen, nothing launched, the mark kept.
  SoexBuilder bad = container();
  bad.count(9);
  ASSERT_TRUE(bad.write("drv_p2.so"));
  first_launch = 1;
  main_status = kStateLaunch;
  passes(1);
  EXPECT_EQ(main_status, kStateDownload);
  EXPECT_NE(passes(1).find("enter downloading mode"), std::string::npos);
  EXPECT_EQ(main_status, kStateRun);
  EXPECT_EQ(first_launch, 1);
  EXPECT_TRUE(launched.empty());
  EXPECT_FALSE(fs::exists("mpi.bin"));
  // A good one: unpacked, then the launch.
  ASSERT_TRUE(container().write("drv_p2.so"));
  main_status = kStateLaunch;
  passes(1);
  EXPECT_EQ(main_status, kStateRun);
  EXPECT_EQ(first_launch, 0);
  EXPECT_EQ(bytesOf(slurp("drv_p2.so")), plugin);
  EXPECT_EQ(launched, (std::vector<std::string>{"./plcgate", "./fbserver", "./gui"}));
  for (const char* program : {"./gui", "./plcgate", "./fbserver"}) board::registerStandIn(program, {});
}

}  // namespace
