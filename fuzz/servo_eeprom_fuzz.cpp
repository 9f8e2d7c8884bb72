// The board EEPROM as the supervisor reads it at start: any bytes as
// "/dev/eeprom" of a temporary panel root, through the whole start-up
// (the image and its SRAM mirror, the hardware id and everything chosen by
// it: backlight, board lines, beeper, start state, the touch record and its
// device set-up, the network block, the setup-project housekeeping) and
// three passes of the state loop (the version checks against the image,
// the launches, the watchdog). Every step ends (ASan, no endless wait: the
// calibration stands in as done, the other programs are recording
// stand-ins); start-up gives 0; the loop stays in a state it has; the
// programs are launched with mode 0 or 1 and the segment's ids.
//
// Input: [0] bits 0-1 the two start-mode switch lines, then the image
// (bytes 178-179, the PC-link port, are cleared: every run binds a free port
// of its own, never one another program uses).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/PanelClock.h"
#include "board/PanelCommand.h"
#include "board/PanelFb.h"
#include "board/PanelGpioMmap.h"
#include "core/dev/VModelTables.h"
#include "fuzz/ServoFuzzRoot.h"
#include "servo/ee.h"
#include "servo/process.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "servo/usb.h"

namespace {

using namespace servo;

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr size_t kSramBytes = 65536;
constexpr int kPortByte = 178;
// The two switch lines of every board family.
constexpr int kSwitchLines[][2] = {{29, 31}, {93, 94}, {54, 55}, {15, 16}, {98, 99}};
std::vector<std::vector<std::string>> launches;

void setUp() {
  fuzzservo::setUpRoot("servo_eeprom_fuzz");
  const std::string dev = fuzzservo::rootDir + "/dev/";
  if (board::createFbStandIn(96, 64, 16) != 0) std::abort();
  if (mkfifo((dev + "ads7846").c_str(), 0600) != 0) std::abort();
  fuzzservo::writeFile(dev + "rtc", "", 0);
  board::freezePanelTime(1700000000);
  for (const char* program : {"./gui", "./plcgate", "./fbserver"}) {
    board::registerStandIn(program, [](const std::vector<std::string>& words) {
      launches.push_back(words);
      return 0;
    });
  }
  ServoHooks hooks;
  hooks.calibrate = [] { return 1; };
  set_servo_hooks(hooks);
}

// What a start-up and its passes leave, for the next run.
void restart() {
  fuzzservo::removeIpc();
  closeFifo();
  reset_network_state();
  reset_watchdog();
  reset_is_suspend();
  reset_servo_state();
  reset_servo_loop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (fuzzservo::rootDir.empty()) setUp();
  if (size < 1 || size > 1024) return 0;
  std::vector<unsigned char> image(data + 1, data + size);
  for (int i = kPortByte; i < kPortByte + 2 && i < static_cast<int>(image.size()); ++i)
    image[static_cast<size_t>(i)] = 0;
  const std::string dev = fuzzservo::rootDir + "/dev/";
  fuzzservo::writeFile(dev + "eeprom", image.data(), image.size());
  const std::vector<unsigned char> sram(kSramBytes, 0);
  fuzzservo::writeFile(dev + "sram-mmap", sram.data(), sram.size());
  fuzzservo::resetBoard();
  const uint8_t model = image.size() > kEeModel ? image[kEeModel] : 0;
  const int set = gpioRegSetOfModel(model);
  for (const auto& lines : kSwitchLines) {
    board::presetGpioLine(set, lines[0], data[0] & 1);
    board::presetGpioLine(set, lines[1], (data[0] >> 1) & 1);
  }
  std::memset(eeprom_shadow, 0, sizeof eeprom_shadow);
  launches.clear();

  check(servo_startup() == 0);
  for (int i = 0; i < 3; ++i) {
    servo_loop_pass();
    check(main_status >= kStateLaunch && main_status <= kStateComTest);
  }
  for (const std::vector<std::string>& w : launches) {
    check(w.size() == 4 && (w[1] == "0" || w[1] == "1") && w[2] == std::to_string(shmid) &&
          w[3] == std::to_string(semid));
  }
  restart();
  return 0;
}
