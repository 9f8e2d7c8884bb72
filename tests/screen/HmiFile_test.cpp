/*
 * Checks how the project file is picked: from a medium named by a word in SRAM, from the working
 * directory when that medium has no file, or by name in setup mode. Each choice test lays out
 * small files under the panel root, sets the medium or the mode, and tells the chosen file by its
 * size or name. The sleep hook and the service table record waits and probes, so retries can be
 * counted.
 */
#include "screen/HmiFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VHwInfo.h"
#include "core/regs/VLwObj.h"
#include "screen/VServices.h"
#include "testkit/RecordingServices.h"
#include "testkit/SramFixture.h"

namespace {

std::vector<uint32_t> sleeps;
void recordSleep(uint32_t ms) { sleeps.push_back(ms); }

// A panel root that is also the working directory, with the SRAM stand-in.
class HmiFileChoice : public SramFixture {
 protected:
  // The base goes first because chdir needs root(), and the old directory is saved before it is
  // left, so that TearDown can return to it.
  void SetUp() override {
    SramFixture::SetUp();
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(root().c_str()), 0);
    ASSERT_TRUE(testkit::createSram(524288, 7));
    sleeps.clear();
    setPanelSleepHook(recordSleep);
    VLwObj::mode = 0;
  }
  void TearDown() override {
    delete pfile;
    pfile = nullptr;
    VLwObj::mode = 0;
    ASSERT_EQ(chdir(cwd_), 0);
    SramFixture::TearDown();
  }
  // Writes word 255 of the 16-bit words that start at byte 512, thus byte 1022. Only the low byte
  // is kept: 0xFFFF is stored as 0x00FF.
  void setMedium(uint16_t lw10255) {
    ASSERT_TRUE(testkit::writeSram(512 + 2 * 255, {static_cast<unsigned char>(lw10255), 0}));
  }
  char cwd_[PATH_MAX] = {};
};

TEST_F(HmiFileChoice, IdmapTable) {
  const std::string forty(40, 'n'), thirtyOne(31, 'n');
  struct Row {
    const char* name;
    bool present;
    std::string content;
    uint8_t model;
    const char* expect;  // null: no name
  };
  // A number may have leading zeros up to four digits: $0007 matches model 7, $00007 does not. A
  // name that would leave the directory gives null, just as a missing entry does.
  const Row rows[] = {
      {"entry followed directly by #", true, "$5,five.hmi\n$7,seven.hmi#", 7, "seven.hmi"},
      {"five-digit number never matches", true, "$00007,five.hmi\n#", 7, nullptr},
      {"five digits, then a real entry", true, "$00007,five.hmi\n$0007,four.hmi\n#", 7, "four.hmi"},
      {"missing file", false, "", 7, nullptr},
      {"no entry for the model", true, "$8,a.hmi\n$9,b.hmi\n#\n", 7, nullptr},
      {"name cut to 31", true, "$7," + forty + "\n#", 7, thirtyOne.c_str()},
      {"CR LF line ends", true, "$5,one.hmi\r\n$7,seven.hmi\r\n#\r\n", 7, "seven.hmi"},
      {"# ends the search", true, "$5,a.hmi\n#\n$7,late.hmi\n", 7, nullptr},
      {"end of file ends the name", true, "$7,last.hmi", 7, "last.hmi"},
      {"no comma after the number", true, "$7 x.hmi\n$7,y.hmi#", 7, "y.hmi"},
      {"number ended by another entry", true, "$7$8,eight.hmi#", 8, "eight.hmi"},
      {"a name leaving the directory", true, "$7,../x.hmi#", 7, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The file of the row before must not reach the row that expects none.
    unlink("idmap");
    if (r.present) writeFile("idmap", r.content);
    setHwModelForTest(r.model);
    const char* got = getSetupHmiFilename();
    if (r.expect == nullptr) {
      EXPECT_EQ(got, nullptr) << got;
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, r.expect);
    }
  }
}

