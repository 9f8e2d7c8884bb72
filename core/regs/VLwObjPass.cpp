/*
 * Gives the panel's system registers their start values and runs the first part of the main-loop
 * pass that turns register contents into actions. init() fills the registers; disposeLocalData()
 * then works from one SysRegCopy, compares some values with those kept in lastSeen(), calls
 * whichever hooks are installed and clears one-shot command bits. Later steps read what earlier
 * ones wrote, so their order matters. disposeLocalDataLate() ends the pass on the same copy and
 * state.
 */
#include "core/regs/VLwObjPass.h"

#include <algorithm>
#include <cstdint>

#include "board/PanelCommand.h"
#include "core/base/VPLCErrInfo.h"
#include "core/dev/VBeeper.h"
#include "core/dev/VHwInfo.h"
#include "core/link/VExComObj.h"
#include "core/project/VAppendGlobInfoSRAM.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VLwObjPassLate.h"
#include "core/regs/VRwObj.h"
#include "core/regs/VSysRegHooks.h"
#include "core/regs/VSysRegs.h"

namespace {
VLwObjPassState g_lastSeen;
}

void VLwObjPassState::reset() {
  hideBits = 0;
  rampRunning.store(0);
  spelling = 0;
  offsetWin = 0;
  offsetVal = 0;
  // -1 lies outside the degree range 0..32, so it equals no real degree.
  backLight = -1;
  contrast = -1;
  volume = 0;
  browserMode = 0;
  tvStandard = 0;
  screenFlip = 0;
  webOn = 0;
  gpio54 = 1;
  gpio85 = 1;
  webPicture = 0;
  firstPass = true;
}

VLwObjPassState& lastSeen() { return g_lastSeen; }

// Scales v from lo..hi to 0..32, rounded to nearest: 50 in 0..100 gives (50 + 1600) / 100 = 16. A
// descending range works too, since the signs cancel: 75 in 100..0 gives -850 / -100 = 8. An empty
// range returns 0 instead of dividing by zero.
int degreeOf(int v, int lo, int hi) {
  if (lo == hi) return 0;
  const long long span = static_cast<long long>(hi) - lo;
  const long long d = (span / 2 + (static_cast<long long>(v) - lo) * 32) / span;
  return static_cast<int>(std::clamp(d, 0LL, 32LL));
}

// Truncates towards lo, yet both ends are exact: in 0..100, degree 1 gives 3 and 32 gives 100.
// When the range spans fewer than 32 steps, several degrees share one value.
int inverseDegree(int d, int lo, int hi) {
  d = std::clamp(d, 0, 32);
  return static_cast<int>(lo + (static_cast<long long>(hi) - lo) * d / 32);
}

// ---- Start values and the pass up to the grade words (the rest is
// disposeLocalDataLate).

namespace {

using namespace sysreg;

// EEPROM bytes of the network block's address and supervisor port.
constexpr int kEeIp = EE_COMM_INFO::kOffset + EE_COMM_INFO::kIp;
constexpr int kEeServoPort = EE_COMM_INFO::kOffset + EE_COMM_INFO::kServoPort;
constexpr int kStatusLinkSupervise = 37;

bool hasDegreeWords(uint8_t m) { return (m >= 16 && m <= 31) || (m >= 36 && m <= 51) || m >= 56; }
bool hasStoredVolume(uint8_t m) { return m >= 90 && m <= 109; }

}  // namespace

