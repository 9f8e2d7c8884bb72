#include "testkit/panelroot/PanelRoot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "board/PanelFb.h"
#include "board/PanelGpioMmap.h"
#include "board/PanelPath.h"
#include "board/PanelPwm.h"
#include "core/dev/VModelTables.h"
#include "core/dev/VSysInfo.h"
#include "testkit/ChildProcess.h"
#include "testkit/plcmem/PlcMem.h"
#include "testkit/touch/TouchFeed.h"

namespace testkit {

namespace fs = std::filesystem;

namespace {

// Its presence lets make() wipe a non-empty directory. It is written as the last step of make(),
// so a directory that has it was built to the end.
constexpr const char* kMarker = "panelroot.txt";
constexpr int kScreenW = 800, kScreenH = 480, kScreenBits = 16;
// EEPROM map: gui version word, hardware record, network record.
constexpr int kEeVersionWord = 4, kEeModel = 38, kEeSramSize = 48;
// Byte offsets: three 4-byte addresses followed by two 2-byte ports, without gaps.
constexpr int kEeIp = 164, kEeGateway = 168, kEeNetmask = 172, kEeTunnelPort = 176, kEeUdpPort = 178;
// Passes the version check of every model (at least 2000 and 20172).
constexpr uint32_t kGuiVersion = 20200;

// A file that cannot be opened reads as empty text. processAlive() and the id searches depend on
// this, because a /proc entry can vanish at any moment.
std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f);
}

// Lowest byte first: 20200 is 0x4EE8 and is stored as E8 4E 00 00. The string must already reach
// at + 4.
void putU32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// A loopback port that was free a moment ago (bind to port 0), or port when
// it is free; 0 when none.
int bindPort(int type, int port) {
  const int s = socket(AF_INET, type, 0);
  if (s < 0) return 0;
  const int one = 1;
  // For TCP this lets a port with connections still in TIME_WAIT count as free. For UDP the same
  // option could let the bind succeed beside another socket that uses it, so the probe would prove
  // nothing.
  if (type == SOCK_STREAM) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof a;
  int got = 0;
  // With port 0 the kernel chooses, and getsockname is what reveals the number.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    got = ntohs(a.sin_port);
  // The port is released here, so a later probe may return the same number; callers must compare
  // against the ports they already hold.
  close(s);
  return got;
}

// Draws up to 20 kernel-chosen ports until one is not in taken, and gives 0 when none qualifies.
int freePort(int type, const std::set<int>& taken) {
  for (int i = 0; i < 20; ++i) {
    const int p = bindPort(type, 0);
    if (p != 0 && !taken.count(p)) return p;
  }
  return 0;
}

// Copies a built file, replacing an existing target. The permission bits come along, so programs
// stay executable.
bool copyProgram(const std::string& from, const std::string& to, std::string* err) {
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) {
    *err = "missing " + from + " (build it first)";
    return false;
  }
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
    *err = "cannot copy " + from + ": " + ec.message();
    return false;
  }
  return true;
}

// Ids from the console: the last "shmid=N" / "semid=N".
void idsFromConsole(const std::string& text, int* shmid, int* semid) {
  // Each match overwrites the one before, so "shmid=5" followed by "shmid=9" leaves 9. Without a
  // match the outputs keep the caller's -1.
  static const std::regex shm("shmid=(\\d+)"), sem("semid=(\\d+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), shm); it != std::sregex_iterator(); ++it)
    *shmid = std::stoi((*it)[1]);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), sem); it != std::sregex_iterator(); ++it)
    *semid = std::stoi((*it)[1]);
}

// Ids from a launched program's command line "./gui MODE SHMID SEMID".
bool idsFromCommand(const std::vector<std::string>& words, int* shmid, int* semid) {
  // "./gui 1 32 7" gives segment 32 and semaphore 7; the mode word is not examined.
  if (words.size() != 4) return false;
  const std::string base = fs::path(words[0]).filename();
  if (base != "gui" && base != "plcgate" && base != "fbserver") return false;
  try {
    *shmid = std::stoi(words[2]);
    *semid = std::stoi(words[3]);
  } catch (...) {
    return false;
  }
  return true;
}

