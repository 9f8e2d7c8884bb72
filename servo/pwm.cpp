/*
 * Sends one request to a PWM device per call, opening the device first and closing it afterwards,
 * so no descriptor stays open between calls.
 */
#include "servo/pwm.h"

#include "board/PanelPwm.h"

namespace servo {

const char* const DevName_Pwm[3] = {"/dev/pwm0", "/dev/pwm1", "/dev/pwm2"};

namespace {

constexpr unsigned long kPwm1Set = 3, kPwmSetCh0 = 0x4002EF03, kPwmSetOther = 0x4002F003;

int pwmRequest(int index, unsigned long req, int value) {
  const int fd = board::pwmOpen(index);
  if (fd < 0) return 0;
  const int rc = board::pwmIoctl(fd, req, static_cast<unsigned long>(value));
  board::pwmClose(fd);
  // A failed open and a failed request both end as 0, so callers cannot tell them apart.
  return rc < 0 ? 0 : 1;
}

}  // namespace

int setBackLightByPwm(int value) { return pwmRequest(1, kPwm1Set, value); }

int SetPwmVal(int channel, int value) {
  if (channel < 0 || channel >= board::kPwmDevices) return 0;
  return pwmRequest(channel, channel == 0 ? kPwmSetCh0 : kPwmSetOther, value);
}

}  // namespace servo
