// The package loader of state 6: packages made by PackageBuilder, loaded from
// memory slot 0 (a download) and from a file descriptor (gui's request) into
// the application directory of a fresh panel root; the checks that refuse a
// damaged package before anything is written; the state loop's tries and
// result screen.
#include "servo/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board/PanelFb.h"
#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "servo/ee.h"
#include "servo/fb.h"
#include "servo/linkcmds.h"
#include "servo/loadhelpers.h"
#include "servo/memfiles.h"
#include "servo/modescreen.h"
#include "servo/pclink.h"
#include "servo/process.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "servo/storage.h"
#include "testkit/PackageBuilder.h"
#include "testkit/PcLink.h"
#include "testkit/PanelRootFixture.h"

namespace {

using namespace servo;
namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using testkit::PackageBuilder;
using Bytes = PackageBuilder::Bytes;

constexpr int kSram = 8192;
constexpr int kLateModel = 130;  // EEPROM through "/dev/eeprom"
// The versions installed before a load, kept as words at EEPROM offsets 4, 6 and 8 in this order.
constexpr uint16_t kGuiV = 100, kPlcgateV = 200, kServoV = 3000;

// The first byte is the tag itself, so blobs of different tags differ from the start and a file's
// content tells which member it came from.
Bytes blob(char tag, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(tag + i * 7);
  return b;
}

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Two projects; project 1 is the one loaded. Members of distinct content.
PackageBuilder::Project project(char tag) {
  // Each member gets its own letter, from tag up to tag + 11, and the sizes differ too. A mix-up
  // of members, or of driver and simulator, therefore shows in the content. The drivers belong to
  // ports 1 and 4, the macros have the numbers 2 and 3.
  PackageBuilder::Project p;
  p.description = std::string("project ") + tag;
  p.drivers = {{1, blob(tag, 300), blob(tag + 1, 200)}, {4, blob(tag + 2, 100), blob(tag + 3, 50)}};
  p.macros = {{2, blob(tag + 4, 80)}, {3, blob(tag + 5, 90)}};
  p.lptDrv = blob(tag + 6, 40);
  p.uncompile = blob(tag + 7, 70);
  p.fonts = {{1, blob(tag + 8, 120)}, {2, blob(tag + 9, 130)}};
  p.freetype = blob(tag + 10, 60);
  p.hmi = blob(tag + 11, 500);
  return p;
}

// Without an extension the package carries fonts and libfreetype.so in its projects, but the
// loader does not write them.
PackageBuilder twoProjects() {
  PackageBuilder b;
  b.addProject(project('a'));
  b.addProject(project('k'));
  return b;
}

// With the extension (version 3): gui newer, plcgate equal, servo.bak newer.
PackageBuilder withItems(uint32_t servoVersion = kServoV + 100) {
  // servo.bak's version can be chosen, because the loader refuses one too far from the installed
  // version; the default of 3100 lies 100 above it.
  PackageBuilder b = twoProjects();
  b.setExtension(3, {{PackageBuilder::kGui, kGuiV + 1, blob('g', 64)},
                     {PackageBuilder::kPlcgate, kPlcgateV, blob('p', 64)},
                     {PackageBuilder::kServoBak, servoVersion, blob('s', 64)}});
  return b;
}

// Gives each test an empty application directory as current directory, an EEPROM and SRAM with
// known versions, and a sleep hook that records instead of waiting. Tests call load() and compare
// files, modes and version words, or take snapshot() before and after to show that nothing
// changed.
class PackageTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    reset_for_test();
    reset_load_bar();
    reset_mem_files();
    sleeps_.clear();
    // The lambda captures nothing, so the list it fills is a static member, and it has to be
    // cleared for each test.
    setPanelSleepHook([](uint32_t ms) { sleeps_.push_back(ms); });
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    fs::create_directories(path("app"));
    ASSERT_EQ(chdir(path("app").c_str()), 0);
    eeprom_shadow[kEeModel] = kLateModel;
    vbytes::storeU32Le(eeprom_shadow + 48, kSram);
    vbytes::storeU16Le(eeprom_shadow + 4, kGuiV);
    vbytes::storeU16Le(eeprom_shadow + 6, kPlcgateV);
    vbytes::storeU16Le(eeprom_shadow + 8, kServoV);
    // Written from the image after all fields are set, so that EEPROM and image start out equal.
    writeFile("dev/eeprom", std::string(reinterpret_cast<const char*>(eeprom_shadow), kEeBytes));
    std::string sram(kSram, '\0');
    // Not 0, so that the 0 a load stores here can be seen.
    sram[kSramProjectMedium] = 2;
    writeFile("dev/sram-mmap", sram);
    bar_width = 102;  // 100 pixels inside: the filled width is the percentage
    bar_height = 4;
  }
  void TearDown() override {
    // Leaves the application directory before the fixture below it takes the panel root down.
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    reset_mem_files();
    reset_for_test();
    setPanelSleepHook(nullptr);
    PanelRootFixture::TearDown();
  }

  // The package in memory slot 0 (a download) or as a file outside the
  // application directory (gui's request): its descriptor.
  int put(const Bytes& pkg, bool memory) {
    // Descriptor 0 stands for memory slot 0, which is why a real file has to get a number above 0.
    if (memory) {
      EXPECT_TRUE(mem_file_put(0, pkg));
      return 0;
    }
    writeFile("media/p.pkg", str(pkg));
    const int fd = ::open(path("media/p.pkg").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GT(fd, 0);
    return fd;
  }
  // no counts the projects from 0. The console text stays in console_ for the test to search or to
  // print on failure, and the source is closed whatever the result.
  int load(const Bytes& pkg, int no, bool memory = true) {
    const int fd = put(pkg, memory);
    CaptureStdout();
    const int r = LoadPrj(fd, no);
    console_ = GetCapturedStdout();
    VClose(fd);
    return r;
  }

  // Every file of the application directory with its content, the EEPROM
  // and the SRAM.
  std::map<std::string, std::string> snapshot() const {
    // The names in angle brackets stand beside the file names, so one comparison covers directory,
    // EEPROM and SRAM. A folder is entered only as a marker, without its contents.
    std::map<std::string, std::string> s;
    for (const auto& e : fs::directory_iterator(path("app")))
      s[e.path().filename().string()] = e.is_regular_file() ? readFile("app/" + e.path().filename().string()) : "<dir>";
    s["<eeprom>"] = readFile("dev/eeprom");
    s["<sram>"] = readFile("dev/sram-mmap");
    return s;
  }
  std::string app(const std::string& name) const { return readFile("app/" + name); }
  bool here(const std::string& name) const { return exists("app/" + name); }
  // The permission bits, or -1 when the file is missing.
  int mode(const std::string& name) const {
    struct stat st {};
    return stat(path("app/" + name).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
  // The low byte comes first: version 3100, 0x0C1C, lies as 0x1C at offset 8 and 0x0C at offset 9.
  int eeWord(int at) const {
    const std::string e = readFile("dev/eeprom");
    return static_cast<unsigned char>(e[at]) | static_cast<unsigned char>(e[at + 1]) << 8;
  }
  int sramWord(int at) const {
    const std::string s = readFile("dev/sram-mmap");
    return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
  }

  static std::vector<uint32_t> sleeps_;
  std::string cwd_, console_;
};

std::vector<uint32_t> PackageTest::sleeps_;

// ------------------------------------------------------------ loading

TEST_F(PackageTest, LoadsEveryMemberFromMemoryAndFromAFile) {
  for (const bool memory : {true, false}) {
    SCOPED_TRACE(memory ? "memory slot 0" : "file");
    // Empties what the first round has written, so that the second proves its own loading.
    for (const auto& e : fs::directory_iterator(path("app"))) fs::remove_all(e.path());
    // Leftovers of an earlier project: the port 0 pair and plcgate are to stay, the others have to
    // go.
    for (const char* old : {"drv_p0.so", "sim_drv_p0.so", "drv_p2.so", "drv_p17.so", "sim_drv_p3.so", "macro_9.so",
                            "font_5.ttf", "plcgate"})
      writeFile(std::string("app/") + old, std::string("old ") + old);
    // The first round has raised both versions. Left so, gui's 101 would no longer be newer and
    // the item would be skipped.
    vbytes::storeU16Le(eeprom_shadow + 4, kGuiV);
    vbytes::storeU16Le(eeprom_shadow + 8, kServoV);
    writeFile("dev/eeprom", std::string(reinterpret_cast<const char*>(eeprom_shadow), kEeBytes));
    sleeps_.clear();
    reset_load_bar();
    const PackageBuilder::Project p = project('k');
    ASSERT_EQ(load(withItems().build(), 1, memory), 0) << console_;

    // The number in a file name comes from the member's own row, such as port 4 for drv_p4.so, not
    // from its position in the table.
    const std::map<std::string, Bytes> members = {
        {"drv_p1.so", p.drivers[0].driver},  {"sim_drv_p1.so", p.drivers[0].simulator},
        {"drv_p4.so", p.drivers[1].driver},  {"sim_drv_p4.so", p.drivers[1].simulator},
        {"macro_2.so", p.macros[0].data},    {"macro_3.so", p.macros[1].data},
        {"lpt_drv.so", p.lptDrv},            {"uncompile", p.uncompile},
        {"font_1.ttf", p.fonts[0].data},     {"font_2.ttf", p.fonts[1].data},
        {"libfreetype.so", p.freetype},      {"HMI0.hmi", p.hmi},
        {"gui", blob('g', 64)},              {"servo.bak", blob('s', 64)},
    };
    for (const auto& [name, data] : members) {
      SCOPED_TRACE(name);
      EXPECT_EQ(app(name), str(data));
      // Libraries and the two programs must be executable; the project, the fonts and uncompile
      // get 0644.
      const bool program = name.size() > 3 && name.substr(name.size() - 3) == ".so";
      EXPECT_EQ(mode(name), program || name == "gui" || name == "servo.bak" ? 0755 : 0644);
    }
    // drv_p0 survives; 2 and up and every old macro and font are gone; the
    // plcgate item of equal version is not written.
    EXPECT_EQ(app("drv_p0.so"), "old drv_p0.so");
    EXPECT_EQ(app("sim_drv_p0.so"), "old sim_drv_p0.so");
    for (const char* gone : {"drv_p2.so", "drv_p17.so", "sim_drv_p3.so", "macro_9.so", "font_5.ttf"})
      EXPECT_FALSE(here(gone)) << gone;
    EXPECT_EQ(app("plcgate"), "old plcgate");
    // Only the written members' files: no temporary file is left.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(path("app"))) files += e.is_regular_file();
    // The three more are the old files that stay: drv_p0.so, sim_drv_p0.so and plcgate.
    EXPECT_EQ(files, members.size() + 3);
    // Version words in image, SRAM mirror and EEPROM; the medium word 0.
    for (const auto& [at, want] : std::map<int, int>{{4, kGuiV + 1}, {6, kPlcgateV}, {8, kServoV + 100}}) {
      // All three places are read, because a version kept in only one of them would differ from
      // the others after the load.
      EXPECT_EQ(vbytes::loadU16Le(eeprom_shadow + at), want) << at;
      EXPECT_EQ(eeWord(at), want) << at;
      EXPECT_EQ(sramWord(at), want) << at;
    }
    EXPECT_EQ(sramWord(kSramProjectMedium), 0);
    // One second before each written item; the bar ends full.
    EXPECT_EQ(std::count(sleeps_.begin(), sleeps_.end(), 1000u), 2);
    EXPECT_EQ(load_bar_filled(), 100);
  }
}

TEST_F(PackageTest, WithoutExtensionFontsGoAndVersionsStay) {
  // Project 0 has a font 1 of its own, so the missing font_1.ttf below shows both that old fonts
  // are removed and that the package's are not written.
  writeFile("app/font_1.ttf", "old");
  writeFile("app/font_7.ttf", "old");
  writeFile("app/libfreetype.so", "old");
  const std::string eeBefore = readFile("dev/eeprom");
  ASSERT_EQ(load(twoProjects().build(), 0), 0) << console_;
  EXPECT_EQ(app("HMI0.hmi"), str(project('a').hmi));
  EXPECT_FALSE(here("font_1.ttf"));
  EXPECT_FALSE(here("font_7.ttf"));
  // Unlike the fonts, an old libfreetype.so stays when the package brings none that is loaded.
  EXPECT_EQ(app("libfreetype.so"), "old");
  EXPECT_EQ(readFile("dev/eeprom"), eeBefore);
  EXPECT_EQ(std::count(sleeps_.begin(), sleeps_.end(), 1000u), 0);
}

TEST_F(PackageTest, ExtensionVersionTwoLoadsNoFonts) {
  PackageBuilder b = twoProjects();
  // Version 2 has no items here, and the project's fonts are passed over; the same project does
  // load them with version 3.
  b.setExtension(2, {});
  ASSERT_EQ(load(b.build(), 1), 0) << console_;
  EXPECT_FALSE(here("font_1.ttf"));
  EXPECT_FALSE(here("libfreetype.so"));
}

TEST_F(PackageTest, ProgramsTheBoardMayNotTakeAreNeitherTestedNorWritten) {
  struct Case {
    // The first two columns are the permissions given to the loader, the last two say which
    // programs must have been written.
    int writeGui, writeServo;
    bool gui, servo;
  } cases[] = {{1, 0, true, false}, {0, 1, false, true}, {0, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.writeGui) + std::to_string(c.writeServo));
    for (const auto& e : fs::directory_iterator(path("app"))) fs::remove_all(e.path());
    // Lets the test tell a servo.bak that was left alone from one that was replaced.
    writeFile("app/servo.bak", "old servo");
    IsWriteGui = c.writeGui;
    IsWriteServo = c.writeServo;
    vbytes::storeU16Le(eeprom_shadow + 4, kGuiV);
    vbytes::storeU16Le(eeprom_shadow + 8, kServoV);
    writeFile("dev/eeprom", std::string(reinterpret_cast<const char*>(eeprom_shadow), kEeBytes));
    // servo.bak far outside the zone: only refused when it may be written.
    const uint32_t servoVersion = c.writeServo ? kServoV + 1 : kServoV + 6000;
    ASSERT_EQ(load(withItems(servoVersion).build(), 1), 0) << console_;
    EXPECT_EQ(here("gui"), c.gui);
    EXPECT_EQ(app("servo.bak"), c.servo ? str(blob('s', 64)) : "old servo");
    // A version word may move only together with its file; a skipped program keeps the old number.
    EXPECT_EQ(eeWord(4), c.gui ? kGuiV + 1 : kGuiV);
    EXPECT_EQ(eeWord(8), c.servo ? kServoV + 1 : kServoV);
  }
}

TEST_F(PackageTest, ServoVersionZone) {
  // 5000 apart loads; 5001 apart is refused, below and above.
  EXPECT_EQ(load(withItems(kServoV + 5000).build(), 1), 0) << console_;
  EXPECT_EQ(eeWord(8), kServoV + 5000);
  // Starts from 8000 because 5001 below it is still a valid version, 2999, while 5001 below 3000
  // would be negative. The upper one is 13001.
  vbytes::storeU16Le(eeprom_shadow + 8, 8000);
  writeFile("dev/eeprom", std::string(reinterpret_cast<const char*>(eeprom_shadow), kEeBytes));
  for (const auto& e : fs::directory_iterator(path("app"))) fs::remove_all(e.path());
  const auto before = snapshot();
  EXPECT_EQ(load(withItems(8000 - 5001).build(), 1), kPkgServoZone);
  EXPECT_EQ(load(withItems(8000 + 5001).build(), 1), kPkgServoZone);
  // Both refusals come before any file, EEPROM or SRAM byte is changed.
  EXPECT_EQ(snapshot(), before);
}

// ------------------------------------------------------------ refusals

TEST_F(PackageTest, DamagedPackagesWriteNothing) {
  using PB = PackageBuilder;
  const PB ext = withItems();
  // The layouts give the byte offsets of tables and fields, so each case can overwrite a single
  // field. An offset fits only packages from the builder it was taken from.
  const PB::Layout el = ext.layout();
  const PB plain = twoProjects();
  const PB::Layout pl = plain.layout();
  const size_t seg = el.projects[1].segment;
  // A damage function changes a freshly built package in place. One case gives the second item the
  // kind 9, which the loader has no name for: its size is checked nevertheless. Rows of items are
  // 16 bytes long, so offsets 16 and 28 are that item's kind and size.
  struct Case {
    const char* what;
    const PB* builder;
    int no;
    std::function<void(Bytes&)> damage;
    // kPkgBad answers an impossible number, table, row count or port, and also lpt_drv.so and
    // uncompile outside the package. Other members or items that reach past the end give
    // kPkgShort. The driver row count 0x0AAAAAAB times 24 bytes a row is 0x100000008, which 32
    // bits cut down to 8, so a narrow product would look harmless.
    int result;
  } cases[] = {
      {"number = count", &ext, 2, [](Bytes&) {}, kPkgBad},
      {"negative number", &ext, -1, [](Bytes&) {}, kPkgBad},
      {"empty package", &ext, 0, [](Bytes& b) { b.clear(); }, kPkgBad},
      {"truncated last member", &plain, 1, [](Bytes& b) { b.resize(b.size() - 1); }, kPkgShort},
      {"truncated item", &ext, 1, [](Bytes& b) { b.resize(b.size() - 10); }, kPkgShort},
      {"nine items", &ext, 1, [&el](Bytes& b) { PB::putU32(b, el.extension + 10, 9); }, kPkgBad},
      {"item past the end", &ext, 1, [&el](Bytes& b) { PB::putU32(b, el.items + 12, 0x7FFFFFF0); }, kPkgShort},
      {"item offset + size wraps", &ext, 1,
       [&el](Bytes& b) {
         // 0x200 + 0xFFFFFF00 is 0x100000100; cut to 32 bits that is 0x100, well inside the
         // package. The sum has to be formed in more than 32 bits to be refused.
         PB::putU32(b, el.items + 8, 0x200);
         PB::putU32(b, el.items + 12, 0xFFFFFF00);
       },
       kPkgShort},
      {"unnamed item past the end", &ext, 1, [&el](Bytes& b) { PB::putU32(b, el.items + 16, 9); PB::putU32(b, el.items + 28, 0x7FFFFFF0); }, kPkgShort},
      {"record past the end", &ext, 1,
       [&el](Bytes& b) { PB::putU32(b, el.projects[1].dirEntry + 8, static_cast<uint32_t>(b.size() - 4)); }, kPkgBad},
      {"segment past the end", &ext, 1,
       [&el](Bytes& b) { PB::putU32(b, el.projects[1].record, static_cast<uint32_t>(b.size() - 100)); }, kPkgBad},
      {"directory past the end", &ext, 1, [](Bytes& b) { b.resize(20); }, kPkgBad},
      {"driver rows at the end", &ext, 1,
       [seg](Bytes& b) { PB::putU32(b, seg + 100, static_cast<uint32_t>(b.size())); }, kPkgBad},
      {"driver row count", &ext, 1, [seg](Bytes& b) { PB::putU32(b, seg + 96, 0x0AAAAAAB); }, kPkgBad},
      {"macro row count", &ext, 1, [seg](Bytes& b) { PB::putU32(b, seg + 104, 0x10000000); }, kPkgBad},
      {"font row count", &ext, 1, [seg](Bytes& b) { PB::putU32(b, seg + 132, 0x7FFFFFFF); }, kPkgBad},
      {"lpt_drv.so past the end", &ext, 1, [seg](Bytes& b) { PB::putU32(b, seg + 116, 0xFFFFFFF0); }, kPkgBad},
      {"uncompile wraps", &ext, 1,
       [seg](Bytes& b) {
         // The same trap for uncompile: 0x100 + 0xFFFFFFF0 leaves 0xF0 in 32 bits.
         PB::putU32(b, seg + 124, 0x100);
         PB::putU32(b, seg + 128, 0xFFFFFFF0);
       },
       kPkgBad},
      {"driver past the end", &ext, 1,
       [&el](Bytes& b) { PB::putU32(b, el.projects[1].driverRows + 24 + 8, 0x7FFFFFFF); }, kPkgShort},
      {"simulator wraps", &ext, 1,
       [&el](Bytes& b) {
         // Here 0x1000 + 0xFFFFF800 leaves 0x800, again a believable end for the simulator.
         PB::putU32(b, el.projects[1].driverRows + 16, 0x1000);
         PB::putU32(b, el.projects[1].driverRows + 20, 0xFFFFF800);
       },
       kPkgShort},
      {"port 256", &ext, 1, [&el](Bytes& b) { PB::putU32(b, el.projects[1].driverRows + 24, 256); }, kPkgBad},
      {"macro past the end", &ext, 1,
       [&el](Bytes& b) { PB::putU32(b, el.projects[1].macroRows + 8, 0xFFFFFFFF); }, kPkgShort},
      {"font past the end", &ext, 1,
       [&el](Bytes& b) { PB::putU32(b, el.projects[1].fontRows + 4, 0x80000000); }, kPkgShort},
      {"libfreetype.so past the end", &ext, 1, [seg](Bytes& b) { PB::putU32(b, seg + 140, 0x80000000); },
       kPkgShort},
      {"HMI0.hmi past the end", &plain, 0,
       [&pl](Bytes& b) { PB::putU32(b, pl.projects[0].segment + 8, 0x10000); }, kPkgShort},
  };
  // Files that a load would remove first. Because they are part of the snapshot, a check that ran
  // only after the clearing would be noticed.
  writeFile("app/drv_p5.so", "old");
  writeFile("app/macro_1.so", "old");
  writeFile("app/font_1.ttf", "old");
  const auto before = snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = c.builder->build();
    c.damage(b);
    // Each damage is tried from both sources, since size and position are found out differently
    // for a memory slot and a file.
    for (const bool memory : {true, false}) EXPECT_EQ(load(b, c.no, memory), c.result) << console_;
    EXPECT_EQ(snapshot(), before);
  }
  // Without the extension the font fields are not read.
  Bytes b = plain.build();
  // The same count that is refused as "font row count" above, now in a package without the
  // extension.
  PB::putU32(b, pl.projects[0].segment + 132, 0x7FFFFFFF);
  EXPECT_EQ(load(b, 0), 0) << console_;
}

