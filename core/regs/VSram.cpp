// Raw SRAM access of the local access objects: the device is opened for each
// request, as the other programs that use it do, and no lock is taken.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "board/PanelPath.h"
#include "board/PanelSram.h"
#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"
#include "core/dev/VSysInfo.h"
#include "core/project/VAppendGlobInfoSRAM.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"

namespace {
constexpr int kStatusOutOfRange = 14;
constexpr int kStatusDevice = 20;
constexpr int kOpenTries = 5;
constexpr int kClockEnd = VInComObj::kSramLwBase + VInComObj::kSramClockBytes;

// Decides two things for a model: whether the clock bytes are served from LW registers, and
// whether a device write is followed by sync.
bool clockRedirected() { return isEepromFamily(hwModel()); }

// Clips [offset, offset + n) to the device; 0 when nothing is left.
int clip(int offset, int n) {
  // An offset past the end makes size - offset negative, which becomes 0. With 100 bytes left and
  // n = 120 the result is 100, so callers see a short count, not a refusal.
  const int64_t size = VSysInfo::sysSramSize();
  if (offset < 0 || n <= 0) return 0;
  return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(n, size - offset)));
}

// Returns -1 when the device cannot be opened, 0 with status 14 when nothing of the range lies on
// it, and otherwise what pread or pwrite returned. Callers that need the full range must compare
// the result with n.
int rawAccess(void* buf, int offset, int n, bool write) {
  const int fd = VInComObj::openSramFile();
  if (fd < 0) return -1;
  const int len = clip(offset, n);
  if (len <= 0) {
    VPLCErrInfo::trigErrorInfo(kStatusOutOfRange);
    close(fd);
    return 0;
  }
  ssize_t r;
  if (write) {
    r = pwrite(fd, buf, static_cast<size_t>(len), offset);
    if (clockRedirected()) sync();
  } else {
    r = pread(fd, buf, static_cast<size_t>(len), offset);
  }
  close(fd);
  return static_cast<int>(r);
}

// Reads the check word and the bytes behind it in one block and writes the word back only when it
// differs. It uses the raw functions, so renewing the word does not lead back into writeSRAM.
void updateCheckWord() {
  unsigned char b[VInComObj::kSramCheckedEnd - VInComObj::kSramCheckWord];
  if (VInComObj::readingSRamData(b, VInComObj::kSramCheckWord, sizeof b) != static_cast<int>(sizeof b)) return;
  const uint16_t crc = VInComObj::sramCheckWord(b + 2);
  if (crc == vbytes::loadU16Le(b)) return;
  vbytes::storeU16Le(b, crc);
  VInComObj::writingSRamData(b, VInComObj::kSramCheckWord, 2);
}

// The part of [offset, offset + n) that falls on the clock words goes to
// LW9950..9956; the parts before and after go to the device.
struct ClockSplit {
  int lo, hi;  // clock bytes lo..hi-1 (absolute SRAM offsets)
};
// False means the whole request goes to the device. For a request of 10 bytes starting 4 before
// the clock, lo is the clock base and hi is base + 6: four bytes go to the device and six to the
// LW words. The 64-bit sums keep a large n from overflowing.
bool splitClock(int offset, int n, ClockSplit* s) {
  if (!clockRedirected() || offset < 0 || n <= 0 || offset >= kClockEnd ||
      offset + int64_t{n} <= VInComObj::kSramLwBase)
    return false;
  s->lo = std::max(offset, VInComObj::kSramLwBase);
  s->hi = static_cast<int>(std::min<int64_t>(offset + int64_t{n}, kClockEnd));
  return true;
}

bool readClockWords(unsigned char* b) {
  return VLwObj::Instance()->readShareMem(VLwObj::ownLwAddr(sysreg::kLwClockMirror, sysreg::kLwClockMirrorWords), b) ==
         1;
}
}  // namespace

int VInComObj::OpenSRam() { return open(board::sysPath(board::kSramDevice).c_str(), O_RDWR | O_CLOEXEC); }

// Five tries with 10 ms between them, so a failing device costs about 40 ms of sleep before status
// 20 is raised. The caller owns the returned descriptor and must close it.
int VInComObj::openSramFile() {
  for (int i = 0; i < kOpenTries; ++i) {
    const int fd = OpenSRam();
    if (fd >= 0) return fd;
    if (i + 1 < kOpenTries) panelSleepMs(10);
  }
  VPLCErrInfo::trigErrorInfo(kStatusDevice);
  return -1;
}

int VInComObj::readingSRamData(void* buf, int offset, int n) { return rawAccess(buf, offset, n, false); }

int VInComObj::writingSRamData(const void* data, int offset, int n) {
  // pwrite does not write through the pointer.
  return rawAccess(const_cast<void*>(data), offset, n, true);
}

// Puts the answer together from up to three parts: device bytes before the clock, clock words,
// device bytes after. The result counts the bytes obtained from the start of buf, or is negative
// when a device part failed.
int VInComObj::readSRAM(void* buf, int offset, int n) {
  ClockSplit s;
  if (!splitClock(offset, n, &s)) return readingSRamData(buf, offset, n);
  auto* out = static_cast<unsigned char*>(buf);
  int got = 0;
  if (offset < s.lo) {
    const int r = readingSRamData(out, offset, s.lo - offset);
    // A short first part ends the read: going on would leave a gap that the returned count could
    // not express.
    if (r != s.lo - offset) return r < 0 ? r : got + r;
    got += r;
  }
  unsigned char clk[kSramClockBytes];
  if (!readClockWords(clk)) return got;
  std::memcpy(out + (s.lo - offset), clk + (s.lo - kSramLwBase), static_cast<size_t>(s.hi - s.lo));
  got += s.hi - s.lo;
  if (s.hi < offset + n) {
    const int r = readingSRamData(out + (s.hi - offset), s.hi, offset + n - s.hi);
    if (r < 0) return r;
    got += r;
  }
  return got;
}

