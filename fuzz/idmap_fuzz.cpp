// Any bytes as an idmap: FindSetupName and GetNo never give a name longer
// than 31 characters or one holding a terminator, always move forward and
// end; DelOtherHmiFiles on the same list in a temporary working directory
// never removes the programs, the project, the list or a file outside.
//
// Input: [0] low byte of the panel's id (the id is 0..255), then the list.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/FuzzTempDir.h"
#include "servo/storage.h"

namespace {

using namespace servo;

std::string topDir, workDir;
constexpr const char* kKept[] = {"gui", "servo", "plcgate", "fbserver", "gui-second", "drv_p0.so", "HMI0.hmi"};

void setUp() {
  std::string dir = fuzztmp::makeDir("idmap_fuzz");
  topDir = dir;
  workDir = dir + "/work";
  std::atexit([] {
    if (chdir("/") != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(topDir, ec);
  });
}

void writeFile(const std::string& path, const void* data, size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (n != 0 && std::fwrite(data, 1, n, f) != n) std::abort();
  std::fclose(f);
}

bool isTerminator(char c) { return c == '\n' || c == '\r' || c == '$' || c == '#'; }

void checkParse(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size + 1]);
  if (size != 0) std::memcpy(copy.get(), data, size);
  FILE* f = size == 0 ? std::fopen("/dev/null", "r") : fmemopen(copy.get(), size, "r");
  if (f == nullptr) std::abort();
  // Exactly the room the interface asks for: ASan sees any overrun.
  std::unique_ptr<char[]> name(new char[kSetupNameMax + 1]);
  long last = 0;
  size_t entries = 0;
  for (int no; (no = FindSetupName(f, name.get())) != -1;) {
    if (no < 0 || no > 9999) std::abort();
    const size_t len = std::strlen(name.get());
    if (len > static_cast<size_t>(kSetupNameMax)) std::abort();
    for (size_t i = 0; i < len; ++i) {
      if (isTerminator(name[i])) std::abort();
    }
    const long at = std::ftell(f);
    if (at <= last) std::abort();  // each entry takes at least "$,"
    last = at;
    if (++entries > size) std::abort();
  }
  std::fclose(f);

  // GetNo at every offset: at most 4 digits, the first other byte left unread.
  for (size_t from = 0; from < size && from < 64; ++from) {
    FILE* g = fmemopen(copy.get() + from, size - from, "r");
    if (g == nullptr) std::abort();
    const int no = GetNo(g);
    const long used = std::ftell(g);
    if (no < 0 || no > 9999 || used < 0 || used > 4) std::abort();
    for (long i = 0; i < used; ++i) {
      if (data[from + i] < '0' || data[from + i] > '9') std::abort();
    }
    if (used < 4 && from + used < size && data[from + used] >= '0' && data[from + used] <= '9') std::abort();
    std::fclose(g);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (topDir.empty()) setUp();
  if (size == 0) return 0;
  checkParse(data + 1, size - 1);

  std::error_code ec;
  std::filesystem::remove_all(workDir, ec);
  std::filesystem::create_directories(workDir + "/sub");
  if (chdir(workDir.c_str()) != 0) std::abort();
  for (const char* k : kKept) writeFile(k, k, std::strlen(k));
  writeFile(topDir + "/outside", "x", 1);
  writeFile("sub/inner", "x", 1);
  writeFile("idmap", data + 1, size - 1);
  DelOtherHmiFiles(data[0]);
  struct stat st;
  for (const char* k : kKept) {
    if (stat(k, &st) != 0) std::abort();
  }
  if (stat((topDir + "/outside").c_str(), &st) != 0 || stat("sub/inner", &st) != 0 || stat("idmap", &st) != 0)
    std::abort();
  return 0;
}
