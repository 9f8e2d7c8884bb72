// What the render-kit benchmarks share: a panel root of their own under the
// build tree's temporary folder (PANEL_BENCH_TMP_DIR), and a project image
// opened on it.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board/PanelPath.h"
#include "testkit/render/Render.h"

namespace benchrender {

// "<tmp>/<name>-XXXXXX", removed at the end; dir() is empty when it could
// not be made.
class TempRoot {
 public:
  explicit TempRoot(const std::string& name) {
    const std::string base = PANEL_BENCH_TMP_DIR;
    mkdir(base.c_str(), 0755);
    std::string t = base + "/" + name + "-XXXXXX";
    if (mkdtemp(t.data()) != nullptr) dir_ = t;
  }
  ~TempRoot() {
    board::setPanelRoot("");
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// Opens the project in r on root with a width x height screen; false, with
// the benchmark skipped for the reason, when it cannot.
inline bool open(benchmark::State& state, testkit::Render& r, const TempRoot& root,
                 const std::vector<unsigned char>& bytes, int width, int height) {
  if (root.dir().empty()) {
    state.SkipWithError("no temporary folder");
    return false;
  }
  testkit::RenderOptions o;
  o.root = root.dir();
  o.width = width;
  o.height = height;
  std::string err;
  if (!r.openImage(bytes.data(), bytes.size(), o, &err)) {
    state.SkipWithError(err.c_str());
    return false;
  }
  return true;
}

}  // namespace benchrender
