// The whole panel booted by servo in a panel root of its own (testkit
// PanelRoot): the console, the segment servo made (attached read-only), the
// programs' pids, the frame-buffer stand-in and the simulated PLC's memory.
// Everything the run started ends and its SysV objects go at destruction;
// the root's folder stays after a failure, its path printed.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "E2eHelpers.h"
#include "core/regs/VShareMem.h"
#include "testkit/ChildProcess.h"
#include "testkit/PngFile.h"
#include "testkit/ShmSegment.h"
#include "testkit/panelroot/PanelRoot.h"

namespace e2e {

constexpr int kBootMs = 60000;  // boot under the sanitizers: servo, plcgate, gui
constexpr const char* kDemoJson = PANEL_DEMO_JSON;
const std::string kDemoBootRef = std::string(PANEL_E2E_DIR) + "/ref/demo_boot.png";
const std::string kDemoComRef = std::string(PANEL_E2E_DIR) + "/ref/demo_com.bin";

inline bool sanitizerReport(const std::string& text) {
  return text.find("AddressSanitizer") != std::string::npos || text.find("LeakSanitizer") != std::string::npos ||
         text.find("runtime error:") != std::string::npos;
}

// Whether pid is a live (not zombie) process whose program is name.
inline bool runs(pid_t pid, const std::string& name) {
  if (!testkit::processAlive(pid)) return false;
  const std::vector<std::string> w = testkit::processCmdline(pid);
  if (w.empty()) return false;
  const size_t slash = w[0].rfind('/');
  return w[0].substr(slash == std::string::npos ? 0 : slash + 1) == name;
}

// Register names for regtool.
inline std::string lw(int n) { return "LW" + std::to_string(n); }
inline std::string lb(int n) { return "LB" + std::to_string(n); }

// Lines of text that contain part.
inline std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.find(part) != std::string::npos) out.push_back(line);
  return out;
}

class ServoPanel {
 public:
  ServoPanel() {
    const char* bin = std::getenv("PANEL_TEST_BINARY_DIR");
    const std::string base = std::string(bin ? bin : "/tmp") + "/tmp";
    mkdir(base.c_str(), 0755);
    std::string t = base + "/e2e-servo-XXXXXX";
    if (mkdtemp(t.data()) != nullptr) dir_ = t;
  }
  ~ServoPanel() {
    stop();
    if (dir_.empty()) return;
    if (keep_) {
      std::cerr << "panel root kept: " << dir_ << "\n";
    } else {
      testkit::runProgram({"/bin/rm", "-rf", dir_});
    }
  }
  ServoPanel(const ServoPanel&) = delete;
  ServoPanel& operator=(const ServoPanel&) = delete;

  // Lays out the root and starts servo; false with err. servoConfig: the
  // text of servo's host configuration file; empty: no file.
  bool start(std::string* err, bool frameBuffer = true, const std::string& servoConfig = "") {
    if (dir_.empty()) {
      *err = "no temporary folder";
      return false;
    }
    testkit::PanelRootOptions o;
    o.project = project_;
    o.frameBuffer = frameBuffer;
    if (!root_.make(dir_ + "/panel", o, err)) return false;
    if (!servoConfig.empty()) {
      std::ofstream cfg(root_.appDir() + "/servo.cfg", std::ios::binary);
      if (!(cfg << servoConfig)) {
        *err = "cannot write servo.cfg";
        return false;
      }
    }
    return root_.startServo(err);
  }
  // Waits for the segment servo made and attaches it read-only; its ids go
  // to the run's sweep log, so they are removed even after a crash.
  bool attach(int timeoutMs = kBootMs) {
    if (!waitFor([&] { return root_.ids(&ids_.shmid, &ids_.semid); }, timeoutMs)) return false;
    testkit::logIpcIds(ids_, root_.servoPid());
    base_ = shmat(ids_.shmid, nullptr, SHM_RDONLY);
    if (base_ == reinterpret_cast<void*>(-1)) {
      base_ = nullptr;
      return false;
    }
    return view_.open(base_, static_cast<uint32_t>(testkit::segmentSize(ids_.shmid)));
  }
  // Waits until the pid slot names a running gui and its tick moves.
  bool waitGuiTicking(int timeoutMs = kBootMs) const {
    if (!waitFor([&] { return runs(guiPid(), "gui"); }, timeoutMs)) return false;
    const uint32_t t0 = guiTick();
    return waitFor([&] { return guiTick() != t0; }, timeoutMs);
  }
  // Ends the run: servo first, then its programs; removes the SysV objects.
  void stop() {
    if (base_ != nullptr) shmdt(base_);
    base_ = nullptr;
    view_ = {};
    std::string report;
    root_.stop(&report);
  }
  // Keep the folder at destruction (a failure).
  void keep() { keep_ = true; }
  // The temporary folder that holds the root; the project start() builds.
  const std::string& dir() const { return dir_; }
  void setProject(const std::string& json) { project_ = json; }

