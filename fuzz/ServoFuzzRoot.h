// The world of the supervisor targets: a temporary panel root with the GPIO
// and register stand-ins, the application directory as working directory,
// an empty sleep and the console lines silenced; removed at exit with the
// segment and semaphore that a target made. The board commands are only
// recorded (host board layer); resetBoard starts each run on a fresh board.
#pragma once
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "board/PanelGpioMmap.h"
#include "board/PanelPath.h"
#include "core/base/VBuildConst.h"
#include "core/base/VPanelSleep.h"
#include "core/regs/VShareMem.h"
#include "fuzz/FuzzTempDir.h"
#include "servo/network.h"
#include "servo/shm.h"

namespace fuzzservo {

inline void nonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A datagram socket for servo and a non-blocking peer, both bound to a free
// loopback port; *peerAddr the peer's address. False when one fails.
inline bool loopbackUdpPair(int* servoSide, int* peer, sockaddr_in* peerAddr) {
  *servoSide = socket(AF_INET, SOCK_DGRAM, 0);
  *peer = socket(AF_INET, SOCK_DGRAM, 0);
  if (*servoSide < 0 || *peer < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof *peerAddr;
  if (bind(*servoSide, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      bind(*peer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(*peer, reinterpret_cast<sockaddr*>(peerAddr), &n) != 0)
    return false;
  nonBlocking(*peer);
  return true;
}

inline std::string rootDir;

inline void writeFile(const std::string& path, const void* data, size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (n != 0 && std::fwrite(data, 1, n, f) != n) std::abort();
  std::fclose(f);
}

// The segment and semaphore of create_shared_memory / create_semaphore.
inline void removeIpc() {
  if (servo::shmbuff) shmdt(servo::shmbuff);
  if (servo::shmid >= 0) shmctl(servo::shmid, IPC_RMID, nullptr);
  if (servo::semid >= 0) semctl(servo::semid, 0, IPC_RMID);
  servo::shmbuff = nullptr;
  servo::shmid = servo::semid = -1;
}

// At exit. (Not as the sanitizer's death callback: that one is libFuzzer's,
// which writes the input of a finding.)
inline void cleanUp() {
  removeIpc();
  servo::reset_network_state();
  if (chdir("/") != 0) return;
  std::error_code ec;
  if (!rootDir.empty()) std::filesystem::remove_all(rootDir, ec);
}

// Once per process; prefix names the temporary directory.
inline void setUpRoot(const char* prefix) {
  rootDir = fuzztmp::makeDir(prefix);
  std::atexit(cleanUp);
  std::filesystem::create_directories(rootDir + "/dev");
  std::filesystem::create_directories(rootDir + "/app");
  board::setPanelRoot(rootDir);
  setPanelSleepHook([](uint32_t) {});
  if (board::createGpioMmapStandIn() != 0) std::abort();
  writeFile(rootDir + "/dev/mem-xr", std::string(64, '\0').data(), 64);
  if (chdir((rootDir + "/app").c_str()) != 0) std::abort();
  std::freopen("/dev/null", "w", stdout);  // the console lines
}

// Each run on a fresh board: the GPIO lines as the stand-in starts them,
// except the co-processor's busy line of every board family, which reads
// free (a busy one makes each EEPROM access poll it a thousand times), and
// no logs (they grow with every run).
inline void resetBoard() {
  unlink((rootDir + "/dev/gpio-mmap.log").c_str());
  for (const char* log : {"/board/mem-xr.log", "/board/commands.log", "/board/i2c.log"})
    unlink((rootDir + log).c_str());
  if (board::createGpioMmapStandIn() != 0) std::abort();
  for (int set = 1; set <= 2; ++set) {
    for (int line : {8, 13, 32, 105}) board::presetGpioLine(set, line, 0);
  }
}

// After the info-area fill: the segment header as made, the semaphore given
// back, at most the area's records and nothing written past the last one
// (a slot past the count, or the register areas).
inline void checkInfoArea(const unsigned char* header) {
  if (std::memcmp(servo::shmbuff, header, shm::kHeaderBytes) != 0) std::abort();
  if (semctl(servo::semid, 0, GETVAL) != 1) std::abort();
  shm::View v;
  if (!v.open(servo::shmbuff, build_const::kShmSize)) std::abort();
  const uint32_t count = v.recordCount();
  if (count > v.recordCapacity()) std::abort();
  const unsigned char* from = v.info + shm::kInfoRecords + count * shm::kRecordBytes;
  for (const unsigned char* p = from; p < servo::shmbuff + build_const::kShmSize; ++p) {
    if (*p != 0) std::abort();
  }
}

}  // namespace fuzzservo
