// The communication server's world for a fuzz target: a panel root in /tmp
// with a small SRAM file, a private semaphore and a segment in memory. Made
// once per process and reset for every input; a finding still removes the
// semaphore and the root.
#pragma once
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "board/PanelPath.h"
#include "core/base/VBuildConst.h"
#include "core/regs/VShareMem.h"
#include "plcgate/address_cache.h"
#include "plcgate/local_access.h"

namespace fuzzworld {

inline constexpr uint32_t kSramBytes = 4096;  // RW0..RW1535 from byte 1024

inline std::vector<uint8_t> segment;
inline int semid = -1;
inline std::string sramFile;
inline std::string rootDir;

inline void cleanUp() {
  if (semid >= 0) semctl(semid, 0, IPC_RMID);
  semid = -1;
  std::error_code ec;
  if (!rootDir.empty()) std::filesystem::remove_all(rootDir, ec);
  rootDir.clear();
}

// The root (named after the target), the SRAM path, the semaphore and the
// segment; false when one of them cannot be made.
inline bool make(const char* name) {
  std::string tmpl = std::string("/tmp/") + name + ".XXXXXX";
  std::vector<char> dir(tmpl.begin(), tmpl.end());
  dir.push_back('\0');
  if (!mkdtemp(dir.data())) return false;
  rootDir = dir.data();
  // Not the sanitizer's death callback: that one is libFuzzer's, which
  // writes the input of a finding.
  std::atexit(cleanUp);
  board::setPanelRoot(rootDir);
  const std::string dev = board::sysPath("/dev");
  mkdir(dev.c_str(), 0755);
  sramFile = board::sysPath("/dev/sram-mmap");
  semid = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
  if (semid < 0) return false;
  segment.assign(build_const::kShmSizeCurrent, 0);
  return true;
}

// Same segment, SRAM file and semaphore for every input, and an empty cache.
inline bool reset() {
  union semun {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
  } arg{};
  arg.val = 1;
  if (semctl(semid, 0, SETVAL, arg) != 0) return false;
  std::fill(segment.begin(), segment.end(), 0);
  shm::writeHeader(segment.data(), build_const::kShmInfoSizeCurrent);
  local_mem_detach();
  if (!local_mem_attach(segment.data(), static_cast<uint32_t>(segment.size()), semid)) return false;
  const int fd = open(sramFile.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool sized = ftruncate(fd, kSramBytes) == 0;
  close(fd);
  return sized && links_init();
}

}  // namespace fuzzworld
