// The copy and move suite under strace: every copy is an execve of cp or mv
// with "--" before the two operands, and no shell is ever started.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened reads as an empty string, so a missing trace yields no execs and
// fails the check on the forms seen.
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
    // The ++i steps over the opening quote. The loop stops on the closing one, which the outer ++i
    // then passes, so a closing quote is not taken for an opening one.
    for (++i; i < to && s[i] != '"'; ++i) {
      if (s[i] == '\\' && i + 1 < to) {
        const char c = s[++i];
        // Any other escaped character stands for itself, which covers \" and \\.
        w += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      } else {
        w += s[i];
      }
    }
    out.push_back(w);
  }
  return out;
}

// One execve call: the program path the kernel was given, and argv with argv[0] included.
struct Exec {
  std::string path;
  std::vector<std::string> argv;
};

// "pid execve("/bin/cp", ["/bin/cp", "--", ...], 0x... /* n vars */) = 0".
std::vector<Exec> execs(const std::string& trace) {
  std::vector<Exec> out;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("execve(");
    if (at == std::string::npos) continue;
    // The last "], " is taken as the end of argv, so the same characters inside an argument do not
    // cut the list short.
    const size_t open = line.find('[', at), close = line.rfind("], ");
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::vector<std::string> path = literals(line, at, open);
    if (path.empty()) continue;
    // The call's result is not looked at, so a failed execve is listed too.
    out.push_back({path[0], literals(line, open, close)});
  }
  return out;
}

std::string baseName(const std::string& p) {
  const size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

TEST(CpMvStrace, CopiesRunCpOrMvWithDashDashAndNoShell) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
  const std::string dir = std::string(PANEL_BUILD_DIR) + "/tmp";
  std::filesystem::create_directories(dir);
  const std::string trace = dir + "/cpmv-strace-" + std::to_string(getpid()) + ".txt";
  const std::string log = trace + ".out";
  // The shell that std::system starts is the parent of strace and so stays out of the trace. -f
  // follows the children the suite forks, and -s 4096 keeps long operands from being truncated.
  // Leak detection is off because LeakSanitizer does not work under ptrace.
  const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 /usr/bin/strace -f -qq -v -s 4096 -e trace=execve -o '" + trace +
                          "' '" PANEL_CPMV_SUITE "' --gtest_filter='CpMvFiles.*' >'" + log + "' 2>&1";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(log);

  std::set<std::string> forms;    // "cp", "cp -r", "mv", "mv -f"
  std::set<std::string> sources;  // base names of the operands copied or moved
  for (const Exec& e : execs(readText(trace))) {
    const std::string tool = baseName(e.path);
    EXPECT_TRUE(tool != "sh" && tool != "bash" && tool != "dash") << "a shell ran: " << e.path;
    for (const std::string& a : e.argv) EXPECT_NE(a, "-c") << e.path;
    if (tool != "cp" && tool != "mv") continue;
    ASSERT_GE(e.argv.size(), 4u);
    // Index of "--", counted from the end because an option may precede it: {cp, -r, --, src, dst}
    // has 5 words and gives 2, {cp, --, src, dst} gives 1. The size check above keeps this
    // unsigned subtraction from wrapping.
    const size_t dd = e.argv.size() - 3;
    EXPECT_EQ(e.argv[dd], "--") << e.path;
    EXPECT_TRUE(dd == 1 || (dd == 2 && e.argv[1] == (tool == "cp" ? "-r" : "-f"))) << e.argv[1];
    forms.insert(dd == 1 ? tool : tool + " " + e.argv[1]);
    sources.insert(baseName(e.argv[dd + 1]));
  }
  // Equality of the sets fails on a missing form as well as on an unexpected one.
  EXPECT_EQ(forms, (std::set<std::string>{"cp", "cp -r", "mv", "mv -f"}));
  for (const char* name : {"a b.txt", "it's;x", "-rf", "$(q) \"d\""}) EXPECT_EQ(sources.count(name), 1u) << name;
  // After a failure the trace and the log stay on disk for inspection.
  if (!HasFailure()) {
    std::remove(trace.c_str());
    std::remove(log.c_str());
  }
}

}  // namespace
