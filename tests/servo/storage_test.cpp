/*
 * Checks how a panel finds, mounts and opens the medium that holds its project, and how it clears
 * mount directories and other panels' project files. The fixture supplies the inputs as a
 * partition list, a medium number in SRAM and a model byte, and media are plain directories under
 * the panel root. Results are read back from return values, the command log and the links that a
 * mount leaves under disk. Files, SRAM and the model byte outlast a table row, so each loop first
 * resets what its rows depend on. The list parser behind the clean-up is also tested alone, on
 * streams in memory.
 */
#include "servo/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/PanelMount.h"
#include "core/project/VHmiFile.h"
#include "servo/ee.h"
#include "testkit/AppDirFixture.h"
#include "testkit/SramFixture.h"

namespace {

using namespace servo;

namespace fs = std::filesystem;

constexpr const char* kHeader = "major minor  #blocks  name\n\n";
// The block count stands directly before the name, and testMass accepts an SD partition only with
// at least four digits there. The seven digits here pass, while the 512 used in a case below does
// not.
constexpr const char* kSdLine = " 179        1    3868160 mmcblk0p1\n";
constexpr const char* kUsb1Line = "   8        1    7816704 sda1\n";
constexpr const char* kUsb2Line = "   8       17    7816704 sdb1\n";

class StorageTest : public SramFixture {
 protected:
  // The base fixture comes first, since the SRAM and the application directory are set up on top
  // of it. Model 50 is the default, and tests that depend on the model set their own.
  void SetUp() override {
    SramFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(32768, 50));
    setModel(50);
    app_ = std::make_unique<testkit::AppDir>();
    ASSERT_TRUE(app_->ok());
  }
  void TearDown() override {
    // The hook goes first because a test's hook captures that test's local variables by reference,
    // and these no longer exist here. The application directory is then released before the base
    // fixture, the reverse of SetUp.
    board::setMountHook(nullptr);
    if (HasFailure()) app_->keep();
    app_.reset();
    SramFixture::TearDown();
  }