int VInComObj::writeSRAM(const void* data, int offset, int n) {
  ClockSplit s;
  if (!splitClock(offset, n, &s)) {
    const int r = writingSRamData(data, offset, n);
    // The check word is renewed here only for a write that lies wholly inside the checked bytes. A
    // larger block that covers them needs a checkSram call afterwards, as setSramAppendInf makes.
    if (r > 0 && offset >= kSramCheckedFrom && offset + int64_t{n} <= kSramCheckedEnd) updateCheckWord();
    return r;
  }
  const auto* in = static_cast<const unsigned char*>(data);
  int put = 0;
  if (offset < s.lo) {
    const int r = writingSRamData(in, offset, s.lo - offset);
    if (r != s.lo - offset) return r < 0 ? r : put + r;
    put += r;
  }
  // Whole words are written; a word only partly covered keeps its other byte.
  const int firstWord = (s.lo - kSramLwBase) / 2, endWord = (s.hi - kSramLwBase + 1) / 2;
  unsigned char clk[kSramClockBytes] = {};
  // The current words are needed only when an edge is odd. Clock bytes 1..3 give firstWord 0 and
  // endWord (4 + 1) / 2 = 2, so two words are written and byte 0 must come from the present
  // contents.
  if (((s.lo | s.hi) & 1) != 0 && !readClockWords(clk)) return put;
  std::memcpy(clk + (s.lo - kSramLwBase), in + (s.lo - offset), static_cast<size_t>(s.hi - s.lo));
  if (VLwObj::Instance()->writeShareMem(VLwObj::ownLwAddr(sysreg::kLwClockMirror + firstWord, endWord - firstWord),
                                        clk + 2 * firstWord) != 1)
    return put;
  put += s.hi - s.lo;
  if (s.hi < offset + n) {
    const int r = writingSRamData(in + (s.hi - offset), s.hi, offset + n - s.hi);
    if (r < 0) return r;
    put += r;
  }
  return put;
}

// Takes a whole 16-bit word but shifts only eight times, so a standard bytewise or 16-shift
// routine gives other results and would not match stored check words. From crc 0, the word 0x0001
// gives 0x0100 and 0x0100 gives 0x1021.
uint16_t VInComObj::crc16_ccitt(uint16_t crc, uint16_t w) {
  uint32_t c = crc ^ w;
  for (int i = 0; i < 8; ++i) c = ((c << 1) ^ ((c & 0x8000) ? 0x1021 : 0)) & 0xFFFF;
  return static_cast<uint16_t>(c);
}

// The bytes are taken as ten little-endian words, starting from 0. Twenty zero bytes therefore
// give 0.
uint16_t VInComObj::sramCheckWord(const unsigned char* bytes20) {
  uint16_t crc = 0;
  for (int i = 0; i < 10; ++i) crc = crc16_ccitt(crc, vbytes::loadU16Le(bytes20 + 2 * i));
  return crc;
}

// Returns 1 only when the stored word already matched. A mismatch returns 0 but also stores the
// right word, so the next call succeeds; the answer must be used the first time. A failed read
// returns 0 too and writes nothing.
int VInComObj::checkSram() {
  unsigned char b[kSramCheckedEnd - kSramCheckWord];
  if (readSRAM(b, kSramCheckWord, sizeof b) != static_cast<int>(sizeof b)) return 0;
  const uint16_t crc = sramCheckWord(b + 2);
  if (crc == vbytes::loadU16Le(b)) return 1;
  vbytes::storeU16Le(b, crc);
  writeSRAM(b, kSramCheckWord, 2);
  return 0;
}

namespace {
// The result of the read is not passed on: when nothing could be read the buffer keeps its zeros
// and the value is 0.
int readU16(int offset) {
  unsigned char b[2] = {};
  VInComObj::readSRAM(b, offset, 2);
  return vbytes::loadU16Le(b);
}
}  // namespace

int VInComObj::getCurBrightness() { return readU16(sysreg::kSramBrightness); }
int VInComObj::getCurContrast() { return readU16(sysreg::kSramContrast); }
// The stored word is the volume less the bias and can be negative, hence the sign extension before
// the bias is added back. setCurAudVol does the reverse.
int VInComObj::getCurAudVol() { return static_cast<int16_t>(readU16(sysreg::kSramVolume)) + sysreg::kSramVolumeBias; }

// Only a complete record counts as success; after a 0 the buffer may already be partly
// overwritten.
int VInComObj::getSramAppendInf(void* rec344) {
  constexpr int n = AppendGlobInfoSRAM::kSize;
  return readSRAM(rec344, AppendGlobInfoSRAM::kSramOffset, n) == n ? 1 : 0;
}
int VInComObj::getEeComInf(void* rec36) {
  constexpr int n = EE_COMM_INFO::kSize;
  return readSRAM(rec36, EE_COMM_INFO::kOffset, n) == n ? 1 : 0;
}
