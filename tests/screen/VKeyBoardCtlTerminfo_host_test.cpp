// The key sequences the Linux console sends, as its terminfo entry lists them
// (infocmp -1 linux), give the keyboard types and codes the panel expects.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "screen/VInputThreads.h"
#include "screen/VKeyBoardCtl.h"
#include "screen/VMsgRings.h"

namespace {

// One terminfo string value: \E, ^X, backslash escapes and octal.
std::string decode(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    // The index steps onto the character after the caret and keeps its low five bits: ^H is 0x48,
    // which gives 0x08.
    if (c == '^' && i + 1 < v.size()) {
      out += static_cast<char>(v[++i] & 0x1F);
    } else if (c == '\\' && i + 1 < v.size()) {
      const char e = v[++i];
      if (e == 'E' || e == 'e') {
        out += '\x1b';
      } else if (e >= '0' && e <= '7') {
        int n = e - '0';
        // Takes at most two more octal digits, so \177 becomes 1, then 15, then 127, and a digit
        // after the third stays ordinary text.
        for (int k = 0; k < 2 && i + 1 < v.size() && v[i + 1] >= '0' && v[i + 1] <= '7'; ++k)
          n = n * 8 + (v[++i] - '0');
        // Terminfo strings end at a zero byte and cannot contain one, so a written \0 stands for
        // 0x80.
        out += static_cast<char>(n == 0 ? 0x80 : n);
      } else {
        const std::map<char, char> named = {{'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                                            {'b', '\b'}, {'f', '\f'}, {'s', ' '}};
        const auto it = named.find(e);
        // An escape without a special meaning gives the character itself, as \, gives a comma.
        out += it != named.end() ? it->second : e;
      }
    } else {
      out += c;
    }
  }
  return out;
}

// Capability name -> decoded string value; empty when infocmp or the entry
// is missing.
std::map<std::string, std::string> linuxTerminfo() {
  std::map<std::string, std::string> caps;
  FILE* p = popen("infocmp -1 linux 2>/dev/null", "r");
  // popen starts a shell, so a missing infocmp does not show up here but as empty output, which
  // leaves the map empty too.
  if (p == nullptr) return caps;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == ',')) s.pop_back();
    const size_t start = s.find_first_not_of(" \t");
    const size_t eq = s.find('=');
    // Only string capabilities contain an equals sign; the line of terminal names, flags and
    // numeric entries are passed over.
    if (start == std::string::npos || eq == std::string::npos || s[0] == '#') continue;
    // Splits at the first equals sign, so later ones stay in the value: kf1=\E[[A is stored under
    // kf1 as ESC, [, [, A.
    caps[s.substr(start, eq - start)] = decode(s.substr(eq + 1));
  }
  pclose(p);
  return caps;
}

struct KeyRow {
  const char* cap;
  int32_t type;
  uint32_t code;
};
// Type 266 carries the function key's number times 256, so F3 is 768. Type 262 numbers up, down,
// left, right, home and end from 0 to 5, and type 259 is Delete with code 0.
const KeyRow rows[] = {
    {"kf1", 266, 1 * 256}, {"kf2", 266, 2 * 256},   {"kf3", 266, 3 * 256},   {"kf4", 266, 4 * 256},
    {"kf5", 266, 5 * 256}, {"kf6", 266, 6 * 256},   {"kf7", 266, 7 * 256},   {"kf8", 266, 8 * 256},
    {"kf9", 266, 9 * 256}, {"kf10", 266, 10 * 256}, {"kf11", 266, 11 * 256}, {"kf12", 266, 12 * 256},
    {"khome", 262, 4},     {"kend", 262, 5},        {"kdch1", 259, 0},       {"kcuu1", 262, 0},
    {"kcud1", 262, 1},     {"kcub1", 262, 2},       {"kcuf1", 262, 3},
};

TEST(VKeyBoardCtlTerminfo, LinuxConsoleKeys) {
  const auto caps = linuxTerminfo();
  if (caps.empty()) GTEST_SKIP() << "infocmp (ncurses-bin) or the linux terminfo entry is missing";
  std::string burst;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cap);
    const auto it = caps.find(r.cap);
    ASSERT_NE(it, caps.end());
    const std::string& seq = it->second;
    // Collects the sequences in table order for the second half of the test, which expects the
    // messages back in that order.
    burst += seq;
    VKeyBoardCtl ctl(reinterpret_cast<const uint8_t*>(seq.data()), static_cast<int>(seq.size()));
    const VMsg m = ctl.cvtBuf2Msg();
    EXPECT_EQ(m.type, r.type);
    EXPECT_EQ(m.pos, r.code);
    EXPECT_FALSE(ctl.isValid()) << "one message per key";
  }
  // All of them in one read: each ESC starts the next key.
  VKeyBoardCtl ctl(reinterpret_cast<const uint8_t*>(burst.data()), static_cast<int>(burst.size()));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cap);
    ASSERT_TRUE(ctl.isValid());
    const VMsg m = ctl.cvtBuf2Msg();
    EXPECT_EQ(m.type, r.type);
    EXPECT_EQ(m.pos, r.code);
  }
  // Nothing may be left over once the last key of the burst is converted.
  EXPECT_FALSE(ctl.isValid());
}

// Each key as one read of the console: the keyboard pass posts one message.
TEST(VKeyBoardCtlTerminfo, LinuxConsoleKeysThroughKeyboardPass) {
  const auto caps = linuxTerminfo();
  if (caps.empty()) GTEST_SKIP() << "infocmp (ncurses-bin) or the linux terminfo entry is missing";
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // The ring is global, so messages left by an earlier test would otherwise be taken for the first
  // key's.
  keybdMsgList.reset();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cap);
    const auto it = caps.find(r.cap);
    ASSERT_NE(it, caps.end());
    // The whole sequence is in the pipe before the pass reads, so the escape byte is not mistaken
    // for a lone ESC key.
    ASSERT_EQ(write(p[1], it->second.data(), it->second.size()), static_cast<ssize_t>(it->second.size()));
    ASSERT_EQ(keyboardPass(p[0]), 1);
    VMsg m;
    ASSERT_TRUE(keybdMsgList.take(&m));
    EXPECT_EQ(m.type, r.type);
    EXPECT_EQ(m.pos, r.code);
    EXPECT_TRUE(keybdMsgList.empty()) << "one message per key";
  }
  // The write end stays open until the loop is over, so no pass meets an end of file.
  close(p[0]);
  close(p[1]);
}

}  // namespace
