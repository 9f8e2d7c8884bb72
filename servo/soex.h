// Driver containers: a drv_p<n>.so / sim_drv_p<n>.so that bundles the
// plug-in with an add-on module's firmware and fbserver, unpacked at the first
// launch; the module firmware upgraded through the plug-in just unpacked; the
// firmware version each port's plug-in reports.
#pragma once
#include <cstdint>

namespace servo {

struct ServoHooks;

// Container layout (u32 little-endian): tag "SOEX", version, item count, then
// the items {type, version, size, offset from the file start}.
inline constexpr int kSoexHeader = 12;
inline constexpr int kSoexItemSize = 16;
inline constexpr int kSoexMaxItems = 8;
enum SoexType : uint32_t {
  kSoexPlugin = 17,  // the container's name + ".bak", then renamed over it
  kSoexMpi = 18,     // "mpi.bin"
  kSoexFbserver = 19,
  kSoexCanopen = 20,  // "canopen.bin"
  kSoexKvor = 21,     // "kvor.bin"
};

// Results of ParseOneExSoFile besides 1 and 0: a short read of the container
// (or an item beyond its end), a file that cannot be written, a short write,
// and a container refused before anything is written (more than 8 items).
inline constexpr int kSoexShortRead = -4;
inline constexpr int kSoexNoFile = -1;
inline constexpr int kSoexShortWrite = -2;
inline constexpr int kSoexBadContainer = -3;

// The firmware version each port's plug-in reports, by the file's Number.
extern uint32_t FirmVers[256];

// Every "drv_p" / "sim_drv_p" entry of the working directory whose Number is
// at most 255 through ParseOneExSoFile: 1, or 0 at the first negative result.
int ParseExSoFiles();
// 1 container unpacked, 0 plain plug-in (its firmware version kept), or a
// negative result above; a refused container writes nothing.
int ParseOneExSoFile(const char* name);
// What tn_fup_getversion of the plug-in delivers; 0 with "so not find" or
// "didn't find tn_fup_getversion".
uint32_t GetFirmVersion(const char* name);
// tn_fup_mainprocess of the plug-in: 1 when it returned 0; 0 on failure, a
// missing file ("so not find") or symbol ("didn't find tn_fup_mainprocess").
int UpgradeFirm(const char* name);
// The hardware ids whose add-on module is upgraded.
bool is_firmware_upgrade_id(int id);

// Installs ParseExSoFiles.
void fill_soex_hooks(ServoHooks& hooks);
// FirmVers back to zero (reset_for_test).
void reset_firm_versions();

}  // namespace servo
