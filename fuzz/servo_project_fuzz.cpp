// Any bytes as the project file HMI0.hmi through the supervisor's info-area
// fill: nothing read past the end of the file (ASan), nothing written outside
// the records of the info area, the passed-on records packed (every slot from
// the count on stays zero), at most the area's 135 records, the semaphore
// given back. Then the network set-up on the same file (bounded reads; the
// interface commands are only recorded on the host).
//
// Input: the project file. The SRAM stand-in holds the file's checksum (so
// the SRAM override applies), the UART swap word 1 and a link form per port.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/VBytes.h"
#include "core/regs/VShareMem.h"
#include "fuzz/ServoFuzzRoot.h"
#include "servo/ee.h"
#include "servo/network.h"
#include "servo/shm.h"
#include "servo/state.h"

namespace {

using namespace servo;

std::vector<unsigned char> sram(4096, 0);
unsigned char header[shm::kHeaderBytes];

void setUp() {
  fuzzservo::setUpRoot("servo_project_fuzz");
  eeprom_shadow[kEeModel] = 0;  // a board that takes SRAM forms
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
  if (fuzzservo::rootDir.empty()) setUp();
  fuzzservo::writeFile("HMI0.hmi", data, size);
  const uint32_t sum = size >= 20 ? vbytes::loadU32Le(data + 16) : 0;
  vbytes::storeU32Le(sram.data() + 526, sum);
  fuzzservo::writeFile(fuzzservo::rootDir + "/dev/sram-mmap", sram.data(), sram.size());
  fuzzservo::resetBoard();
  pc_com_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);

  init_shared_info_area(0);

  if (pc_com_fd >= 0) close(pc_com_fd);
  pc_com_fd = -1;
  reset_servo_state();
  fuzzservo::checkInfoArea(header);
  set_system_ip_address(0);
  return 0;
}
