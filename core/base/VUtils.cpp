/*
 * Collects small stateless helpers for fixed-point trigonometry, integer arithmetic, byte and word
 * order, BCD, text buffers, packet checks and file patching. Most work in place on buffers of the
 * caller, who guarantees their size. The glyph bit functions are the exception to statelessness:
 * they read src_text_arr and write dst_text_arr, which are shared by all callers and have no lock.
 */
#include "core/base/VUtils.h"

#include <fcntl.h>
#include <unistd.h>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"

namespace {
constexpr unsigned int kTenPower[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The single-precision pi rounded up, as the fixed-point tables were made with it.
constexpr float kPi = std::bit_cast<float>(0x40490FDCu);
static_assert(kPi == 3.141593f);
constexpr float kTwoPi = 6.283185f;
constexpr float kHalfPi = 1.570796f;

constexpr int kReplaceScan = 1024;

// Degrees reduced to 0..359.
int reduceDeg(int deg) {
  // The remainder takes the sign of deg, so -30 gives -30 and then 330.
  const int r = deg % 360;
  return r < 0 ? r + 360 : r;
}

// r in 0..90 as radians, single precision.
float radOf(int r) { return static_cast<float>(r) * kPi / 180.0f; }
}  // namespace

const unsigned int BitMask[32] = {1u << 0,  1u << 1,  1u << 2,  1u << 3,  1u << 4,  1u << 5,  1u << 6,  1u << 7,
                                  1u << 8,  1u << 9,  1u << 10, 1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 15,
                                  1u << 16, 1u << 17, 1u << 18, 1u << 19, 1u << 20, 1u << 21, 1u << 22, 1u << 23,
                                  1u << 24, 1u << 25, 1u << 26, 1u << 27, 1u << 28, 1u << 29, 1u << 30, 1u << 31};

unsigned char src_text_arr[72];
unsigned char dst_text_arr[8192];

// Returns the sine times 65536. The angle is folded into 0..90, where the short series stays
// accurate, and the sign is kept apart: 210 becomes 30 with sign -1, about -32768. Since the
// series ends at the seventh power, 90 degrees gives slightly less than 65536.
int VSin(int deg) {
  int r = reduceDeg(deg);
  float sign = 1.0f;
  if (r > 180) {
    r -= 180;
    sign = -1.0f;
  }
  if (r > 90) r = 180 - r;
  const float x = radOf(r);
  const float x3 = x * x * x;
  const float x5 = x3 * x * x;
  const float x7 = x5 * x * x;
  const float s = x - x3 / 6.0f + x5 / 120.0f - x7 / 5040.0f;
  return static_cast<int>(s * 65536.0f * sign);
}

int VCos(int deg) {
  int r = reduceDeg(deg);
  // The sign must be taken before folding, which loses the quadrant: 240 folds to 60 and would
  // otherwise look positive.
  const double sign = (r >= 91 && r <= 269) ? -1.0 : 1.0;
  if (r > 180) r -= 180;
  if (r > 90) r = 180 - r;
  const float x = radOf(r);
  const float x2 = x * x;
  const float x4 = x2 * x * x;
  const float x6 = x4 * x * x;
  const float t2 = x2 / 2.0f;
  const float t4 = x4 / 24.0f;
  const float t6 = x6 / 720.0f;
  const double c = 1.0 - double{t2} + double{t4} - double{t6};
  return static_cast<int>(c * 65536.0 * sign);
}

float VAtan(float y, float x) {
  // The angle is first found in the first quadrant, with x = 0 handled apart to avoid the
  // division, then placed by the signs into 0 to two pi. For y = -1, x = 1, t is 0.785 and the
  // result about 5.498.
  const float t = x == 0.0f ? kHalfPi : static_cast<float>(std::atan(static_cast<double>(std::fabs(y / x))));
  if (y >= 0.0f) return x >= 0.0f ? t : kPi - t;
  return x < 0.0f ? kPi + t : kTwoPi - t;
}

// Binary search for the root rounded down. v / 32 + 8 is never below the root, and the cap of
// 65535 keeps the square of mid within 32 bits. At the end lo - 1 is the largest number whose
// square fits: 10 tries 4, 2 and 3 and returns 3.
unsigned int VSqrt(unsigned int v) {
  int lo = 1;
  const unsigned int limit = v / 32 + 8;
  int hi = limit < 65535u ? static_cast<int>(limit) : 65535;
  while (hi >= lo) {
    const int mid = (lo + hi) / 2;
    if (static_cast<unsigned int>(mid) * static_cast<unsigned int>(mid) > v)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return static_cast<unsigned int>(lo - 1);
}

// Square and multiply over the bits of e: 3 to the 5th is 3 * 81 = 243. Unsigned arithmetic makes
// an overflow wrap instead of being undefined. A negative exponent gives 0.
int VPow(int b, int e) {
  if (e < 0) return 0;
  uint32_t result = 1;
  uint32_t base = static_cast<uint32_t>(b);
  for (uint32_t bits = static_cast<uint32_t>(e); bits; bits >>= 1) {
    if (bits & 1) result *= base;
    base *= base;
  }
  return static_cast<int>(result);
}

int Sign(int v) { return v < 0 ? -1 : 1; }

int getDigitsOfInt(unsigned int v) {
  int n = 1;
  while (n < 10 && v >= kTenPower[n]) ++n;
  return n;
}

// Counts the digits before the decimal point, at most 10; values below 10, negative ones included,
// give 1.
int getDigitsOfFloat(float v) {
  for (int k = 9; k >= 1; --k)
    if (v >= static_cast<float>(kTenPower[k])) return k + 1;
  return 1;
}

int getDigitsOfDouble(double v) {
  for (int k = 9; k >= 1; --k)
    if (v >= static_cast<double>(kTenPower[k])) return k + 1;
  return 1;
}

// Returns 32 for 0.
int VNtzeros(unsigned int v) { return std::countr_zero(v); }

int CmpInt(const void* a, const void* b) {
  const int x = *static_cast<const int*>(a);
  const int y = *static_cast<const int*>(b);
  // Comparing instead of subtracting avoids overflow for operands far apart.
  return (x > y) - (x < y);
}

// Mirrors the bit order: 0x13 becomes 0xC8.
unsigned char FlipByte(unsigned char b) {
  unsigned char r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r = static_cast<unsigned char>(r | 0x80u >> i);
  return r;
}

unsigned int ShiftLittleBig(unsigned int v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void ReverseBytes(unsigned char* buf, int len) {
  if (!buf) return;
  // Swaps the two bytes of each pair; with an odd len the last byte stays.
  for (int i = 0; i + 1 < len; i += 2) {
    const unsigned char t = buf[i];
    buf[i] = buf[i + 1];
    buf[i + 1] = t;
  }
}

void ReverseWords(unsigned char* buf, int len) {
  if (!buf || len < 4) return;
  const int words = len / 2;
  for (int w = 0; w + 1 < words; w += 2) {
    unsigned char t[2];
    std::memcpy(t, buf + 2 * w, 2);
    std::memcpy(buf + 2 * w, buf + 2 * w + 2, 2);
    std::memcpy(buf + 2 * w + 2, t, 2);
  }
}

double Swap2DWords(double v) {
  const uint64_t u = std::bit_cast<uint64_t>(v);
  return std::bit_cast<double>(u << 32 | u >> 32);
}

unsigned int Cvt4Words2Int(const short* w) {
  unsigned int v = 0;
  // Each word carries one byte, lowest first. The mask drops the upper byte and any sign
  // extension, so -1 contributes 0xFF.
  for (int i = 0; i < 4; ++i) v |= (static_cast<unsigned int>(w[i]) & 0xFFu) << (8 * i);
  return v;
}

void CvtInt2Words4(unsigned int v, short* w) {
  for (int i = 0; i < 4; ++i) w[i] = static_cast<short>((v >> (8 * i)) & 0xFFu);
}

namespace {
// Working byte by byte, lowest first, allows odd widths such as 3 and unaligned buffers.
uint32_t loadWidth(const unsigned char* p, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}
void storeWidth(unsigned char* p, int width, uint32_t v) {
  for (int i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
}  // namespace

void CvtBcds2Bins(void* buf, int count, int width) {
  if (!buf || width < 1 || width > 4) return;
  unsigned char* p = static_cast<unsigned char*>(buf);
  for (int n = 0; n < count; ++n, p += width) {
    const uint32_t v = loadWidth(p, width);
    uint32_t bin = 0;
    // Each nibble is one decimal digit, so 0x1234 becomes 1234. Nibbles above 9 are not rejected:
    // 0x1A gives 10 + 10 = 20.
    for (int i = 0; i < 2 * width; ++i) bin += ((v >> (4 * i)) & 0xFu) * kTenPower[i];
    storeWidth(p, width, bin);
  }
}

void CvtBins2Bcds(void* buf, int count, int width) {
  if (!buf || width < 1 || width > 4) return;
  unsigned char* p = static_cast<unsigned char*>(buf);
  for (int n = 0; n < count; ++n, p += width) {
    const uint32_t v = loadWidth(p, width);
    uint32_t bcd = 0;
    for (int i = 0; i < 2 * width; ++i) bcd |= ((v / kTenPower[i]) % 10u) << (4 * i);
    // A width of n bytes holds 2n digits. With width 1, 123 reports error 10 and is stored as
    // 0x23, its upper digit dropped.
    if (v >= kTenPower[2 * width]) VPLCErrInfo::trigErrorInfo(10);
    storeWidth(p, width, bcd);
  }
}

void FilterAscii(unsigned char* buf, int len) {
  if (!buf) return;
  for (int i = 0; i < len; ++i)
    if (buf[i] < 33 || buf[i] > 126) buf[i] = ' ';
}

// Zeros are passed over, so spaces in front of zero padding are removed too; the first other
// character ends the scan.
void DelEndSpace(char* s, int len) {
  if (!s) return;
  for (int i = len - 1; i >= 0; --i) {
    if (s[i] == ' ')
      s[i] = 0;
    else if (s[i] != 0)
      break;
  }
}

int FstValidChIdx(const unsigned char* s, int len) {
  if (!s) return -1;
  for (int i = 0; i < len; ++i)
    if (s[i] != ' ' && s[i] != 0) return i;
  return -1;
}

// Moves the last n bytes to the front and clears the rest: ABCDE with n = 2 becomes DE000. The
// ranges overlap when n is more than half of size, hence memmove.
void LeftMoveBuf(unsigned char* buf, int size, int n) {
  if (!buf || n < 1 || n >= size) return;
  std::memmove(buf, buf + (size - n), static_cast<size_t>(n));
  std::memset(buf + n, 0, static_cast<size_t>(size - n));
}

// Inserts a decimal point before index pos and then a minus sign: "1234" with pos 2 and negative
// set becomes "-12.34". The sign goes in last so that pos counts digits only. The buffer needs
// room for up to three more characters.
void reviseString(unsigned char* s, int pos, int negative) {
  if (!s) return;
  const size_t len = std::strlen(reinterpret_cast<const char*>(s));
  if (pos == 0) {
    std::memmove(s + 2, s, len + 1);
    s[0] = '0';
    s[1] = '.';
  } else if (pos > 0 && static_cast<size_t>(pos) <= len) {
    std::memmove(s + pos + 1, s + pos, len - static_cast<size_t>(pos) + 1);
    s[pos] = '.';
  }
  if (negative) {
    std::memmove(s + 1, s, std::strlen(reinterpret_cast<const char*>(s)) + 1);
    s[0] = '-';
  }
}

void tranToStrIP(unsigned int ip, char* dst) {
  if (!dst) return;
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(ip >> 24), static_cast<int>((ip >> 16) & 0xFF),
                static_cast<int>((ip >> 8) & 0xFF), static_cast<int>(ip & 0xFF));
  // Appends, so dst must already hold a terminated string with room for 15 more characters.
  std::strcat(dst, text);
}

namespace {
// Byte index of (row, col) in a glyph buffer of size bytes, or -1.
long long glyphByte(int row, int col, int rowBytes, long long size) {
  // Needed because -3 / 8 rounds to 0, which would pass the index check below.
  if (col < 0) return -1;
  const long long idx = col / 8 + static_cast<long long>(row) * rowBytes;
  return idx >= 0 && idx < size ? idx : -1;
}
}  // namespace

int getScrBit(int row, int col, int rowBytes) {
  const long long idx = glyphByte(row, col, rowBytes, sizeof src_text_arr);
  // Yields the bit in place, not 1: a set bit in column 10 returns 4. Column 0 is the lowest bit.
  return idx < 0 ? 0 : src_text_arr[idx] & (1 << (col % 8));
}

void setDstBit(int row, int col, int rowBytes) {
  const long long idx = glyphByte(row, col, rowBytes, sizeof dst_text_arr);
  if (idx >= 0) dst_text_arr[idx] = static_cast<unsigned char>(dst_text_arr[idx] | 1u << (col % 8));
}

unsigned char getCheckSum(const unsigned char* p, int n) {
  if (!p) return 0;
  unsigned int sum = 0;
  for (int i = 0; i < n; ++i) sum += p[i];
  return static_cast<unsigned char>(sum);
}

int CheckPackSum(const unsigned char* frame, int held) {
  if (!frame || held < 10) return 0;
  // The length at offset 8 counts the data and the checksum byte after it. With 5, the data is
  // bytes 10..13, the sum is byte 14, and held must be at least 15.
  const int len = vbytes::loadI16Le(frame + 8);
  if (len < 1 || 10 + len > held) return 0;
  return getCheckSum(frame + 10, len - 1) == frame[9 + len] ? 1 : 0;
}

// A record starting with 1 has a three-byte head with its data length; others take two bytes.
// Returns 0 when the record is not completely held.
int CalSubPackLen(const unsigned char* rec, int held) {
  if (!rec || held < 1) return 0;
  int len = 2;
  if (rec[0] == 1) {
    if (held < 3) return 0;
    len = 3 + vbytes::loadU16Le(rec + 1);
  }
  return len <= held ? len : 0;
}

void SyncClose(int fd) {
  sync();
  close(fd);
}

// Overwrites the file in place from the first match within its first 1024 bytes. Nothing is
// shifted: a text longer than the pattern also replaces the bytes after it, a shorter one leaves
// the pattern's tail.
int ReplaceFileDat(const char* path, const char* pattern, const char* text) {
  if (!path || !pattern || !text || !*pattern) return 0;
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  char head[kReplaceScan + 1];
  int got = 0;
  while (got < kReplaceScan) {
    const ssize_t n = read(fd, head + got, static_cast<size_t>(kReplaceScan - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<int>(n);
  }
  head[got] = 0;
  // strstr stops at the first zero byte, so a match behind one is not found.
  const char* hit = std::strstr(head, pattern);
  int done = 0;
  if (hit) {
    const size_t len = std::strlen(text);
    off_t at = hit - head;
    size_t put = 0;
    while (put < len) {
      // A partial write continues at put; only a complete one returns 1.
      const ssize_t n = pwrite(fd, text + put, len - put, at + static_cast<off_t>(put));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      put += static_cast<size_t>(n);
    }
    done = put == len ? 1 : 0;
  }
  close(fd);
  return done;
}
