// Operations on the project settings: the SRAM copy at start and every pass,
// the savers, the FTP switch, the I/O timer and the run project's record.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/PanelCommand.h"
#include "board/PanelMedia.h"
#include "board/PanelPath.h"
#include "core/base/VMd5.h"
#include "core/base/VSettings.h"
#include "core/base/VTimer.h"
#include "core/dev/VI2cEeprom.h"
#include "core/project/VAppendGlobInfoSRAM.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"

int AppendGlobInfo::cur_screen_save_time = 0;
int AppendGlobInfo::cur_win_save_time = 0;
int AppendGlobInfo::srcret_basewin_no = -1;
RtOperLog rt_oper_log;

namespace {

constexpr int kSramPrjSum = sysreg::sramByteOf(sysreg::kLwPrjSum);
constexpr int kStartModeSetup = 1;
constexpr int kEeIp = EE_COMM_INFO::kOffset + EE_COMM_INFO::kIp;
constexpr int kEeGateway = EE_COMM_INFO::kOffset + EE_COMM_INFO::kGateway;
constexpr int kEeNetmask = EE_COMM_INFO::kOffset + EE_COMM_INFO::kNetmask;
constexpr int kEeServoPort = EE_COMM_INFO::kOffset + EE_COMM_INFO::kServoPort;

uint16_t lastServoPort = 0;
VTimeCounter rtCounter;

AppendGlobHooks& hooks() { return appendGlobHooks(); }
VLwObj* lw() { return VLwObj::Instance(); }

int saverTicks(int32_t minutes) {
  if (minutes <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(int64_t{minutes} * AppendGlobInfo::kSaverTicksPerMinute, INT_MAX));
}

int writePrjSum() {
  unsigned char b[4];
  vbytes::storeU32Le(b, glob_start_area.check_sum);
  return VInComObj::writeSRAM(b, kSramPrjSum, 4) == 4;
}

bool sramHoldsThisProject() {
  unsigned char b[4];
  return VInComObj::readSRAM(b, kSramPrjSum, 4) == 4 && vbytes::loadU32Le(b) == glob_start_area.check_sum;
}

void switchBaseWin(int win) {
  if (hooks().switchBaseWin) hooks().switchBaseWin(win);
}

// One address of update(): a changed SRAM value goes to the EEPROM, and the
// EEPROM's answer decides what is kept (the next boot takes it from there).
void updateAddr(AppendGlobInfoSRAM& s, size_t field, int eeOffset, uint32_t& current) {
  uint32_t v = s.addr(field);
  if (v == current) return;
  unsigned char b[4];
  vbytes::storeU32Be(b, v);
  // A write the co-processor refused keeps the value in SRAM only, as a busy
  // one does.
  const bool written = hmidev::VI2cWrite(b, eeOffset, 4) == 1;
  unsigned char back[4];
  if (written && hmidev::VI2cRead(back, eeOffset, 4) == 1 && vbytes::loadU32Be(back) != v) {
    // The write did not take: keep what the EEPROM holds, in the SRAM words too.
    v = vbytes::loadU32Be(back);
    s.setAddr(field, v);
    VInComObj::writeSRAM(s.raw + field, AppendGlobInfoSRAM::kSramOffset + static_cast<int>(field), 8);
  }
  current = v;
  vbytes::storeU32Be(b, v);
  VInComObj::writeSRAM(b, eeOffset, 4);
}

const char* fileName() { return pfile != nullptr && pfile->path()[0] != 0 ? pfile->path() : "project file"; }

void reportUnusableAddresses(const char* what, const VLocalIPInfo& a, const char* kept) {
  char ip[16], mask[16], gw[16];
  VLocalIPInfo::dottedQuad(a.ip, ip);
  VLocalIPInfo::dottedQuad(a.netmask, mask);
  VLocalIPInfo::dottedQuad(a.gateway, gw);
  std::fprintf(stderr, "gui: %s: %s %s netmask %s gateway %s is not usable; %s\n", fileName(), what, ip, mask, gw,
               kept);
}

// The copy's addresses into local_ip_info when they are usable.
bool takeUsableAddresses(const AppendGlobInfoSRAM& s) {
  const uint32_t ip = s.addr(AppendGlobInfoSRAM::kIp), gw = s.addr(AppendGlobInfoSRAM::kGateway),
                 mask = s.addr(AppendGlobInfoSRAM::kNetmask);
  if (!VLocalIPInfo::usableAddresses(ip, gw, mask)) return false;
  local_ip_info.ip = ip;
  local_ip_info.gateway = gw;
  local_ip_info.netmask = mask;
  return true;
}

VHmiFile* openRunProject() {
  const int m = lw()->readLwDat(sysreg::kLwProjectMedium);
  if (m >= 1 && m <= 3) {
    const std::string path = board::sysPath(board::kMediaRoots[m - 1]) + "/" + kRunProjectFile;
    if (VHmiFile* f = VHmiFile::open(path.c_str())) return f;
  }
  return VHmiFile::open(kRunProjectFile);
}

}  // namespace

