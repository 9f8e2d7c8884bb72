// Texts of a CSV writer's name register (written by the PLC or any panel)
// through the folder rule and a write: the folder is the settings name or a
// plain name of its own (no "/", "\\", "..", control character, not blank,
// at most 63 characters), and every file made lies in that folder directly
// below the writer's "/log/" folder. Every call ends (ASan).
//
// Input:
//   [0]    the register's status byte (1 valid)
//   then   the register's bytes (at most 64)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/regs/VRegAddr.h"
#include "fuzz/CsvFuzzRoot.h"
#include "history/VCsvLog.h"
#include "screen/VWinCommBuf.h"

namespace {

using fuzzcsv::check;
using fuzzcsv::rootDir;

constexpr int kRegWords = 32;

bool plainFolder(const std::string& s) {
  if (s.empty() || s.size() > 63 || s == "." || s.find("..") != std::string::npos) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  return s.back() != ' ';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (rootDir.empty()) fuzzcsv::setUpRoot("csvname_fuzz");
  if (size < 1 || size > 1 + 2 * kRegWords) return 0;
  std::error_code ec;
  std::filesystem::remove_all(rootDir + "/disk", ec);
  std::filesystem::create_directories(rootDir + "/disk/sd", ec);

  // The settings: daily file "ops", the name register LW100, 32 words.
  fuzzcsv::Project project;
  unsigned char* rec = project.record();
  vbytes::storeU32Le(rec, VCsvFile::kNameReg);
  std::memcpy(rec + 4, "ops", 3);
  unsigned char* reg = rec + VCsvFile::kNameRegAt;
  reg[4] = 2;              // word width
  reg[5] = VRegAddr::kLW;  // area
  vbytes::storeU32Le(reg + 8, 100);
  vbytes::storeU16Le(reg + 12, kRegWords);
  project.load();
  {
    VCsvLog log(fuzzcsv::Project::kAt, 1);
    unsigned id = 0;
    check(log.getCommServerID(&id) == 1);
    VWinCommBuf g;
    g.commServerId = static_cast<int32_t>(id);
    g.itemCount = 1;
    g.addrs = new VRegAddr[1];
    log.setWinComBufIndex(&g, 1);
    check(g.dataSize == 1 + 2 * kRegWords);
    std::vector<unsigned char> block(g.dataSize, 0);
    block[0] = data[0];
    std::memcpy(block.data() + 1, data + 1, size - 1);
    g.data = block.data();

    char buf[VCsvFile::kSubDirSize];
    const std::string folder = log.getSubDir(buf);
    check(folder == "ops" || plainFolder(folder));
    const std::u16string text = u"user\tline";
    const timeval t{1705327509, 0};
    log.appendItem(&t, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()));
    const std::filesystem::path logDir = std::filesystem::path(rootDir) / "disk/sd/log";
    const std::filesystem::path want = logDir / folder / "20240115.csv";
    int files = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(rootDir + "/disk", ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (!it->is_regular_file(ec)) continue;
      ++files;
      check(it->path() == want);
      check(std::filesystem::weakly_canonical(it->path().parent_path(), ec).parent_path() ==
            std::filesystem::weakly_canonical(logDir, ec));
    }
    check(files == 1);
    delete[] g.addrs;
    g.data = nullptr;
  }
  return 0;
}
