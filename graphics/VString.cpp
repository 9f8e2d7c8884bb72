/*
 * Holds a counted 16-bit string, loaded from memory or from the project file, measures it and
 * rewrites its placeholders in place. The loaders begin with reset and set length and rows only
 * once the units are in, so a failure leaves an empty string. Expansion gives each placeholder
 * exactly as many characters as it has itself, which keeps the length. It also destroys the
 * placeholder, so resume has to bring the saved units back before newer values can be expanded.
 */
#include "graphics/VString.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "board/PanelClock.h"
#include "core/base/VBytes.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"

namespace {

bool isDigit(uint16_t u) { return u >= '0' && u <= '9'; }
int digit(uint16_t u) { return u - '0'; }

// Has no limit of its own: the caller must make sure that p holds as many units as s has
// characters.
bool unitsEqual(const uint16_t* p, const char* s) {
  for (int k = 0; s[k] != 0; ++k)
    if (p[k] != static_cast<unsigned char>(s[k])) return false;
  return true;
}

int lw(int n) { return VLwObj::Instance()->readLwDat(n); }

}  // namespace

void VString::reset() {
  // Units with owns 0 are only forgotten, not freed.
  if (owns && text != nullptr) VFreeSysHeap2(text);
  length = 0;
  owns = 1;
  rows = 0;
  text = nullptr;
}

int VString::setUnits(const uint16_t* p, int n) {
  // reset comes before the copy, so p must not point at units this string owns.
  reset();
  if (n <= 0) return n == 0 ? 1 : 0;
  if (static_cast<uint32_t>(n) > kMaxUnits || p == nullptr) return 0;
  auto* t = static_cast<uint16_t*>(VMallocSysHeap2(static_cast<size_t>(n) * 2));
  if (t == nullptr) return 0;
  std::memcpy(t, p, static_cast<size_t>(n) * 2);
  text = t;
  length = static_cast<uint16_t>(n);
  rows = static_cast<uint8_t>(strRows(text, length));
  return 1;
}

int VString::readUnits(uint64_t at, uint32_t n) {
  if (n == 0) return 1;
  // The count comes from the file: bound it before it becomes the 16-bit length.
  if (n > kMaxUnits || pfile == nullptr || !pfile->fitsRecords(at, n, 2)) return 0;
  auto* t = static_cast<uint16_t*>(VMallocSysHeap2(size_t{n} * 2));
  if (t == nullptr) return 0;
  auto* raw = reinterpret_cast<unsigned char*>(t);
  if (!pfile->readAt(at, raw, size_t{n} * 2)) {
    VFreeSysHeap2(t);
    return 0;
  }
  // Converts in place: each step reads and writes the same two bytes, so no unit is overwritten
  // before it is read.
  for (uint32_t k = 0; k < n; ++k) t[k] = vbytes::loadU16Le(raw + 2 * k);
  text = t;
  length = static_cast<uint16_t>(n);
  rows = static_cast<uint8_t>(strRows(text, length));
  return 1;
}

int VString::initLabelString(int o) {
  reset();
  uint32_t n = 0;
  if (pfile == nullptr || o < 0 || !pfile->readU32At(static_cast<uint64_t>(o), &n)) return 0;
  // With a count of 5 at offset 100, the units lie at 104..113.
  return readUnits(static_cast<uint64_t>(o) + 4, n);
}

int VString::initLibString(int o) {
  reset();
  uint32_t n = 0, at = 0;
  if (pfile == nullptr || o < 0 || !pfile->readU32At(static_cast<uint64_t>(o), &n) ||
      !pfile->readU32At(static_cast<uint64_t>(o) + 4, &at))
    return 0;
  return readUnits(at, n);
}

int VString::strRows(const uint16_t* p, int n) {
  if (n <= 0 || p == nullptr) return 0;
  int r = 1;
  for (int k = 0; k < n; ++k)
    if (p[k] == kCr) ++r;
  // The row count is one byte wide.
  return r > 255 ? 255 : r;
}

int VString::charHeit(const VFont& f) const {
  if (f.isTtf()) {
    for (int k = 0; k < length; ++k) {
      const VSize s = f.charSize(text[k], kEncUnicode);
      if (s.width > 0 && s.height > 0) return s.height;
    }
  }
  return f.size;
}

VRect VString::strRegion(const VFont& f, int lineGap, int charGap) const {
  const VCharEncode enc = f.isTtf() ? kEncUnicode : kEncProject;
  int w = 0, line = 0;
  for (int k = 0; k < length; ++k) {
    // For the units A, B, 13, C, each letter 8 wide and charGap 2, the lines measure 20 and 10, so
    // w is 20. Two rows of size 16 with lineGap 4 make h 40.
    if (text[k] == kCr && k != length - 1) {
      if (line > w) w = line;
      line = 0;
      continue;
    }
    line += f.charSize(text[k], enc).width + charGap;
  }
  if (line > w) w = line;
  const int h = rows * (charHeit(f) + lineGap);
  return VRect(0, 0, w, h);
}

int VString::prsExFmtStr() {
  int changed = 0;
  int i = 0;
  while (i < length) {
    if (text[i] != kMarker) {
      ++i;
      continue;
    }
    int j = i + 1;
    while (j < length && text[j] != kMarker) ++j;
    // An opening marker without a partner ends the scan and stays in the text.
    if (j >= length) break;
    if (j > i + 1) {
      text[i] = ' ';
      text[j] = ' ';
      changed = 1;
    }
    i = j + 2;
  }
  return changed;
}