  void setModel(int id) { eeprom_shadow[kEeModel] = static_cast<unsigned char>(id); }
  void setMedium(int m) {
    // The value is stored as 16 bits, low byte first: 4 becomes 04 00, and -1 becomes FF FF, so a
    // negative medium reaches the code as an out-of-range number.
    const auto v = static_cast<uint16_t>(m);
    ASSERT_TRUE(testkit::writeSram(kSramProjectMedium,
                                   {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>(v >> 8)}));
  }
  // A medium: its directory and its line of the partition list.
  void addMedium(const std::string& name) {
    fs::create_directories(path("media/" + name));
    // A name other than "sd" or "usb1" gets the line of the second USB disk, so callers must pass
    // one of the three known names.
    const std::string line = name == "sd" ? kSdLine : name == "usb1" ? kUsb1Line : kUsb2Line;
    std::string list = readFile("proc/partitions");
    // The header is written only when the list is still empty, so several media can be added one
    // after another in the order wanted.
    writeFile("proc/partitions", (list.empty() ? std::string(kHeader) : list) + line);
  }
  // Lines of the command log that start with prefix.
  std::vector<std::string> logLines(const std::string& prefix) const {
    std::vector<std::string> out;
    std::istringstream in(readFile("board/commands.log"));
    for (std::string line; std::getline(in, line);) {
      // The match is anchored at the start of the line, so the prefix "mount" does not pick up
      // "umount" lines.
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    }
    return out;
  }
  bool isLink(const std::string& rel) const {
    struct stat st;
    // lstat looks at the link itself, so a link counts even when its target is gone.
    return lstat(path(rel).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  testkit::AppDir& app() { return *app_; }

 private:
  std::unique_ptr<testkit::AppDir> app_;
};

struct MassCase {
  const char* name;
  std::string list;
  bool missing;  // no list at all
  // Bit 0 stands for the SD card, bit 1 for the first USB disk and bit 2 for the second, so both
  // USB disks give 2 + 4 = 6 and all three give 7.
  int bits;
  const char* device;
};

TEST_F(StorageTest, TestMassReadsThePartitionList) {
  // With 1030 spaces in front, both partition lines begin after the first 1024 bytes and must not
  // be seen.
  const std::string pad(1030, ' ');
  // The SD rows probe the text before the name: "1024 " qualifies, "512 " does not, even with "17"
  // before it, and eight spaces after "1234" are too many. USB names need no size, so a bare
  // "sdb1" gives 4. A device path is expected only for the SD card.
  const MassCase cases[] = {
      {"unreadable", "", true, 0, ""},
      {"sd with a 7-digit size", std::string(kHeader) + kSdLine, false, 1, "/dev/mmc/blk0/part1"},
      {"sd with a 4-digit size", "1024 mmcblk0p2\n", false, 1, "/dev/mmc/blk0/part2"},
      {"3-digit size is no medium", " 179 1 512 mmcblk0p1\n", false, 0, ""},
      {"3-digit size after a 2-digit minor", " 179 17 512 mmcblk0p1\n", false, 0, ""},
      {"size too far before the name", "1234        mmcblk0p1\n", false, 0, ""},
      {"name at the very start", "mmcblk0p1 1234\n", false, 0, ""},
      {"last partition wins", " 179 1 3868 mmcblk0p1\n 179 3 99999 mmcblk0p3\n 179 2 12 mmcblk0p2\n", false, 1,
       "/dev/mmc/blk0/part3"},
      {"whole disk only", " 179 0 3872256 mmcblk0\n", false, 0, ""},
      {"partition 9 is not looked for", " 179 9 3872256 mmcblk0p9\n", false, 0, ""},
      {"both usb disks", std::string(kHeader) + kUsb1Line + kUsb2Line, false, 6, ""},
      {"usb without size rule", "sdb1", false, 4, ""},
      {"all three", std::string(kHeader) + kUsb2Line + kSdLine + kUsb1Line, false, 7, "/dev/mmc/blk0/part1"},
      {"beyond the first 1024 bytes", pad + kSdLine + kUsb1Line, false, 0, ""},
  };
  for (const MassCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.missing) {
      // Removing the file tests an unreadable list, which is a different case from an empty one.
      fs::remove(path("proc/partitions"));
    } else {
      writeFile("proc/partitions", c.list);
    }
    // The buffer starts empty, so a row that expects "" also shows that testMass stored no path
    // for it.
    char device[kMediumDeviceSize] = "";
    EXPECT_EQ(testMass(device), c.bits);
    EXPECT_STREQ(device, c.device);
    // The device buffer is optional, and a null pointer must not change the bits.
    EXPECT_EQ(testMass(nullptr), c.bits);
  }
}

struct MountCase {
  const char* name;
  int medium;
  std::vector<std::string> media;  // present
  int model;
  bool refuseWritable;  // the first (writable) try fails
  int result;
  // Mount lines come first and umount lines after them, because the test collects the two groups
  // separately. The order between the groups is therefore not checked.
  std::vector<std::string> lines;  // mount and umount lines of the log
  const char* linked;              // mount directory that links to its medium, or nullptr
};

TEST_F(StorageTest, MountFsMountsTheProjectMedium) {
  // Models 50 and 230 mount with sync, while 110 and 229 mount without it. A refused writable
  // mount is tried once more with ro, and if that fails too, the mount directory is unmounted and
  // removed. Medium 0 and numbers outside 1 to 3 return 1 without any mount.
  const MountCase cases[] = {
      {"working directory", 0, {"sd", "usb1"}, 50, false, 1, {}, nullptr},
      {"medium beyond 3", 4, {"sd"}, 50, false, 1, {}, nullptr},
      {"negative medium", -1, {"sd"}, 50, false, 1, {}, nullptr},
      {"sd, sync on model 50",
       1,
       {"sd"},
       50,
       false,
       1,
       {"mount -t vfat -o sync,iocharset=cp936 /dev/mmc/blk0/part1 /disk/sd"},
       "disk/sd"},
      {"usb 1, no flags on model 110",
       2,
       {"usb1"},
       110,
       false,
       1,
       {"mount -t vfat -o iocharset=cp936 /dev/sda1 /disk/usb1"},
       "disk/usb1"},
      {"usb 2, sync on model 230",
       3,
       {"usb2"},
       230,
       false,
       1,
       {"mount -t vfat -o sync,iocharset=cp936 /dev/sdb1 /disk/usb2"},
       "disk/usb2"},
      {"read-only second try",
       3,
       {"usb2"},
       229,
       true,
       1,
       {"mount -t vfat -o iocharset=cp936 /dev/sdb1 /disk/usb2",
        "mount -t vfat -o ro,iocharset=cp936 /dev/sdb1 /disk/usb2"},
       "disk/usb2"},
      {"medium not present", 2, {"sd", "usb2"}, 50, false, 0, {}, nullptr},
      {"listed but both tries fail",
       1,
       {"sd"},
       50,
       true,
       0,
       {"mount -t vfat -o sync,iocharset=cp936 /dev/mmc/blk0/part1 /disk/sd",
        "mount -t vfat -o ro,sync,iocharset=cp936 /dev/mmc/blk0/part1 /disk/sd", "umount /disk/sd"},
       nullptr},
  };
  for (const MountCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path("media"));
    fs::remove(path("proc/partitions"));
    fs::remove(path("board/commands.log"));
    // fs::remove takes away a link without following it, so a mount left by the previous row
    // disappears here. Removing the log as well keeps that row's commands out of the comparison.
    for (const char* d : {"disk/sd", "disk/usb1", "disk/usb2"}) fs::remove(path(d));
    for (const std::string& m : c.media) addMedium(m);
    setMedium(c.medium);
    setModel(c.model);
    std::vector<unsigned> pointModes;
    // The hook runs at each mount try and decides its outcome: 0 lets the mount proceed and an
    // errno value fails it. For "read-only second try" the writable call gets EIO and the
    // read-only one gets 0. For "listed but both tries fail" the second call gets EROFS.
    board::setMountHook([&](const board::MountCall& call) {
      struct stat st;
      // The mode is taken during the call, because after a successful mount the directory has been
      // replaced by a link. A directory missing at that moment records 0 and fails the 0600 check
      // below.
      pointModes.push_back(stat(path(call.dir).c_str(), &st) == 0 ? st.st_mode & 07777 : 0);
      if (c.refuseWritable && (call.flags & board::kMountReadOnly) == 0) return EIO;
      if (c.refuseWritable && c.result == 0) return EROFS;
      return 0;
    });
    EXPECT_EQ(MountFs(), c.result);
    std::vector<std::string> lines = logLines("mount");
    for (const std::string& u : logLines("umount")) lines.push_back(u);
    EXPECT_EQ(lines, c.lines);
    for (unsigned mode : pointModes) EXPECT_EQ(mode, 0600u);
    for (const char* d : {"disk/sd", "disk/usb1", "disk/usb2"}) {
      // At most one directory may be a link after a row, and the other two must not exist at all,
      // so a failed mount has to clean up after itself.
      const bool want = c.linked != nullptr && std::strcmp(c.linked, d) == 0;
      EXPECT_EQ(isLink(d), want) << d;
      if (want) {
        EXPECT_EQ(fs::read_symlink(path(d)), fs::path(path("media/" + fs::path(d).filename().string())));
      } else {
        EXPECT_FALSE(exists(d)) << d << " left behind";
      }
    }
  }
}

