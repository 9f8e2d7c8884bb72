// Any bytes as a downloaded package (memory slot 0) through the loader, in a
// fresh application directory each run: nothing read past the package
// (ASan), every file written is one of the loader's names in the
// application directory and nothing else in the panel root changes name, no
// temporary file is left, and a package refused as bad (-3), short (-4) or
// out of the servo zone (-5) writes nothing at all.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "fuzz/ServoFuzzRoot.h"
#include "servo/ee.h"
#include "servo/loadhelpers.h"
#include "servo/memfiles.h"
#include "servo/package.h"
#include "servo/state.h"

namespace {

namespace fs = std::filesystem;
using namespace servo;

std::set<std::string> outside;  // the root's paths outside the application directory

std::set<std::string> rootPaths() {
  std::set<std::string> s;
  for (const auto& e : fs::recursive_directory_iterator(fuzzservo::rootDir)) {
    const std::string p = e.path().string();
    if (p.rfind(fuzzservo::rootDir + "/app", 0) != 0) s.insert(p);
  }
  return s;
}

bool loaderName(const std::string& n) {
  static const std::set<std::string> fixed = {"gui", "plcgate", "servo.bak", "lpt_drv.so", "uncompile",
                                              "libfreetype.so", "HMI0.hmi"};
  if (fixed.count(n)) return true;
  for (const char* prefix : {"drv_p", "sim_drv_p", "macro_", "font_"}) {
    const std::string p(prefix);
    if (n.rfind(p, 0) != 0) continue;
    const std::string rest = n.substr(p.size());
    const size_t dot = rest.find('.');
    if (dot == std::string::npos || dot == 0 || dot > 5) return false;
    for (size_t i = 0; i < dot; ++i)
      if (rest[i] < '0' || rest[i] > '9') return false;
    const std::string suffix = rest.substr(dot);
    return suffix == (p == "font_" ? ".ttf" : ".so");
  }
  return false;
}

void setUp() {
  fuzzservo::setUpRoot("package_fuzz");
  eeprom_shadow[kEeModel] = 130;  // EEPROM through "/dev/eeprom"
  vbytes::storeU16Le(eeprom_shadow + 8, 3000);
  fuzzservo::writeFile(fuzzservo::rootDir + "/dev/eeprom", eeprom_shadow, kEeBytes);
  const std::vector<unsigned char> sram(8192, 0);
  fuzzservo::writeFile(fuzzservo::rootDir + "/dev/sram-mmap", sram.data(), sram.size());
  outside = rootPaths();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (fuzzservo::rootDir.empty()) setUp();
  const std::string app = fuzzservo::rootDir + "/app";
  for (const auto& e : fs::directory_iterator(app)) fs::remove_all(e.path());
  vbytes::storeU16Le(eeprom_shadow + 4, 100);
  vbytes::storeU16Le(eeprom_shadow + 6, 200);
  vbytes::storeU16Le(eeprom_shadow + 8, 3000);
  IsWriteGui = IsWriteServo = 1;
  reset_load_bar();
  mem_file_put(0, std::vector<unsigned char>(data, data + size));

  const int r = LoadPrj(0, 0);

  VClose(0);
  if (r > 0 || r < kPkgServoZone) std::abort();
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(app)) {
    if (!e.is_regular_file() || e.is_symlink() || !loaderName(e.path().filename().string())) std::abort();
    ++files;
  }
  if (r <= kPkgBad && files != 0) std::abort();
  if (rootPaths() != outside) std::abort();
  return 0;
}
