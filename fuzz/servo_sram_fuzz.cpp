// The battery-backed SRAM as the supervisor reads it: the start word, the
// brightness, the project medium word, the project checksum, the UART swap
// word and the link forms that replace a project's link records, through
// the start state, the backlight, the project file lookup, the info-area
// fill and the network set-up, on one of a few whole projects
// (testkit/fuzzseeds) as HMI0.hmi. The start state is one of launch, set-up
// and calibration; the lookup always finds a file (HMI0.hmi of the working
// directory at the latest); the info area holds at most its records and
// nothing past them, the semaphore given back.
//
// Input:
//   [0]      bits 0-1 the project, bit 2 the info-area source (1: the
//            SRAM forms whatever the checksum), bit 3 byte 39 of the
//            EEPROM image set (the fill reads the id as a 16-bit word)
//   [1]      the board's hardware id (EEPROM byte 38)
//   [2..]    the SRAM from byte 0 (at most 1024 bytes; the rest zero)
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/project/VHmiFile.h"
#include "fuzz/ServoFuzzRoot.h"
#include "servo/backlight.h"
#include "servo/ee.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "servo/storage.h"
#include "testkit/fuzzseeds/FuzzProjects.h"

namespace {

using namespace servo;

namespace fp = testkit::fuzzprojects;

constexpr size_t kSramBytes = 4096;
std::vector<std::vector<unsigned char>> projects;
unsigned char header[shm::kHeaderBytes];

void check(bool ok) {
  if (!ok) std::abort();
}

void setUp() {
  fuzzservo::setUpRoot("servo_sram_fuzz");
  for (const fp::Named& n : fp::seedShapes()) projects.push_back(fp::build(n.shape));
  if (!create_shared_memory() || create_semaphore() < 0 || semid < 0) std::abort();
  std::memcpy(header, shmbuff, sizeof header);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (projects.empty()) setUp();
  if (size < 2) return 0;
  const std::vector<unsigned char>& file = projects[data[0] % projects.size()];
  const int source = (data[0] >> 2) & 1;
  std::memset(eeprom_shadow, 0, sizeof eeprom_shadow);
  eeprom_shadow[kEeModel] = data[1];
  eeprom_shadow[kEeModel + 1] = (data[0] & 8) != 0 ? 1 : 0;
  const int id = servo_hardware_id();
  std::vector<unsigned char> sram(kSramBytes, 0);
  std::memcpy(sram.data(), data + 2, std::min(size - 2, size_t{1024}));
  fuzzservo::writeFile("HMI0.hmi", file.data(), file.size());
  fuzzservo::writeFile(fuzzservo::rootDir + "/dev/sram-mmap", sram.data(), sram.size());
  fuzzservo::resetBoard();

  const int state = choose_start_state(id);
  check(state == kStateLaunch || state == kStateSetup || state == kStateTouchCalib);
  back_light(1, id);
  {
    const std::unique_ptr<VHmiFile> f(OpenHmiFile());
    check(f != nullptr);
  }
  pc_com_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  init_shared_info_area(source);
  if (pc_com_fd >= 0) close(pc_com_fd);
  pc_com_fd = -1;
  reset_servo_state();
  fuzzservo::checkInfoArea(header);
  set_system_ip_address(0);
  reset_network_state();
  return 0;
}