TEST_F(PackageTest, NoRoomForTheProjectWritesNothing) {
  const Bytes pkg = withItems().build();
  // 500 bytes, which the numbers below refer to.
  const size_t hmi = project('k').hmi.size();
  writeFile("app/HMI0.hmi", std::string(100, 'o'));
  // Room is the free space plus the old file's size.
  writeFile("dev/mtdblock3.free", std::to_string(hmi - 100) + "\n");
  const auto before = snapshot();
  CaptureStdout();
  // 400 free bytes and the 100 of the old file make 500. A file of exactly 500 is refused and one
  // of 499 accepted, so the room has to be larger than the file.
  EXPECT_FALSE(CheckFileSize("HMI0.hmi", static_cast<int64_t>(hmi)));
  EXPECT_TRUE(CheckFileSize("HMI0.hmi", static_cast<int64_t>(hmi - 1)));
  GetCapturedStdout();
  EXPECT_EQ(load(pkg, 1), kPkgNoSpace);
  EXPECT_NE(console_.find("not enough space"), std::string::npos);
  EXPECT_EQ(snapshot(), before);
  // One more free byte makes 501, and the same package now loads.
  writeFile("dev/mtdblock3.free", std::to_string(hmi - 99) + "\n");
  EXPECT_EQ(load(pkg, 1), 0) << console_;
}

