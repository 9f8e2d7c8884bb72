/*
 * Converts text between byte, UTF-16 and project codes, one unit at a time. GB2312 pairs are
 * resolved by reading single two-byte entries from the table file, which is opened at most once
 * per conversion call and closed on return; a pair whose entry cannot be read passes through
 * unchanged. The CSV and code map conversions work on memory alone.
 */
#include "graphics/VEncoding.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/base/VBytes.h"
#include "core/project/VHmiTables.h"

namespace {

constexpr const char* kGb2UniFile = "Gb2Uni.dat";

bool isPair(unsigned b1, unsigned b2) { return b1 >= 160 && b2 >= 160; }

// The table entry of a pair from an open file; the pair itself when the
// entry cannot be read.
uint16_t lookupPair(int fd, unsigned b1, unsigned b2) {
  const uint16_t self = static_cast<uint16_t>(b1 | b2 << 8);
  if (fd < 0) return self;
  unsigned char e[2];
  // First bytes run along rows of 96 entries and second bytes pick the row: 176, 161 gives 16 + 1
  // * 96 = entry 112, byte 224. Both bytes must have passed isPair, because the unsigned
  // subtraction would wrap below 160.
  const off_t at = 2 * static_cast<off_t>((b1 - 160) + (b2 - 160) * 96);
  if (pread(fd, e, sizeof e, at) != static_cast<ssize_t>(sizeof e)) return self;
  return vbytes::loadU16Le(e);
}

class Gb2UniFile {
 public:
  ~Gb2UniFile() {
    if (fd_ >= 0) close(fd_);
  }
  // Opened at the first pair only, so text without pairs touches no file.
  int fd() {
    if (!tried_) {
      // Set before the open, so a missing file is tried once and not again for each pair.
      tried_ = true;
      fd_ = open(kGb2UniFile, O_RDONLY | O_CLOEXEC);
    }
    return fd_;
  }

 private:
  int fd_ = -1;
  bool tried_ = false;
};

}  // namespace

uint16_t CvtGbcode2Unicode(uint16_t gb) {
  const unsigned b1 = gb & 0xFFu, b2 = gb >> 8;
  if (!isPair(b1, b2)) return gb;
  Gb2UniFile f;
  return lookupPair(f.fd(), b1, b2);
}

int CvtAscs2Unicodes(const uint8_t* src, uint16_t* dst, int n) {
  Gb2UniFile f;
  int out = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned b = src[i];
    if (b == 0 || b == ' ') {
      dst[out++] = ' ';
    } else if (b >= 160 && i + 1 < n && src[i + 1] >= 160) {
      dst[out++] = lookupPair(f.fd(), b, src[i + 1]);
      ++i;
    } else {
      dst[out++] = static_cast<uint16_t>(b);
    }
  }
  return out;
}

int CvtCsvUnic2Asc(const uint16_t* src, uint8_t* dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = src[i] == '\t' ? ',' : static_cast<uint8_t>(src[i]);
  return n < 0 ? 0 : n;
}

int CvtCsvAsc2Unic(const uint8_t* src, uint16_t* dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = src[i] == ',' ? '\t' : src[i];
  return n < 0 ? 0 : n;
}

int CvtHzkCode(unsigned code, void* dst, int map) {
  if (map == 0 || map == 1) {
    const VCodeMap* m = pCodeMap[map];
    for (int i = 0; m != nullptr && i < CodeMapLen[map]; ++i) {
      if (m[i].code == code) {
        vbytes::storeU16Le(dst, m[i].replacement);
        return 1;
      }
    }
  }
  vbytes::storeU16Le(dst, static_cast<uint16_t>(code));
  return 0;
}