// Symbolic links are resolved because the kernel reports a process's working directory in resolved
// form, and processesIn() compares the two as text. A directory that does not exist gives an empty
// string.
std::string realDir(const std::string& dir) {
  std::error_code ec;
  const fs::path p = fs::canonical(dir, ec);
  return ec ? std::string() : p.string();
}

// The GPIO line that tells the co-processor link it is busy, by model.
int i2cBusyLine(int m) {
  // The order of the tests matters: a model that isLateBoard accepts gets 32 even when it lies in
  // 90..109, while 120 has already left with 13.
  if (m == 233 || m == 234) return 105;
  if (m == 110 || m == 111 || (m >= 114 && m <= 127)) return 13;
  if (isLateBoard(m)) return 32;
  if (m >= 90 && m <= 109) return 105;
  return 8;
}

// Writes the sysroot: every device and file stand-in servo and gui open.
bool makeSysroot(const std::string& app, const PanelRootOptions& o, int tcp, int udp, int web, std::string* err) {
  // Expects a freshly made app directory, because mkfifo and the plain copies below fail on a name
  // that already exists.
  const std::string root = app + "/sysroot";
  std::error_code ec;
  for (const char* d : {"dev", "etc/init.d", "home", "var", "tmp", "board", "proc/driver", "disk"})
    fs::create_directories(root + "/" + d, ec);
  if (ec) {
    *err = "cannot make " + root + ": " + ec.message();
    return false;
  }
  // EEPROM image, also the first 256 bytes of the SRAM (servo mirrors it).
  const uint32_t sramSize = VSysInfo::sramSizeOfModel(static_cast<uint8_t>(o.model), 524288);
  // This floor also guarantees that the 256-byte EEPROM image fits at the start of the SRAM.
  if (sramSize < 4096) {
    *err = "model " + std::to_string(o.model) + " has no SRAM size";
    return false;
  }
  std::string ee(256, '\0');
  putU32(ee, kEeVersionWord, kGuiVersion);
  ee[kEeModel] = static_cast<char>(o.model);
  if (isEepromFamily(o.model)) putU32(ee, kEeSramSize, sramSize);
  const std::vector<uint8_t> tp = identityCalibRecord(kScreenW, kScreenH);
  // The touch calibration record starts at 96 and the network record at 164, so anything beyond 68
  // bytes would be overwritten by the addresses below.
  std::memcpy(ee.data() + 96, tp.data(), tp.size());
  // 127.0.0.1 / 255.0.0.0 / 127.0.0.1, octets in storage order.
  const unsigned char loop[4] = {127, 0, 0, 1}, mask[4] = {255, 0, 0, 0};
  std::memcpy(ee.data() + kEeIp, loop, 4);
  std::memcpy(ee.data() + kEeGateway, loop, 4);
  std::memcpy(ee.data() + kEeNetmask, mask, 4);
  // servo's tunnel (host-slave service) reaches this root's plcgate.
  ee[kEeTunnelPort] = static_cast<char>(tcp & 0xFF);
  // Low byte first, as with the words: port 5005 is 0x138D and is stored as 8D 13.
  ee[kEeTunnelPort + 1] = static_cast<char>(tcp >> 8);
  ee[kEeUdpPort] = static_cast<char>(udp & 0xFF);
  ee[kEeUdpPort + 1] = static_cast<char>(udp >> 8);
  std::string sram(sramSize, '\0');
  // Replaces 256 bytes with 256 bytes, so the file keeps the model's full SRAM size.
  sram.replace(0, ee.size(), ee);
  // The co-processor bus (EEPROM writes of most models go through it) and the RTC.
  bool ok = writeText(root + "/dev/eeprom", ee) && writeText(root + "/dev/sram-mmap", sram) &&
            writeText(root + "/dev/i2c", "") && writeText(root + "/dev/rtc", "");
  // The sound devices: a DSP that takes signed 16-bit little-endian and
  // unsigned 8-bit at the asked rate and channels (a WAV per clip in
  // dev/dsp/), the mixer at full volume.
  ok = ok && writeText(root + "/dev/dsp.info", "path /dev/sound/dsp\npath /dev/dsp\nformats 0x18\n") &&
       writeText(root + "/dev/mixer", "25700\n");
  fs::create_directories(root + "/dev/dsp", ec);
  // Input FIFOs (touch, keypad, mouse, console keyboard).
  for (const char* f : {"ads7846", "gpio_keyboard", "mouse", "tty1"})
    ok = ok && mkfifo((root + "/dev/" + f).c_str(), 0600) == 0;
  // Web server, its start page and configuration.
  const std::string src = PANEL_SOURCE_DIR;
  // The chain on ok skips the remaining writes after the first failure, and one message below
  // reports for all of them.
  ok = ok && fs::copy_file(src + "/testkit/boa/boa", root + "/home/boa", ec) &&
       fs::copy_file(src + "/testkit/web/index.html", root + "/home/index.html", ec) &&
       writeText(root + "/home/boa.conf", "Listen 127.0.0.1\nPort " + std::to_string(web) + "\n");
  // Mode 0755, whatever mode the source file had, so that the server can be executed.
  fs::permissions(root + "/home/boa",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  ec);
  ok = ok && writeText(root + "/etc/init.d/rcS", "cd /app\n./servo &\n") &&
       writeText(root + "/proc/partitions", "major minor  #blocks  name\n\n") &&
       writeText(root + "/proc/driver/udc", "ufnr 00000\n");
  if (!ok) {
    *err = "cannot write the stand-ins under " + root;
    return false;
  }
  // Board stand-ins made through the board layer, under this root.
  const std::string old = board::panelRoot();
  // The board layer's root is shared state. No return stands between here and the restore, so the
  // caller's root comes back after a failure too.
  board::setPanelRoot(root);
  std::string why;
  // The board calls return 0 on success. Each later step is skipped once one has failed, which
  // keeps the first reason in why.
  if (o.frameBuffer && board::createFbStandIn(kScreenW, kScreenH, kScreenBits, &why) != 0) ok = false;
  if (ok && board::createGpioMmapStandIn(&why) != 0) ok = false;
  // The co-processor's busy line reads free (levels start at 1).
  for (int set : {1, 2})
    if (ok && board::presetGpioLine(set, i2cBusyLine(o.model), 0) != 0) ok = false;
  if (ok && board::createPwmStandIns(0, &why) != 0) ok = false;
  board::setPanelRoot(old);
  if (!ok) *err = "board stand-in: " + why;
  return ok;
}

}  // namespace

