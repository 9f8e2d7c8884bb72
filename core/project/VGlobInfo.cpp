/*
 * Holds the project-wide globals and the code that interprets them: link lookup, network set-up,
 * and checks of window numbers against the project file. The window checks combine the count in
 * glob_append_info with the table found through glob_seg_tab in pfile. Until those and the link
 * table are filled, lookups report nothing found instead of failing.
 */
#include "core/project/VGlobInfo.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "board/PanelCommand.h"
#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"

VComInfo* glob_com_info = nullptr;
int PORT_MAX = 0;
VLocalIPInfo local_ip_info{};
AppendGlobInfo glob_append_info{};
AppendGlobInfo glob_append_info_init{};

// The local static is built on first use, so hooks can be registered whatever the order of static
// initialisation.
AppendGlobHooks& appendGlobHooks() {
  static AppendGlobHooks hooks;
  return hooks;
}

// The pointer leads into the table itself, so changes through it alter the shared record.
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

int VComInfo::doSerialLinkHmis() const {
  if (work_mode != kModeSerialLink || slave != 1) return 0;
  if (appendGlobHooks().serialLinkHmis) appendGlobHooks().serialLinkHmis(*this);
  // 1 means the record asks for the link, even when no hook is registered to open it.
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
  // The route comes after ifconfig, because a gateway can only be reached once the interface has
  // its address.
  if (setsGateway(hwModel())) {
    char gwText[16];
    dottedQuad(gateway, gwText);
    // &= still runs the route command after a failed ifconfig, but keeps the result 0.
    ok &= board::runCommand(std::string("route add default gw ") + gwText) == 0;
  }
  return ok;
}

bool AppendGlobInfo::hasTag(size_t off, const char* tag) const {
  const size_t n = std::strlen(tag);
  return fits(off, n) && std::memcmp(raw + off, tag, n) == 0;
}

size_t AppendGlobInfo::ftpPassword(char out[kFtpPasswordSize + 1]) const {
  size_t n = 0;
  // A password of all 8 characters has no NUL in the record, hence the length test first and the
  // ninth byte in out.
  while (n < kFtpPasswordSize && raw[kFtpPassword + n] != 0) {
    out[n] = static_cast<char>(raw[kFtpPassword + n]);
    ++n;
  }
  out[n] = 0;
  return n;
}

int AppendGlobInfo::gradeCount(int32_t version) const {
  if (version < 25) return kOldGrades;
  const int32_t n = i32(kGradeCount);
  // A stored -1 gives 0 and 20 gives 16, so callers can loop over grades without leaving the
  // password fields.
  return n < 0 ? 0 : n > kMaxGrades ? kMaxGrades : n;
}

int32_t AppendGlobInfo::currentVersion() { return hmiVersion(); }
int AppendGlobInfo::currentDisplayBits() { return system_info.bitsPerPixel; }

void AppendGlobInfo::saveInitCopy() { glob_append_info_init = glob_append_info; }

namespace {
// The window record's header and its entries (screen/VManageWindow.h).
constexpr uint64_t kWinHeaderSize = 36, kWinCountOffset = 34, kWinEntrySize = 8;
}  // namespace

// The count comes from glob_append_info, so n is judged against the loaded project, whichever
// record it came from.
bool AppendGlobInfo::projectHasWindow(int32_t n) {
  // Offset 0 is the start area: the file has no window table.
  if (pfile == nullptr || glob_seg_tab[kSegWindows] == 0 || n < 0 ||
      static_cast<uint32_t>(n) >= glob_append_info.winCount())
    return false;
  uint32_t off = 0;
  // Entries are 4 bytes, so window 5 is at table + 20; the 64-bit sum cannot wrap.
  if (!pfile->readU32At(uint64_t{glob_seg_tab[kSegWindows]} + 4 * uint64_t(n), &off) || off == 0 || off > 0x7FFFFFFFu)
    return false;
  unsigned char count[2];
  // The order matters: count is used only after it was read. With 10 entries the file must hold 36
  // + 10 x 8 = 116 bytes from off.
  return pfile->fits(off, kWinHeaderSize) && pfile->readAt(off + kWinCountOffset, count, sizeof count) &&
         pfile->fitsRecords(off + kWinHeaderSize, vbytes::loadU16Le(count), kWinEntrySize);
}

int32_t AppendGlobInfo::firstProjectWindow() {
  if (pfile == nullptr) return -1;
  // Entries past the end of the file cannot name a window: the walk stops there.
  const uint64_t table = glob_seg_tab[kSegWindows];
  // A table at 1000 in a 1400-byte file has room for 100 entries, which bounds the loop even if
  // the stored window count is huge.
  const uint64_t inFile = pfile->size() > table ? (pfile->size() - table) / 4 : 0;
  // The INT32_MAX limit keeps the cast of i in range.
  const uint64_t n = std::min<uint64_t>({glob_append_info.winCount(), inFile, uint64_t{INT32_MAX}});
  for (uint64_t i = 0; i < n; ++i)
    if (projectHasWindow(static_cast<int32_t>(i))) return static_cast<int32_t>(i);
  return -1;
}

int32_t AppendGlobInfo::usableStartWin(int32_t n) {
  if (projectHasWindow(n)) return n;
  const int32_t first = firstProjectWindow();
  // Without any window n comes back unchanged, so the result is not proof that the window exists.
  return first >= 0 ? first : n;
}
