// A reader of the map format written apart from the runtime
// (data/recipe_map_read.py) finds in the files what was written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/core/regs/RecipeFileFixture.h"

namespace {

class RecipeMapReaderTest : public RecipeFileFixture {
 protected:
  struct Range {
    uint32_t word;
    int count;
  };

  // Writes each range with distinct bytes, then asks the script for the
  // ranges and for the unwritten ones (zeros).
  void check(uint8_t area, const std::string& file, long long direct, const std::vector<Range>& written,
             const std::vector<Range>& empty) {
    std::string args;
    std::vector<std::string> expect;
    unsigned seed = 1;
    auto add = [&](const Range& r, bool write) {
      std::vector<uint16_t> w(static_cast<size_t>(r.count), 0);
      if (write) {
        for (uint16_t& v : w) v = static_cast<uint16_t>((seed = seed * 1103515245u + 12345u) >> 16 | 0x0101);
        ASSERT_EQ(put(words(area, r.word, r.count), w), 1) << r.word;
      }
      std::ostringstream hex;
      for (uint16_t v : w) {
        char b[5];
        std::snprintf(b, sizeof b, "%02x%02x", v & 0xFF, v >> 8);
        hex << b;
      }
      const unsigned long long pos = 2ull * r.word;
      args += " " + std::to_string(pos) + ":" + std::to_string(2 * r.count);
      expect.push_back(std::to_string(pos) + " " + std::to_string(2 * r.count) + " " + hex.str());
    };
    for (const Range& r : written) add(r, true);
    for (const Range& r : empty) add(r, false);

    const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "data" / "recipe_map_read.py";
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + path(file) + "' " +
                            std::to_string(direct) + args;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ASSERT_EQ(pclose(p), 0) << cmd;
    std::istringstream lines(out);
    std::string line;
    for (const std::string& want : expect) {
      ASSERT_TRUE(std::getline(lines, line)) << "missing: " << want;
      EXPECT_EQ(line, want);
    }
  }
};

TEST_F(RecipeMapReaderTest, FrwFileReadsTheSameOutsideTheRuntime) {
  check(VRegAddr::kFRW, kFrw, kFrwD,
        {
            {3, 4},              // direct area
            {32766, 4},          // across the end of the direct area
            {40000, 3},          // first table
            {0x97FF, 3},         // across two pages
            {0x200000 + 17, 2},  // second table
            {0x7FFFFFF8, 8},     // the last bytes of the range
        },
        {{0x1000000, 2}, {40003, 2}});
}

TEST_F(RecipeMapReaderTest, ErwFileReadsTheSameOutsideTheRuntime) {
  setEmiMap({2});
  setMedia(2);
  check(VRegAddr::kERW0, "disk/usb1/exmem/ERW0.erp", kErwD, {{0x7FFFF, 2}, {0x400000, 1}, {0x7FFFFFFF, 1}, {100, 300}},
        {{0x80001, 4}});
}

}  // namespace
