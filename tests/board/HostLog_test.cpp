// The stand-ins' logs keep a bounded tail: a log written without end stays
// below the cap, holds the newest lines whole and in order, and a log that
// passed the cap is cut by the next line a stand-in records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "board/PanelGpio.h"
#include "board/host/HostRoot.h"
#include "testkit/PanelRootFixture.h"

namespace {

using board::host::kLogCapBytes;
using board::host::kLogTailBytes;

class HostLogTest : public PanelRootFixture {
 protected:
  // The whole log in one read (the logs here are megabytes).
  std::string readLog(const char* rel) const {
    std::string text(std::filesystem::file_size(path(rel)), '\0');
    std::FILE* f = std::fopen(path(rel).c_str(), "rb");
    if (f == nullptr) return {};
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return text;
  }
};

TEST_F(HostLogTest, ALogWrittenWithoutEndKeepsItsNewestWholeLines) {
  struct Case {
    const char* name;
    const char* log;
    bool lines;  // text lines, or bytes without a line feed
  };
  const Case cases[] = {{"lines", "board/lines.log", true}, {"no line feed", "board/bytes.log", false}};
  ASSERT_TRUE(board::host::makeDirs(path("board")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string all;  // everything written, to compare the tail with
    uintmax_t biggest = 0;
    for (int chunk = 0; all.size() < 3 * kLogCapBytes; ++chunk) {
      std::string text;
      if (c.lines) {
        char line[32];
        for (int n = 0; text.size() < 64 * 1024; ++n) {
          std::snprintf(line, sizeof line, "line %06d.%05d\n", chunk, n);
          text += line;
        }
      } else {
        text.assign(64 * 1024, static_cast<char>('a' + chunk % 26));
      }
      ASSERT_TRUE(board::host::appendToLog(path(c.log), text));
      all += text;
      biggest = std::max(biggest, std::filesystem::file_size(path(c.log)));
      if (chunk % 16 != 15) continue;
      const std::string now = readLog(c.log);
      ASSERT_EQ(all.compare(all.size() - now.size(), now.size(), now), 0) << "not the newest bytes in order";
      if (c.lines) {
        ASSERT_TRUE(now.size() == all.size() || now.compare(0, 5, "line ") == 0) << "cut inside a line";
      }
    }
    EXPECT_LE(biggest, kLogCapBytes);
    const size_t left = readLog(c.log).size();
    EXPECT_LT(left, all.size());
    EXPECT_GE(left, kLogTailBytes / 2);
  }
}

TEST_F(HostLogTest, AStandInsNextLineCutsALogPastTheCap) {
  const std::string old = std::string(kLogCapBytes, 'x') + "\n";
  writeFile("board/gpio.log", old);
  writeFile("dev/mem", std::string(board::kGpioRegBytes, '\0'));
  board::GpioRegs regs;
  ASSERT_TRUE(regs.open());
  ASSERT_TRUE(regs.write(0x14C, 1));
  const std::string log = readLog("board/gpio.log");
  EXPECT_LE(log.size(), kLogTailBytes);
  EXPECT_EQ(log, "mem 0x40e0014c = 0x00000001\n") << "the old lines' tail begins inside one: it goes";
}

}  // namespace
