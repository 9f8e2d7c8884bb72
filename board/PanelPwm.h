// The PWM devices "/dev/pwm0".."/dev/pwm2" (backlight and contrast).
// Host: "<root>/dev/pwmN" is a text file holding the device's level (never
// created by the board layer unless createPwmStandIns runs: a missing file is
// a missing device). Set requests (3, 0x4002EF03, 0x4002F003, 0x40040203,
// 0x40040303) store their value as the level; read requests (2, 0x8002EF02,
// 0x8002F002) give it; any other request is a step of kPwmStandInStep within
// 0..511, up when bit 0 of the request is 1, else down. Every request is a
// line "0x<request> <argument>" of "<root>/dev/pwmN.log" (a read logs the
// value it gave).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace board {

inline constexpr int kPwmDevices = 3;
inline constexpr int kPwmStandInStep = 32, kPwmStandInMax = 511;

// Descriptor of "/dev/pwm<index>" opened read-write; -1 when it cannot be.
int pwmOpen(int index);
void pwmClose(int fd);
// A request whose argument is a value (set and step requests): the driver's
// result (0), -1 on failure (host: also for a read request).
int pwmIoctl(int fd, unsigned long request, unsigned long value);
// A read request into a 16-bit value: 0 done, -1 failed (host: also for a
// request that is not a read).
int pwmReadIoctl(int fd, unsigned long request, uint16_t* value);

// Host stand-in helpers; the target does nothing and fails.
// Creates (or resets) the three devices at level, emptying their logs.
int createPwmStandIns(int level, std::string* err = nullptr);
// The level the stand-in holds; -1 without the device.
int pwmLevel(int index);
struct PwmLogEntry {
  uint32_t request;
  uint32_t argument;
  bool operator==(const PwmLogEntry&) const = default;
};
std::vector<PwmLogEntry> pwmLog(int index);

}  // namespace board
