// Media conversions, each beside memcpy of its output bytes in the same run:
// the camera's YUYV to RGB565 conversion of a 640 x 480 frame here, the
// audio rows in media_audio_rows.cpp (registrations only) when it is built in.
// Ratio lines pair by name: a benchmark "<group>/<name>" is divided by the
// benchmark of the same group whose name starts with "memcpy", printed as
// "ratio <name>/memcpy <x>"; a group without one prints none.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "core/base/VSystemInfo.h"
#include "graphics/VCamCapture.h"

namespace {

constexpr size_t kFrameBytes = size_t{kCamWidth} * kCamHeight * 2;  // 614400, in and out

// A frame of the stand-in's kind of picture: bars of every chroma value.
const std::vector<unsigned char>& yuyvFrame() {
  static const std::vector<unsigned char> f = [] {
    std::vector<unsigned char> v(kFrameBytes);
    for (size_t i = 0; i < v.size(); i += 4) {
      v[i] = static_cast<unsigned char>(i / 4 * 7);
      v[i + 1] = static_cast<unsigned char>(i / 2560);
      v[i + 2] = static_cast<unsigned char>(i / 4 * 7 + 3);
      v[i + 3] = static_cast<unsigned char>(255 - i / 2560);
    }
    return v;
  }();
  return f;
}

void BM_yuyvToRgb16(benchmark::State& st) {
  const unsigned char* in = yuyvFrame().data();
  for (auto _ : st) {
    v4lconvert_yuyv_to_rgb16(in, kCamWidth, kCamHeight);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kFrameBytes));
}

void BM_memcpyFrame(benchmark::State& st) {
  const unsigned char* in = yuyvFrame().data();
  unsigned char* out = VUsbCamInf::Instance().rgbMemory().data();
  for (auto _ : st) {
    std::memcpy(out, in, kFrameBytes);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kFrameBytes));
}

// Keeps the names of what ran, for the pairing by group.
class NamesSeen : public benchratio::Collector {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) names.push_back(r.benchmark_name());
    Collector::ReportRuns(runs);
  }
  std::vector<std::string> names;
};

std::vector<benchratio::Pair> pairsByGroup(const std::vector<std::string>& names) {
  std::map<std::string, std::string> baselines;  // group -> memcpy benchmark
  auto split = [](const std::string& n, std::string* group, std::string* rest) {
    const size_t slash = n.find('/');
    if (slash == std::string::npos) return false;
    *group = n.substr(0, slash);
    *rest = n.substr(slash + 1);
    return true;
  };
  std::string group, rest;
  for (const std::string& n : names)
    if (split(n, &group, &rest) && rest.rfind("memcpy", 0) == 0 && baselines.count(group) == 0) baselines[group] = n;
  std::vector<benchratio::Pair> pairs;
  for (const std::string& n : names) {
    if (!split(n, &group, &rest) || rest.rfind("memcpy", 0) == 0) continue;
    const auto b = baselines.find(group);
    if (b == baselines.end()) continue;
    bool seen = false;
    for (const benchratio::Pair& p : pairs) seen = seen || p.subject == n;
    if (!seen) pairs.push_back({rest + "/memcpy", n, b->second});
  }
  return pairs;
}

}  // namespace

BENCHMARK(BM_yuyvToRgb16)->Name("yuyv/v4lconvert_yuyv_to_rgb16_640x480");
BENCHMARK(BM_memcpyFrame)->Name("yuyv/memcpy_614400");

int main(int argc, char** argv) {
  system_info.width = kCamWidth;
  system_info.height = kCamHeight;
  system_info.bitsPerPixel = 16;
  if (VUsbCamInf::Instance().init(kCamWidth, kCamHeight) != 1) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  NamesSeen c;
  benchmark::RunSpecifiedBenchmarks(&c);
  benchratio::printRatios(c, pairsByGroup(c.names));
  benchmark::Shutdown();
  return 0;
}
