// Services that keep their state in system registers: version words, entry
// support words, security grades and the password check, message-board pen
// and the smaller setters.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/base/VBytes.h"
#include "core/base/VMd5.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VSettings.h"
#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VLwObjPass.h"
#include "core/regs/VSysRegs.h"
#include "core/services/VAuthUserInf.h"

using namespace sysreg;

// Signed and unsigned views of one object may alias.
int& VLwObj::globSafeGrade = reinterpret_cast<int&>(::globSafeGrade);
// verifyPassWord raises this together with globSafeGrade when a grade password matches;
// setCurGrade and setSafeGrade publish globSafeGrade and leave this one alone.
int VLwObj::maxSafeGrade = 0;

namespace {

constexpr int kPasswordError = 24;

// Quadrant flags of the input position.
constexpr unsigned kLeft = 1u << 0, kRight = 1u << 1, kUpper = 1u << 2, kLower = 1u << 3;
constexpr unsigned kLeftUpper = 1u << 4, kLeftLower = 1u << 5, kRightUpper = 1u << 6, kRightLower = 1u << 7;
// Remembers the half and quadrant that setInputLocalBit lit last, so that resetInputLocalBit
// clears just those bits. 0 means no position is lit.
unsigned inputLocalFlags = 0;
// The input-position bits.
constexpr int kLbInLeft = kLbInputPosFirst;            // and +1
constexpr int kLbInLeftUpper = kLbInputPosFirst + 2;   // +3 left-lower
constexpr int kLbInRight = kLbInputPosFirst + 4;       // and +5
constexpr int kLbInRightUpper = kLbInputPosFirst + 6;  // +7 right-lower
constexpr int kLbInActive = kLbInputPosFirst + 8;      // and +9
constexpr int kLbInUpper = kLbInputPos2First, kLbInLower = kLbInputPos2First + 1;

// Modification date as YYYYMMDD (local time) and size; both 0 when missing.
void fileStamp(const char* name, int* date, int* size) {
  *date = 0;
  *size = 0;
  struct stat st {};
  if (stat(name, &st) != 0) return;
  std::tm tm{};
  const time_t t = st.st_mtime;
  // tm_year counts from 1900 and tm_mon from 0, so 5 March 2024 arrives as 124, 2, 5 and becomes
  // 20240305. If the conversion fails, both outputs keep their zeros.
  if (localtime_r(&t, &tm) == nullptr) return;
  *date = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
  *size = static_cast<int>(static_cast<uint32_t>(st.st_size));
}

// words x 2 bytes of text s (up to its first NUL) to LW first.., zero-filled.
void writeText(VLwObj* lw, int first, int words, const char* s) {
  // The buffer limits words to 32. Its zeros are the fill, so a null s clears the whole field, and
  // text that takes up all the bytes is stored without a terminator.
  unsigned char b[64] = {};
  const size_t cap = 2 * static_cast<size_t>(words);
  if (s != nullptr) std::memcpy(b, s, strnlen(s, cap));
  lw->writeLwRegion(static_cast<uint32_t>(first), words, b);
}

// Unlike writeText this does not stop at a NUL: data must hold the full 2 x words bytes, and words
// may not exceed 32. Null data clears the field.
void writeBytes(VLwObj* lw, int first, int words, const void* data) {
  unsigned char b[64] = {};
  if (data != nullptr) std::memcpy(b, data, 2 * static_cast<size_t>(words));
  lw->writeLwRegion(static_cast<uint32_t>(first), words, b);
}

// One-hot bit of LB first..first + count - 1; index outside: all clear.
void writeOneHot(VLwObj* lw, int first, int count, int index) {
  // Index 2 of 4 gives the value 4, which sets the third bit and clears the other three in the
  // same write. An index of -1 or 4 gives 0.
  const int bits = index >= 0 && index < count ? 1 << index : 0;
  lw->writeLBDat(first, bits, count);
}

void writeBit(VLwObj* lw, int n, bool on) { lw->writeLBDat(n, on ? 1 : 0, 1); }

}  // namespace

void VLwObj::setHmiVersionInf() {
  static const char* const kFiles[3] = {"servo", "gui", "plcgate"};
  static const int kDateWords[3] = {kLwServoDate, kLwGuiDate, kLwPlcgateDate};
  for (int i = 0; i < 3; ++i) {
    int date = 0, size = 0;
    // The names are relative, so they are looked up in the process's working directory. A file
    // that is not found puts 0 in its date words instead of leaving an old date there.
    fileStamp(kFiles[i], &date, &size);
    write2LwDat(kDateWords[i], date);
    if (i == 1) write2LwDat(kLwGuiSize, size);
  }
}

