/*
 * Runs a gate program as a child process in a fresh temporary directory and lets a test wait for
 * it, read its files and reach the simulated PLC memory. start lays out the directory, then
 * creates and fills the shared memory segment, and launches the child last, so that the child
 * finds everything in place. The port and the port records reach the child through the segment,
 * while its arguments carry the mode and the segment's ids. stop ends the child before cleanup
 * releases the mappings, the segment and the directory, and start calls it first, so one fixture
 * can be started repeatedly.
 */
#include "testkit/PlcgateFixture.h"
#include "testkit/PlcsimMemory.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/link/PlcDriverAbi.h"
#include "core/regs/VShareMem.h"
#include "testkit/plcsim/plcsim_mem.h"

#ifndef PANEL_TEST_TMP_DIR
// Used when the build does not name a directory for test files.
#define PANEL_TEST_TMP_DIR "/tmp"
#endif

namespace fs = std::filesystem;

namespace testkit {

namespace {

constexpr uint32_t kSramFileBytes = 128 * 1024;

// err may be null when the caller does not want the reason. Returning false lets a failing step
// end with a single return.
bool fail(std::string* err, const std::string& what) {
  if (err) *err = what;
  return false;
}

bool writeFile(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
  return static_cast<bool>(out);
}

// The connection is closed again at once, so the server sees a client that sends nothing.
bool connectsTo(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace

VComInfo PlcgateFixture::serialRecord(uint8_t port, uint16_t driver) {
  VComInfo r{};
  r.link_id = port;
  r.work_mode = 2;
  r.data_bits = 8;
  r.baud_or_ip = 9600;
  r.stop_bits = 1;
  r.driver_no = driver;
  r.slave_station = 1;
  r.max_words = 120;
  r.max_bits = 256;
  r.word_gap = 2;
  r.bit_gap = 16;
  return r;
}

// Starts from the serial record and changes the work mode, so the baud rate, station and limits
// stay those of serialRecord.
VComInfo PlcgateFixture::canRecord(uint8_t port) {
  VComInfo r = serialRecord(port, 7);
  r.work_mode = PLC_WORK_MODE_CAN;
  return r;
}

// Besides one serial and two CAN ports, the set has port 1 without a driver and port 2 with work
// mode 160, so tests also cover records that are not ordinary serial or CAN ones.
std::vector<VComInfo> PlcgateFixture::standardRecords() {
  VComInfo none = serialRecord(1, VComInfo::kNoDriver);
  VComInfo unused = serialRecord(2);
  unused.work_mode = 160;
  return {serialRecord(0), none, unused, canRecord(3), canRecord(4)};
}

// The address keeps port 0, which makes the kernel pick a free one, and getsockname then tells
// which. The socket is closed before returning, so the port is not reserved; 0 means failure.
uint16_t PlcgateFixture::freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

PlcgateFixture::~PlcgateFixture() { stop(); }

bool PlcgateFixture::start(const Options& o, std::string* err) {
  // Ends a former run first, because the members below are about to be overwritten.
  stop();
  fs::create_directories(PANEL_TEST_TMP_DIR);
  std::string pattern = std::string(PANEL_TEST_TMP_DIR) + "/plcgate-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards. Nothing else
  // exists yet, which is why this failure needs no cleanup.
  if (!mkdtemp(pattern.data())) return fail(err, "mkdtemp failed");
  dir_ = pattern;
  const fs::path app(dir_);
  std::error_code ec;
  fs::create_directories(app / "sysroot/dev", ec);

  // Plug-in copies, one file per port (one loaded instance each).
  for (const VComInfo& r : o.records) {
    const std::string& src = r.work_mode == PLC_WORK_MODE_CAN ? o.can_plugin : o.plugin;
    // Without a plug-in path the port gets no copy, no control file and no PLC memory here, though
    // its record still goes into the segment.
    if (src.empty()) continue;
    char name[40];
    // The mode decides the file name: port 3 gets drv_p3.so in mode 0 and sim_drv_p3.so in the
    // others.
    std::snprintf(name, sizeof name, o.mode == 0 ? "drv_p%d.so" : "sim_drv_p%d.so", r.link_id);
    fs::copy_file(src, app / name, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      cleanup();
      return fail(err, "cannot copy " + src + ": " + ec.message());
    }
    fs::permissions(app / name, fs::perms(0755), ec);
    if (o.plcsim_log) {
      char ctl[40];
      std::snprintf(ctl, sizeof ctl, PLCSIM_CTL_NAME, r.link_id);
      if (!writeFile(app / ctl, "log 1\n")) {
        cleanup();
        return fail(err, "cannot write the plug-in's control file");
      }
    }
    // The PLC memory exists before the plug-in loads, so presets made
    // through plcMemory() never race its creation.
    if (!plcMemory(r.link_id)) {
      cleanup();
      return fail(err, "cannot make the PLC memory file");
    }
  }
  if (o.make_spi && !writeFile(app / "sysroot/dev/spi", "")) {
    cleanup();
    return fail(err, "cannot make the /dev/spi stand-in");
  }
  if (!writeFile(app / "sysroot/dev/sram-mmap", std::string(kSramFileBytes, '\0'))) {
    cleanup();
    return fail(err, "cannot make the SRAM stand-in");
  }
  // With an empty text no file is written, so the child meets a missing configuration and not an
  // empty one.
  if (!o.config.empty() && !writeFile(app / "plcgate.cfg", o.config)) {
    cleanup();
    return fail(err, "cannot write plcgate.cfg");
  }
  if (!o.peers.empty() && !writeFile(app / "peers.cfg", o.peers)) {
    cleanup();
    return fail(err, "cannot write peers.cfg");
  }

  std::string why;
  if (!createSegment(false, ids_, &why)) {
    cleanup();
    return fail(err, "segment: " + why);
  }
  void* p = shmat(ids_.shmid, nullptr, 0);
  // shmat reports failure as -1, not null. seg_ is set after this test, so cleanup does not try to
  // detach that value.
  if (p == reinterpret_cast<void*>(-1)) {
    cleanup();
    return fail(err, "shmat failed");
  }
  seg_ = static_cast<uint8_t*>(p);
  shm::View v;
  // The record count is compared with the segment's capacity before any record is stored, so the
  // loop below stays inside the table.
  if (!v.open(seg_, static_cast<uint32_t>(segmentSize(ids_.shmid))) || o.records.size() > v.recordCapacity()) {
    cleanup();
    return fail(err, "segment layout");
  }
  port_ = freePort();
  unsigned char* info = v.info;
  // Low byte first: port 40000 is 0x9C40 and is stored as 40 9C.
  info[shm::kInfoPort] = static_cast<uint8_t>(port_);
  info[shm::kInfoPort + 1] = static_cast<uint8_t>(port_ >> 8);
  info[shm::kInfoCount] = static_cast<uint8_t>(o.records.size());
  info[shm::kInfoCount + 1] = 0;
  for (size_t i = 0; i < o.records.size(); ++i) o.records[i].store(v.record(static_cast<uint32_t>(i)));

  child_ = std::make_unique<ChildProcess>();
  // The program path is made absolute so that it does not depend on the directory handed over
  // beside it.
  if (!child_->start({fs::absolute(o.program).string(), std::to_string(o.mode), std::to_string(ids_.shmid),
                      std::to_string(ids_.semid)},
                     dir_)) {
    cleanup();
    return fail(err, "cannot start " + o.program);
  }
  return true;
}

bool PlcgateFixture::waitListening(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (connectsTo(port_)) return true;
    // A child that has ended will not open the port any more, so the wait stops early. Connecting
    // comes first in each round, with a pause of 10 ms after a failed one.
    if (child_ && !child_->running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Lines that do not match are read and dropped, so a test must wait for lines in the order in
// which they are printed.
bool PlcgateFixture::waitLine(const std::string& want, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string line;
  while (child_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    // The time left is worked out anew for each line, so steady output cannot stretch the wait
    // beyond timeoutMs.
    if (left <= 0 || !child_->readLine(line, static_cast<int>(left))) return false;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == want) return true;
  }
  return false;
}

// -1 also stands for having no child at all.
int PlcgateFixture::waitExit(int timeoutMs) { return child_ ? child_->wait(timeoutMs) : -1; }

void PlcgateFixture::stop(bool keep) {
  if (child_) {
    const pid_t pid = child_->pid();
    // kill with 0 or -1 would hit the test's own process group or every process it may signal,
    // hence the test for pid > 1. SIGKILL gives the child no chance to tidy up, so cleanup does
    // all of it.
    if (pid > 1 && child_->running()) kill(pid, SIGKILL);
    // Waits for the end before the segment and directory are taken away from under the child.
    child_->wait(10000);
    child_.reset();
  }
  if (keep) {
    std::fprintf(stderr, "plcgate application directory kept: %s\n", dir_.c_str());
    // An empty dir_ makes cleanup leave the directory on disk; the segment and the mappings are
    // released all the same.
    dir_.clear();
  }
  cleanup();
}

// Also serves a start that failed halfway: each resource is tested before release and its member
// reset afterwards, so a second call finds nothing to do.
void PlcgateFixture::cleanup() {
  // Pointers handed out by plcMemory become invalid here.
  for (auto& m : maps_) munmap(m.first, m.second);
  maps_.clear();
  if (seg_) shmdt(seg_);
  seg_ = nullptr;
  if (ids_.shmid >= 0 || ids_.semid >= 0) removeSegment(ids_);
  ids_ = ShmIds{};
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

// A missing file gives an empty string, just as an empty file does.
std::string PlcgateFixture::readFile(const std::string& rel) const {
  std::ifstream in(fs::path(dir_) / rel, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each successful call makes a new mapping of the port's file, kept in maps_ until cleanup;
// callers must not unmap it themselves. Null means the mapping failed.
unsigned char* PlcgateFixture::plcMemory(int port) {
  char name[40];
  std::snprintf(name, sizeof name, PLCSIM_MEM_NAME, port);
  unsigned char* p = mapPlcsimMemory((fs::path(dir_) / name).string());
  if (p != nullptr) maps_.emplace_back(p, PLCSIM_MEM_BYTES);
  return p;
}

}  // namespace testkit