void AppendGlobInfo::resetStateForTest() {
  cur_screen_save_time = 0;
  cur_win_save_time = 0;
  srcret_basewin_no = -1;
  lastServoPort = 0;
}

int AppendGlobInfo::init() {
  setBfTimerStep(kBfSaveScreen, saveScreen);
  setBfTimerStep(kBfSaveWin, saveWin);
  if (!getBfTimerI2cWrite()) setBfTimerI2cWrite(hmidev::VI2cWrite);

  AppendGlobInfo& g = glob_append_info;
  // A start window the project does not have: its first window instead.
  const int32_t own = g.startWin();
  const int32_t start = usableStartWin(own);
  if (start != own) {
    refuseHmiFile(nullptr, "no start window", "start window %d is not in the project; window %d opens", own, start);
    g.setStartWin(start);
  }
  if ((sramHoldsThisProject() || VLwObj::mode == kStartModeSetup) && VInComObj::checkSram() == 1) {
    g.loadFromSRam();
    // Whatever the copy says, a window the project lacks never opens at start.
    const int32_t saved = g.startWin();
    if (saved != start && !projectHasWindow(saved) && projectHasWindow(start)) {
      std::fprintf(stderr, "gui: %s: the saved start window %d is not in the project; window %d opens\n", fileName(),
                   saved, start);
      g.setStartWin(start);
    }
  } else {
    AppendGlobInfoSRAM s{};
    s.save(g);
    // The copy kept its stored addresses (servo says so for the same
    // record); the interface takes them too.
    if (!local_ip_info.usable()) takeUsableAddresses(s);
    if (hooks().clearPlcMask) hooks().clearPlcMask();
    writePrjSum();
    s.write();
    VInComObj::checkSram();  // writes the check word of the new copy
    exeFtpCmd();
    if (hooks().clearUserFile) hooks().clearUserFile();
  }
  local_ip_info.setNet();

  cur_screen_save_time = saverTicks(g.scrSaveTime());
  cur_win_save_time = saverTicks(g.winSaveTime());
  if (srcret_basewin_no != -1) {
    switchBaseWin(srcret_basewin_no);
    srcret_basewin_no = -1;
  }
  if (g.textAlpha() && hooks().setTxtAlpha) hooks().setTxtAlpha();

  if (hooks().loadAccounts) {
    // The record has room for 32 offsets: a count of 33..64 would read the
    // fields behind them as offsets, so it loads the 32 there are. A count
    // above 64 stays as it is, for the accounts' owner to refuse.
    uint32_t offsets[kMaxAccounts];
    for (int i = 0; i < kMaxAccounts; ++i) offsets[i] = g.accountOffset(i);
    uint32_t n = g.accountCount();
    if (n > kMaxAccounts && n <= 2 * kMaxAccounts) n = kMaxAccounts;
    hooks().loadAccounts(offsets, n);
  }

  if (VLwObj::mode == kStartModeSetup) {
    // The set-up project checks uploads against the run project's password.
    AppendGlobInfo run{};
    if (LoadHmiGlibInf(&run)) std::memcpy(g.upLdPasWd(), run.upLdPasWd(), kUpLdPasWdSize);
  }
  return 1;
}

