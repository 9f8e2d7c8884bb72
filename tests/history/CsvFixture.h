// CSV writers over a project file that holds one settings record, in a panel
// root whose SD card is mounted (its folder made, LB9153 set).
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "core/base/VTimer.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "history/VCsvLog.h"
#include "testkit/ChildProcess.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"

namespace csvtest {

using testkit::ProjectBuilder;
using Csv = ProjectBuilder::CsvSettings;
constexpr int kAt = 64;  // where the settings record lies in the test file

// 2024-01-15 14:05:09.123456 on the panel clock (hour, minute, second and
// day may be changed).
inline timeval at(int day = 15, int hour = 14, int min = 5, int sec = 9) {
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 0;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  return timeval{timegm(&tm), 123456};
}

// The UTF-16LE bytes of an ASCII text, commas as TAB (the file's own form).
inline std::string wide(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c == ',' ? '\t' : c;
    out += '\0';
  }
  return out;
}

inline const std::string kBom = "\xFF\xFE";

class CsvFixture : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    mapSegment(false);
    mountMedium(1);
    savedFile_ = pfile;
    savedVersion_ = glob_start_area.version_code;
    heapBefore_ = VSysHeapRecord::sysHeapUsedSize;
  }
  void TearDown() override {
    writer_.reset();
    pfile = savedFile_;
    glob_start_area.version_code = savedVersion_;
    file_.reset();
    timerResetForTest();
    EXPECT_EQ(VSysHeapRecord::sysHeapUsedSize, heapBefore_);
    LocalRegsFixture::TearDown();
  }

  // A mounted medium: its bit of LB9153..9155.
  void mountMedium(int medium) { VLwObj::Instance()->setLBDat(VCsvFile::kLbMounted + medium - 1, 1); }

  // The project file with the settings record at kAt (format version).
  void project(const Csv& s, int version = 26) {
    ProjectBuilder::Bytes b(kAt, 0);
    const ProjectBuilder::Bytes r = ProjectBuilder::csvSettings(version, s);
    b.insert(b.end(), r.begin(), r.end());
    writer_.reset();
    file_.reset(VHmiFile::fromMemory(b.data(), b.size()));
    pfile = file_.get();
    glob_start_area.version_code = version;
  }

  template <class W>
  W* make(const Csv& s, int medium = 1, int version = 26) {
    project(s, version);
    auto* w = new W(kAt, medium);
    writer_.reset(w);
    return w;
  }

  // Python's csv module over a file below the root: "ROWS WIDEST\n", the rows
  // after the first line and the widest field, as countsOf gives the reader's.
  std::string pythonCounts(const std::string& rel) {
    const char* script = R"(
import csv, io, sys
raw = open(sys.argv[1], 'rb').read()
if raw[:2] == b'\xff\xfe':
    text, sep = raw[2:].decode('utf-16-le'), '\t'
else:
    text, sep = raw.decode('latin-1'), ','
rows = list(csv.reader(io.StringIO(text, newline=''), delimiter=sep))[1:]
print(len(rows), max((len(f) for r in rows for f in r), default=0))
)";
    std::string out, err;
    EXPECT_EQ(testkit::exitCode(testkit::runProgram({"/usr/bin/python3", "-c", script, path(rel)}, &out, &err)), 0)
        << err;
    return out;
  }
  static std::string countsOf(const VCsvFile& w) {
    return std::to_string(w.nItems()) + " " + std::to_string(w.maxChs()) + "\n";
  }

  std::unique_ptr<VHmiFile> file_;
  std::unique_ptr<VCsvFile> writer_;
  VHmiFile* savedFile_ = nullptr;
  int32_t savedVersion_ = 0;
  int64_t heapBefore_ = 0;
};

}  // namespace csvtest