// ------------------------------------------------------------ write errors

TEST_F(PackageTest, WriteErrorsKeepEarlierFiles) {
  // A target that is a folder or a link is not written through: 8 tries
  // 10 ms apart, then -1.
  struct Case {
    // The path that cannot be written, as a folder or as a link. written and absent show how far
    // the load came: items first, then drivers, macros, lpt_drv.so, uncompile, fonts and
    // libfreetype.so, with HMI0.hmi last.
    const char* blocked;
    bool link;
    std::vector<std::string> written, absent;
    int running;  // plcgate_running and gui_running after it
  } cases[] = {
      {"servo.bak", false, {"gui"}, {"drv_p1.so", "HMI0.hmi"}, 1},
      {"macro_3.so", false, {"gui", "servo.bak", "drv_p4.so", "macro_2.so"}, {"lpt_drv.so", "HMI0.hmi"}, 0},
      {"HMI0.hmi", true, {"gui", "uncompile", "font_2.ttf", "libfreetype.so"}, {}, 0},
  };
  // Lies outside the application directory as the link's target. It must keep its text, or the
  // loader has written through the link.
  writeFile("outside", "outside");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    for (const auto& e : fs::directory_iterator(path("app"))) fs::remove_all(e.path());
    if (c.link) {
      fs::create_symlink(path("outside"), path(std::string("app/") + c.blocked));
    } else {
      fs::create_directory(path(std::string("app/") + c.blocked));
    }
    // Earlier rows have stored the newer versions; without this the items would be skipped and the
    // row for servo.bak could not fail.
    vbytes::storeU16Le(eeprom_shadow + 4, kGuiV);
    vbytes::storeU16Le(eeprom_shadow + 8, kServoV);
    // Cleared so that the values after the load are the loader's own: 1 when it stops at an item,
    // still 0 when it stops at one of the project's files.
    plcgate_running = gui_running = 0;
    sleeps_.clear();
    EXPECT_EQ(load(withItems().build(), 1), kPkgNoSpace);
    for (const std::string& n : c.written) EXPECT_TRUE(here(n)) << n;
    for (const std::string& n : c.absent) EXPECT_FALSE(here(n)) << n;
    EXPECT_EQ(plcgate_running, c.running);
    EXPECT_EQ(gui_running, c.running);
    // At least 8, as other waits of the same length may be in the list; the console line below
    // gives the exact number of tries.
    EXPECT_GE(std::count(sleeps_.begin(), sleeps_.end(), 10u), 8);
    EXPECT_NE(console_.find("******FileCpy:dstFd=-1, reps=8*******"), std::string::npos);
    EXPECT_EQ(readFile("outside"), "outside");
  }
}

