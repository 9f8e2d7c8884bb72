// The version checks before a launch: the gui version word against the board
// family, and the user-data version taken from the project file.
#include "servo/version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "servo/ee.h"
#include "testkit/AppDirFixture.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"

namespace {

using namespace servo;

struct GuiCase {
  int id;
  uint16_t gui;
  int want;
};

TEST(CheckGuiVersion, ByBoardFamily) {
  // The ids sit on the edges of two ranges: 90 and 109 can answer 1, 128 and 229 can answer 2,
  // while 89, 110, 127 and 230 answer 0 even at version 0. Within them 1999 and 20171 are still
  // too low, 2000 and 20172 are enough.
  const GuiCase cases[] = {
      {90, 1999, 1},   {109, 0, 1}, {100, 2000, 0}, {89, 0, 0}, {110, 0, 0}, {128, 20171, 2}, {229, 1, 2},
      {130, 20172, 0}, {127, 0, 0}, {230, 0, 0},    {50, 0, 0}, {112, 0, 0}, {229, 65535, 0},
  };
  // The shadow is global and other tests read it, so it is put back at the end; EXPECT rather than
  // ASSERT in the loop makes sure that point is reached.
  unsigned char saved[kEeBytes];
  std::memcpy(saved, eeprom_shadow, sizeof saved);
  for (const GuiCase& c : cases) {
    eeprom_shadow[kEeModel] = static_cast<unsigned char>(c.id);
    // Low byte first: 20171 is 0x4ECB, giving 0xCB here and 0x4E in the next byte.
    eeprom_shadow[4] = static_cast<unsigned char>(c.gui & 0xFF);
    eeprom_shadow[5] = static_cast<unsigned char>(c.gui >> 8);
    EXPECT_EQ(CheckGuiVersion(), c.want) << "id " << c.id << " gui version " << c.gui;
  }
  std::memcpy(eeprom_shadow, saved, sizeof saved);
}

enum class File { kNone, kShort, kProject };

struct UserCase {
  const char* name;
  File file;
  // The version in the EEPROM before the call; stores says whether the call must replace it.
  uint16_t stored;
  bool stores;
};

void PrintTo(const UserCase& c, std::ostream* os) { *os << c.name; }

class SetUserDatVersionTest : public SramFixture, public testing::WithParamInterface<UserCase> {
 protected:
  void SetUp() override {
    SramFixture::SetUp();
    app_ = std::make_unique<testkit::AppDir>();
    ASSERT_TRUE(app_->ok());
    ASSERT_TRUE(testkit::createSram(32768, 130));
    // Zeroed so that an untouched mirror can be told from a written one.
    ASSERT_TRUE(testkit::writeSram(0, std::vector<unsigned char>(kEeBytes, 0)));
  }
  void TearDown() override {
    // Must come before the reset, which destroys the directory object.
    if (HasFailure()) app_->keep();
    app_.reset();
    SramFixture::TearDown();
  }
  std::unique_ptr<testkit::AppDir> app_;
};

TEST_P(SetUserDatVersionTest, StoredOnlyWhenItDiffers) {
  const UserCase& c = GetParam();
  std::string ee(kEeBytes, '\0');
  // Bytes that depend on their position, so a write to the wrong place shows in the comparison.
  for (int i = 0; i < kEeBytes; ++i) ee[i] = static_cast<char>(i + 1);
  ee[kEeModel] = static_cast<char>(130);
  ee[10] = static_cast<char>(c.stored & 0xFF);
  ee[11] = static_cast<char>(c.stored >> 8);
  writeFile("dev/eeprom", ee);
  // File and shadow start out equal, as the test later expects the same bytes of both.
  std::memcpy(eeprom_shadow, ee.data(), kEeBytes);
  if (c.file == File::kShort) {
    ASSERT_TRUE(app_->writeFile("HMI0.hmi", "HMI0\1\2\3\4\5"));
  }
  if (c.file == File::kProject) {
    const testkit::ProjectBuilder::Image im = testkit::ProjectBuilder(26).build();
    const auto& b = im.bytes();
    ASSERT_TRUE(app_->writeFile("HMI0.hmi", std::string(b.begin(), b.end())));
  }

  SetUserDatVersion();

  // Only the two version bytes may change. 126 fits in the low byte, so the high one becomes 0.
  std::string want = ee;
  if (c.stores) {
    want[10] = 126;
    want[11] = 0;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(eeprom_shadow), kEeBytes), want) << "image";
  EXPECT_EQ(readFile("dev/eeprom"), want) << "EEPROM";
  const std::vector<unsigned char> sram = testkit::readSram(0, 20);
  // A store is expected to mirror the first 20 bytes, not just the version; without one the SRAM
  // keeps its zeros.
  const std::vector<unsigned char> wantSram = c.stores ? std::vector<unsigned char>(want.begin(), want.begin() + 20)
                                                       : std::vector<unsigned char>(20, 0);
  EXPECT_EQ(sram, wantSram) << "SRAM mirror";
}

const UserCase kUser[] = {
    {"NewVersion", File::kProject, 125, true}, {"FromZero", File::kProject, 0, true},
    {"Unchanged", File::kProject, 126, false}, {"NoProject", File::kNone, 0, false},
    {"ShortFile", File::kShort, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SetUserDatVersionTest, testing::ValuesIn(kUser),
                         [](const testing::TestParamInfo<UserCase>& i) { return std::string(i.param.name); });

}  // namespace
