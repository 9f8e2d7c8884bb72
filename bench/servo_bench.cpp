// The panel's boot and its steady state. Boot to the first frame: the whole
// panel (servo in a fresh panel root: plcgate, fbserver, gui) beside gui
// started alone on a segtool segment with the same project. One main-loop
// pass of the runtime without its 10 ms sleep (render harness): the demo
// project beside an empty one-window project. Resident memory after boot
// (VmRSS, VmHWM), one row per program of the booted panel, fbserver's (a
// program that only attaches the segment) the baseline, and gui alone.
//
// The first frame is the frame buffer equal, byte for byte, to the settled
// picture of a warm-up boot (unchanged for kSettleMs).
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/PanelPath.h"
#include "testkit/ChildProcess.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/ShmSegment.h"
#include "testkit/SramFixture.h"
#include "testkit/render/Render.h"
#if PANEL_BENCH_SERVO
#include "core/regs/VShareMem.h"
#include "testkit/panelroot/PanelRoot.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStartMs = 60000;  // bound of one boot
constexpr int kSettleMs = 1000;  // a frame unchanged this long has settled
constexpr uint8_t kModel = 100;
constexpr int kWidth = 800, kHeight = 480;
constexpr int kBoots = 3;

bool waitFor(const std::function<bool()>& cond, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int run(const std::vector<std::string>& argv, std::string* err = nullptr) {
  std::string out, e;
  const int st = testkit::runProgram(argv, &out, &e);
  if (err) *err = out + e;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A fresh folder under the build tree's temporary folder; removed at the end.
class TempDir {
 public:
  explicit TempDir(const char* tag) {
    const std::string base = PANEL_BENCH_TMP_DIR;
    mkdir(base.c_str(), 0755);
    std::string t = base + "/" + tag + "-XXXXXX";
    if (mkdtemp(t.data()) != nullptr) dir_ = t;
  }
  ~TempDir() {
    if (!dir_.empty()) testkit::runProgram({"/bin/rm", "-rf", dir_});
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// The frame-buffer stand-in of a root, mapped read-only.
class FrameFile {
 public:
  bool open(const std::string& root) {
    close();
    fd_ = ::open((root + "/dev/fb0").c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0 || st.st_size <= 0) return false;
    len_ = static_cast<size_t>(st.st_size);
    void* p = mmap(nullptr, len_, PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) return false;
    map_ = static_cast<const unsigned char*>(p);
    return true;
  }
  void close() {
    if (map_ != nullptr) munmap(const_cast<unsigned char*>(map_), len_);
    if (fd_ >= 0) ::close(fd_);
    map_ = nullptr;
    fd_ = -1;
  }
  ~FrameFile() { close(); }
  std::vector<unsigned char> copy() const { return {map_, map_ + len_}; }
  bool equals(const std::vector<unsigned char>& ref) const {
    return map_ != nullptr && ref.size() == len_ && std::memcmp(map_, ref.data(), len_) == 0;
  }
  bool blank() const {
    for (size_t i = 0; i < len_; ++i)
      if (map_[i] != 0) return false;
    return true;
  }

 private:
  int fd_ = -1;
  const unsigned char* map_ = nullptr;
  size_t len_ = 0;
};

// Waits until the frame is not blank and stays unchanged for kSettleMs.
bool settledFrame(const FrameFile& f, std::vector<unsigned char>* out) {
  std::vector<unsigned char> last;
  auto since = Clock::now();
  return waitFor(
      [&] {
        if (f.blank()) return false;
        if (!f.equals(last)) {
          last = f.copy();
          since = Clock::now();
          return false;
        }
        if (Clock::now() - since < std::chrono::milliseconds(kSettleMs)) return false;
        *out = std::move(last);
        return true;
      },
      kStartMs);
}

// VmRSS and VmHWM of a process in kB, -1 when unknown.
void memoryOf(pid_t pid, double* rss, double* hwm) {
  *rss = *hwm = -1;
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    double* to = line.rfind("VmRSS:", 0) == 0 ? rss : line.rfind("VmHWM:", 0) == 0 ? hwm : nullptr;
    if (to != nullptr) *to = std::strtod(line.c_str() + 6, nullptr);
  }
}

// VmRSS and VmHWM (kB) as counters in bytes, printed in Ki/Mi.
void memoryCounters(benchmark::State& state, const std::string& prefix, double rssKb, double hwmKb) {
  using C = benchmark::Counter;
  state.counters[prefix + "VmRSS"] = C(rssKb * 1024, C::kDefaults, C::kIs1024);
  state.counters[prefix + "VmHWM"] = C(hwmKb * 1024, C::kDefaults, C::kIs1024);
}

// Ends pid as the supervisor does: with the segment semaphore held, so it
// never dies inside a section that holds it (the semaphore has no undo).
void killHolding(testkit::ChildProcess& p, int semid) {
  sembuf take{0, -1, 0};
  const timespec limit{10, 0};
  const bool held = semid >= 0 && semtimedop(semid, &take, 1, &limit) == 0;
  kill(p.pid(), SIGKILL);
  p.wait();
  if (held) {
    sembuf give{0, +1, 0};
    semop(semid, &give, 1);
  }
}

// gui alone: an application directory with the project, SRAM, EEPROM and the
// frame-buffer stand-in; each boot on a fresh segment and a blank frame.
class GuiAlone {
 public:
  GuiAlone() : dir_("bench-gui") {
    root_ = dir_.dir() + "/sysroot";
    for (const char* d : {"", "/etc", "/dev", "/var"}) mkdir((root_ + d).c_str(), 0755);
    board::setPanelRoot(root_);
    ok_ = testkit::createSram(524288, kModel);
    board::setPanelRoot("");
    std::ofstream(root_ + "/dev/eeprom", std::ios::binary) << std::string(256, '\0');
    ok_ = ok_ && run({PANEL_MKPROJECT_PROGRAM, PANEL_BENCH_DEMO_JSON, dir_.dir() + "/HMI0.hmi"}, &err_) == 0;
  }
  bool ok() const { return ok_; }
  const std::string& error() const { return err_; }

  // One boot; the seconds to the frame ref (empty: the settled frame, kept in
  // ref). Memory after boot in rss and hwm. Negative on failure.
  double boot(std::vector<unsigned char>& ref, double* rss, double* hwm) {
    if (run({PANEL_FBSHOT_PROGRAM, "--make", "800x480x16", root_}, &err_) != 0) return -1;
    testkit::ShmIds ids;
    if (!testkit::createSegment(false, ids, &err_)) return -1;
    FrameFile frame;
    double secs = -1;
    if (frame.open(root_)) {
      testkit::ChildProcess gui;
      const auto t0 = Clock::now();
      if (gui.start({PANEL_GUI_PROGRAM, "0", std::to_string(ids.shmid), std::to_string(ids.semid)}, dir_.dir())) {
        const bool seen = ref.empty() ? settledFrame(frame, &ref)
                                      : waitFor([&] { return frame.equals(ref); }, kStartMs);
        if (seen) secs = std::chrono::duration<double>(Clock::now() - t0).count();
        memoryOf(gui.pid(), rss, hwm);
        killHolding(gui, ids.semid);
      }
    }
    if (secs < 0) err_ = "gui showed no settled frame";
    testkit::removeSegment(ids);
    return secs;
  }

 private:
  TempDir dir_;
  std::string root_, err_;
  bool ok_ = false;
};

std::vector<unsigned char>& guiAloneFrame() {
  static std::vector<unsigned char> f;
  return f;
}
// gui's memory after its last boot alone (kB), -1 before one.
double guiAloneRss = -1, guiAloneHwm = -1;

void BM_BootToFirstFrame_GuiAlone(benchmark::State& state) {
  GuiAlone g;
  if (!g.ok() || (guiAloneFrame().empty() && g.boot(guiAloneFrame(), &guiAloneRss, &guiAloneHwm) < 0)) {
    state.SkipWithError(g.error().c_str());
    return;
  }
  for (auto _ : state) {
    const double s = g.boot(guiAloneFrame(), &guiAloneRss, &guiAloneHwm);
    if (s < 0) {
      state.SkipWithError(g.error().c_str());
      break;
    }
    state.SetIterationTime(s);
  }
}
BENCHMARK(BM_BootToFirstFrame_GuiAlone)->Iterations(kBoots)->UseManualTime()->Unit(benchmark::kMillisecond);

#if PANEL_BENCH_SERVO
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The programs of a booted panel, in the order of the memory rows.
enum Program { kServo, kPlcgate, kGui, kFbserver, kPrograms };
const char* const kProgramNames[kPrograms] = {"servo", "plcgate", "gui", "fbserver"};

struct BootMemory {
  double rss[kPrograms] = {-1, -1, -1, -1};
  double hwm[kPrograms] = {-1, -1, -1, -1};
  bool have = false;
};

// One boot of the whole panel in a fresh root: the seconds from servo's start
// to the frame ref (empty: the settled frame, kept in ref), the memory of
// every program then. Negative with err on failure.
double servoBoot(std::vector<unsigned char>& ref, BootMemory* mem, std::string* err) {
  TempDir dir("bench-servo");
  testkit::PanelRoot root;
  testkit::PanelRootOptions o;
  o.model = kModel;
  o.project = PANEL_BENCH_DEMO_JSON;
  if (!root.make(dir.dir() + "/panel", o, err)) return -1;
  FrameFile frame;
  if (!frame.open(root.sysroot())) {
    *err = "no frame-buffer stand-in";
    return -1;
  }
  const auto t0 = Clock::now();
  if (!root.startServo(err)) return -1;
  const bool seen = ref.empty() ? settledFrame(frame, &ref) : waitFor([&] { return frame.equals(ref); }, kStartMs);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  int shmid = -1, semid = -1;
  if (seen && mem != nullptr && root.ids(&shmid, &semid)) {
    void* base = shmat(shmid, nullptr, SHM_RDONLY);
    shm::View v;
    if (base != reinterpret_cast<void*>(-1)) {
      if (v.open(base, static_cast<uint32_t>(testkit::segmentSize(shmid)))) {
        const pid_t pids[kPrograms] = {root.servoPid(), v.plcgatePid(), v.guiPid(),
                                       static_cast<pid_t>(v.lwWord(9900) | uint32_t{v.lwWord(9901)} << 16)};
        for (int i = 0; i < kPrograms; ++i) memoryOf(pids[i], &mem->rss[i], &mem->hwm[i]);
        mem->have = true;
      }
      shmdt(base);
    }
  }
  root.stop();
  if (!seen) *err = "the panel showed no settled frame; console:\n" + readFile(root.consoleLog());
  return seen ? secs : -1;
}

std::vector<unsigned char>& servoFrame() {
  static std::vector<unsigned char> f;
  return f;
}
BootMemory& servoMemory() {
  static BootMemory m;
  return m;
}

void BM_BootToFirstFrame_Servo(benchmark::State& state) {
  std::string err;
  if (servoFrame().empty() && servoBoot(servoFrame(), nullptr, &err) < 0) {
    state.SkipWithError(err.c_str());
    return;
  }
  for (auto _ : state) {
    const double s = servoBoot(servoFrame(), &servoMemory(), &err);
    if (s < 0) {
      state.SkipWithError(err.c_str());
      break;
    }
    state.SetIterationTime(s);
  }
}
BENCHMARK(BM_BootToFirstFrame_Servo)->Iterations(kBoots)->UseManualTime()->Unit(benchmark::kMillisecond);

// Memory rows: each program of the booted panel beside fbserver's.
void memoryAfterBoot(benchmark::State& state, int program) {
  std::string err;
  if (!servoMemory().have && servoBoot(servoFrame(), &servoMemory(), &err) < 0) {
    state.SkipWithError(err.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(0);
  memoryCounters(state, "", servoMemory().rss[program], servoMemory().hwm[program]);
}
const bool memoryRows = [] {
  for (int i = 0; i < kPrograms; ++i)
    benchmark::RegisterBenchmark((std::string("BM_MemoryAfterBoot/") + kProgramNames[i]).c_str(), memoryAfterBoot, i)
        ->Iterations(1)
        ->UseManualTime();
  return true;
}();
#endif

// gui started alone, after its boot.
void BM_MemoryAfterBoot_GuiAlone(benchmark::State& state) {
  if (guiAloneRss < 0) {
    GuiAlone g;
    if (!g.ok() || g.boot(guiAloneFrame(), &guiAloneRss, &guiAloneHwm) < 0) {
      state.SkipWithError(g.error().c_str());
      return;
    }
  }
  for (auto _ : state) state.SetIterationTime(0);
  memoryCounters(state, "", guiAloneRss, guiAloneHwm);
}
BENCHMARK(BM_MemoryAfterBoot_GuiAlone)->Iterations(1)->UseManualTime();

// One main-loop pass (scans, tick step, update, paint) of a loaded project.
void passes(benchmark::State& state,
            const std::function<bool(testkit::Render&, const testkit::RenderOptions&, std::string*)>& open) {
  TempDir dir("bench-pass");
  testkit::RenderOptions o;
  o.root = dir.dir() + "/sysroot";
  o.width = kWidth;
  o.height = kHeight;
  o.model = kModel;
  std::string err;
  {
    testkit::Render r;
    if (!open(r, o, &err)) {
      state.SkipWithError(err.c_str());
    } else {
      r.pass(2);  // the first paint is not a steady pass
      for (auto _ : state) r.pass(1);
      state.SetItemsProcessed(state.iterations());
    }
  }
  board::setPanelRoot("");
}

void BM_Pass_Demo(benchmark::State& state) {
  TempDir dir("bench-demo");
  const std::string hmi = dir.dir() + "/HMI0.hmi";
  std::string err;
  if (run({PANEL_MKPROJECT_PROGRAM, PANEL_BENCH_DEMO_JSON, hmi}, &err) != 0) {
    state.SkipWithError(("mkproject: " + err).c_str());
    return;
  }
  passes(state, [&](testkit::Render& r, const testkit::RenderOptions& o, std::string* e) { return r.open(hmi, o, e); });
}
BENCHMARK(BM_Pass_Demo);

void BM_Pass_EmptyWindow(benchmark::State& state) {
  testkit::ProjectBuilder b;
  b.settings().setStartWindow(0);
  testkit::ProjectBuilder::Window w;
  w.right = kWidth - 1;
  w.bottom = kHeight - 1;
  b.addWindow(w);
  const testkit::ProjectBuilder::Bytes bytes = b.build().bytes();
  passes(state, [&](testkit::Render& r, const testkit::RenderOptions& o, std::string* e) {
    return r.openImage(bytes.data(), bytes.size(), o, e);
  });
}
BENCHMARK(BM_Pass_EmptyWindow);

}  // namespace

BENCHMARK_MAIN();
