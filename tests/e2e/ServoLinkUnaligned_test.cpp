// A whole panel booted by servo with a window of two lamps on the simulated
// PLC: one on a double word addressed in bytes at the odd start 3 (MD3), one
// on a word beside it in the same block read. Each lamp shows bit 0 of its
// value, so the MD3 lamp follows byte 3 of the PLC's area and neither of the
// double words around it (bytes 0..3, 4..7).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ServoE2e.h"
#include "testkit/plcmem/PlcMem.h"

namespace {

using e2e::waitFor;

constexpr unsigned kPlc = 0;
constexpr unsigned kDwArea = 4, kWordArea = 3;
constexpr uint32_t kWord = 100;
constexpr long kOff = 0x632D, kOn = 0x2608;
// Centres of the two lamps.
constexpr int kDwX = 150, kDwY = 230, kWordX = 450, kWordY = 230;

// A lamp face: 100 x 60, one colour.
std::string face(const char* colour) {
  std::string rows;
  for (int y = 0; y < 60; ++y) rows += (y ? " " : "") + std::string(32, '0');  // rows padded to 4 bytes
  return std::string(R"({"internal": {"width": 100, "height": 60, "bpp": 1, "palette": [")") + colour + "\", \"" +
         colour + R"("], "pixels": ")" + rows + "\"}}";
}

std::string lamp(int left, const std::string& major) {
  return R"({"type": "0x201", "component": {"head": [)" + std::to_string(left) + ", 200, " + std::to_string(left + 99) +
         R"(, 259], "major": )" + major + R"(, "parts": [{"two_state": {"text_kind": 1, "pictures": {"entries": [)" +
         face("0x632d") + ", " + face("0x2608") + R"(]}}}, {"lamp": {"mode": 0, "period": 0}}]}})";
}

std::string project() {
  // MD3: station 0, link 0, PLC 0, unit 1, width 4, area 4, start 3, one element.
  const std::string md3 = R"({"raw": "00 00 00 01 04 04 00 00 03 00 00 00 01 00 00 00"})";
  const std::string word = R"({"station": 0, "area": 3, "start": 100, "width": 2})";
  return R"({"version": 26, "start_code": "DEMO", "checksum": "0x44454d4f",
  "network": {"ip": "127.0.0.1", "gateway": "127.0.0.1", "netmask": "255.0.0.0", "station": 0, "reserved": 0},
  "links": [{"id": 0, "mode": 2, "data_bits": 8, "parity": 0, "baud": 9600, "stop_bits": 1, "driver": 7,
             "slave_station": 1, "max_words": 120, "max_bits": 256, "word_gap": 2, "bit_gap": 16}],
  "font_segment": {}, "maps": {"stations": [{"id": 0, "port": 0, "ip": "127.0.0.1"}]},
  "settings": {"color_bits": 16, "start_window": 1, "quick_window": -1, "common_window": -1, "window_count": 2},
  "windows": [null, {"corners": [0, 0, 799, 479], "brush": {"style": 1, "color1": "0x2966"},
                     "components": [)" +
         lamp(100, md3) + ", " + lamp(400, word) + "]}]}\n";
}

class ServoLinkUnalignedE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("PANEL_TEST_BINARY_DIR");
    const std::string base = std::string(bin ? bin : "/tmp") + "/tmp";
    mkdir(base.c_str(), 0755);
    std::string t = base + "/e2e-servo-XXXXXX";
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
    e2e::writeText(dir_ + "/unaligned.json", project());
    testkit::PanelRootOptions o;
    o.project = dir_ + "/unaligned.json";
    std::string err;
    ASSERT_TRUE(root_.make(dir_ + "/panel", o, &err)) << err;
    ASSERT_TRUE(root_.startServo(&err)) << err;
    mem_ = testkit::openPlcmemFile(root_.plcMemory(), &err);
    ASSERT_NE(mem_, nullptr) << err;
  }
  void TearDown() override {
    if (mem_ != nullptr) testkit::closePlcmemFile(mem_);
    std::string report;
    root_.stop(&report);
    const std::string console = e2e::readText(root_.consoleLog());
    EXPECT_FALSE(e2e::sanitizerReport(console)) << console;
    if (HasFailure())
      std::cerr << "panel root kept: " << dir_ << "\nconsole:\n" << console;
    else if (!dir_.empty())
      testkit::runProgram({"/bin/rm", "-rf", dir_});
  }
  long pixel(int x, int y) const {
    std::string out;
    const int st = testkit::runProgram({PANEL_FBSHOT_PROGRAM, "--pixel", root_.sysroot(), std::to_string(x),
                                        std::to_string(y)},
                                       &out);
    return e2e::exitCode(st) == 0 ? std::strtol(out.c_str(), nullptr, 10) : -1;
  }
  bool shows(int x, int y, long colour) const {
    return waitFor([&] { return pixel(x, y) == colour; }, e2e::kBootMs);
  }
  // Bytes of the double-word area from byte 0.
  void setBytes(const std::vector<uint32_t>& b) {
    for (size_t i = 0; i < b.size(); ++i)
      ASSERT_TRUE(testkit::plcmemWrite(mem_, kPlc, kDwArea, 1, static_cast<uint32_t>(i), b[i]));
  }

  std::string dir_;
  testkit::PanelRoot root_;
  unsigned char* mem_ = nullptr;
};

TEST_F(ServoLinkUnalignedE2e, LampOnAnOddDoubleWordShowsItsValue) {
  // Booted: both lamps OFF on the first frame.
  ASSERT_TRUE(shows(kDwX, kDwY, kOff)) << pixel(kDwX, kDwY);
  ASSERT_TRUE(shows(kWordX, kWordY, kOff)) << pixel(kWordX, kWordY);
  // MD3 = 0x100 between double words 0 and 4 that are both odd; the word
  // beside it is 1: the block is read (the word's lamp lights) and MD3 is even.
  setBytes({1, 0, 0, 0, 1, 0, 0, 0});
  ASSERT_TRUE(testkit::plcmemWrite(mem_, kPlc, kWordArea, 2, kWord, 1));
  EXPECT_TRUE(shows(kWordX, kWordY, kOn)) << pixel(kWordX, kWordY);
  EXPECT_EQ(pixel(kDwX, kDwY), kOff);
  // MD3 = 0x101.
  setBytes({1, 0, 0, 1, 1, 0, 0, 0});
  EXPECT_TRUE(shows(kDwX, kDwY, kOn)) << pixel(kDwX, kDwY);
  // Back to 0x100.
  setBytes({1, 0, 0, 0, 1, 0, 0, 0});
  EXPECT_TRUE(shows(kDwX, kDwY, kOff)) << pixel(kDwX, kDwY);
  EXPECT_EQ(pixel(kWordX, kWordY), kOn);
}

}  // namespace
