// The CSV reader on the last row of a 10000-line daily file: with the reload
// bit set (the whole file read again, as after every appended line) and on
// the loaded data (a scan to the line), each beside a plain pread of the
// whole file. csv_bench_coord.cpp, when present, adds its rows to this program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "board/PanelPath.h"
#include "core/base/VBuildConst.h"
#include "core/base/VBytes.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VShareMem.h"
#include "history/VCsvInf.h"
#include "history/VCsvLog.h"

namespace {

// setUp creates a temporary panel root, writes the daily file there and loads it once through a
// VCsvSamp; the benchmarks then reuse that one reader and the path and size of the file. main
// registers the rows after setUp, and once the run is over destroys the reader before it deletes
// the folder.
constexpr int kLines = 10000;
std::string rootDir, filePath;
std::vector<unsigned char> project;
std::unique_ptr<VHmiFile> hmi;
std::unique_ptr<VCsvSamp> reader;
off_t fileSize = 0;

bool setUp() {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a string
  // literal.
  char tmpl[] = "/tmp/csv_bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return false;
  rootDir = tmpl;
  board::setPanelRoot(rootDir);
  constexpr uint32_t kInfo = build_const::kShmInfoSize;
  // The trailing () zeroes the block. It is kept until the process ends, because VLwObj is given
  // its address.
  static uint8_t* const seg = new uint8_t[shm::layoutFor(kInfo).total]();
  shm::writeHeader(seg, kInfo);
  VLwObj::Instance()->mapShareMem(seg, static_cast<uint32_t>(shm::layoutFor(kInfo).total));
  VLwObj::Instance()->setLBDat(VCsvFile::kLbMounted, 1);
  std::filesystem::create_directories(rootDir + "/disk/sd/trend/b");
  filePath = rootDir + "/disk/sd/trend/b/20240115.csv";
  {
    std::ofstream out(filePath, std::ios::binary);
    out << "TIME,CH0,CH1,\n";
    char line[64];
    for (int i = 0; i < kLines; ++i) {
      // One row per second from midnight: the first is "00:00:00,0,10000," and the last, i = 9999,
      // is "02:46:39,9999,1,".
      std::snprintf(line, sizeof line, "%02d:%02d:%02d,%d,%d,\n", i / 3600 % 24, i / 60 % 60, i % 60, i, kLines - i);
      out << line;
    }
  }
  fileSize = static_cast<off_t>(std::filesystem::file_size(filePath));
  project.assign(64 + VCsvFile::kRecordSize, 0);
  // The record starts at offset 64, the value also passed to VCsvSamp, and this name lies 4 bytes
  // into it. It has to match the folder "b" created above.
  std::memcpy(project.data() + 68, "b", 1);
  hmi.reset(VHmiFile::fromMemory(project.data(), project.size()));
  pfile = hmi.get();
  reader = std::make_unique<VCsvSamp>(64, 1);
  char dst[4096];
  short info[7];
  const timeval t{0, 0};
  // Rows count from 0 without the heading line, so the last is 9999 and nItems() must be 10000.
  // This load also means the row without reload starts with the data already in memory.
  return reader->loadItem(&t, info, dst, sizeof dst, kLines - 1, 0, 0) > 0 && reader->nItems() == kLines;
}

void loadLast(benchmark::State& state, bool reload) {
  char dst[4096];
  short info[7];
  const timeval t{0, 0};
  for (auto _ : state) {
    // The flag is set again before each call, so that every pass reads the file and not just the
    // first.
    if (reload) reader->creatCsvInf()->setReload();
    benchmark::DoNotOptimize(reader->loadItem(&t, info, dst, sizeof dst, kLines - 1, 0, 0));
  }
  // Both variants report the file's size per pass; without reload the figure is nominal, as it
  // scans loaded data.
  state.SetBytesProcessed(state.iterations() * fileSize);
}

void preadWhole(benchmark::State& state) {
  // Allocated outside the loop: a pass times open, one pread and close.
  std::vector<char> buf(static_cast<size_t>(fileSize));
  for (auto _ : state) {
    const int fd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(::pread(fd, buf.data(), buf.size(), 0));
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * fileSize);
}

}  // namespace

int main(int argc, char** argv) {
  if (!setUp()) {
    std::fputs("csv_bench: set-up failed\n", stderr);
    return 1;
  }
  // The last argument is handed on to loadLast as its reload parameter.
  benchmark::RegisterBenchmark("csv_loadItem/reload_last_of_10000", loadLast, true);
  benchmark::RegisterBenchmark("csv_loadItem/loaded_last_of_10000", loadLast, false);
  benchmark::RegisterBenchmark("pread/10000_line_file", preadWhole);
  const int rc =
      benchratio::runWithRatios(argc, argv,
                                {{"csv_reload/pread", "csv_loadItem/reload_last_of_10000", "pread/10000_line_file"},
                                 {"csv_loaded/pread", "csv_loadItem/loaded_last_of_10000", "pread/10000_line_file"}});
  reader.reset();
  std::error_code ec;
  // The error_code form does not throw, so a failed removal leaves the exit status of the run as
  // it is.
  std::filesystem::remove_all(rootDir, ec);
  return rc;
}