void VLwObj::init() {
  setLBDat(kLbStartOnesFirst, kLbStartOnesLast - kLbStartOnesFirst + 1);
  // A reboot bit left set would make the next pass restart the panel.
  clrLBDat(kLbReboot, 1);
  clrLBDat(kLbPrintErr, 1);
  clrLBDat(kLbGradeRefused, 1);
  clrLBDat(kLbBatteryLow, 1);
  setLBDat(kLbWakeOnly, 1);
  setLBDat(kLbKeepFocus, 1);
  write2LwDat(kLwInputMax, 0);
  write2LwDat(kLwInputMin, 0);
  static const unsigned char zeros[2 * kLwInputLimitTextWords] = {};
  writeLwRegion(kLwInputMaxText, kLwInputLimitTextWords, zeros);
  writeLwRegion(kLwInputMinText, kLwInputLimitTextWords, zeros);
  // Value 1 over the whole range sets the first bit and clears the others, matching mode 0 in the
  // word below. The pen width bits follow the same pattern for width 1.
  writeLBDat(kLbMsgBoardModeFirst, 1, kLbMsgBoardModeLast - kLbMsgBoardModeFirst + 1);
  writeLwDat(kLwMsgBoardMode, 0);
  writeLBDat(kLbPenWidthFirst, 1, kLbPenWidthLast - kLbPenWidthFirst + 1);
  writeLwDat(kLwPenWidth, 1);
  write2LwDat(kLwPenColor, 127);
  // LW9043 becomes the current grade here, so if a higher one was unlocked, the next pass lowers
  // maxSafeGrade to it.
  setSafeGrade();
  writeLwDat(kLwPlcAddrChgWin, 0xFFFF);
  writeLwDat(kLwPlcAddrChgOfs, 0);
  const uint8_t model = hwModel();
  if (hasDegreeWords(model)) {
    setCurBkLightDegree();
    setCurContrastDegree();
  }
  if (hasStoredVolume(model)) writeLwDat(kLwAudVol, getCurAudVol());
  clrLBDat(kLbInputPosFirst, kLbInputPosLast - kLbInputPosFirst + 1);
  clrLBDat(kLbInputPos2First, kLbInputPos2Last - kLbInputPos2First + 1);
  clrLBDat(kLbTideTouch, 1);
  writeLwDat(kLwLanguage, glob_append_info.curLanguage());
  setHmiVersionInf();
  writeLwDat(kLwProfibusStatus, 0);
  writeLwDat(kLwFbserverStatus, 0);
  for (int i = 0; i < kLwPrjTimeWords; ++i)
    writeLwDat(kLwPrjTime + i, static_cast<int>(glob_append_info.prjStamp(i) & 0xFFFF));
  writeLwDat(kLwPrintSet2, 10);
  // A flag that is 0 leaves its bit as it was.
  const uint32_t flags = glob_append_info.startFlags();
  if (flags & 1) setLBDat(kLbUpsideDown, 1);
  if (flags & 2) setLBDat(kLbTvStandard, 1);
}

