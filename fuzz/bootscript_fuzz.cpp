// Any bytes as the boot script "/etc/init.d/rcS" of a temporary panel root,
// through SetInitRcs: a script holding the upgrade line is left as it is
// (0), one without it but with "./servo" gets the line inserted in front of
// the first "./servo" and nothing else changed, its mode kept (1), any
// other script is left as it is (-1); a second call finds the line (0) and
// no temporary file is left beside the script.
//
// Input: [0] the script's permission bits (owner read always set), then
// the script.
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "board/PanelPath.h"
#include "core/base/VBootScript.h"
#include "fuzz/FuzzTempDir.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string rootDir, initDir, script;

void setUp() {
  std::string dir = fuzztmp::makeDir("bootscript_fuzz");
  rootDir = dir;
  initDir = dir + "/etc/init.d";
  script = initDir + "/rcS";
  std::filesystem::create_directories(initDir);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(rootDir, ec);
  });
  board::setPanelRoot(dir);
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  check(stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode));
  return st.st_mode & 07777;
}

int entries() {
  int n = 0;
  DIR* d = opendir(initDir.c_str());
  check(d != nullptr);
  while (const dirent* e = readdir(d)) n += e->d_name[0] != '.' || (e->d_name[1] != 0 && e->d_name[1] != '.');
  closedir(d);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (rootDir.empty()) setUp();
  if (size < 1 || size > 65536) return 0;
  const mode_t mode = static_cast<mode_t>((data[0] | 0400) & 0777);
  const std::string before(reinterpret_cast<const char*>(data + 1), size - 1);
  std::filesystem::remove_all(initDir);
  std::filesystem::create_directories(initDir);
  {
    std::ofstream out(script, std::ios::binary);
    out << before;
    check(out.good());
  }
  check(chmod(script.c_str(), mode) == 0);

  const std::string line = "mv servo.bak servo";
  const size_t start = before.find("./servo");
  const int want = before.find(line) != std::string::npos ? 0 : start != std::string::npos ? 1 : -1;
  const int r = SetInitRcs();
  check(r == want);
  const std::string after = readAll(script);
  if (r == 1) {
    check(after == before.substr(0, start) + line + "\n" + before.substr(start));
  } else {
    check(after == before);
  }
  check(modeOf(script) == mode && entries() == 1);
  if (r == 1) {
    check(SetInitRcs() == 0 && readAll(script) == after && entries() == 1);
  }
  return 0;
}