TEST_F(PackageTest, FileCpyCopiesOnlyWhatIsThere) {
  ASSERT_TRUE(mem_file_put(0, blob('x', 100)));
  CaptureStdout();
  // 40 of the 100 bytes are skipped, so 60 are left: a copy of 60 succeeds and one of 61 is short
  // by a byte.
  EXPECT_EQ(VLseek(0, 40, SEEK_SET), 40);
  EXPECT_EQ(FileCpy(0, "part", 60), 0);
  // The first copy has moved the position to the end, so it is set back before the second.
  EXPECT_EQ(VLseek(0, 40, SEEK_SET), 40);
  writeFile("app/whole", "kept");
  EXPECT_EQ(FileCpy(0, "whole", 61), kPkgShort);
  GetCapturedStdout();
  const Bytes all = blob('x', 100);
  EXPECT_EQ(app("part"), str(Bytes(all.begin() + 40, all.end())));
  EXPECT_EQ(app("whole"), "kept");  // a short read keeps the old file
  EXPECT_EQ(mode("part"), 0644);
}

// ------------------------------------------------------------ the loop

class PackageLoopTest : public PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    // A screen of 320x240 with 16 bits a pixel, which is 640 bytes a row.
    writeFile("dev/fb0.mode", "320 240 16 640 0xA0000A00\n");
    // The picture's 640 * 240 bytes are preceded by the start address's low 12 bits, its offset
    // within a 4096-byte page; screen() skips that part through fb.offset.
    writeFile("dev/fb0", std::string((board::kFbStandInSmemStart & 0xFFF) + 640 * 240, '\0'));
    bar_x = 20, bar_y = 120, bar_width = 202, bar_height = 12;
    eeprom_shadow[kEeModel] = 100;  // no sync after the load
    // servo_loop_pass() reaches the state handling and the loader through these hooks, so they
    // have to be set before the first pass.
    ServoHooks hooks;
    fill_state_hooks(hooks);
    fill_package_hooks(hooks);
    set_servo_hooks(hooks);
  }
  // The raw bytes of the whole screen, 153600 of them, so two screens can be compared as strings.
  std::string screen() const {
    return std::string(reinterpret_cast<const char*>(fb.mem + fb.offset), 640 * 240);
  }
};

