// CSV files as the operation log finds them on a medium: a file already in
// the log folder (any bytes, its count line too) and other names beside it,
// then lines appended through VCsvLog, which reads the file's size, its
// count line and the folder's names. Every call ends (ASan); nothing
// outside the log folder changes; a file that was there keeps its bytes
// except the count digits (bytes 2..17 of a fixed file) and grows only at
// its end; changed count digits are 8 UTF-16 digits that count one more
// line than before and never pass the limit; a removed name is a day
// file's (its number first, ".csv" in it) and no more are removed than the
// names beyond the limit.
//
// Input:
//   [0]      bit 0 fixed file, bit 1 milliseconds; bit 2 a block buffer of
//            [2] x 8 bytes
//   [1]      the limit (files or lines)
//   [2]      block size / 8
//   [3]      appends, 1..8 (each an hour later, [4] days after the first)
//   [4]      days between the first and the second half of the appends
//   [5..12]  the folder name (NUL-padded; refused names write nothing)
//   [13..14] u16 length L, then L bytes: the file found in the folder (the
//            file of the first append); absent when L is 0xFFFF
//   then     "\n"-separated names made beside it (at most 32)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VTimer.h"
#include "fuzz/CsvFuzzRoot.h"
#include "history/VCsvLog.h"

namespace {

using fuzzcsv::check;
using fuzzcsv::rootDir;

const std::string kOutside = "disk/sd/outside.csv";

void setUp() {
  fuzzcsv::setUpRoot("csvlog_fuzz");
  timerSetManual(true);
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every file below the root with its bytes.
std::map<std::string, std::string> snapshot() {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(rootDir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec)) files[std::filesystem::relative(it->path(), rootDir).string()] = readAll(it->path());
  }
  return files;
}

// A day file's name: a file of the folder itself whose name begins with
// its number and holds ".csv".
bool dailyName(const std::string& name) {
  return !name.empty() && name[0] >= '0' && name[0] <= '9' && name.find(".csv") != std::string::npos &&
         name.find('/') == std::string::npos;
}

