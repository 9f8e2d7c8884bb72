#include "board/PanelEeprom.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testkit/PanelRootFixture.h"

namespace {

class PanelEepromTest : public PanelRootFixture {
 protected:
  void TearDown() override {
    // The switch is not part of the fixture object, so it is reset here, even after a failed test.
    board::setEepromDropWrites(false);
    PanelRootFixture::TearDown();
  }
  void makeDevice() { writeFile("dev/eeprom", std::string(board::kEepromBytes, '\0')); }
};

TEST_F(PanelEepromTest, MissingDeviceFailsAndIsNotCreated) {
  unsigned char b[4] = {1, 2, 3, 4};
  EXPECT_EQ(board::eepromWrite(b, 164, 4), 0);
  EXPECT_EQ(board::eepromRead(b, 164, 4), 0);
  EXPECT_FALSE(exists("dev/eeprom"));
}

TEST_F(PanelEepromTest, BytesStayWithinTheDevice) {
  makeDevice();
  const unsigned char ip[4] = {192, 168, 1, 20};
  ASSERT_EQ(board::eepromWrite(ip, 164, 4), 1);
  unsigned char back[4] = {};
  ASSERT_EQ(board::eepromRead(back, 164, 4), 1);
  EXPECT_EQ(std::string(back, back + 4), std::string(ip, ip + 4));
  EXPECT_EQ(readFile("dev/eeprom").substr(164, 4), std::string(ip, ip + 4));

  struct Range {
    int offset, n, ok;
  };
  // offset + n may reach 256 but not pass it: 252 + 4 fits, 253 + 4 does not. An empty access
  // right at the end is accepted, negative values are not.
  const Range ranges[] = {{252, 4, 1}, {253, 4, 0}, {-1, 2, 0}, {0, 257, 0}, {256, 0, 1}, {0, -1, 0}};
  for (const Range& r : ranges) {
    unsigned char buf[300] = {};
    EXPECT_EQ(board::eepromWrite(buf, r.offset, r.n), r.ok) << r.offset << "+" << r.n;
    EXPECT_EQ(board::eepromRead(buf, r.offset, r.n), r.ok) << r.offset << "+" << r.n;
  }
  struct stat st {};
  ASSERT_EQ(stat(path("dev/eeprom").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, board::kEepromBytes);  // never grown
}

TEST_F(PanelEepromTest, DroppedWritesReportDoneAndChangeNothing) {
  makeDevice();
  const unsigned char port[2] = {0x88, 0x13};
  board::setEepromDropWrites(true);
  // Reports 1 although nothing is stored; the caller cannot notice the loss.
  EXPECT_EQ(board::eepromWrite(port, 178, 2), 1);
  EXPECT_EQ(readFile("dev/eeprom"), std::string(board::kEepromBytes, '\0'));
  board::setEepromDropWrites(false);
  EXPECT_EQ(board::eepromWrite(port, 178, 2), 1);
  EXPECT_EQ(readFile("dev/eeprom").substr(178, 2), "\x88\x13");
}

}  // namespace