TEST_F(PackageLoopTest, StateSixTriesFourTimesThenShowsTheResult) {
  struct Case {
    const char* what;
    // A good package needs one pass, a damaged one is tried four times. result is the value whose
    // screen must be showing at the end.
    int no;
    int tries;
    int result;
  } cases[] = {{"good", 1, 1, 0}, {"driver rows at the end", 1, 4, -3}};
  // Descriptor 0 names the memory slot here but is also the process's standard input. Its state is
  // noted to show that freeing the slot does not close the real descriptor.
  const bool stdinOpen = fcntl(0, F_GETFD) != -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes pkg = twoProjects().build();
    // Points the driver table to the package's very end, one of the damages that
    // DamagedPackagesWriteNothing covers. The offset from a second builder fits, as twoProjects()
    // gives the same layout each time.
    if (c.result < 0)
      PackageBuilder::putU32(pkg, twoProjects().layout().projects[1].segment + 100, static_cast<uint32_t>(pkg.size()));
    ASSERT_TRUE(mem_file_put(0, pkg));
    PkgFd = 0;
    HmiNo = c.no;
    main_status = kStateLoadPackage;
    CaptureStdout();
    int passes = 0;
    // The limit of 10 ends the test with a wrong count instead of hanging, should the state never
    // be left.
    while (main_status == kStateLoadPackage && passes < 10) {
      servo_loop_pass();
      ++passes;
    }
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(passes, c.tries);
    // Holds for both rows: after the last failed try servo goes on to launch as well.
    EXPECT_EQ(main_status, kStateLaunch);
    EXPECT_EQ(PkgFd, -1);
    EXPECT_EQ(mem_file_size(0), 0u);  // freed, and descriptor 0 left alone
    EXPECT_EQ(fcntl(0, F_GETFD) != -1, stdinOpen);
    size_t refusals = 0;
    // Counts the refusal lines on the console, one for each try; the step behind each find keeps
    // it from matching the same place again.
    for (size_t at = 0; (at = out.find("******CheckPkg:*****", at)) != std::string::npos; ++at) ++refusals;
    EXPECT_EQ(refusals, c.result < 0 ? 4u : 0u);
    EXPECT_EQ(here("HMI0.hmi"), c.result == 0);
    // The result screen: drawing the expected one again changes nothing, the
    // other one would.
    const std::string shown = screen();
    // Draws the opposite result first. If both screens looked alike, the equality below would
    // prove nothing.
    CheckLoadResult(c.result < 0 ? 0 : -1);
    EXPECT_NE(screen(), shown);
    CheckLoadResult(c.result);
    EXPECT_EQ(screen(), shown);
    main_status = kStateRun;
    // Removes HMI0.hmi of the good round, so that its absence in the next round says something
    // about that load.
    for (const auto& e : fs::directory_iterator(path("app"))) fs::remove_all(e.path());
  }
}