void VString::put(int i, const char* s, int n) {
  bool end = false;
  for (int k = 0; k < n; ++k) {
    // Once s has ended the rest becomes spaces, but s[k] is still read, so s needs n readable
    // characters.
    if (s[k] == 0) end = true;
    text[i + k] = end ? ' ' : static_cast<unsigned char>(s[k]);
  }
}

void VString::resume(const uint16_t* backup) {
  if (backup != nullptr && length > 0) std::memcpy(text, backup, size_t{length} * 2);
}

int VString::parseFormatStr(uint16_t* backup) {
  // prsFmtStr2 makes the backup itself; for older formats it is made here, before a unit changes.
  if (hmiVersion() >= 23) return prsFmtStr2(backup);
  if (backup != nullptr && length > 0) std::memcpy(backup, text, size_t{length} * 2);
  return prsFmtStr1();
}

int VString::prsFmtStr1() {
  int changed = 0;
  const int len = length;  // signed: short strings give a negative limit
  for (int i = 0; i < len - 3; ++i) {
    if (text[i] == '%' && isDigit(text[i + 1]) && isDigit(text[i + 2]) && text[i + 3] == 'd') {
      char buf[32];
      const int n = digit(text[i + 1]) * 10 + digit(text[i + 2]);
      // The register is shown as unsigned, so -1 counts as 65535. A value of 7 becomes three
      // spaces and a 7; put takes four characters, whatever the number's length.
      std::snprintf(buf, sizeof buf, "%4d", static_cast<int>(static_cast<uint16_t>(lw(n))));
      put(i, buf, 4);
      changed = 1;
      i += 3;
    }
  }
  return changed;
}

int VString::prsFmtStr2(uint16_t* backup) {
  if (backup != nullptr && length > 0) std::memcpy(backup, text, size_t{length} * 2);
  int changed = 0;
  const int len = length;
  char buf[64];
  int i = 0;
  // This limit fits the forms of four units; the longer ones check their own length before reading
  // further ahead.
  while (i < len - 3) {
    const uint16_t* t = text;
    if (t[i] == '%' && isDigit(t[i + 1]) && isDigit(t[i + 2])) {
      const int nn = digit(t[i + 1]) * 10 + digit(t[i + 2]);
      int used = 0;
      if (t[i + 3] == 'd') {
        std::snprintf(buf, sizeof buf, "%4d", lw(nn));
        used = 4;
      } else if (i + 4 < len && isDigit(t[i + 3]) && t[i + 4] == 'd') {
        std::snprintf(buf, sizeof buf, "%5d", lw(nn * 10 + digit(t[i + 3])));
        used = 5;
      } else if (t[i + 3] == 's') {
        // Each of the two registers supplies one character code. used stays 0, since the units are
        // written here and not by put.
        const int a = lw(nn), b = lw(nn + 1);
        text[i] = ' ';
        text[i + 1] = ' ';
        text[i + 2] = a == 0 ? ' ' : static_cast<uint16_t>(a);
        text[i + 3] = b == 0 ? ' ' : static_cast<uint16_t>(b);
        changed = 1;
        i += 3;
      } else if (i < len - 5 && t[i + 3] == 'f' && isDigit(t[i + 4]) && t[i + 5] == 'd') {
        // For %12f2d with 1234 in register 12, scale is 100, fmt is %3.2f and num is 12.34, padded
        // on the left to six characters.
        const int k = digit(t[i + 4]);
        float scale = 1.0f;
        for (int e = 0; e < k; ++e) scale *= 10.0f;
        const float v = static_cast<float>(lw(nn)) / scale;
        char fmt[16];
        std::snprintf(fmt, sizeof fmt, "%%%d.%df", 5 - k, k);
        // Large enough for any K up to 9 before the cut to 6.
        char num[64];
        std::snprintf(num, sizeof num, fmt, static_cast<double>(v));
        const int n = static_cast<int>(std::strlen(num));
        if (n < 6)
          std::snprintf(buf, sizeof buf, "%6s", num);
        else
          std::snprintf(buf, sizeof buf, "%.6s", num);
        used = 6;
      } else if (i < len - 7 && isDigit(t[i + 3]) && isDigit(t[i + 4]) && t[i + 5] == 'T' && t[i + 6] == 'M' &&
                 t[i + 7] == '#') {
        // %0120TM# gives n = 1 * 100 + 2 * 10 + 0 = 120, so registers 120, 121 and 122 supply the
        // three fields.
        const int n = nn * 100 + digit(t[i + 3]) * 10 + digit(t[i + 4]);
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", lw(n) % 100, lw(n + 1) % 100, lw(n + 2) % 100);
        used = 8;
      }
      if (used > 0) {
        put(i, buf, used);
        changed = 1;
        i += used - 1;
      }
    }
    if (i < len - 7 && (unitsEqual(text + i, "%h:mm:s#") || unitsEqual(text + i, "%y:mm:d#"))) {
      // tm_year counts from 1900 and tm_mon from 0, hence the sums below: the year 2031 shows as
      // 31.
      const std::tm tm = board::panelTm();
      if (text[i + 1] == 'h')
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
      else
        std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", tm.tm_year + 1900 - 2000, tm.tm_mon + 1, tm.tm_mday);
      put(i, buf, 8);
      changed = 1;
      i += 8;
      continue;
    }
    ++i;
  }
  return changed;
}