void VLwObj::setNumInputMaxVal(int v) { write2LwDat(kLwInputMax, v); }
void VLwObj::setNumInputMinVal(int v) { write2LwDat(kLwInputMin, v); }
void VLwObj::setNumInputMaxTxt(const char* s) { writeText(this, kLwInputMaxText, kLwInputLimitTextWords, s); }
void VLwObj::setNumInputMinTxt(const char* s) { writeText(this, kLwInputMinText, kLwInputLimitTextWords, s); }

void VLwObj::resetNumInputVal() {
  setNumInputMaxVal(0);
  setNumInputMinVal(0);
  setNumInputMaxTxt(nullptr);
  setNumInputMinTxt(nullptr);
}

void VLwObj::storeInputContent(const void* b) { writeBytes(this, kLwInputText, kLwInputTextWords, b); }
void VLwObj::storeOldInputContent(const void* b) { writeBytes(this, kLwInputOldText, kLwInputOldTextWords, b); }
void VLwObj::storeSpellContent(const void* b) { writeBytes(this, kLwPinyinText, kLwPinyinTextWords, b); }

// Integer halving decides the middle: a width of 800 gives cx 399, so x 0 to 398 is left and 399
// to 799 is right. The vertical split works the same way.
void VLwObj::setInputLocalBit(int x, int y) {
  // The screen rectangle has inclusive corners (0, 0) .. (width - 1, height - 1).
  const int cx = (system_info.width - 1) / 2, cy = (system_info.height - 1) / 2;
  const bool left = x < cx, upper = y < cy;
  const int side = left ? kLbInLeft : kLbInRight, other = left ? kLbInRight : kLbInLeft;
  const int quad = left ? kLbInLeftUpper : kLbInRightUpper;
  writeLBDat(side, 3, 2);
  // These four bits are the other half's pair and both its quadrant bits. Clearing them here lets
  // the input move across the middle without a resetInputLocalBit call in between.
  writeLBDat(other, 0, 4);
  writeBit(this, kLbInUpper, upper);
  writeBit(this, quad, upper);
  // Upper and lower are both written each time, one as the inverse of the other, so a move within
  // the same half leaves no old bit set.
  writeBit(this, kLbInLower, !upper);
  writeBit(this, quad + 1, !upper);
  writeLBDat(kLbInActive, 3, 2);
  if (left)
    inputLocalFlags = kLeft | (upper ? kUpper | kLeftUpper : kLower | kLeftLower);
  else
    inputLocalFlags = kRight | (upper ? kUpper | kRightUpper : kLower | kRightLower);
}

// Clears by the remembered flags, not by the current position. The active pair is cleared even
// when no flag is set.
void VLwObj::resetInputLocalBit() {
  const unsigned f = inputLocalFlags;
  if (f & kLeft) writeLBDat(kLbInLeft, 0, 2);
  if (f & kRight) writeLBDat(kLbInRight, 0, 2);
  if (f & kUpper) writeBit(this, kLbInUpper, false);
  if (f & kLower) writeBit(this, kLbInLower, false);
  if (f & kLeftUpper) writeBit(this, kLbInLeftUpper, false);
  if (f & kLeftLower) writeBit(this, kLbInLeftUpper + 1, false);
  if (f & kRightUpper) writeBit(this, kLbInRightUpper, false);
  if (f & kRightLower) writeBit(this, kLbInRightUpper + 1, false);
  writeLBDat(kLbInActive, 0, 2);
  inputLocalFlags = 0;
}

// Tests n against the grade passwords and, independently, against the upload password; one number
// may match both. Returns 1 if either matched.
int VLwObj::verifyPassWord(unsigned n) {
  const int grades = glob_append_info.gradeCount();
  int grade = -1;
  if (n == glob_append_info.gradePassword(0)) grade = 0;
  // The loop runs on after a match, so a password shared by several grades gives the highest: the
  // same number at grades 1 and 3 yields 3.
  for (int g = 1; g < grades; ++g)
    if (n == glob_append_info.gradePassword(g)) grade = g;

  int result = 0;
  // The upload password: the decimal text of n over the start of the default
  // value, as the PC editor digests it.
  unsigned char pw[settings::kDefaultUpLdPasWdLen];
  std::memcpy(pw, settings::kDefaultUpLdPasWd, sizeof pw);
  char text[16];
  // The number is printed as signed, so 4294967295 becomes "-1". The longest text, 11 characters,
  // fits the buffer with its terminator.
  const int len = std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
  // The terminator is not copied: for 12 just the first two bytes change and the rest of the
  // default value stays part of the digested block. Longer text is cut to the block's size.
  std::memcpy(pw, text, static_cast<size_t>(len < static_cast<int>(sizeof pw) ? len : static_cast<int>(sizeof pw)));
  unsigned char digest[16], stored[16];
  get_md5_hash(pw, static_cast<int>(sizeof pw), digest);
  decrypt_hash(stored, glob_append_info.upLdPasWd());
  if (std::memcmp(digest, stored, sizeof digest) == 0) {
    writeBit(this, kLbUploadPswd, false);
    result = 1;
  }
  std::memset(pw, 0, sizeof pw);
  std::memset(text, 0, sizeof text);

  // Without a match grade is still -1, and the current grade and its registers stay as they were.
  if (grade >= 0) {
    globSafeGrade = maxSafeGrade = grade;
    setSafeGrade();
    result = 1;
  }
  return result;
}

