// The project medium, the project file lookup and the setup-project
// housekeeping of idmap.
#pragma once
#include <cstdio>

#include "core/regs/VSysRegs.h"

class VHmiFile;

namespace servo {

// s16: 0 work dir, 1 SD, 2 USB 1, 3 USB 2
inline constexpr int kSramProjectMedium = sysreg::sramByteOf(sysreg::kLwProjectMedium);

// Room testMass needs for the SD device name ("/dev/mmc/blk0/partN").
inline constexpr int kMediumDeviceSize = 32;
// Longest setup file name of an idmap entry.
inline constexpr int kSetupNameMax = 31;

// device_name: kMediumDeviceSize bytes, or null.
int testMass(char* device_name);
int MountFs();
void RmvExDirs();
// The project on the medium of SRAM word 1022, else "HMI0.hmi" of the working
// directory; null when neither opens.
VHmiFile* OpenHmiFile();
void DelOtherHmiFiles(int hardware_id);
// name: kSetupNameMax + 1 bytes.
int FindSetupName(FILE* fd, char* name);
int GetNo(FILE* fd);

// Reads at most max bytes of a system file ("/proc/...", through the panel
// root); -1 when it does not open.
int read_system_file(const char* path, char* buf, int max);

}  // namespace servo