// A listed disk whose medium is gone fails both tries on the host itself.
TEST_F(StorageTest, MountFsFailsWithoutTheMediumDirectory) {
  addMedium("usb1");
  // No hook is set here, so the failure comes from the missing directory itself. The disk is still
  // listed, which is why MountFs gets as far as the writable and the read-only try, two log lines.
  fs::remove_all(path("media/usb1"));
  setMedium(2);
  EXPECT_EQ(MountFs(), 0);
  EXPECT_EQ(logLines("mount").size(), 2u);
  EXPECT_FALSE(exists("disk/usb1"));
}

// Start-up tries medium 2 with no USB disk eight times, then takes the
// project from the working directory.
TEST_F(StorageTest, AbsentUsbDiskFallsBackToTheWorkingDirectory) {
  // The SD card holds a project too, to show that a missing USB disk does not make the panel take
  // another medium's project.
  addMedium("sd");
  writeFile("media/sd/HMI0.hmi", "sd project");
  ASSERT_TRUE(app().writeFile("HMI0.hmi", "local project"));
  setMedium(2);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(MountFs(), 0) << "try " << i;
  // The disk is not in the partition list, so none of the eight calls may even attempt a mount.
  EXPECT_TRUE(logLines("mount").empty());
  const std::unique_ptr<VHmiFile> f(OpenHmiFile());
  ASSERT_NE(f, nullptr);
  char buf[32] = "";
  // "local project" has 13 characters. The rest of the zeroed buffer ends the string for the
  // comparison.
  EXPECT_TRUE(f->readAt(0, buf, 13));
  EXPECT_EQ(f->size(), 13u);
  EXPECT_STREQ(buf, "local project");
}

