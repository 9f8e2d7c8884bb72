// Any bytes as the project file HMI0.hmi through the supervisor's info-area
// fill: nothing read past the end of the file (ASan), nothing written outside
// the records of the info area, the passed-on records packed (every slot from
// the count on stays zero), at most the area's 135 records, the semaphore
// given back. Then the network set-up on the same file (bounded reads; the
// interface commands are only recorded on the host).
//
// Input: the project file. The SRAM stand-in holds the file's checksum (so
// the SRAM override applies), the UART swap word 1 and a link form per port.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/PanelGpioMmap.h"
#include "board/PanelPath.h"
#include "core/VBuildConst.h"
#include "core/VBytes.h"
#include "core/VPanelSleep.h"
#include "core/VShareMem.h"
#include "servo/ee.h"
#include "servo/network.h"
#include "servo/shm.h"
#include "servo/state.h"

namespace {

std::string rootDir;
std::vector<unsigned char> sram(4096, 0);
unsigned char header[shm::kHeaderBytes];

void writeFile(const std::string& path, const void* data, size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (n != 0 && std::fwrite(data, 1, n, f) != n) std::abort();
  std::fclose(f);
}

void removeIpc() {
  if (shmbuff) shmdt(shmbuff);
  if (shmid >= 0) shmctl(shmid, IPC_RMID, nullptr);
  if (semid >= 0) semctl(semid, 0, IPC_RMID);
  shmbuff = nullptr;
  shmid = semid = -1;
}

void setUp() {
  std::string dir = (std::filesystem::temp_directory_path() / "servo_project_fuzz-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  rootDir = dir;
  std::atexit([] {
    removeIpc();
    reset_network_state();
    if (chdir("/") != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(rootDir, ec);
  });
  std::filesystem::create_directories(dir + "/dev");
  std::filesystem::create_directories(dir + "/app");
  board::setPanelRoot(dir);
  setPanelSleepHook([](uint32_t) {});
  if (board::createGpioMmapStandIn() != 0) std::abort();
  writeFile(dir + "/dev/mem-xr", std::string(64, '\0').data(), 64);
  if (chdir((dir + "/app").c_str()) != 0) std::abort();
  std::freopen("/dev/null", "w", stdout);  // the console lines
  eeprom_shadow[kEeModel] = 0;             // a board that takes SRAM forms
  eeprom_shadow[kEeModel + 1] = 0;
  vbytes::storeU16Le(sram.data() + 550, 1);
  for (int p = 0; p < 2; ++p) {
    for (int w = 0; w < 13; ++w) vbytes::storeU16Le(sram.data() + 584 + 40 * p + 2 * w, static_cast<uint16_t>(w + p));
  }
  if (!create_shared_memory() || create_semaphore() < 0 || semid < 0) std::abort();
  std::memcpy(header, shmbuff, sizeof header);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (rootDir.empty()) setUp();
  writeFile("HMI0.hmi", data, size);
  const uint32_t sum = size >= 20 ? vbytes::loadU32Le(data + 16) : 0;
  vbytes::storeU32Le(sram.data() + 526, sum);
  writeFile(rootDir + "/dev/sram-mmap", sram.data(), sram.size());
  unlink((rootDir + "/dev/gpio-mmap.log").c_str());
  for (const char* log : {"/board/mem-xr.log", "/board/commands.log", "/board/i2c.log"}) unlink((rootDir + log).c_str());
  pc_com_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);

  init_shared_info_area(0);

  if (pc_com_fd >= 0) close(pc_com_fd);
  pc_com_fd = -1;
  reset_servo_state();
  if (std::memcmp(shmbuff, header, sizeof header) != 0) std::abort();
  if (semctl(semid, 0, GETVAL) != 1) std::abort();
  shm::View v;
  if (!v.open(shmbuff, build_const::kShmSize)) std::abort();
  const uint32_t count = v.recordCount();
  if (count > v.recordCapacity()) std::abort();
  const unsigned char* from = v.info + shm::kInfoRecords + count * shm::kRecordBytes;
  for (const unsigned char* p = from; p < shmbuff + build_const::kShmSize; ++p) {
    if (*p != 0) std::abort();  // a slot past the count, or the register areas
  }
  set_system_ip_address(0);
  return 0;
}
