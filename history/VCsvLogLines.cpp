// The lines of the three CSV histories: events, trend samples, operation log.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/VBytes.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VHmiTables.h"
#include "history/VCsvLog.h"
#include "history/VGraphChannel.h"

namespace {

constexpr uint16_t kTab = 9;

// The UTF-16 form of an ASCII text (comma as TAB) at out; units written.
size_t widen(const char* s, unsigned char* out) {
  // Writes no NUL. The returned count tells the caller where the next unit goes, at out + 2 * k.
  size_t k = 0;
  for (; s[k] != 0; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    vbytes::storeU16Le(out + 2 * k, c == ',' ? kTab : c);
  }
  return k;
}

// A text of at most cap characters; appends refused when they do not fit.
class Text {
 public:
  // cap leaves out the NUL, so buf must hold cap + 1 bytes.
  Text(char* buf, int cap) : buf_(buf), cap_(cap) { buf_[0] = 0; }
  bool add(const char* s) {
    const int n = static_cast<int>(std::strlen(s));
    // Refused as a whole, so the text never ends in half a value.
    if (len_ + n > cap_) return false;
    std::memcpy(buf_ + len_, s, static_cast<size_t>(n) + 1);
    len_ += n;
    return true;
  }
  int len() const { return len_; }
  int room() const { return cap_ - len_; }

 private:
  char* buf_;
  int cap_;
  int len_ = 0;
};

// One value of type at p as the file shows it, with its comma.
void formatValue(const VGraphChannel& c, const unsigned char* p, char* out, size_t n) {
  switch (c.dataType) {
    case kSampS16: std::snprintf(out, n, "%d,", vbytes::loadI16Le(p)); return;
    case kSampU16: std::snprintf(out, n, "%u,", vbytes::loadU16Le(p)); return;
    case kSampS32: std::snprintf(out, n, "%d,", vbytes::loadI32Le(p)); return;
    case kSampU32: std::snprintf(out, n, "%u,", vbytes::loadU32Le(p)); return;
    case kSampFloat:
    case kSampDouble: {
      double v = 0;
      if (c.dataType == kSampFloat) {
        // The value is put together from its bytes and then copied into the float, since p need
        // not be aligned for one.
        const uint32_t bits = vbytes::loadU32Le(p);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        v = f;
      } else {
        const uint64_t bits = vbytes::loadU64Le(p);
        std::memcpy(&v, &bits, sizeof v);
      }
      if (c.isTitled()) {
        char fmt[24];
        // Builds the format at run time: 2 decimals give "%2.2f,", which shows 3.14159 as "3.14,".
        // The width equals the decimals and so adds no padding.
        std::snprintf(fmt, sizeof fmt, "%%%d.%df,", c.ex.decimals, c.ex.decimals);
        std::snprintf(out, n, fmt, v);
      } else {
        std::snprintf(out, n, "%f,", v);
      }
      return;
    }
    // An unknown type still fills its column, so the values after it stay under their headings.
    default: std::snprintf(out, n, "0,");
  }
}

}  // namespace

// ---- Events.

VCsvEvent::VCsvEvent(int settingsOffset, int medium) : VCsvFile(settingsOffset, medium) {
  // Decides the form of the whole file and also how the text in item is read: as bytes, or as
  // UTF-16 units.
  if (hmiVersion() > 25) encoding_ = kUtf16;
}