struct OpenCase {
  const char* name;
  int medium;
  bool mounted;       // the medium is mounted at its directory
  bool onMedium;      // the medium holds HMI0.hmi
  bool local;         // the working directory holds HMI0.hmi
  const char* opens;  // content read, or nullptr for no stream
};

TEST_F(StorageTest, OpenHmiFilePrefersTheMedium) {
  // Where a row has a project on a medium, its content is the medium's name, so the text read
  // tells which file was opened. "not mounted" puts a project on the card without a mount, and the
  // local one must win.
  const OpenCase cases[] = {
      {"working directory", 0, false, false, true, "local"},
      {"sd mounted", 1, true, true, true, "sd"},
      {"usb 2 mounted", 3, true, true, true, "usb2"},
      {"mounted without a project", 2, true, false, true, "local"},
      {"not mounted", 1, false, true, true, "local"},
      {"other medium value", 9, false, false, true, "local"},
      {"nowhere", 1, true, false, false, nullptr},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path("media"));
    for (const char* d : {"disk/sd", "disk/usb1", "disk/usb2"}) fs::remove(path(d));
    const char* media[] = {"", "sd", "usb1", "usb2"};
    // The check also keeps medium 9 from indexing past the four names above.
    if (c.medium >= 1 && c.medium <= 3) {
      const std::string m = media[c.medium];
      fs::create_directories(path("media/" + m));
      if (c.onMedium) writeFile("media/" + m + "/HMI0.hmi", m);
      if (c.mounted) {
        fs::create_directories(path("disk/" + m));
        ASSERT_EQ(board::mountMedium(m == "sd"     ? "/dev/mmc/blk0/part1"
                                     : m == "usb1" ? "/dev/sda1"
                                                   : "/dev/sdb1",
                                     "/disk/" + m, "vfat", 0, ""),
                  0);
      }
    }
    if (c.local) {
      ASSERT_TRUE(app().writeFile("HMI0.hmi", "local"));
    } else {
      // The file of an earlier row would otherwise remain and hide the "nowhere" result.
      app().remove("HMI0.hmi");
    }
    setMedium(c.medium);
    // OpenHmiFile hands over a stream that the caller must delete, and null means that no project
    // was found.
    const std::unique_ptr<VHmiFile> f(OpenHmiFile());
    if (c.opens == nullptr) {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    char buf[16] = "";
    // At most 15 bytes are read, so the last byte of the zeroed buffer still ends the string.
    [[maybe_unused]] const bool read = f->readAt(0, buf, std::min<size_t>(f->size(), sizeof buf - 1));
    EXPECT_STREQ(buf, c.opens);
  }
}

// The mount directories go at each boot; a mounted medium's files stay.
TEST_F(StorageTest, RmvExDirsRemovesTheLinksButNeverTheMedia) {
  addMedium("sd");
  addMedium("usb2");
  writeFile("media/sd/HMI0.hmi", "sd project");
  writeFile("media/usb2/keep/data.bin", "x");
  for (const char* d : {"disk/sd", "disk/usb2"}) fs::create_directories(path(d));
  ASSERT_EQ(board::mountMedium("/dev/mmc/blk0/part1", "/disk/sd", "vfat", 0, ""), 0);
  ASSERT_EQ(board::mountMedium("/dev/sdb1", "/disk/usb2", "vfat", 0, ""), 0);
  // Unlike the two links, this is a real directory with contents, so it goes only if the removal
  // is recursive. The same recursion must not pass through a link into the media.
  writeFile("disk/usb1/left/over.txt", "stale");  // a plain directory from an earlier run

  RmvExDirs();

  for (const char* d : {"disk/sd", "disk/usb1", "disk/usb2"}) {
    EXPECT_FALSE(exists(d)) << d;
    EXPECT_FALSE(isLink(d)) << d;
  }
  EXPECT_EQ(readFile("media/sd/HMI0.hmi"), "sd project");
  EXPECT_EQ(readFile("media/usb2/keep/data.bin"), "x");
  // All three directories are removed, mounted or not, in this fixed order.
  EXPECT_EQ(logLines("rm "), (std::vector<std::string>{"rm -rf /disk/sd", "rm -rf /disk/usb1", "rm -rf /disk/usb2"}));
}