void VLwObj::disposeLocalData() {
  // The pass reads the system registers from one copy, taken in one section.
  const SysRegCopy copy(this);
  VLwObjPassState& st = lastSeen();
  const VSysRegHooks& h = sysRegHooks();
  auto bit = [this](int n) { return (readLBDat(n, 1) & 1) != 0; };
  // The mask keeps words in 0..65535, so 0xFFFF never turns into -1 and slips through an
  // upper-limit test such as mode < 3.
  auto word = [this](int n) { return readLwDat(n) & 0xFFFF; };

  // Reboot: the bit goes first, so a reboot that fails is not retried
  // every pass.
  if (bit(kLbReboot)) {
    clrLBDat(kLbReboot, 1);
    board::runCommand("reboot");
  }

  // Window hide bits, per changed bit.
  const int hide = readLBDat(kLbHideFirst, kLbHideLast - kLbHideFirst + 1) & 0xF;
  // With old bits 0001 and new bits 0011 the XOR is 0010, so only index 1 is reported, as hidden.
  for (int i = 0; i < 4; ++i)
    if (((hide ^ st.hideBits) >> i) & 1)
      if (h.hideWindows) h.hideWindows(i, ((hide >> i) & 1) != 0);
  st.hideBits = hide;

  // The backlight and contrast ramp.
  const int ramp = readLBDat(kLbRampFirst, kLbRampLast - kLbRampFirst + 1) & 0xF;
  if (ramp != 0 && st.rampRunning.load() == 0 && h.startRamp) {
    // Marked before the start: set afterwards, it could overwrite the 0 of a ramp that had already
    // ended and block later ones.
    st.rampRunning.store(1);
    h.startRamp(ramp);
  }

  // The recipe component's sign.
  switch (h.takeRecipeSign ? h.takeRecipeSign() : 0) {
    // Signs 1 and 2 set and clear marks 0 and 2, signs 3 and 4 marks 1 and 2. Mark 2 is shared, so
    // the latest sign decides it.
    case 1:
      setLBDat(kLbRpOperMarksFirst, 1);
      setLBDat(kLbRpOperMarksFirst + 2, 1);
      break;
    case 2:
      clrLBDat(kLbRpOperMarksFirst, 1);
      clrLBDat(kLbRpOperMarksFirst + 2, 1);
      break;
    case 3: setLBDat(kLbRpOperMarksFirst + 1, 2); break;
    case 4: clrLBDat(kLbRpOperMarksFirst + 1, 2); break;
    default: break;
  }

  // Network settings of the SRAM mirror to the EEPROM.
  if (bit(kLbSaveNetInf)) {
    EE_COMM_INFO net{};
    if (getEeComInf(net.raw) && h.eepromWrite) {
      h.eepromWrite(kEeIp, net.raw + EE_COMM_INFO::kIp, 4);
      h.eepromWrite(kEeServoPort, net.raw + EE_COMM_INFO::kServoPort, 2);
    }
    // Cleared even when the read failed or no hook is installed, so one request means one attempt.
    clrLBDat(kLbSaveNetInf, 1);
  }

  // SRAM settings back to the project's.
  if (bit(kLbResetSramInf)) {
    // Runs ahead of AppendGlobInfo::update() below, so the restored settings are picked up in this
    // same pass.
    glob_append_info_init.storeToSRam();
    clrLBDat(kLbResetSramInf, 1);
  }

  // Language.
  const int lang = getLibTxtLang();
  // The apply bit forces the switch even when the language is unchanged.
  if (lang != glob_append_info.curLanguage() || bit(kLbApplyLang)) {
    glob_append_info.setCurLanguage(static_cast<int16_t>(lang));
    writeLwDat(kLwSramLanguage, lang);
    if (h.switchLanguage) h.switchLanguage(lang);
    clrLBDat(kLbApplyLang, 1);
  }

  // Pinyin candidates and the spelling mode.
  if (h.showPinyinCandidates) h.showPinyinCandidates(word(kLwPinyinIndex));
  const int spelling = bit(kLbPinyin) ? 1 : 0;
  if (spelling != st.spelling) {
    st.spelling = spelling;
    if (h.setSpellingMode) h.setSpellingMode(spelling != 0);
  }

  // PLC address offset of one window.
  const int offWin = word(kLwPlcAddrChgWin), offVal = word(kLwPlcAddrChgOfs);
  // A change of either word passes on both. After reset() the stored window is 0, so init()'s
  // 0xFFFF counts as a change.
  if (offWin != st.offsetWin || offVal != st.offsetVal) {
    st.offsetWin = offWin;
    st.offsetVal = offVal;
    if (h.setPlcAddrOffset) h.setPlcAddrOffset(offWin, offVal);
  }

  // Page of the text-entry cursor's view.
  if (h.setCursorPage) h.setCursorPage(word(kLwCursorPage));

  // Beeper tones, 1 before 2.
  const int tones = readLBDat(kLbBeepTone1, 2) & 3;
  // Both bits come from one read, so 3 sounds both tones; idle passes write nothing.
  if (tones != 0) {
    if (tones & 1) gpio_beep(1, 1);
    if (tones & 2) gpio_beep(2, 1);
    clrLBDat(kLbBeepTone1, 2);
  }

  // Clear RW words.
  if (bit(kLbClearRwArea)) {
    VRwObj::Instance()->clrRw(read2LwDat(kLwRwClearStart), read2LwDat(kLwRwClearCount));
    clrLBDat(kLbClearRwArea, 1);
  }

  // Settings from SRAM; link supervision into status bit 37.
  AppendGlobInfo::update();
  VPLCErrInfo::setErrorInfo(kStatusLinkSupervise, bit(kLbLinkSupervise) != 0);

  // Text entry restarts.
  if (bit(kLbRestartWinEntry)) {
    if (h.restartBaseWinEntry) h.restartBaseWinEntry();
    clrLBDat(kLbRestartWinEntry, 1);
  }
  if (bit(kLbRestartScrEntry)) {
    if (h.restartScreenEntry) h.restartScreenEntry();
    clrLBDat(kLbRestartScrEntry, 1);
  }

  // PLC masks.
  VExComObj::PlcMask.check();

  // Message board.
  const int mode = word(kLwMsgBoardMode);
  // Modes from 3 up and widths outside 1..8 are ignored, leaving the last accepted setting in
  // force.
  if (mode < 3) setMsgMode(mode);
  const int width = word(kLwPenWidth);
  if (width >= 1 && width <= 8) setMsgPenWidth(width);
  setMsgPenColor(word(kLwPenColor));

  // A password entered since the last pass.
  checkSafeGrade();

  // Grades: a lowered LW9043 lowers both; then the requested grade.
  const int high = word(kLwHighGrade);
  // LW9043 can only lower the limit. With both grades at 3, writing 1 brings both to 1; writing 5
  // changes neither.
  if (high < maxSafeGrade) {
    maxSafeGrade = high;
    globSafeGrade = high;
    setSafeGrade();
  }
  const int req = word(kLwReqGrade);
  // Tested against the limit as just lowered: with a limit of 1, a request for 2 changes nothing.
  if (req <= maxSafeGrade && req != static_cast<int>(globSafeGrade)) {
    globSafeGrade = req;
    setCurGrade();
  }

  // The copy lives until this returns, so the late steps see the values written above.
  disposeLocalDataLate(*this, st, h);
}