  testkit::PanelRoot& root() { return root_; }
  const testkit::PanelRoot& root() const { return root_; }
  std::string app() const { return root_.appDir(); }
  std::string sysroot() const { return root_.sysroot(); }
  std::string console() const { return readText(root_.consoleLog()); }
  std::string commands() const { return readText(root_.commandLog()); }
  bool waitConsole(const std::string& text, int timeoutMs = kBootMs) const {
    return waitFor([&] { return console().find(text) != std::string::npos; }, timeoutMs);
  }

  const shm::View& view() const { return view_; }
  const testkit::ShmIds& ids() const { return ids_; }
  std::string shm() const { return std::to_string(ids_.shmid); }
  std::string sem() const { return std::to_string(ids_.semid); }
  pid_t guiPid() const { return view_.info ? view_.guiPid() : -1; }
  pid_t plcgatePid() const { return view_.info ? view_.plcgatePid() : -1; }
  pid_t fbserverPid() const {
    return view_.lw ? static_cast<pid_t>(view_.lwWord(9900) | uint32_t{view_.lwWord(9901)} << 16) : -1;
  }
  // LW9034..9035, gui's tick.
  uint32_t guiTick() const { return view_.lw ? (view_.lwWord(9034) | uint32_t{view_.lwWord(9035)} << 16) : 0; }

  // The frame as PNG at path (fbshot); false when it failed.
  bool shot(const std::string& path) const {
    return exitCode(testkit::runProgram({PANEL_FBSHOT_PROGRAM, sysroot(), path})) == 0;
  }
  // Whether the frame equals the picture at ref; the frame is kept as
  // "<root>/<name>.actual.png" either way.
  bool frameEquals(const std::string& ref, const std::string& name) const {
    const std::string actual = app() + "/" + name + ".actual.png";
    testkit::PngImage a, b;
    return shot(actual) && testkit::readPng(actual, a) && testkit::readPng(ref, b) && testkit::comparePng(a, b) == 0;
  }
  // One raw pixel (RGB565) of the frame; -1 when fbshot failed.
  long pixel(int x, int y) const {
    std::string out;
    const int st = testkit::runProgram({PANEL_FBSHOT_PROGRAM, "--pixel", sysroot(), std::to_string(x),
                                        std::to_string(y)},
                                       &out);
    return exitCode(st) == 0 ? std::strtol(out.c_str(), nullptr, 10) : -1;
  }

 private:
  std::string dir_;
  std::string project_ = kDemoJson;
  bool keep_ = false;
  testkit::PanelRoot root_;
  testkit::ShmIds ids_;
  void* base_ = nullptr;
  shm::View view_;
};

// Boots the panel a whole suite shares: started, attached, gui ticking;
// false, and why on stderr, when it is not.
inline bool bootSuitePanel(ServoPanel*& panel) {
  panel = new ServoPanel;
  std::string err;
  const bool ok = panel->start(&err) && panel->attach() && panel->waitGuiTicking();
  if (!ok) std::cerr << "panel did not boot: " << err << "\n" << panel->console();
  return ok;
}

// Ends a panel that a whole suite shared: kept when the suite failed, and
// its console free of sanitizer reports.
inline void endSuitePanel(ServoPanel*& panel) {
  const auto* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
  if (suite != nullptr && suite->Failed()) panel->keep();
  panel->stop();
  EXPECT_FALSE(sanitizerReport(panel->console())) << panel->console();
  delete panel;
  panel = nullptr;
}

// regtool against the root's plcgate; its exit code, its output in out.
inline int regtool(const ServoPanel& p, const std::vector<std::string>& args, std::string* out) {
  std::vector<std::string> argv{PANEL_REGTOOL_PROGRAM, "--host", "127.0.0.1", "--port",
                                std::to_string(p.root().tcpPort())};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string err;
  out->clear();
  const int st = testkit::runProgram(argv, out, &err);
  *out += err;
  return exitCode(st);
}

#ifdef PANEL_PCLINK_PROGRAM
// pclink against the root's UDP port; its exit code, its output in out.
inline int pclink(const ServoPanel& p, const std::vector<std::string>& command, std::string* out) {
  std::vector<std::string> argv = {PANEL_PCLINK_PROGRAM, "--udp", "127.0.0.1:" + std::to_string(p.root().udpPort()),
                                   "--timeout", "1000"};
  argv.insert(argv.end(), command.begin(), command.end());
  std::string err;
  out->clear();
  const int st = testkit::runProgram(argv, out, &err);
  *out += err;
  return exitCode(st);
}
#endif

}  // namespace e2e