// The entries FindSetupName gives, as "id:name" lines.
std::string entries(const std::string& text) {
  // The stream is opened for reading only, so the text behind the const_cast is not written to.
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (f == nullptr) return "fmemopen failed";
  std::string out;
  char name[kSetupNameMax + 1];
  // FindSetupName returns one entry per call and -1 at the end. The guard stops after 100 entries,
  // so a parser that fails to advance gives a wrong result instead of a hanging test.
  for (int no, guard = 0; (no = FindSetupName(f, name)) != -1 && guard < 100; ++guard) {
    out += std::to_string(no) + ":" + name + "\n";
  }
  std::fclose(f);
  return out;
}

TEST(FindSetupNameTest, ReadsTheEntriesOfTheList) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"$100,a.hmi\n$200,b.hmi\n", "100:a.hmi\n200:b.hmi\n"},
      {"$100,a.hmi\r\n$200,b.hmi\r\n*", "100:a.hmi\n200:b.hmi\n"},
      {"$100,a.hmi$200,b.hmi", "100:a.hmi\n200:b.hmi\n"},
      {"$100,a.hmi#note\n$200,b.hmi\n", "100:a.hmi\n"},  // the name's '#' then ends the list
      {"$100,a.hmi\n#\n$200,b.hmi\n", "100:a.hmi\n"},    // '#' outside an entry
      {"# header\n$100,a.hmi\n", ""},
      {"$12345,a.hmi\n$200,b.hmi\n", "200:b.hmi\n"},  // 4 digits read, '5' is no ','
      {"$0100,a.hmi\n", "100:a.hmi\n"},
      {"$100 a.hmi\n$200,b.hmi\n", "200:b.hmi\n"},
      {"$,a.hmi\n", "0:a.hmi\n"},
      {"$100,\n", "100:\n"},
      {"text before $7,x\n", "7:x\n"},
      {"$1,abcdefghijklmnopqrstuvwxyz0123456789\n$2,b\n", "1:abcdefghijklmnopqrstuvwxyz01234\n2:b\n"},
      {"", ""},
      {"no entries", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(entries(c.text), c.want);
  }
}

void writeTo(const std::string& file, const std::string& data) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  // A failing ASSERT leaves only this helper, not the test that called it.
  ASSERT_NE(f, nullptr) << file;
  EXPECT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  std::fclose(f);
}

struct IdmapCase {
  const char* name;
  const char* idmap;  // nullptr: no list
  int id;
  std::vector<std::string> deleted;  // of the files below
  const char* after;                 // the list afterwards (nullptr: as before + "*")
};