TEST_F(PackageLoopTest, GuisRequestLoadsThePackageFileOfTheMedium) {
  const PackageBuilder b = withItems();
  // The request's mount point and path together name this file below the panel root.
  writeFile("disk/usb1/prj/line.pkg", str(b.build()));
  // Has to come before process_command(), which could otherwise not find the handler of 0x66.
  install_net_commands();
  int answers[2];
  // Takes servo's answers. The reading end stays open though nobody reads it, because writing to a
  // pipe without a reader raises SIGPIPE.
  ASSERT_EQ(pipe(answers), 0);
  FifoWr = answers[1];
  Bytes request = {0, 1};  // project 1, then device, path and mount point
  for (const std::string t : {"/dev/sda1", "/prj/line.pkg", "/disk/usb1"}) {
    // The length counts the closing zero byte too: "/dev/sda1" has 9 characters and is announced
    // as 10.
    request.push_back(static_cast<unsigned char>(t.size() + 1));
    request.insert(request.end(), t.begin(), t.end());
    request.push_back(0);
  }
  main_status = kStateRun;
  CaptureStdout();
  process_command(testkit::pclink::makeFrame(0x66, request).data(), kChanFifo);
  // Kept now, since PkgFd is back at -1 once the load is over. The command has opened the file and
  // set the state that the loop below works through.
  const int fd = PkgFd;
  while (main_status == kStateLoadPackage) servo_loop_pass();
  GetCapturedStdout();
  // Taken back before the pipe is closed, so that servo holds no descriptor that is no longer
  // open.
  FifoWr = -1;
  close(answers[0]);
  close(answers[1]);
  // Above the three standard descriptors, so it is a file of its own and not memory slot 0.
  EXPECT_GT(fd, 2);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed after the load
  EXPECT_EQ(main_status, kStateLaunch);
  EXPECT_EQ(app("HMI0.hmi"), str(project('k').hmi));
  EXPECT_EQ(app("gui"), str(blob('g', 64)));
}

}  // namespace