TEST_F(HmiFileChoice, MissingMediumTriesSixTimesThenTheWorkingDirectory) {
  testkit::RecordingServices rec;
  setMedium(2);
  writeFile("HMI0.hmi", "working directory");
  std::unique_ptr<VHmiFile> f(OpenHmiFile());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size(), std::strlen("working directory"));
  EXPECT_EQ(rec.count("checkBlkStore"), 6);
  // Six rounds of one probe and one 100 ms sleep pass before the file in the working directory is
  // taken.
  EXPECT_EQ(sleeps, std::vector<uint32_t>(6, 100));
}

TEST_F(HmiFileChoice, MediumFileIsTakenOnceItIsMounted) {
  testkit::RecordingServices rec;
  setMedium(2);
  writeFile("HMI0.hmi", "working directory");
  // The second probe finds the medium mounted.
  static std::string mountAt;
  static int probes;
  mountAt = path("disk/usb1");
  probes = 0;
  // The directory is there from the start, so it is the file that decides, not the mount point.
  ASSERT_EQ(mkdir(mountAt.c_str(), 0755), 0);
  services().checkBlkStore = [] {
    if (++probes == 2) {
      if (std::FILE* f = std::fopen((mountAt + "/HMI0.hmi").c_str(), "wb")) {
        std::fputs("usb", f);
        std::fclose(f);
      }
    }
  };
  std::unique_ptr<VHmiFile> f(OpenHmiFile());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size(), 3u);
  EXPECT_EQ(probes, 2);
  EXPECT_EQ(sleeps, std::vector<uint32_t>(2, 100));
}

TEST_F(HmiFileChoice, MediaByNumber) {
  writeFile("HMI0.hmi", "w");
  writeFile("disk/sd/HMI0.hmi", "sd");
  writeFile("disk/usb2/HMI0.hmi", "usb2-");
  writeFile("disk/usb1/HMI0.hmi", "usb1");
  const struct {
    uint16_t lw;
    uint64_t size;
  } rows[] = {{0, 1}, {1, 2}, {2, 4}, {3, 5}, {4, 1}, {0xFFFF, 1}};
  // Each file has its own size, so the size names the medium: 2 bytes for sd, 4 for usb1, 5 for
  // usb2. Media 4 and 0xFFFF fall back to the one-byte file in the working directory.
  for (const auto& r : rows) {
    setMedium(r.lw);
    std::unique_ptr<VHmiFile> f(OpenHmiFile());
    ASSERT_NE(f, nullptr) << r.lw;
    EXPECT_EQ(f->size(), r.size) << r.lw;
  }
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(HmiFileChoice, SetupModeTakesTheIdmapNameOrSetupHmi) {
  VLwObj::mode = 1;
  writeFile("HMI0.hmi", "run");
  writeFile("setup.hmi", "setup");
  writeFile("s7.hmi", "seven");
  writeFile("idmap", "$7,s7.hmi\n#\n");
  ASSERT_NE(chooseProjectFile(), nullptr);
  EXPECT_STREQ(HmiFile, "s7.hmi");
  EXPECT_EQ(pfile->size(), 5u);
  delete pfile;
  // No idmap line names model 9, so setup.hmi is taken. It is as long as s7.hmi, so only HmiFile
  // tells the two apart.
  setHwModelForTest(9);
  ASSERT_NE(chooseProjectFile(), nullptr);
  EXPECT_STREQ(HmiFile, "setup.hmi");
  EXPECT_EQ(pfile->size(), 5u);
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(HmiFileChoice, NoFileRaisesStatusZero) {
  testkit::RecordingServices rec;
  VPLCErrInfo::clearErrorInfo(0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(chooseProjectFile(), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(pfile, nullptr);
  EXPECT_STREQ(HmiFile, "HMI0.hmi");
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(0));
  EXPECT_NE(err.find("no project file"), std::string::npos) << err;
  EXPECT_EQ(rec.count("checkBlkStore"), 6);

  VLwObj::mode = 1;
  // Cleared again, or the status left by the first call would satisfy the check.
  VPLCErrInfo::clearErrorInfo(0);
  EXPECT_EQ(chooseProjectFile(), nullptr);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(0));
}

}  // namespace