TEST_F(StorageTest, DelOtherHmiFilesKeepsThePanelsOwnAndSafeNames) {
  // Files of the working directory before each case.
  const std::vector<std::string> files = {"a.hmi",          "b.hmi",     "c.hmi",     "gui",
                                          "servo",          "plcgate",   "fbserver",  "gui-second",
                                          "plcgate-second", "drv_p0.so", "HMI0.hmi",  "..x.hmi",
                                          "sub/x.hmi",      "victim",    "servo.lock"};
  // Deletion needs an entry for the panel's own id: with id 300 absent nothing goes, yet the list
  // is still marked with '*'. A name shared with the own entry stays, so id 200 keeps a.hmi
  // although id 100 lists it too. "$10000," must not be taken for id 1000 after four digits, or
  // b.hmi would be deleted.
  const IdmapCase cases[] = {
      {"no list", nullptr, 100, {}, nullptr},
      {"others removed", "$100,a.hmi\n$200,b.hmi\n$300,c.hmi\n", 200, {"a.hmi", "c.hmi"}, nullptr},
      {"marked list deletes nothing", "$100,a.hmi\n$200,b.hmi\n*", 100, {}, "$100,a.hmi\n$200,b.hmi\n*"},
      {"own id missing", "$100,a.hmi\n$200,b.hmi\n", 300, {}, nullptr},
      {"shared name kept", "$100,a.hmi\n$200,a.hmi\n$300,c.hmi\n", 200, {"c.hmi"}, nullptr},
      {"last name without a line feed", "$100,b.hmi\n$200,a.hmi", 200, {"b.hmi"}, nullptr},
      {"own name shared on the last line", "$100,a.hmi\n$200,a.hmi", 100, {}, nullptr},
      {"CR ends names", "$100,a.hmi\r\n$200,b.hmi\r\n", 100, {"b.hmi"}, nullptr},
      {"'$' ends names", "$100,a.hmi$200,b.hmi$300,c.hmi", 300, {"a.hmi", "b.hmi"}, nullptr},
      {"'#' ends the list", "$100,a.hmi\n#\n$200,b.hmi\n", 100, {}, nullptr},
      {"own id after '#'", "$100,a.hmi\n#\n$200,b.hmi\n", 200, {}, nullptr},
      {"5-digit id is no entry", "$12345,a.hmi\n$200,b.hmi\n$300,c.hmi\n", 200, {"c.hmi"}, nullptr},
      {"5-digit id never matches", "$10000,a.hmi\n$200,b.hmi\n", 1000, {}, nullptr},
      {"unsafe and kept names",
       "$100,a.hmi\n$2,../victim\n$3,sub/x.hmi\n$4,..x.hmi\n$5,..\n$6,\n$7,gui\n"
       "$8,servo\n$9,plcgate\n$10,fbserver\n$11,gui-second\n$12,plcgate-second\n"
       "$13,drv_p0.so\n$14,HMI0.hmi\n$15,idmap\n$16,sub\n$17,/etc/x\n$18,b.hmi\n$19,servo.lock\n",
       100,
       {"b.hmi"},
       nullptr},
  };
  // The working directory is "work" inside the test's folder, so "../victim"
  // names a file outside it.
  const fs::path work = app().path("work");
  const std::string outside = app().path("victim");
  for (const IdmapCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work);
    fs::create_directories(work / "sub");
    // remove_all has just deleted the directory that the previous row was working in, so the
    // process must enter the new one before names are resolved again.
    ASSERT_EQ(chdir(work.c_str()), 0);
    for (const std::string& f : files) writeTo((work / f).string(), f);
    writeTo(outside, "outside");
    if (c.idmap != nullptr) writeTo((work / "idmap").string(), c.idmap);

    DelOtherHmiFiles(c.id);

    for (const std::string& f : files) {
      // Each file is checked in both directions, so an unexpected deletion fails just as a missing
      // one does.
      const bool gone = std::find(c.deleted.begin(), c.deleted.end(), f) != c.deleted.end();
      EXPECT_EQ(fs::exists(work / f), !gone) << f;
    }
    EXPECT_TRUE(fs::exists(outside));
    if (c.idmap == nullptr) {
      // Marking the list must not create one where there was none.
      EXPECT_FALSE(fs::exists(work / "idmap"));
    } else {
      std::FILE* f = std::fopen((work / "idmap").c_str(), "rb");
      ASSERT_NE(f, nullptr);
      std::string got(4096, '\0');
      // The string is cut to the number of bytes read. Binary mode keeps carriage returns, so the
      // list can be compared byte for byte.
      got.resize(std::fread(got.data(), 1, got.size(), f));
      std::fclose(f);
      // The '*' is appended once: a list that already ends with it must come back unchanged.
      EXPECT_EQ(got, c.after ? std::string(c.after) : std::string(c.idmap) + "*");
    }
  }
}

// Only regular files go; a link or a directory of the name stays.
TEST_F(StorageTest, DelOtherHmiFilesRemovesOnlyRegularFiles) {
  ASSERT_TRUE(app().writeFile("target.hmi", "t"));
  ASSERT_EQ(symlink("target.hmi", app().path("link.hmi").c_str()), 0);
  fs::create_directories(app().path("dir.hmi"));
  ASSERT_TRUE(app().writeFile("idmap", "$1,own.hmi\n$2,link.hmi\n$3,dir.hmi\n$4,target.hmi\n"));
  DelOtherHmiFiles(1);
  // target.hmi is deleted as entry 4, so the link now points nowhere. is_symlink still sees it,
  // whereas exists would follow it and report false.
  EXPECT_TRUE(fs::is_symlink(app().path("link.hmi")));
  EXPECT_TRUE(fs::is_directory(app().path("dir.hmi")));
  EXPECT_FALSE(fs::exists(app().path("target.hmi")));
}

}  // namespace