int AppendGlobInfo::loadFromSRam() {
  AppendGlobInfoSRAM s;
  if (!s.read()) return 0;
  if (VLwObj::mode != kStartModeSetup) setStartWin(static_cast<int16_t>(s.u16(AppendGlobInfoSRAM::kStartWin)));
  setScrSaveTime(s.u16(AppendGlobInfoSRAM::kScrSaveTime));
  const int lang = s.u16(AppendGlobInfoSRAM::kCurLanguage);
  setCurLanguage(static_cast<int16_t>(lang < languageCount() ? lang : 0));
  setTouchBeep(static_cast<int16_t>(s.u16(AppendGlobInfoSRAM::kTouchBeep)));
  setPopupOrder(s.raw[AppendGlobInfoSRAM::kPopupOrder]);
  setCommonWinOrder(s.raw[AppendGlobInfoSRAM::kCommonWinOrder]);
  setExRtc(s.u16(AppendGlobInfoSRAM::kExRtc));
  for (int gr = 0; gr < kMaxGrades; ++gr) setGradePassword(gr, s.gradePassword(gr));
  // Stored addresses that cannot be the interface's leave the project's.
  if (!takeUsableAddresses(s) && local_ip_info.usable()) {
    VLocalIPInfo stored = local_ip_info;
    stored.ip = s.addr(AppendGlobInfoSRAM::kIp);
    stored.gateway = s.addr(AppendGlobInfoSRAM::kGateway);
    stored.netmask = s.addr(AppendGlobInfoSRAM::kNetmask);
    reportUnusableAddresses("stored address", stored, "the project's kept");
  }
  if (hooks().loadPlcMask) hooks().loadPlcMask();
  return 1;
}

int AppendGlobInfo::storeToSRam() const {
  AppendGlobInfoSRAM s{};
  s.save(*this);
  if (hooks().clearPlcMask) hooks().clearPlcMask();
  writePrjSum();
  const int ok = s.write();
  // A stale check word would make the next start take this for a new
  // project (and clear the run-time accounts).
  VInComObj::checkSram();
  return ok;
}

int AppendGlobInfo::update() {
  AppendGlobInfoSRAM s;
  if (!s.read()) return 0;
  AppendGlobInfo& g = glob_append_info;
  const uint16_t minutes = s.u16(AppendGlobInfoSRAM::kScrSaveTime);
  if (minutes != g.scrSaveTime()) {
    g.setScrSaveTime(minutes);
    cur_screen_save_time = saverTicks(minutes);
  }
  g.setTouchBeep(static_cast<int16_t>(s.u16(AppendGlobInfoSRAM::kTouchBeep)));
  for (int gr = 0; gr < kMaxGrades; ++gr) g.setGradePassword(gr, s.gradePassword(gr));

  // Addresses that cannot be the interface's never reach the EEPROM (they
  // would be the next boot's); the words are taken once they are usable.
  if (VLocalIPInfo::usableAddresses(s.addr(AppendGlobInfoSRAM::kIp), s.addr(AppendGlobInfoSRAM::kGateway),
                                    s.addr(AppendGlobInfoSRAM::kNetmask))) {
    updateAddr(s, AppendGlobInfoSRAM::kIp, kEeIp, local_ip_info.ip);
    updateAddr(s, AppendGlobInfoSRAM::kGateway, kEeGateway, local_ip_info.gateway);
    updateAddr(s, AppendGlobInfoSRAM::kNetmask, kEeNetmask, local_ip_info.netmask);
  }

  const uint16_t port = s.u16(AppendGlobInfoSRAM::kServoPort);
  if (port != lastServoPort) {
    unsigned char b[2];
    if (hmidev::VI2cRead(b, kEeServoPort, 2) == 1 && vbytes::loadU16Le(b) != port) {
      vbytes::storeU16Le(b, port);
      hmidev::VI2cWrite(b, kEeServoPort, 2);
    }
    lastServoPort = port;
    vbytes::storeU16Le(b, port);
    VInComObj::writeSRAM(b, kEeServoPort, 2);
  }
  return 1;
}

void AppendGlobInfo::initCurScrSaveTime() { cur_screen_save_time = saverTicks(glob_append_info.scrSaveTime()); }

void AppendGlobInfo::saveScreen() {
  if (cur_screen_save_time <= 0) return;
  if (--cur_screen_save_time == 0 && hooks().backLight) hooks().backLight(0);
}

void AppendGlobInfo::initCurWinSaveTime() {
  cur_win_save_time = saverTicks(glob_append_info.winSaveTime());
  if (srcret_basewin_no != -1) {
    switchBaseWin(srcret_basewin_no);
    srcret_basewin_no = -1;
  }
}

