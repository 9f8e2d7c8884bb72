// One CSV history file as the reader finds it on a medium: fixed or daily,
// ASCII or UTF-16 by its FF FE. The reader loads lines 0 .. nItems + 1 into
// a buffer of a chosen size followed by guard bytes; every call ends (ASan),
// the guard bytes stay, a result never passes the buffer, the time record
// is cleared on -1, and the lines of a daily file past its count read -1.
//
// Input:
//   [0]    bit 0 fixed file; bits 1..3 the buffer size (table below)
//   then   the file's bytes
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "fuzz/CsvFuzzRoot.h"
#include "history/VCsvInf.h"
#include "history/VCsvLog.h"

namespace {

using fuzzcsv::check;
using fuzzcsv::rootDir;

constexpr int kSizes[8] = {4096, 1, 2, 7, 64, 255, 256, 8192};
constexpr int kGuard = 32;
constexpr int kMaxLines = 400;

void setUp() {
  fuzzcsv::setUpRoot("csv_reader");
  std::error_code ec;
  std::filesystem::create_directories(rootDir + "/disk/sd/trend/fz", ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (rootDir.empty()) setUp();
  if (size < 1 || size > 65536) return 0;
  const bool fixed = (data[0] & 1) != 0;
  const int dstSize = kSizes[(data[0] >> 1) & 7];
  const std::string file = rootDir + "/disk/sd/trend/fz/" + (fixed ? "fz.csv" : "20240115.csv");
  std::error_code ec;
  std::filesystem::remove(rootDir + "/disk/sd/trend/fz/fz.csv", ec);
  std::filesystem::remove(rootDir + "/disk/sd/trend/fz/20240115.csv", ec);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }

  fuzzcsv::Project project;
  unsigned char* rec = project.record();
  vbytes::storeU32Le(rec, fixed ? VCsvFile::kFixedFile : 0u);
  std::memcpy(rec + 4, "fz", 2);
  project.load();
  {
    VCsvSamp reader(fuzzcsv::Project::kAt, 1);
    std::vector<unsigned char> buf(static_cast<size_t>(dstSize + kGuard));
    const timeval t{0, 0};
    int lines = 0;
    for (int line = 0; line <= int64_t{lines} + 1 && line < kMaxLines; ++line) {
      std::memset(buf.data(), 0xA5, buf.size());
      short info[VCsvInf::kInfoItems];
      const int r = reader.loadItem(&t, info, buf.data(), dstSize, static_cast<unsigned>(line), 0, 0);
      lines = reader.nItems();
      check(lines >= 0 && reader.maxChs() >= 0 && reader.nCols() >= 0 && reader.nCols() <= 255);
      check(reader.nContents() >= 0);
      for (int i = dstSize; i < dstSize + kGuard; ++i) check(buf[static_cast<size_t>(i)] == 0xA5);
      const bool wide = reader.csvInf() != nullptr && reader.csvInf()->isUtf16();
      if (r < 0) {
        check(r == -1);
        for (short s : info) check(s == 0);
      } else if (wide) {
        check(r <= dstSize / 2);
      } else {
        check(r < dstSize && buf[static_cast<size_t>(r)] == 0 &&
              std::strlen(reinterpret_cast<char*>(buf.data())) == static_cast<size_t>(r));
      }
      if (!fixed && line >= lines) check(r == -1);
    }
  }
  return 0;
}
