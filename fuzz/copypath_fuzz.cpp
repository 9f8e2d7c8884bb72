// Register texts of the file browser's copy and move (directory and file
// name, 64 bytes each) through the path confinement: a path that is taken
// lies on a storage medium, has no "." or ".." parts, keeps its meaning when
// resolved again, and stays inside the medium once mapped to the panel root.
//
// Input: byte 0 splits the rest into the directory (first n % 65 bytes) and
// the file name (the next up to 64 bytes); each stops at its first NUL as the
// registers do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "board/PanelPath.h"
#include "core/services/VCpMvFiles.h"

namespace {

std::string text(const uint8_t* p, size_t n) {
  const void* z = std::memchr(p, 0, n);
  return std::string(reinterpret_cast<const char*>(p), z ? static_cast<const uint8_t*>(z) - p : n);
}

bool under(const std::string& path, const std::string& root) {
  return path == root ||
         (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

void checkTaken(const std::string& in) {
  std::string out;
  if (!cpmv::resolveStoragePath(in, &out)) return;
  bool onRoot = false;
  for (const char* r : cpmv::kStorageRoots) onRoot = onRoot || under(out, r);
  if (!onRoot) std::abort();
  if (out.find("//") != std::string::npos || out.back() == '/') std::abort();
  if (out.find("/./") != std::string::npos || out.find("/../") != std::string::npos) std::abort();
  if (out.size() >= 2 &&
      (out.compare(out.size() - 2, 2, "/.") == 0 || (out.size() >= 3 && out.compare(out.size() - 3, 3, "/..") == 0)))
    std::abort();
  std::string again;
  if (!cpmv::resolveStoragePath(out, &again) || again != out) std::abort();
  const std::string mapped = board::sysPath(out);
  bool inside = false;
  for (const char* r : cpmv::kStorageRoots) inside = inside || under(mapped, board::sysPath(r));
  if (!inside) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t rest = size - 1;
  const size_t dn = std::min<size_t>(data[0] % 65, rest);
  const std::string dir = text(data + 1, dn);
  const std::string file = text(data + 1 + dn, std::min<size_t>(64, rest - dn));
  checkTaken(dir);
  if (!dir.empty()) checkTaken(dir.back() == '/' ? dir + file : dir + '/' + file);
  return 0;
}
