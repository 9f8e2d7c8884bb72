/*
 * Holds the global link table, the panel's network record and the project settings, with the
 * lookups over them. The link searches walk the first PORT_MAX records of glob_com_info, so the
 * pointer and the count must describe the same array. Network set-up turns the local record into
 * system commands, while the settings readers work on raw bytes at fixed offsets.
 */
#include "core/VGlobInfo.h"

#include <cstdio>
#include <string>

#include "board/PanelCommand.h"
#include "core/VHmiTables.h"
#include "core/VHwInfo.h"
#include "core/VSystemInfo.h"

VComInfo* glob_com_info = nullptr;
int PORT_MAX = 0;
VLocalIPInfo local_ip_info{};
AppendGlobInfo glob_append_info{};
AppendGlobInfo glob_append_info_init{};

// A function-local static is built on first use, so hooks can be installed even from another
// file's static initialiser.
AppendGlobHooks& appendGlobHooks() {
  static AppendGlobHooks hooks;
  return hooks;
}

VComInfo* VComInfo::FindItem(unsigned id) {
  if (!glob_com_info) return nullptr;
  for (int i = 0; i < PORT_MAX; ++i) {
    if (glob_com_info[i].link_id == id) return &glob_com_info[i];
  }
  return nullptr;
}

int VComInfo::nComs() {
  if (!glob_com_info) return 0;
  int n = 0;
  for (int i = 0; i < PORT_MAX; ++i) {
    if (glob_com_info[i].driver_no != kNoDriver) ++n;
  }
  return n;
}

// Returns 1 for a serial-link slave even when no hook is installed; 0 means the link is of another
// kind.
int VComInfo::doSerialLinkHmis() const {
  if (work_mode != kModeSerialLink || slave != 1) return 0;
  if (appendGlobHooks().serialLinkHmis) appendGlobHooks().serialLinkHmis(*this);
  return 1;
}

void VLocalIPInfo::dottedQuad(uint32_t addr, char out[16]) {
  std::snprintf(out, 16, "%u.%u.%u.%u", unsigned(addr >> 24), unsigned(addr >> 16 & 0xFF), unsigned(addr >> 8 & 0xFF),
                unsigned(addr & 0xFF));
}

namespace {
// Boards whose network set-up has no default route.
bool setsGateway(uint8_t m) {
  return !((m >= 16 && m <= 35) || (m >= 52 && m <= 75) || m == 99 || m == 102 || m == 110 || m == 112);
}
}  // namespace

int VLocalIPInfo::setNet() const {
  if (hmiVersion() <= 2) return 1;
  char ipText[16], maskText[16];
  dottedQuad(ip, ipText);
  dottedQuad(netmask, maskText);
  int ok = board::runCommand(std::string("/sbin/ifconfig eth0 ") + ipText + " netmask " + maskText) == 0;
  if (setsGateway(hwModel())) {
    char gwText[16];
    dottedQuad(gateway, gwText);
    // The route command runs even if ifconfig failed, and either failure makes the result 0.
    ok &= board::runCommand(std::string("route add default gw ") + gwText) == 0;
  }
  return ok;
}

bool AppendGlobInfo::hasTag(size_t off, const char* tag) const {
  const size_t n = std::strlen(tag);
  // The bounds test comes first, so memcmp never reads past the record.
  return fits(off, n) && std::memcmp(raw + off, tag, n) == 0;
}

size_t AppendGlobInfo::ftpPassword(char out[kFtpPasswordSize + 1]) const {
  size_t n = 0;
  while (n < kFtpPasswordSize && raw[kFtpPassword + n] != 0) {
    out[n] = static_cast<char>(raw[kFtpPassword + n]);
    ++n;
  }
  // A password filling the whole field has no terminator there, hence the extra byte in out.
  out[n] = 0;
  return n;
}

int AppendGlobInfo::gradeCount(int32_t version) const {
  if (version < 25) return kOldGrades;
  const int32_t n = i32(kGradeCount);
  // The count comes from the file, so it is forced into 0..kMaxGrades before callers can loop on
  // it.
  return n < 0 ? 0 : n > kMaxGrades ? kMaxGrades : n;
}

int32_t AppendGlobInfo::currentVersion() { return hmiVersion(); }
int AppendGlobInfo::currentDisplayBits() { return system_info.bitsPerPixel; }

// Must run before battery-backed values are applied, as it copies whatever the working settings
// hold.
void AppendGlobInfo::saveInitCopy() { glob_append_info_init = glob_append_info; }
