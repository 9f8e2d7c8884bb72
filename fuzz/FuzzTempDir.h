// The temporary directory of a target: under TMPDIR when it is set, else on
// the RAM file system when the machine has one (a disk file system makes a
// rewrite of a truncated file wait for its data, which slows a run to a few
// inputs a second), else under /tmp.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzztmp {

// A new directory "<base>/<prefix>-XXXXXX"; aborts when none can be made.
inline std::string makeDir(const char* prefix) {
  std::filesystem::path base = "/dev/shm";
  std::error_code ec;
  const char* env = std::getenv("TMPDIR");
  if ((env != nullptr && *env != 0) || !std::filesystem::is_directory(base, ec) || access(base.c_str(), W_OK) != 0)
    base = std::filesystem::temp_directory_path(ec);
  std::string dir = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  return dir;
}

}  // namespace fuzztmp