// The count line's value: the leading digits of 8 UTF-16 units at byte 2.
int64_t countOf(const std::string& f) {
  int64_t n = 0;
  for (size_t i = 0; i < 8 && 2 + 2 * i + 1 < f.size(); ++i) {
    const unsigned c = static_cast<unsigned char>(f[2 + 2 * i]) | static_cast<unsigned char>(f[3 + 2 * i]) << 8;
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool wideDigits(const std::string& f, size_t at) {
  for (size_t i = 0; i < 8; ++i) {
    if (f[at + 2 * i] < '0' || f[at + 2 * i] > '9' || f[at + 2 * i + 1] != 0) return false;
  }
  return true;
}

timeval when(int day, int hour) {
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 0;
  tm.tm_mday = 15 + day;
  tm.tm_hour = hour;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  return timeval{timegm(&tm), 123456};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (rootDir.empty()) setUp();
  constexpr size_t kHead = 15;
  if (size < kHead || size > 16384) return 0;
  const bool fixed = (data[0] & 1) != 0;
  const uint32_t flags = data[0] & 3;
  const uint32_t limit = data[1];
  const uint32_t block = (data[0] & 4) != 0 ? 8u * data[2] : 0;
  const int appends = 1 + data[3] % 8;
  const int laterDays = data[4] % 64;
  char name[33] = {};
  std::memcpy(name, data + 5, 8);
  const uint16_t found = vbytes::loadU16Le(data + 13);
  const size_t foundLen = found == 0xFFFF ? 0 : std::min<size_t>(found, size - kHead);
  const std::string foundBytes(reinterpret_cast<const char*>(data + kHead), foundLen);

  std::error_code ec;
  std::filesystem::remove_all(rootDir + "/disk", ec);
  std::filesystem::create_directories(rootDir + "/disk/sd/log", ec);
  writeAll(rootDir + "/" + kOutside, "outside");
  const std::string sname(name);
  // An empty name is the log folder itself.
  const bool plain = sname.find('/') == std::string::npos && sname != "." && sname != "..";
  const std::string folder = sname.empty() ? "disk/sd/log/" : "disk/sd/log/" + sname + "/";
  std::vector<std::string> madeNames;
  if (plain) {
    std::filesystem::create_directories(rootDir + "/" + folder, ec);
    const timeval t0 = when(0, 0);
    char first[64];
    if (fixed) {
      std::snprintf(first, sizeof first, "%s", name);
    } else {
      std::tm tm{};
      gmtime_r(&t0.tv_sec, &tm);
      std::snprintf(first, sizeof first, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    }
    if (found != 0xFFFF) writeAll(rootDir + "/" + folder + first + ".csv", foundBytes);
    // The names beside it.
    size_t at = kHead + foundLen;
    while (at < size && madeNames.size() < 32) {
      const uint8_t* nl = static_cast<const uint8_t*>(std::memchr(data + at, '\n', size - at));
      const size_t end = nl != nullptr ? static_cast<size_t>(nl - data) : size;
      std::string n(reinterpret_cast<const char*>(data + at), end - at);
      at = end + 1;
      if (n.empty() || n.size() > 40 || n.find('/') != std::string::npos || n.find('\0') != std::string::npos ||
          n == "." || n == "..")
        continue;
      writeAll(rootDir + "/" + folder + n, "x");
      madeNames.push_back(n);
    }
  }

  // The settings record at 64 of a small project file.
  fuzzcsv::Project project;
  unsigned char* rec = project.record();
  vbytes::storeU32Le(rec, flags);
  std::memcpy(rec + 4, name, 8);
  vbytes::storeU32Le(rec + 36, limit);
  vbytes::storeU32Le(rec + 40, block);
  project.load();
  timer_info.store(1000);

  {
    VCsvLog log(fuzzcsv::Project::kAt, 1);
    check(log.usable() == plain);
    for (int i = 0; i < appends; ++i) {
      const timeval t = when(i < appends / 2 ? 0 : laterDays, i);
      const std::u16string text = u"user\tline " + std::u16string(1, static_cast<char16_t>(u'0' + i));
      std::map<std::string, std::string> prev = snapshot();
      const int r = log.appendItem(&t, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()));
      check(r == 0 || r == 1);
      if (!plain) check(r == 0);
      const std::map<std::string, std::string> now = snapshot();
      int removed = 0;
      for (const auto& [path, bytes] : prev) {
        const auto it = now.find(path);
        if (it == now.end()) {
          // Only daily names in the folder go, and only for daily files.
          check(!fixed && path.compare(0, folder.size(), folder) == 0 && dailyName(path.substr(folder.size())));
          ++removed;
          continue;
        }
        const std::string& after = it->second;
        if (after == bytes) continue;
        check(plain && path.compare(0, folder.size(), folder) == 0 && after.size() >= bytes.size());
        const bool counted = fixed && limit != 0 && bytes.size() >= 18;
        const size_t keepFrom = counted ? 18 : bytes.size();
        if (counted) {
          check(after.compare(0, 2, bytes, 0, 2) == 0 && after.compare(18, bytes.size() - 18, bytes, 18) == 0);
          if (after.compare(2, 16, bytes, 2, 16) != 0) {
            check(wideDigits(after, 2) && countOf(after) <= limit);
            check(countOf(after) > countOf(bytes) && countOf(after) - countOf(bytes) <= appends);
          }
        } else {
          check(after.compare(0, keepFrom, bytes) == 0);
        }
      }
      // At most the numbered names beyond the limit go.
      int numbered = removed;
      for (const auto& [path, bytes] : now) {
        // New files lie in the folder.
        if (prev.count(path) == 0) check(plain && path.compare(0, folder.size(), folder) == 0);
        if (path.compare(0, folder.size(), folder) != 0) continue;
        const std::string n = path.substr(folder.size());
        numbered += n.find(".csv") != std::string::npos && n[0] >= '0' && n[0] <= '9';
      }
      check(removed <= std::max(0, numbered - static_cast<int>(limit)));
      timer_info.fetch_add(VCsvFile::kRmInterval + 1);
    }
  }
  const std::map<std::string, std::string> after = snapshot();
  const auto out = after.find(kOutside);
  check(out != after.end() && out->second == "outside");
  return 0;
}