// Runs only while bit 0 of GlobLwStatus is set. Returns 1 when an entry was processed, whether or
// not it matched, and 0 when there was nothing to do.
int VLwObj::checkSafeGrade() {
  if ((GlobLwStatus.load() & 1u) == 0) return 0;
  const unsigned n = static_cast<unsigned>(read2LwDat(kLwPassword));
  const int model = hwModel();
  // verifyPassWord comes first because 0 may itself be a password. An unmatched 0 raises the error
  // on models 128 and 129 only; any other unmatched number raises it on every model.
  if (verifyPassWord(n) == 0 && (n != 0 || model == 128 || model == 129)) VPLCErrInfo::trigErrorInfo(kPasswordError);
  // The write below marks the words again; the mark goes after it.
  write2LwDat(kLwPassword, 0);
  GlobLwStatus.fetch_and(~1u);
  return 1;
}

// The requested grade is written along with the current one, so the two registers agree
// afterwards.
void VLwObj::setCurGrade() {
  writeLwDat(kLwCurGrade, globSafeGrade);
  writeLwDat(kLwReqGrade, globSafeGrade);
}

// Also moves the highest-grade register, which setCurGrade alone leaves unchanged.
void VLwObj::setSafeGrade() {
  setCurGrade();
  writeLwDat(kLwHighGrade, globSafeGrade);
}

void VLwObj::setMsgMode(int m) {
  const int modes = kLbMsgBoardModeLast - kLbMsgBoardModeFirst + 1;
  // The double modulo keeps negative modes in range: with 3 modes, -1 gives 2. The mode word below
  // still receives m itself.
  writeOneHot(this, kLbMsgBoardModeFirst, modes, ((m % modes) + modes) % modes);
  writeLwDat(kLwMsgBoardMode, m);
}

void VLwObj::setMsgPenWidth(int w) {
  // Width 1 lights the first bit. A width of 0 or one past the last bit clears them all, while the
  // width word still stores w.
  writeOneHot(this, kLbPenWidthFirst, kLbPenWidthLast - kLbPenWidthFirst + 1, w - 1);
  writeLwDat(kLwPenWidth, w);
}

void VLwObj::setMsgPenColor(int c) { write2LwDat(kLwPenColor, c); }
void VLwObj::setSpellPages(int p) { writeLwDat(kLwPinyinIndex, p); }

// Success writes 1, setting the first bit and clearing the second; failure writes 3, setting both.
void VLwObj::notifyUserOper(int failed) { writeLBDat(kLbUserCmdDone, failed != 0 ? 3 : 1, 2); }

void VLwObj::setRpOperMarks(const void* bits) {
  // Only the low four bits of the first byte count, so 0xF5 gives 5; a null pointer clears the
  // marks.
  const int v = bits != nullptr ? *static_cast<const unsigned char*>(bits) & 0x0F : 0;
  writeLBDat(kLbRpOperMarksFirst, v, kLbRpOperMarksLast - kLbRpOperMarksFirst + 1);
}

void VLwObj::initPlcChgReg() {
  writeLwDat(kLwPlcAddrChgWin, 0xFFFF);
  writeLwDat(kLwPlcAddrChgOfs, 0);
}

namespace {
int sramU16(int offset) {
  // Zeroed beforehand, so the value is defined even if the read stores nothing. The low byte comes
  // first: 0x34, 0x12 is 0x1234.
  unsigned char b[2] = {};
  VInComObj::readSRAM(b, offset, 2);
  return vbytes::loadU16Le(b);
}
}  // namespace

void VLwObj::setCurBkLightDegree() {
  // The degree is derived from the SRAM values on each call, so the register follows a change of
  // brightness or its limits only when this is called again.
  writeLwDat(kLwBkLightDegree,
             degreeOf(sramU16(kSramBrightness), sramU16(kSramBrightnessMin), sramU16(kSramBrightnessMax)));
}
void VLwObj::setCurContrastDegree() {
  writeLwDat(kLwContrastDegree, degreeOf(sramU16(kSramContrast), sramU16(kSramContrastMin), sramU16(kSramContrastMax)));
}
