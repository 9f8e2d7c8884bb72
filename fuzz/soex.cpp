// "SOEX" then any bytes as the driver container "drv_p1.so" in a temporary
// application directory, through ParseOneExSoFile on a board without module
// upgrades (no member is loaded as code): a container whose count exceeds 8,
// whose item table or any item lies beyond the file leaves the directory as
// it was; otherwise every member file holds a member of its type, the
// container the plug-in when one was given, and nothing else is left (no
// ".bak", no temporary file).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/VPanelSleep.h"
#include "fuzz/FuzzTempDir.h"
#include "servo/ee.h"
#include "servo/soex.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

std::string appDir;

uint32_t u32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

Bytes slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void setUp() {
  appDir = fuzztmp::makeDir("soex_fuzz");
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(appDir, ec);
  });
  if (chdir(appDir.c_str()) != 0) std::abort();
  setPanelSleepHook([](uint32_t) {});
  // Console lines off.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (appDir.empty()) setUp();
  for (const auto& e : fs::directory_iterator(appDir)) fs::remove_all(e.path());
  servo::reset_firm_versions();
  servo::eeprom_shadow[servo::kEeModel] = 0;  // no module upgrade
  const Bytes file = "SOEX" + Bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out("drv_p1.so", std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out) std::abort();
  }

  // What the container says, read here on its own.
  bool refused = file.size() < 12;
  std::map<uint32_t, std::set<Bytes>> members;  // by type
  if (!refused) {
    const uint32_t count = u32(file, 8);
    refused = count > 8 || file.size() < 12 + 16 * static_cast<size_t>(count);
    for (uint32_t i = 0; !refused && i < count; ++i) {
      const size_t at = 12 + 16 * static_cast<size_t>(i);
      const uint32_t type = u32(file, at), version = u32(file, at + 4), n = u32(file, at + 8), off = u32(file, at + 12);
      if (static_cast<uint64_t>(off) + n > file.size()) {
        refused = true;
        break;
      }
      // Firmware items of the version already known (0) are skipped.
      const bool firmware = type == 18 || type == 20 || type == 21;
      if (!(firmware && version == 0)) members[type].insert(file.substr(off, n));
    }
  }

  const int r = servo::ParseOneExSoFile("drv_p1.so");
  std::map<std::string, Bytes> now;
  for (const auto& e : fs::directory_iterator(appDir)) now[e.path().filename().string()] = slurp(e.path().string());
  if (refused) {
    if (r >= 0) std::abort();
    if (now.size() != 1 || now["drv_p1.so"] != file) std::abort();
    return 0;
  }
  if (r != 1) std::abort();
  const std::map<std::string, uint32_t> typeOf = {
      {"drv_p1.so", 17}, {"mpi.bin", 18}, {"fbserver", 19}, {"canopen.bin", 20}, {"kvor.bin", 21}};
  for (const auto& [name, content] : now) {
    const auto t = typeOf.find(name);
    if (t == typeOf.end()) std::abort();  // ".bak", a temporary file, anything else
    const auto m = members.find(t->second);
    if (name == "drv_p1.so" && m == members.end()) {
      if (content != file) std::abort();
      continue;
    }
    if (m == members.end() || m->second.count(content) == 0) std::abort();
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) std::abort();
    const mode_t want = name == "drv_p1.so" || name == "fbserver" ? 0755 : 0644;
    if ((st.st_mode & 07777) != want) std::abort();
  }
  for (const auto& [type, contents] : members) {
    for (const auto& [name, t] : typeOf)
      if (t == type && now.count(name) == 0) std::abort();
  }
  return 0;
}
