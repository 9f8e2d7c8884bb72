// The world of the CSV targets: a temporary panel root removed at exit, a
// register segment with the SD card's mounted bit, and a small project file
// holding the one settings record a writer or reader is made from.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/PanelPath.h"
#include "core/base/VBuildConst.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VShareMem.h"
#include "fuzz/FuzzTempDir.h"
#include "history/VCsvLog.h"

namespace fuzzcsv {

inline void check(bool ok) {
  if (!ok) std::abort();
}

inline std::string rootDir;

// Once per process; prefix names the temporary directory.
inline void setUpRoot(const char* prefix) {
  constexpr uint32_t kInfo = build_const::kShmInfoSize;
  constexpr shm::Layout kLayout = shm::layoutFor(kInfo);
  rootDir = fuzztmp::makeDir(prefix);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(rootDir, ec);
  });
  board::setPanelRoot(rootDir);
  // The segment outlives the exit handlers: it is never freed.
  static uint8_t* const seg = new uint8_t[kLayout.total]();
  shm::writeHeader(seg, kInfo);
  VLwObj::Instance()->mapShareMem(seg, static_cast<uint32_t>(kLayout.total));
  VLwObj::Instance()->setLBDat(VCsvFile::kLbMounted, 1);  // the SD card
}

// A project file with the settings record at kAt, zeroed until the target
// fills record(); after load() it is the loaded project until it goes.
class Project {
 public:
  static constexpr int kAt = 64;

  Project() : bytes_(kAt + VCsvFile::kRecordSize, 0) {}
  ~Project() {
    if (hmi_) pfile = saved_;
  }
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;

  unsigned char* record() { return bytes_.data() + kAt; }
  void load() {
    hmi_.reset(VHmiFile::fromMemory(bytes_.data(), bytes_.size()));
    saved_ = pfile;
    pfile = hmi_.get();
  }

 private:
  std::vector<unsigned char> bytes_;
  std::unique_ptr<VHmiFile> hmi_;
  VHmiFile* saved_ = nullptr;
};

}  // namespace fuzzcsv
