// The battery-backed SRAM: a byte device that each program opens where it
// reads or writes it. Host: a regular file of the device's size under the
// panel root (it keeps its bytes across a restart, as the battery does).
#pragma once

namespace board {

// The device's system path (resolve it through sysPath).
inline constexpr const char* kSramDevice = "/dev/sram-mmap";

}  // namespace board