// Signal 0 only tests for existence. Pids of 1 and below are refused first, since kill() takes 0
// and negative values as groups of processes and 1 is init.
bool processAlive(pid_t pid) {
  if (pid <= 1 || kill(pid, 0) != 0) return false;
  const std::string st = readText("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself contain spaces or parentheses, so the
  // state letter is found two places after the last one. In "12 (a) b) S 1" that is S. A zombie,
  // Z, counts as ended, as it can no longer do anything.
  const size_t close = st.rfind(')');
  return close != std::string::npos && close + 2 < st.size() && st[close + 2] != 'Z';
}

// Arguments are separated and ended by NUL bytes. A zombie or a vanished process has no text here
// and gives an empty list, so callers must check before using the first word.
std::vector<std::string> processCmdline(pid_t pid) {
  const std::string raw = readText("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> words;
  std::string w;
  for (char c : raw) {
    if (c == '\0') {
      words.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  return words;
}

std::vector<pid_t> processesIn(const std::string& dir) {
  std::vector<pid_t> pids;
  const std::string want = realDir(dir);
  if (want.empty()) return pids;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    // The calling process may itself run in that directory and must not end up on the kill list.
    if (pid == getpid()) continue;
    std::error_code ec2;
    const fs::path cwd = fs::read_symlink(e.path() / "cwd", ec2);
    // The match is exact: a process working in a subdirectory is not listed. One whose link cannot
    // be read, because it has ended or belongs to another user, is skipped.
    if (!ec2 && cwd == want) pids.push_back(pid);
  }
  return pids;
}

// Ends everything that runs in dir, then removes its IPC objects. SIGKILL gives the programs no
// chance to clean up, and System V segments and semaphores outlive their users, so the removal has
// to happen here. Pass -1 when servo's pid is not known; report may be null.
void stopPanelRoot(const std::string& dir, pid_t servoPid, const std::string& consoleLog, std::string* report) {
  auto note = [&](const std::string& line) {
    if (report) *report += line + "\n";
  };
  int shmid = -1, semid = -1;
  // servo first, so that it launches nothing more.
  std::vector<pid_t> servos;
  if (servoPid > 1) servos.push_back(servoPid);
  // Also catches a servo that this caller did not start, such as one left by an earlier run.
  for (pid_t p : processesIn(dir)) {
    const std::vector<std::string> w = processCmdline(p);
    if (!w.empty() && fs::path(w[0]).filename() == "servo" && p != servoPid) servos.push_back(p);
  }
  for (pid_t p : servos) {
    if (processAlive(p) && kill(p, SIGKILL) == 0) note("ended servo (pid " + std::to_string(p) + ")");
  }
  for (pid_t p : servos) {
    // Reaps those that are children of this process; for the others the call just fails. WNOHANG
    // keeps it from blocking on one that is still dying.
    waitpid(p, nullptr, WNOHANG);
  }
  // The rest by their working directory; the ids from their command lines.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Pids already signalled. They are not killed or reported twice, but while alive they still keep
  // the loop going.
  std::set<pid_t> ended(servos.begin(), servos.end());
  // Repeats until a pass finds nothing alive, because a kill takes effect later and a process may
  // have started another before it died. The deadline ends the wait after 10 seconds.
  for (;;) {
    bool any = false;
    for (pid_t p : processesIn(dir)) {
      if (!processAlive(p)) continue;
      any = true;
      const std::vector<std::string> w = processCmdline(p);
      // Read before the kill, since the command line is gone once the process has ended.
      if (shmid < 0) idsFromCommand(w, &shmid, &semid);
      if (ended.count(p)) continue;
      std::string name = readText("/proc/" + std::to_string(p) + "/comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      if (kill(p, SIGKILL) == 0) {
        ended.insert(p);
        note("ended " + name + " (pid " + std::to_string(p) + ")");
      }
    }
    for (pid_t p : servos) waitpid(p, nullptr, WNOHANG);
    if (!any || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::error_code ec;
  fs::remove(dir + "/sysroot/board/boa.pid", ec);
  // The console's ids only when the segment is one servo of this root made;
  // ids from a launched program's command line are this root's anyway.
  const bool fromCommand = shmid >= 0;
  int cs = -1, cm = -1;
  idsFromConsole(readText(consoleLog), &cs, &cm);
  // If a command line gave segment 32 and the log says 40, the log is ignored and 32 is removed.
  // If both say 32, the log's semaphore id is taken. With no command line, the log counts only if
  // a servo ended above created the segment, since an old log may hold a number the system has
  // since given to someone else.
  if (cs >= 0 && cm >= 0 && (!fromCommand || cs == shmid)) {
    shmid_ds ds{};
    const bool ours = shmctl(cs, IPC_STAT, &ds) == 0 &&
                      std::find(servos.begin(), servos.end(), ds.shm_cpid) != servos.end();
    if (ours || (fromCommand && cs == shmid)) {
      shmid = cs;
      semid = cm;
    } else if (!fromCommand) {
      shmid = semid = -1;
    }
  }
  // An id still at -1 is skipped, and a failed removal is left out of the report. The two are
  // independent, so one may be removed without the other.
  if (shmid >= 0 && shmctl(shmid, IPC_RMID, nullptr) == 0) note("removed segment " + std::to_string(shmid));
  if (semid >= 0 && semctl(semid, 0, IPC_RMID) == 0) note("removed semaphore " + std::to_string(semid));
}

// Ends the processes and frees the IPC objects, but leaves the directory and its logs on disk.
PanelRoot::~PanelRoot() {
  // stop() reports its own failures; nothing may leave a destructor.
  try {
    stop();
  } catch (...) {
  }
}

// Builds the whole root in dirIn. On failure it returns false with the reason in err, which must
// not be null, and leaves what was already written in place.
bool PanelRoot::make(const std::string& dirIn, const PanelRootOptions& o, std::string* err) {
  std::error_code ec;
  const fs::path dir = fs::absolute(dirIn, ec);
  if (ec || dirIn.empty()) {
    *err = "bad directory " + dirIn;
    return false;
  }
  if (fs::exists(dir, ec)) {
    if (!fs::is_directory(dir, ec)) {
      *err = dir.string() + " is not a directory";
      return false;
    }
    if (!fs::is_empty(dir, ec)) {
      // Refusing a directory without the marker keeps a mistyped path from being wiped.
      if (!fs::exists(dir / kMarker, ec)) {
        *err = dir.string() + " is not empty and is no panel root";
        return false;
      }
      // Must precede the removal: the processes are found through the directory's resolved path
      // and the IPC ids through its console log, and both are gone afterwards.
      stopPanelRoot(dir, -1, (dir / "console.log").string(), nullptr);
      fs::remove_all(dir, ec);
      if (ec) {
        *err = "cannot remove the old root " + dir.string() + ": " + ec.message();
        return false;
      }
    }
  }
  fs::create_directories(dir, ec);
  if (ec) {
    *err = "cannot make " + dir.string() + ": " + ec.message();
    return false;
  }
  // Resolved only now, because the directory has to exist for that.
  dir_ = realDir(dir);
  console_ = dir_ + "/console.log";
  const std::string bin = o.binDir.empty() ? std::string(PANEL_BINARY_DIR) : o.binDir;

  // Ports: plcgate (TCP), the PC link (UDP), the web server.
  tcp_ = freePort(SOCK_STREAM, {});
  udp_ = freePort(SOCK_DGRAM, {tcp_});
  web_ = 0;
  if (o.webPortFirst > 0) {
    // A last port below the first still tries the first: 8080 and 0 probe just 8080.
    for (int p = o.webPortFirst; p <= std::max(o.webPortFirst, o.webPortLast) && web_ == 0; ++p)
      if (p != tcp_ && bindPort(SOCK_STREAM, p) == p) web_ = p;
  } else {
    web_ = freePort(SOCK_STREAM, {tcp_, udp_});
  }
  // A zero stands for a failed search. The message names the range when the caller asked for one.
  if (tcp_ == 0 || udp_ == 0 || web_ == 0) {
    *err = web_ == 0 && o.webPortFirst > 0 ? "no free web port in " + std::to_string(o.webPortFirst) + ".." +
                                                 std::to_string(std::max(o.webPortFirst, o.webPortLast))
                                           : std::string("no free loopback port");
    return false;
  }

  // Programs and plug-ins, copied.
  const std::vector<std::pair<std::string, std::string>> programs = {{bin + "/servo/servo", "servo"},
                                                                     {bin + "/gui/gui", "gui"},
                                                                     {bin + "/plcgate/plcgate", "plcgate"},
                                                                     {bin + "/testkit/fbserver", "fbserver"},
                                                                     {bin + "/testkit/plcsim/plain/drv_p0.so",
                                                                      "drv_p0.so"},
                                                                     {bin + "/testkit/plcsim/plain/drv_p0.so",
                                                                      "sim_drv_p0.so"}};
  for (const auto& [from, to] : programs)
    if (!copyProgram(from, dir_ + "/" + to, err)) return false;
  // The demo project's macro plug-in, where this build made it.
  const std::string demoMacro = bin + "/examples/demo/macros/macro_1.so";
  // Absence of this file is no error; a failed copy is.
  if (fs::is_regular_file(demoMacro, ec) && !copyProgram(demoMacro, dir_ + "/macro_1.so", err)) return false;
  // FreeType by a link, the fonts gui draws labels with.
  const std::string freetype = PANEL_FREETYPE_SO;
  if (freetype.empty()) {
    *err = "no FreeType library known to this build (scripts/setup installs libfreetype6)";
    return false;
  }
  fs::create_symlink(freetype, dir_ + "/libfreetype.so", ec);
  // libmad for the sound player, "lib/libmad.so".
  const std::string mad = PANEL_MAD_SO;
  if (mad.empty()) {
    *err = "no libmad known to this build (scripts/setup installs libmad0)";
    return false;
  }
  // Each step runs only while ec is clear, so the first error survives to the common check after
  // the fonts.
  if (!ec) fs::create_directories(dir_ + "/lib", ec);
  if (!ec) fs::create_symlink(mad, dir_ + "/lib/libmad.so", ec);
  const std::pair<const char*, const char*> fonts[] = {{PANEL_FONT_SANS, "font_1.ttf"},
                                                       {PANEL_FONT_SANS_BOLD, "font_2.ttf"}};
  for (const auto& [from, to] : fonts) {
    if (std::string(from).empty()) {
      *err = std::string("no font for ") + to + " (scripts/setup installs fonts-dejavu-core)";
      return false;
    }
    if (!ec) fs::copy_file(from, dir_ + "/" + to, ec);
  }
  if (ec) {
    *err = "cannot link FreeType or libmad or copy the fonts: " + ec.message();
    return false;
  }
  // The pinyin window's HZK files, made once per build by mkhzk; a build
  // without them (no CJK face) runs without the window.
  for (const char* hzk : {"hzk16", "hzk24"}) {
    const std::string from = bin + "/testkit/hzk/" + hzk;
    // A missing font file is passed over, while one that exists but cannot be copied fails the
    // build of the root.
    if (fs::exists(from, ec) && !fs::copy_file(from, dir_ + "/" + hzk, fs::copy_options::overwrite_existing, ec)) {
      *err = "cannot copy " + from + ": " + ec.message();
      return false;
    }
  }
  // The simulated PLC's memory, so that tools can read it before plcgate runs.
  {
    std::string why;
    unsigned char* m = openPlcmemFile(plcMemory(), &why);
    if (!m) {
      *err = why;
      return false;
    }
    closePlcmemFile(m);
  }
  // The project with this root's plcgate port in its network record.
  nlohmann::json desc;
  // Covers malformed JSON as well as values of an unexpected type further down, such as a
  // "network" that is no object. Both are reported with the project's name.
  try {
    std::ifstream in(o.project);
    if (!in) {
      *err = "cannot read " + o.project;
      return false;
    }
    desc = nlohmann::json::parse(in);
    if (!desc.is_object()) throw std::runtime_error("not an object");
    if (!desc.contains("network")) desc["network"] = nlohmann::json::object();
    // The same port is stored in the EEPROM image by makeSysroot(), so both must come from tcp_.
    desc["network"]["reserved"] = tcp_;
    // Station entries without a port name this panel's own server.
    if (desc.contains("maps") && desc["maps"].contains("stations"))
      for (auto& st : desc["maps"]["stations"])
        if (st.is_object() && st.value("port", 0) == 0) st["port"] = tcp_;
    // Clip files named relative to the description, which is written elsewhere.
    if (desc.contains("maps") && desc["maps"].contains("sound_map"))
      for (auto& c : desc["maps"]["sound_map"])
        if (c.is_object() && c.contains("mp3") && c["mp3"].is_string()) {
          const std::string name = c["mp3"].get<std::string>();
          // For a project /w/demo/p.json, "a.mp3" becomes /w/demo/a.mp3. Absolute names stay as
          // they are.
          if (!name.empty() && name[0] != '/') c["mp3"] = (fs::absolute(o.project).parent_path() / name).string();
        }
  } catch (const std::exception& e) {
    *err = o.project + ": " + e.what();
    return false;
  }
  const std::string json = dir_ + "/sysroot/tmp/HMI0.json";
  // makeSysroot() runs later, so the directory for the description has to be made here.
  fs::create_directories(dir_ + "/sysroot/tmp", ec);
  if (!writeText(json, desc.dump() + "\n")) {
    *err = "cannot write " + json;
    return false;
  }
  std::string out, merr;
  // The result is a wait status, not an exit code, so an end by signal also counts as failure.
  const int st = runProgram({bin + "/testkit/mkproject", json, dir_ + "/HMI0.hmi"}, &out, &merr);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    *err = "mkproject " + o.project + ": " + out + merr;
    return false;
  }
  if (!makeSysroot(dir_, o, tcp_, udp_, web_, err)) return false;
  std::ostringstream m;
  m << "model=" << o.model << "\ntcp_port=" << tcp_ << "\nudp_port=" << udp_ << "\nweb_port=" << web_ << "\n";
  // Written after all other steps have succeeded, as the marker vouches for a finished root.
  if (!writeText(dir_ + "/" + kMarker, m.str())) {
    *err = "cannot write " + dir_ + "/" + kMarker;
    return false;
  }
  return true;
}

// Success means that the fork worked. If servo cannot be executed, the child ends with code 127,
// which waitServoExit() can report.
bool PanelRoot::startServo(std::string* err, const std::string& log) {
  if (dir_.empty()) {
    *err = "no root made";
    return false;
  }
  if (!log.empty()) console_ = log;
  // Truncation drops ids printed by an earlier run, which ids() would otherwise pick up. The file
  // is opened before the child changes directory, so a relative log path refers to the caller's
  // directory.
  const int fd = open(console_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *err = "cannot write " + console_ + ": " + std::strerror(errno);
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    *err = std::string("fork: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    // The duplicates stay open across exec although the original descriptor is marked
    // close-on-exec.
    dup2(fd, 1);
    dup2(fd, 2);
    // Besides making "./servo" resolve, this working directory is how processesIn() later
    // recognises servo and the programs that inherit it.
    if (chdir(dir_.c_str()) != 0) _exit(127);
    execl("./servo", "./servo", static_cast<char*>(nullptr));
    // Unlike exit, _exit runs no exit handlers and flushes no stdio buffers copied from the
    // parent.
    _exit(127);
  }
  close(fd);
  servo_ = pid;
  servoReaped_ = false;
  // Cleared so that stop() acts again when servo is started after an earlier stop.
  stopped_ = false;
  return true;
}

// Gives the raw wait status, so exit code 127 arrives as 32512 and needs WEXITSTATUS. The result
// is -1 on timeout, without a running servo, or when its status was already collected. At least
// one check is made even with a timeout of 0.
int PanelRoot::waitServoExit(int timeoutMs) {
  if (servo_ <= 0 || servoReaped_) return -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    if (waitpid(servo_, &status, WNOHANG) == servo_) {
      servoReaped_ = true;
      return status;
    }
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Prefers the console log and falls back to the command lines of programs running in the root. The
// outputs are written only when both ids are known.
bool PanelRoot::ids(int* shmid, int* semid) const {
  int s = -1, m = -1;
  idsFromConsole(readText(console_), &s, &m);
  if (s < 0 || m < 0) {
    for (pid_t p : processesIn(dir_))
      if (idsFromCommand(processCmdline(p), &s, &m)) break;
  }
  if (s < 0 || m < 0) return false;
  *shmid = s;
  *semid = m;
  return true;
}

void PanelRoot::stop(std::string* report) {
  if (dir_.empty() || stopped_) return;
  // Set before the work starts, so the destructor's call after an explicit stop() does nothing.
  stopped_ = true;
  // Once servo is reaped the kernel may give its pid to an unrelated process, so -1 is passed
  // instead.
  stopPanelRoot(dir_, servoReaped_ ? -1 : servo_, console_, report);
  if (servo_ > 0 && !servoReaped_) {
    // Leaves no zombie behind. If stopPanelRoot() has already reaped servo, the call fails at once
    // instead of waiting.
    waitpid(servo_, nullptr, 0);
    servoReaped_ = true;
  }
}

}  // namespace testkit
