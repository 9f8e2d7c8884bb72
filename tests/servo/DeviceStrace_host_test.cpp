// Runs the device suites of servo and the board stand-ins under strace and
// checks that no board device is opened outside a panel root.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Test programs, one path each, separated by '|' (set by CMake).
std::vector<std::string> programs() {
  std::vector<std::string> out;
  std::istringstream in(PANEL_DEVICE_SUITES);
  for (std::string p; std::getline(in, p, '|');)
    if (!p.empty()) out.push_back(p);
  return out;
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The board device a path names ("/dev/fb0", "dev/pwm1", ".../dev/mtd2"), or "".
std::string deviceOf(const std::string& path) {
  static const std::regex dev(R"re((^|/)dev/(gpio-mmap|i2c|eeprom|pwm[0-9]*|mem|mtd[0-9]*|fb0|tty[A-Za-z0-9]*)$)re");
  std::smatch m;
  return std::regex_search(path, m, dev) ? m[2].str() : std::string();
}

// Roots live under the build tree's tmp folder or /tmp, or are a sysroot.
bool insidePanelRoot(const std::string& path) {
  const std::string buildTmp = std::string(PANEL_BUILD_DIR) + "/tmp/";
  return path.find("/sysroot/") != std::string::npos || path.rfind(buildTmp, 0) == 0 || path.rfind("/tmp/", 0) == 0;
}

struct SuiteRun {
  std::string program;
  int status = -1;
  std::string trace;
  std::string log;
};

SuiteRun runTraced(const std::string& program, const std::string& dir, int index) {
  SuiteRun r;
  r.program = program;
  r.trace = dir + "/opens" + std::to_string(index) + ".txt";
  r.log = dir + "/out" + std::to_string(index) + ".txt";
  // LeakSanitizer cannot run under ptrace, nor can the cases that run strace themselves.
  const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 timeout 600 /usr/bin/strace -f -qq -e trace=open,openat -o " +
                          shellQuoted(r.trace) + " " + shellQuoted(program) + " --gtest_filter=-*Strace* >" +
                          shellQuoted(r.log) + " 2>&1";
  r.status = std::system(cmd.c_str());
  return r;
}

TEST(DeviceStrace, NoDeviceOpenOutsideThePanelRoot) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
  const std::vector<std::string> progs = programs();
  ASSERT_FALSE(progs.empty());
  std::string pattern = std::string(PANEL_BUILD_DIR) + "/tmp/DeviceStrace-XXXXXX";
  std::filesystem::create_directories(std::string(PANEL_BUILD_DIR) + "/tmp");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;

  // The suites make their own roots, so they run side by side.
  std::vector<std::future<SuiteRun>> pending;
  for (size_t i = 0; i < progs.size(); ++i)
    pending.push_back(std::async(std::launch::async, runTraced, progs[i], dir, static_cast<int>(i)));

  // "1234 openat(AT_FDCWD, "/path", O_RDWR) = 3": the path of each open.
  const std::regex open(R"re(\bopen(at)?\((AT_FDCWD, )?"([^"]*)")re");
  std::set<std::string> standIns;  // device kinds opened in a root: "pwm", "mtd", "tty", ...
  bool clean = true;
  for (auto& f : pending) {
    const SuiteRun r = f.get();
    const bool passed = WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
    EXPECT_TRUE(passed) << r.program << " failed under strace:\n" << readText(r.log);
    std::istringstream in(readText(r.trace));
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, open)) continue;
      const std::string path = m[3].str();
      if (deviceOf(path).empty()) continue;
      if (insidePanelRoot(path)) {
        standIns.insert(std::regex_replace(deviceOf(path), std::regex("(pwm|mtd|tty).*"), "$1"));
      } else {
        clean = false;
        ADD_FAILURE() << r.program << " opened " << path << " outside a panel root: " << line;
      }
    }
    clean = clean && passed;
  }
  // Every kind of stand-in was opened, so the check did not pass on an empty trace.
  for (const char* kind : {"gpio-mmap", "i2c", "eeprom", "pwm", "mem", "mtd", "fb0", "tty"})
    EXPECT_EQ(standIns.count(kind), 1u) << "no suite opened the " << kind << " stand-in";
  if (clean && !HasFailure()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}

}  // namespace
