// The copy and move suite under strace: no program is ever started for a
// copy, and every name opened below a medium root (openat on a folder's
// descriptor) is opened without following links.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The C string literals of an strace argument list, unescaped (\" \\ \n \t).
std::vector<std::string> literals(const std::string& s, size_t from, size_t to) {
  std::vector<std::string> out;
  for (size_t i = from; i < to; ++i) {
    if (s[i] != '"') continue;
    std::string w;
    for (++i; i < to && s[i] != '"'; ++i) {
      if (s[i] == '\\' && i + 1 < to) {
        const char c = s[++i];
        w += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      } else {
        w += s[i];
      }
    }
    out.push_back(w);
  }
  return out;
}

// "pid openat(N, "name", FLAGS...) = R" with N a descriptor (not AT_FDCWD):
// the flags word.
std::vector<std::string> openatFlags(const std::string& trace) {
  std::vector<std::string> out;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("openat(");
    if (at == std::string::npos) continue;
    const size_t arg = at + 7;
    if (line.compare(arg, 8, "AT_FDCWD") == 0) continue;
    const std::vector<std::string> names = literals(line, arg, line.size());
    const size_t close = line.find("\", ", arg);
    if (names.empty() || close == std::string::npos) continue;
    const size_t end = line.find_first_of(",)", close + 3);
    out.push_back(line.substr(close + 3, end - close - 3));
  }
  return out;
}

TEST(CpMvStrace, CopiesStartNoProgramAndFollowNoLink) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
  const std::string dir = std::string(PANEL_BUILD_DIR) + "/tmp";
  std::filesystem::create_directories(dir);
  const std::string trace = dir + "/cpmv-strace-" + std::to_string(getpid()) + ".txt";
  const std::string log = trace + ".out";
  const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 /usr/bin/strace -f -qq -s 4096 -e trace=execve,openat -o '" +
                          trace + "' '" PANEL_CPMV_SUITE "' --gtest_filter='CpMvFiles.*' >'" + log + "' 2>&1";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(log);

  const std::string text = readText(trace);
  size_t execs = 0;
  for (size_t at = text.find("execve("); at != std::string::npos; at = text.find("execve(", at + 1)) ++execs;
  EXPECT_EQ(execs, 1u) << "only the suite itself is started";
  size_t creates = 0, walks = 0;
  const std::vector<std::string> flags = openatFlags(text);
  for (const std::string& f : flags) {
    EXPECT_NE(f.find("O_NOFOLLOW"), std::string::npos) << f;
    creates += f.find("O_CREAT") != std::string::npos;
    walks += f.find("O_DIRECTORY") != std::string::npos;
  }
  // The check is not empty: files were created and folders walked.
  EXPECT_GT(creates, 5u);
  EXPECT_GT(walks, 20u);
  if (!HasFailure()) {
    std::remove(trace.c_str());
    std::remove(log.c_str());
  }
}

}  // namespace
