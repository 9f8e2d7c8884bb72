// csvunscramble FILE: writes the scrambled trend CSV file FILE as plain text
// to standard output: its count line and header as they are, each sample
// line unscrambled (its check byte tested and dropped). A file that is not
// a scrambled sample file gives one line on standard error and exit 1;
// wrong arguments exit 2.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/base/VSettings.h"

namespace {

int refuse(const char* file, const char* why, int line) {
  std::fprintf(stderr, "csvunscramble: %s: not a scrambled sample file (%s, line %d)\n", file, why, line);
  return 1;
}

bool startsWith(const std::string& s, const char* p) { return s.compare(0, std::char_traits<char>::length(p), p) == 0; }

// The plain text of one scrambled line (its check byte last); false when it
// is not one.
bool unscramble(const std::string& line, std::string* out) {
  if (line.size() < 2) return false;
  const int len = static_cast<int>(line.size()) - 1;
  const unsigned char check = static_cast<unsigned char>(line[static_cast<size_t>(len)]);
  if ((check & 0x80) == 0) return false;
  unsigned sum = 0;
  out->clear();
  for (int i = 0; i < len; ++i) {
    const unsigned char b = static_cast<unsigned char>(line[static_cast<size_t>(i)]);
    if (b < 0x40 || b > 0x4F) return false;
    const int code = (b ^ settings::kCsvNumTable[i % 16] ^ settings::kCsvNumTable[16 + (len - i) % 16]) & 0xF;
    // The one character outside the alphabet a sample holds is the LF
    // between the lines of a multi-record sample.
    const char c = code == settings::kCsvNumOther ? '\n' : settings::kCsvNumCodes[code];
    sum ^= static_cast<unsigned char>(c);
    out->push_back(c);
  }
  return ((sum | 0x80) & 0xFF) == check;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: csvunscramble FILE\n");
    return 2;
  }
  const char* file = argv[1];
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "csvunscramble: %s: cannot be read\n", file);
    return 1;
  }
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out;
  size_t at = 0;
  int lineNo = 0;
  bool header = false;
  while (at < all.size()) {
    const size_t lf = all.find('\n', at);
    if (lf == std::string::npos) return refuse(file, "a line without its end", lineNo + 1);
    const std::string line = all.substr(at, lf - at);
    at = lf + 1;
    ++lineNo;
    if (!header) {
      // An optional count line "%08d,", then the header.
      if (lineNo == 1 && line.size() == 9 && line[8] == ',' && line.find_first_not_of("0123456789") == 8) {
        out += line + "\n";
        continue;
      }
      if (!startsWith(line, "TIME,") && !startsWith(line, "DATE,TIME,")) return refuse(file, "no header", lineNo);
      out += line + "\n";
      header = true;
      continue;
    }
    std::string plain;
    if (!unscramble(line, &plain)) return refuse(file, "not scrambled", lineNo);
    out += plain + "\n";
  }
  if (!header) return refuse(file, "no header", lineNo);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
