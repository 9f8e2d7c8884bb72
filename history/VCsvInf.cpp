#include "history/VCsvInf.h"

#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/base/VBytes.h"
#include "core/heap/VMemCtrl.h"

namespace {

constexpr uint16_t kTab = 9;
constexpr uint16_t kLf = 10;
constexpr uint16_t kCr = 13;

// Reads n bytes at offset; false on a short read or an error.
bool readFull(int fd, void* buf, size_t n, off_t at) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, at);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
    at += r;
  }
  return true;
}

// Reads up to n bytes at offset; the count read.
size_t readSome(int fd, void* buf, size_t n, off_t at) {
  auto* p = static_cast<unsigned char*>(buf);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, p + got, n - got, at + static_cast<off_t>(got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// Decimal digits as a count: stops at the first other character, saturates
// at INT32_MAX.
int32_t countOf(const uint16_t* c, int n) {
  int64_t v = 0;
  for (int i = 0; i < n && c[i] >= '0' && c[i] <= '9'; ++i) {
    v = v * 10 + (c[i] - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(v);
}

// One "%d" of scanf over a NUL-terminated text: blanks, a sign, digits
// (at least one). Saturates instead of overflowing.
bool scanInt(const char*& p, int* out) {
  const char* s = p;
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  if (*s < '0' || *s > '9') return false;
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s)
    if (v <= INT32_MAX) v = v * 10 + (*s - '0');
  if (v > INT32_MAX) v = INT32_MAX;
  *out = static_cast<int>(neg ? -v : v);
  p = s;
  return true;
}

// Up to n integers separated by sep, as scanf("%d<sep>%d...") reads them;
// the number read.
int scanInts(const char* s, char sep, int* out, int n) {
  int got = 0;
  while (got < n && scanInt(s, &out[got])) {
    ++got;
    if (*s != sep) break;
    ++s;
  }
  return got;
}

void setInfo(short* info, const int* date, const int* time) {
  if (info == nullptr) return;
  info[0] = static_cast<short>(time[2]);
  info[1] = static_cast<short>(time[1]);
  info[2] = static_cast<short>(time[0]);
  info[3] = static_cast<short>(date[2]);
  info[4] = static_cast<short>(date[1]);
  info[5] = static_cast<short>(date[0]);
  info[6] = static_cast<short>(time[3]);
}

}  // namespace

VCsvInf::~VCsvInf() { VFreeSysHeap2(data_); }

void VCsvInf::setCol(int n) {
  const uint32_t c = n < 0 ? 0u : n > 255 ? 255u : static_cast<uint32_t>(n);
  state_ = (state_ & ~0xFF00u) | c << 8;
}

int VCsvInf::isNameMatch(const char* name) const {
  if (name_[0] == 0) return 1;
  char want[kNameSize];
  std::snprintf(want, sizeof want, "%s.csv", name);
  return std::strcmp(want, name_) == 0 ? 1 : 0;
}

void VCsvInf::reload(int fd, const char* fileName, int fixed) {
  VFreeSysHeap2(data_);
  data_ = nullptr;
  state_ = fixed != 0 ? kCounted : 0;
  lines_ = 0;
  dataSize_ = 0;
  std::snprintf(name_, sizeof name_, "%s", fileName);

  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size <= 0) return;
  unsigned char mark[2] = {};
  const bool wide = readSome(fd, mark, 2, 0) == 2 && mark[0] == 0xFF && mark[1] == 0xFE;

  // The head as units (ASCII bytes widened), from after the mark.
  uint16_t head[kHeadChars];
  int n = 0;
  if (wide) {
    state_ |= kUtf16;
    unsigned char raw[kHeadChars * 2];
    n = static_cast<int>(readSome(fd, raw, sizeof raw, 2) / 2);
    for (int i = 0; i < n; ++i) head[i] = vbytes::loadU16Le(raw + 2 * i);
  } else {
    unsigned char raw[kHeadChars];
    n = static_cast<int>(readSome(fd, raw, sizeof raw, 0));
    for (int i = 0; i < n; ++i) head[i] = raw[i];
  }
  const uint16_t sep = wide ? kTab : ',';

  int at = 0;  // start of the header line
  int32_t counted = 0;
  if (fixed != 0) {
    uint16_t digits[kHeadChars];
    int d = 0;
    for (; at < n && head[at] != kLf; ++at)
      if (head[at] != sep && head[at] != kCr) digits[d++] = head[at];
    if (at == n) return;  // no count line: shorter than its head
    counted = countOf(digits, d);
    ++at;
  }
  int cols = 0, end = at;
  for (; end < n && head[end] != kLf; ++end)
    if (head[end] == sep) ++cols;
  if (end == n) return;  // the header line does not end in the head
  const off_t headBytes = (wide ? 2 : 0) + static_cast<off_t>(end + 1) * (wide ? 2 : 1);
  setCol(cols);
  if (size - headBytes > INT32_MAX) {
    std::fputs("gui: CSV file too large to read\n", stderr);
    lines_ = -1;
    return;
  }
  const int32_t bytes = static_cast<int32_t>(size - headBytes);
  if (bytes <= 0) {
    lines_ = counted;
    return;
  }
  data_ = static_cast<unsigned char*>(VMallocSysHeap2(static_cast<size_t>(bytes)));
  if (data_ == nullptr || !readFull(fd, data_, static_cast<size_t>(bytes), headBytes)) {
    // Not readable into memory: no rows.
    VFreeSysHeap2(data_);
    data_ = nullptr;
    lines_ = -1;
    return;
  }
  dataSize_ = bytes;
  lines_ = counted;
  if (lines_ > 0) return;

  int32_t lfs = 0, field = 0, longest = maxChs_;
  const int32_t units = wide ? bytes / 2 : bytes;
  for (int32_t i = 0; i < units; ++i) {
    const uint16_t c = wide ? vbytes::loadU16Le(data_ + 2 * i) : data_[i];
    if (c == kLf || c == sep) {
      if (c == kLf) ++lfs;
      if (field > longest) longest = field;
      field = 0;
    } else {
      ++field;
    }
  }
  if (field > longest) longest = field;
  lines_ = lfs;
  maxChs_ = longest;
}

int VCsvInf::load(int fd, const char* fileName, short* info, void* dst, int dstSize, int line, int fixed) {
  if (info != nullptr) std::memset(info, 0, sizeof(short) * kInfoItems);
  if (line < 0 || fileName == nullptr) return -1;
  if (std::strncmp(fileName, name_, sizeof name_) != 0 || (state_ & kReload) != 0) reload(fd, fileName, fixed);
  if (lines_ < 0) {
    // A file that could not be read has no rows.
    lines_ = 0;
    return -1;
  }
  if (dst == nullptr || dstSize <= 0) return -1;
  return isUtf16() ? parseWide(line, info, static_cast<unsigned char*>(dst), dstSize / 2)
                   : parseAscii(line, info, static_cast<char*>(dst), dstSize);
}

int VCsvInf::parseAscii(int line, short* info, char* dst, int dstSize) const {
  const char* p = reinterpret_cast<const char*>(data_);
  const char* end = p + dataSize_;
  for (int i = 0; i < line; ++i) {
    const void* lf = p < end ? std::memchr(p, '\n', static_cast<size_t>(end - p)) : nullptr;
    if (lf == nullptr) return -1;
    p = static_cast<const char*>(lf) + 1;
  }
  if (p >= end) return -1;
  const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
  if (lf == nullptr) return -1;  // a line cut short: not written whole
  size_t len = static_cast<size_t>(static_cast<const char*>(lf) - p);
  if (len > kMaxAsciiLine) len = kMaxAsciiLine;
  if (len <= 8 || std::memchr(p, 0, len) != nullptr) return -1;
  char text[kMaxAsciiLine + 1];
  std::memcpy(text, p, len);
  text[len] = 0;

  int date[3] = {0, 0, 0}, time[4] = {0, 0, 0, 0};
  char* field = text;
  if ((state_ & kCounted) != 0) {
    char* comma = std::strchr(text, ',');
    if (comma == nullptr) return -1;
    *comma = 0;
    if (scanInts(text, '-', date, 3) != 3) return -1;
    field = comma + 1;
  }
  char* comma = std::strchr(field, ',');
  if (comma != nullptr) *comma = 0;
  // No text after the time field is a failure too: info stays cleared.
  if (scanInts(field, ':', time, 4) < 1 || comma == nullptr) return -1;
  setInfo(info, date, time);
  size_t n = std::strlen(comma + 1);
  if (n > static_cast<size_t>(dstSize - 1)) n = static_cast<size_t>(dstSize - 1);
  std::memcpy(dst, comma + 1, n);
  dst[n] = 0;
  return static_cast<int>(n);
}

int VCsvInf::parseWide(int line, short* info, unsigned char* dst, int dstUnits) const {
  const int32_t units = dataSize_ / 2;
  auto unit = [this](int32_t i) { return vbytes::loadU16Le(data_ + 2 * i); };
  int32_t i = 0;
  for (int k = 0; k < line; ++k) {
    while (i < units && unit(i) != kLf) ++i;
    if (i >= units) return -1;
    ++i;
  }
  if (i >= units) return -1;
  int32_t lf = i;
  while (lf < units && unit(lf) != kLf) ++lf;
  if (lf >= units) return -1;  // a line cut short
  if (lf - i <= 7) return -1;
  for (int32_t k = i; k < lf; ++k)
    if (unit(k) == 0) return -1;

  // A field's low bytes, at most kMaxField, as text; p moves to its separator.
  auto field = [&](int32_t& p, char* out) {
    int n = 0;
    for (; p < lf && unit(p) != kTab; ++p)
      if (n < kMaxField) out[n++] = static_cast<char>(unit(p) & 0xFF);
    out[n] = 0;
  };
  int date[3] = {0, 0, 0}, time[4] = {0, 0, 0, 0};
  char text[kMaxField + 1];
  int32_t p = i;
  if ((state_ & kCounted) != 0) {
    field(p, text);
    if (scanInts(text, '-', date, 3) != 3) return -1;
    if (p < lf) ++p;
  }
  field(p, text);
  if (scanInts(text, ':', time, 4) < 1 || p >= lf) return -1;  // p at lf: the time field ended the line
  setInfo(info, date, time);
  ++p;
  int n = 0;
  for (; p < lf && n < dstUnits; ++p, ++n) vbytes::storeU16Le(dst + 2 * n, unit(p));
  return n;
}
