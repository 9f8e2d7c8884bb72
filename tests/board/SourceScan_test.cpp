// The runtime folders start no process, set no clock and mount nothing on
// their own: all of that goes through board/, which the host build turns
// into stand-ins.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/PanelRootFixture.h"

namespace {

namespace fs = std::filesystem;

const char* const kRuntimeFolders[] = {"core",    "graphics", "screen", "components", "history",
                                       "gui",     "gui-second", "plcgate", "servo",    "macro"};

// Banned when called (followed by "(").
const std::set<std::string> kCalls = {
    "system", "popen",  "execl", "execlp",      "execle",       "execv",  "execvp", "execvpe", "execve",
    "execveat", "fexecve", "fork", "vfork", "posix_spawn", "posix_spawnp", "stime", "reboot", "mount",
};
// Banned wherever they appear in code.
const std::set<std::string> kNames = {"settimeofday", "clock_settime"};

bool isIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The code with comments and string and character literals blanked out
// (line breaks kept, so line numbers stay right).
std::string codeOnly(const std::string& src) {
  std::string out = src;
  size_t i = 0;
  auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < out.size(); ++k) {
      if (out[k] != '\n') out[k] = ' ';
    }
  };
  while (i < src.size()) {
    if (src.compare(i, 2, "//") == 0) {
      const size_t end = src.find('\n', i);
      const size_t stop = end == std::string::npos ? src.size() : end;
      blank(i, stop);
      i = stop;
    } else if (src.compare(i, 2, "/*") == 0) {
      const size_t end = src.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? src.size() : end + 2;
      blank(i, stop);
      i = stop;
    } else if (src[i] == 'R' && i + 1 < src.size() && src[i + 1] == '"' &&
               (i == 0 || !isIdent(src[i - 1]) || src[i - 1] == '8' || src[i - 1] == 'u' ||
                src[i - 1] == 'U' || src[i - 1] == 'L')) {
      const size_t open = src.find('(', i + 2);
      if (open == std::string::npos) {
        ++i;
        continue;
      }
      const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
      const size_t end = src.find(close, open);
      const size_t stop = end == std::string::npos ? src.size() : end + close.size();
      blank(i, stop);
      i = stop;
    } else if (src[i] == '"' || (src[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(src[i - 1]))))) {
      // A quote after a hex digit is a digit separator (1'000), not a literal.
      const char q = src[i];
      size_t k = i + 1;
      while (k < src.size() && src[k] != q && src[k] != '\n') k += src[k] == '\\' ? 2 : 1;
      const size_t stop = k < src.size() ? k + 1 : src.size();
      blank(i, stop);
      i = stop;
    } else {
      ++i;
    }
  }
  return out;
}

struct Hit {
  int line;
  std::string name;
};

