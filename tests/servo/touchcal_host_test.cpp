// The stored record against an exact model of the arithmetic (Python's
// fractions): edges, matrix, sum and pressure block.
#include <cstdio>
#include <cstring>
#include <sstream>

#include "TouchCalibRig.h"

namespace {

using namespace servo;

using touchrig::Press;

class CalibModelTest : public touchrig::TouchCalibRig {};

// Writes the input to model.in under dir, feeds it to the script on stdin and returns the first
// output line with its newline. A failed file, pipe or read gives an empty string, so callers must
// check the length before comparing.
std::string runModel(const std::string& input, const std::string& dir) {
  const std::string in = dir + "/model.in";
  FILE* f = std::fopen(in.c_str(), "w");
  if (!f) return {};
  std::fputs(input.c_str(), f);
  std::fclose(f);
  // The script lies next to this file.
  std::string script = __FILE__;
  // Without a slash in the path, rfind gives npos and npos + 1 wraps to 0, which leaves the bare
  // script name.
  script = script.substr(0, script.rfind('/') + 1) + "touchcal_model.py";
  const std::string cmd = "/usr/bin/python3 " + script + " < " + in;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  char buf[256] = {};
  const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
  pclose(p);
  return got ? std::string(buf) : std::string();
}

// The closing newline lets the result be compared with a line as fgets returns it.
std::string hex(const std::string& bytes) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out + "\n";
}

TEST_F(CalibModelTest, StoredRecordEqualsTheExactModel) {
  // Pressures of the five presses: above and at the threshold.
  const uint32_t pressures[][5] = {{900, 910, 920, 930, 945}, {720, 720, 720, 720, 720}, {3000, 100, 200, 50, 0}};
  int n = 0;
  for (const auto& pr : pressures) {
    SCOPED_TRACE(n++);
    restart();
    // The pressure block lies at 96 + 40 = 136. These bytes are the 1, 34, 17 and 52 that the
    // model gets on its last input line.
    std::memcpy(image + 136, "\x01\x22\x11\x34", 4);
    std::vector<std::vector<VCalibPoint>> fed;
    std::ostringstream model;
    model << kW << ' ' << kH << '\n';
    answer = [&](int, int index, VCalibPoint cross) -> Press {
      if (index < 5) {
        // A skewed sheet with a little jitter per sample.
        const VCalibPoint raw = touchrig::rawOf(cross);
        std::vector<VCalibPoint> s;
        Press p;
        for (int j = 0; j < 5; ++j) {
          // The offsets stay within -3..3 in x and -2..2 in y; for index 0 the x offsets are -3,
          // 2, 0, -2, 3.
          s.emplace_back(raw.x + (j * 5 + index) % 7 - 3, raw.y + (j * 3 + index) % 5 - 2);
          const Press one = touchrig::press({s.back()}, pr[index] + static_cast<uint32_t>(j * 13 % 9));
          p.push_back(one[0]);
          model << s.back().x << ' ' << s.back().y << ' ' << one[0].pressure << ' ';
        }
        model << '\n';
        p.push_back(board::TouchRecord{});
        fed.push_back(s);
        return p;
      }
      return touchrig::aimed(touchrig::mappingOf(fed, kW, kH), cross);
    };
    std::string out;
    ASSERT_EQ(calibrate(out), 1);
    model << "1 34 17 52\n";
    const std::string expected = runModel(model.str(), root());
    // 44 record bytes make 88 hex digits, plus the newline.
    ASSERT_EQ(expected.size(), 89u) << "model failed";
    EXPECT_EQ(hex(eepromRecord()), expected);
    const auto sram = testkit::readSram(96, 44);
    EXPECT_EQ(hex(std::string(sram.begin(), sram.end())), expected);
  }
}

}  // namespace