void AppendGlobInfo::saveWin() {
  if (cur_win_save_time <= 0) return;
  if (--cur_win_save_time != 0 || currentVersion() < 24) return;
  if (glob_append_info.winSaveReturn()) srcret_basewin_no = hooks().curBaseWin ? hooks().curBaseWin() : -1;
  switchBaseWin(getScrSavWin());
}

void AppendGlobInfo::storeScrSavWin() { lw()->writeLwDat(sysreg::kLwScrSavWin, glob_append_info.scrSavWin()); }
int AppendGlobInfo::getScrSavWin() { return lw()->readLwDat(sysreg::kLwScrSavWin); }

int AppendGlobInfo::loadSysScrBarWd() {
  const AppendGlobInfo& g = glob_append_info;
  return g.hasTag(kScrBarTag, "swd") ? std::max<int>(20, g.u8(kScrBarWidth)) : 20;
}

int AppendGlobInfo::loadInputHzkHt() {
  const AppendGlobInfo& g = glob_append_info;
  return g.hasTag(kInputHtTag, "iht") ? std::max<int>(24, g.u8(kInputHt)) : 24;
}

bool AppendGlobInfo::isExRtc() { return glob_append_info.exRtc() == 1; }

bool AppendGlobInfo::isUpLdPasWdEmpty() {
  unsigned char stored[16], empty[16];
  decrypt_hash(stored, glob_append_info.upLdPasWd());
  unsigned char pw[settings::kDefaultUpLdPasWdLen];
  std::memcpy(pw, settings::kDefaultUpLdPasWd, sizeof pw);
  get_md5_hash(pw, static_cast<int>(sizeof pw), empty);
  std::memset(pw, 0, sizeof pw);
  return std::memcmp(stored, empty, sizeof empty) == 0;
}

int AppendGlobInfo::exeFtpCmd() {
  if (!glob_append_info.ftpOn()) {
    board::runCommand("/etc/ftp/ftpd off");
    return 1;
  }
  board::runCommand("/etc/ftp/ftpd on");
  char pw[kFtpPasswordSize + 1];
  glob_append_info.ftpPassword(pw);
  // One argument, no shell: every character of the password reaches the
  // program as it is. The word is kept out of the command log.
  board::runArgv({board::Arg("/etc/ftp/chgftppwd"), board::Arg(std::string(pw), true)});
  std::memset(pw, 0, sizeof pw);
  return 1;
}

int AppendGlobInfo::initIoCtl() {
  const AppendGlobInfo& g = glob_append_info;
  if (!g.hasIoct()) return 1;
  const int period = std::clamp<int32_t>(g.ioctPeriod(), 1, INT_MAX / 10);
  rtCounter.StartTime();
  initRtSigaction(RtOper);
  initRtTime(period * 10);
  return 1;
}

void RtOper(int) {
  const uint32_t us = rtCounter.StopTime();
  rtCounter.start = rtCounter.stop;
  if (us >= 9000 && us <= 11000) return;
  const uint32_t n = rt_oper_log.count.fetch_add(1, std::memory_order_relaxed);
  const int64_t dev = std::min<int64_t>(int64_t{us} - 10000, INT32_MAX);
  rt_oper_log.deviation[n % kRtOperRing].store(static_cast<int32_t>(dev), std::memory_order_relaxed);
}

int LoadHmiGlibInf(AppendGlobInfo* out) {
  if (!out) return 0;
  VHmiFile* f = openRunProject();
  if (!f) return 0;
  unsigned char start[VStartArea::kSize], segs[4 * kSegCount], sys[4 * kSysCount];
  AppendGlobInfo rec;
  const bool ok = f->readAt(0, start, sizeof start) && f->readAt(vbytes::loadU32Le(start + 20), segs, sizeof segs) &&
                  f->readAt(vbytes::loadU32Le(segs + 4 * kSegSystem), sys, sizeof sys) &&
                  f->readAt(vbytes::loadU32Le(sys + 4 * kSysSettings), rec.raw, sizeof rec.raw);
  delete f;
  if (!ok) return 0;
  *out = rec;
  return 1;
}

int CanPrjUpload() {
  AppendGlobInfo rec;
  return LoadHmiGlibInf(&rec) ? rec.canUpload() : 0;
}