std::vector<Hit> bannedUses(const std::string& src) {
  const std::string code = codeOnly(src);
  std::vector<Hit> hits;
  int line = 1;
  size_t i = 0;
  while (i < code.size()) {
    if (code[i] == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (!isIdent(code[i]) || (i > 0 && isIdent(code[i - 1]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < code.size() && isIdent(code[end])) ++end;
    const std::string word = code.substr(i, end - i);
    size_t next = end;
    while (next < code.size() && (code[next] == ' ' || code[next] == '\t')) ++next;
    const bool called = next < code.size() && code[next] == '(';

    // obj.mount(), p->reboot() and Class::mount() are the system's own members;
    // ::system() and std::system() are the C library's.
    size_t before = i;
    while (before > 0 && (code[before - 1] == ' ' || code[before - 1] == '\t')) --before;
    bool member = before > 0 && (code[before - 1] == '.' || (before > 1 && code.compare(before - 2, 2, "->") == 0));
    if (before > 1 && code.compare(before - 2, 2, "::") == 0) {
      size_t q = before - 2;
      while (q > 0 && (code[q - 1] == ' ' || code[q - 1] == '\t')) --q;
      size_t qs = q;
      while (qs > 0 && isIdent(code[qs - 1])) --qs;
      const std::string qualifier = code.substr(qs, q - qs);
      member = !qualifier.empty() && qualifier != "std";
    }
    if (!member && (kNames.count(word) != 0 || (called && kCalls.count(word) != 0))) {
      hits.push_back({line, word});
    }
    i = end;
  }
  return hits;
}

// Every banned use in the runtime folders under dir, as "file:line: name".
std::vector<std::string> scanTree(const fs::path& dir) {
  std::vector<std::string> found;
  for (const char* folder : kRuntimeFolders) {
    const fs::path top = dir / folder;
    if (!fs::is_directory(top)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top)) {
      if (!e.is_regular_file()) continue;
      const std::string ext = e.path().extension().string();
      if (ext != ".h" && ext != ".hpp" && ext != ".c" && ext != ".cc" && ext != ".cpp" && ext != ".inc") continue;
      std::ifstream in(e.path(), std::ios::binary);
      const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const Hit& h : bannedUses(src)) {
        found.push_back(fs::relative(e.path(), dir).string() + ":" + std::to_string(h.line) + ": " + h.name);
      }
    }
  }
  return found;
}

std::string joined(const std::vector<std::string>& v) {
  std::ostringstream out;
  for (const std::string& s : v) out << s << "\n";
  return out.str();
}

TEST(SourceScanTest, RuntimeFoldersLeaveProcessesClocksAndMountsToTheBoard) {
  const fs::path src = PANEL_SOURCE_DIR;
  ASSERT_TRUE(fs::is_directory(src / "board")) << src;
  const std::vector<std::string> found = scanTree(src);
  EXPECT_TRUE(found.empty()) << "use board/ instead:\n" << joined(found);
}

TEST(SourceScanTest, FindsCallsAndSkipsCommentsLiteralsAndOwnNames) {
  struct Case {
    const char* code;
    const char* hit;  // nullptr: no hit
  };
  const Case cases[] = {
      {"system(\"reboot\");", "system"},
      {"int r = std::system (cmd);", "system"},
      {"::popen(cmd, \"r\");", "popen"},
      {"execvp(argv[0], argv);", "execvp"},
      {"execl (\"/bin/sh\", \"sh\", nullptr);", "execl"},
      {"pid_t p = fork();", "fork"},
      {"settimeofday(&tv, nullptr);", "settimeofday"},
      {"auto f = &clock_settime;", "clock_settime"},
      {"stime(&t);", "stime"},
      {"reboot(RB_AUTOBOOT);", "reboot"},
      {"mount(\"/dev/sda1\", \"/disk/sd\", \"vfat\", 0, opts);", "mount"},
      {"// system(\"reboot\") in a comment", nullptr},
      {"/* mount(a) */ int x;", nullptr},
      {"puts(\"call system( later\");", nullptr},
      {"const char* s = R\"(execv(x))\";", nullptr},
      {"char c = '('; int n = 1'000;", nullptr},
      {"execComm(a); execute(b); exeFtpCmd();", nullptr},
      {"HmiAmount(); alarm_amount(); umount_done();", nullptr},
      {"system_info.x = 1; VSystemInfo s;", nullptr},
      {"obj.mount(); p->reboot(); VDisk::mount();", nullptr},
      {"runCommand(\"reboot\");", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::vector<Hit> hits = bannedUses(c.code);
    if (c.hit == nullptr) {
      EXPECT_TRUE(hits.empty()) << hits.front().name;
    } else {
      ASSERT_EQ(hits.size(), 1u);
      EXPECT_EQ(hits[0].name, c.hit);
    }
  }
  const std::vector<Hit> lines = bannedUses("int a;\n/* x\n */\nsystem(\"x\");\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].line, 4);
}

using SourceScanTreeTest = PanelRootFixture;

TEST_F(SourceScanTreeTest, ScansRuntimeFoldersOnlyAndNamesTheFile) {
  writeFile("core/deep/VThing.h", "inline int f() { return system(\"x\"); }\n");
  writeFile("servo/main.cpp", "int main() {\n  return 0;\n}\n");
  writeFile("board/target/PanelCommand.cpp", "int g() { return system(\"x\"); }\n");
  writeFile("testkit/Peer.cpp", "int h() { return fork(); }\n");
  EXPECT_EQ(scanTree(root()), std::vector<std::string>{"core/deep/VThing.h:1: system"});
}

}  // namespace
