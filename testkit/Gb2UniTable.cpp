/*
 * Builds a 96 x 96 table of 16-bit units by asking iconv about one byte pair at a time, or takes
 * the entries from the caller. Both ways share one index rule and one writer, which stores the low
 * byte first.
 */
#include "testkit/Gb2UniTable.h"

#include <iconv.h>

#include <cerrno>
#include <fstream>

namespace testkit {

namespace {

// For the pair 0xB0 0xA1 this is 16 + 1 * 96 = 112. Both bytes must be at least 160, or the
// unsigned subtraction wraps.
size_t entryOf(unsigned b1, unsigned b2) { return (b1 - 160) + (b2 - 160) * kGb2UniSide; }

bool writeTable(const std::string& path, const std::vector<uint16_t>& t) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (uint16_t v : t) {
    const char le[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.write(le, 2);
  }
  // Closing first flushes the buffer, so a late write error still shows in good().
  out.close();
  return out.good();
}

}  // namespace

bool makeGb2Uni(std::vector<uint16_t>& table) {
  table.clear();
  iconv_t cd = iconv_open("UTF-16LE", "GB2312");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  table.assign(kGb2UniSide * kGb2UniSide, 0);
  // Lead and trail bytes of GB2312 are 0xA1..0xFE; 160 and 255 never map.
  for (unsigned b1 = 0xA1; b1 <= 0xFE; ++b1) {
    for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2) {
      char in[2] = {static_cast<char>(b1), static_cast<char>(b2)};
      unsigned char out[8] = {};
      char* ip = in;
      char* op = reinterpret_cast<char*>(out);
      size_t il = sizeof in, ol = sizeof out;
      // Resets the conversion state, so a pair that failed cannot affect the next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // One UTF-16 unit only: a pair that needs more (or none) stays 0.
      if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 && sizeof out - ol == 2)
        table[entryOf(b1, b2)] = static_cast<uint16_t>(out[0] | out[1] << 8);
    }
  }
  iconv_close(cd);
  return true;
}

bool writeGb2Uni(const std::string& path) {
  std::vector<uint16_t> t;
  return makeGb2Uni(t) && writeTable(path, t);
}

bool writeGb2UniEntries(const std::string& path, const std::vector<std::pair<uint16_t, uint16_t>>& entries) {
  std::vector<uint16_t> t(kGb2UniSide * kGb2UniSide, 0);
  for (const auto& [pair, uni] : entries) {
    const unsigned b1 = pair & 0xFF, b2 = pair >> 8;
    // Checked before the file is opened, so a bad entry leaves an existing file untouched.
    if (b1 < 160 || b2 < 160) return false;
    t[entryOf(b1, b2)] = uni;
  }
  return writeTable(path, t);
}

}  // namespace testkit