int VCsvEvent::appendItem(const timeval* t, const void* item, int chars) {
  if (!usable_ || item == nullptr) return 0;
  const unsigned char* it = static_cast<const unsigned char*>(item);
  if (chars < 0) chars = 0;
  // line must start empty because loadFmtTime appends to it.
  char name[64], header[64], line[kMaxAsciiLine + 1] = "";
  loadCsvName(t, name);
  loadFmtTime(t, line);
  std::sprintf(line + std::strlen(line), "%d,", it[0]);
  loadHeader("TIME,ACT ,CONTENT,\n", header);

  int r = 0;
  if ((encoding_ & kUtf16) == 0) {
    // A longer text is cut so that the line with its LF keeps to 2047 bytes.
    size_t at = std::strlen(line);
    // The text stops at index 2046 at the latest, which leaves that index for the LF and 2047 for
    // the NUL.
    for (int i = 0; i < chars && at < kMaxAsciiLine - 1 && it[1 + i] != 0; ++i)
      line[at++] = static_cast<char>(it[1 + i]);
    line[at++] = '\n';
    line[at] = 0;
    r = store("/event/", name, line, header, static_cast<int>(at));
  } else {
    if (chars > kMaxTextUnits) chars = kMaxTextUnits;
    const size_t head = std::strlen(line);
    // The two extra units are the closing TAB and LF. A head of "07:08:09,0," has 11 units, so a
    // text of 5 makes 18 units or 36 bytes.
    const size_t units = head + static_cast<size_t>(chars) + 2;
    auto* wide = static_cast<unsigned char*>(VMallocSysHeap2(units * 2));
    if (wide == nullptr) return 0;
    size_t k = widen(line, wide);
    // The text starts at the odd offset 1 of item, so it is copied as bytes and not read as 16-bit
    // values. Its commas stay commas, since only the head went through widen.
    std::memcpy(wide + 2 * k, it + 1, static_cast<size_t>(chars) * 2);
    k += static_cast<size_t>(chars);
    vbytes::storeU16Le(wide + 2 * k, kTab);
    vbytes::storeU16Le(wide + 2 * k + 2, '\n');
    r = store("/event/", name, wide, header, static_cast<int>(units * 2));
    // May be freed at once, because store has either copied the line into the block or written it
    // out.
    VFreeSysHeap2(wide);
  }
  // Takes the file's mutex itself, so it must not be called with that mutex held.
  noteAppended(name, 1);
  return r;
}

int VCsvEvent::loadItem(const timeval* t, short* info, void* dst, int dstSize, unsigned line, int page, int flag) {
  char name[64];
  loadCsvName(t, name);
  // A line number above the int range is held at the largest int, so it does not turn negative.
  // For daily files load picks the file by page and flag, not by name.
  return load("/event/", name, info, dst, dstSize, static_cast<int>(line < 0x80000000u ? line : 0x7FFFFFFFu), page,
              flag);
}

// ---- Trend samples.

VCsvSamp::VCsvSamp(int settingsOffset, int medium) : VCsvFile(settingsOffset, medium) {}

void VCsvSamp::formatHeader(int v, int channels, char* out) const {
  Text h(out, kMaxLine);
  // Columns that would pass the longest header are left out.
  h.add((flags_ & kFixedFile) != 0 ? "DATE,TIME," : "TIME,");
  for (int c = 0; c < channels; ++c) {
    char col[32];
    std::snprintf(col, sizeof col, "CH%d,", c);
    // Only the first value of a channel is named, and the others get a blank heading: v = 3 gives
    // "CH0, , ,". col takes up to kMaxValues of them, which appendItem sees to.
    for (int k = 1; k < v; ++k) std::strcat(col, " ,");
    // The one character more is kept for the LF, so the add after the loop cannot be refused.
    if (h.room() < static_cast<int>(std::strlen(col)) + 1) break;
    h.add(col);
  }
  h.add("\n");
}

int VCsvSamp::formatSample(const timeval* t, const void* data, int v, int m, int channels, const VGraphChannel* ch,
                           char* out, int* lines) const {
  *lines = 0;
  out[0] = 0;
  if (data == nullptr || ch == nullptr || v <= 0 || m <= 0 || channels <= 0) return 0;
  const auto* base = static_cast<const unsigned char*>(data);
  // At most 4 values per channel are printed, but the offsets below still step by the full v,
  // since the data holds them all.
  const int shown = v < kMaxValues ? v : kMaxValues;
  const bool fixed = (flags_ & kFixedFile) != 0;
  // Room for the text and, when scrambled, its check byte; LFs included.
  Text s(out, kMaxLine - ((flags_ & kScrambled) != 0 ? 1 : 0));
  // Once set, no more values or lines are added, but the line in progress still gets its LF and is
  // counted.
  bool full = false;
  for (int g = 0; g < m && !full; ++g) {
    char col[64] = "";
    if (g == 0)
      loadFmtTime(t, col);
    else
      std::strcpy(col, fixed ? " , ," : " ,");
    if (s.room() < static_cast<int>(std::strlen(col)) + 1) break;
    s.add(col);
    int64_t at = 0;  // start of channel c's block
    for (int c = 0; c < channels && !full; ++c) {
      const int64_t size = sampDataBytes(ch[c].dataType);
      for (int k = 0; k < shown; ++k) {
        // The data lies channel by channel, each with m groups of v values. With v = 6, m = 2 and
        // 2-byte values, channel 1 starts at 24, and its value k = 3 of group 1 is at 24 + (6 + 3)
        // * 2 = 42.
        const int64_t off = at + (int64_t{g} * v + k) * size;
        // Large enough for the longest double in "%f", which has over 300 digits.
        char val[400];
        if (size == 0)
          std::strcpy(val, "0,");
        else if (off + size > kSampleBytes)
          break;  // beyond the sample buffer
        else
          formatValue(ch[c], base + off, val, sizeof val);
        // A value that would pass the longest sample ends the sample here.
        if (s.room() < static_cast<int>(std::strlen(val)) + 1) {
          full = true;
          break;
        }
        s.add(val);
      }
      at += int64_t{m} * v * size;
    }
    s.add("\n");
    ++*lines;
  }
  int len = s.len();
  if ((flags_ & kScrambled) != 0 && len > 0) {
    // The last LF is left out of the scrambling and its place goes to the check byte, with a new
    // LF behind it. A text of 50 characters becomes 49 scrambled ones, the check byte and the LF,
    // 51 in all. LFs between the lines are scrambled too, so the sample counts as one line.
    const int check = encryptNums(out, len - 1);
    out[len - 1] = static_cast<char>(check);
    out[len++] = '\n';
    out[len] = 0;
    *lines = 1;
  }
  return len;
}

int VCsvSamp::appendItem(const timeval* t, const void* data, int v, int m, int channels, const VGraphChannel* ch) {
  if (!usable_) return 0;
  char name[64], header[kMaxLine + 1], text[kMaxLine + 2];
  int lines = 0;
  const int len = formatSample(t, data, v, m, channels, ch, text, &lines);
  if (len <= 0) return 0;
  loadCsvName(t, name);
  // Uses the same cap of values as formatSample, so headings and values agree in number.
  formatHeader(v < kMaxValues ? v : kMaxValues, channels, header);
  // A sample of m lines counts m lines of a fixed file.
  const int r = store("/trend/", name, text, header, len, lines);
  noteAppended(name, lines);
  return r;
}

int VCsvSamp::loadItem(const timeval* t, short* info, void* dst, int dstSize, unsigned line, int page, int flag) {
  char name[64];
  loadCsvName(t, name);
  return load("/trend/", name, info, dst, dstSize, static_cast<int>(line < 0x80000000u ? line : 0x7FFFFFFFu), page,
              flag);
}

// ---- The operation log.

VCsvLog::VCsvLog(int settingsOffset, int medium) : VCsvFile(settingsOffset, medium) { encoding_ = kUtf16; }

int VCsvLog::appendItem(const timeval* t, const uint16_t* text, int chars) {
  if (!usable_) return 0;
  // A missing text still gives a line, with the time column and an empty content.
  if (text == nullptr || chars < 0) chars = 0;
  if (chars > kMaxTextUnits) chars = kMaxTextUnits;
  char name[64], header[64], col[64] = "";
  loadCsvName(t, name);
  loadHeader("TIME,USER,CONTENT,\n", header);
  loadFmtTime(t, col);

  const size_t units = std::strlen(col) + static_cast<size_t>(chars) + 2;
  auto* line = static_cast<unsigned char*>(VMallocSysHeap2(units * 2));
  if (line == nullptr) return 0;
  size_t k = widen(col, line);
  // Stores unit by unit, so the file is little-endian whatever the byte order of the processor.
  // Commas and zero units in the text go through unchanged.
  for (int i = 0; i < chars; ++i, ++k) vbytes::storeU16Le(line + 2 * k, text[i]);
  vbytes::storeU16Le(line + 2 * k, kTab);
  vbytes::storeU16Le(line + 2 * k + 2, '\n');
  // The length must be given in bytes: UTF-16 text holds zero bytes, so a string length would stop
  // at the first character.
  const int r = store("/log/", name, line, header, static_cast<int>(units * 2));
  VFreeSysHeap2(line);
  noteAppended(name, 1);
  return r;
}

int VCsvLog::loadItem(const timeval* t, short* info, void* dst, int dstSize, unsigned line, int page, int flag) {
  char name[64];
  loadCsvName(t, name);
  return load("/log/", name, info, dst, dstSize, static_cast<int>(line < 0x80000000u ? line : 0x7FFFFFFFu), page, flag);
}
