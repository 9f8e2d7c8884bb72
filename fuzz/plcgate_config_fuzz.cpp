// Any bytes as plcgate's timing file: every value taken lies in its range
// (0 .. 86400000 ms or s, an idle time of at least 1 s), a value not taken
// keeps what was there, at most one value a line is taken, the lines are
// independent (parsed one by one they give the same times), and the file
// read from disk gives what its text up to the first NUL (at most 4095
// bytes) gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/FuzzTempDir.h"
#include "plcgate/plcgate_globals.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string cfgPath;

bool sameTimes(const plcgate_timing& a, const plcgate_timing& b) {
  return a.port_stagger_ms == b.port_stagger_ms && a.service_period_ms == b.service_period_ms &&
         a.fresh_seconds == b.fresh_seconds && a.idle_seconds == b.idle_seconds;
}

// Each field is what it was or a value of its range.
void checkRanges(const plcgate_timing& t, const plcgate_timing& before) {
  constexpr int64_t kMax = 86400000;
  check(t.port_stagger_ms == before.port_stagger_ms || t.port_stagger_ms <= kMax);
  check(t.service_period_ms == before.service_period_ms || t.service_period_ms <= kMax);
  check(t.fresh_seconds == before.fresh_seconds || (t.fresh_seconds >= 0 && t.fresh_seconds <= kMax));
  check(t.idle_seconds == before.idle_seconds || (t.idle_seconds >= 1 && t.idle_seconds <= kMax));
}

void setUp() {
  std::string dir = fuzztmp::makeDir("plcgate_config_fuzz");
  cfgPath = dir + "/plcgate.cfg";
  static std::string top = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
  });
  std::freopen("/dev/null", "w", stdout);  // the skipped-line messages
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (cfgPath.empty()) setUp();
  if (size > 8192) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = bytes.substr(0, bytes.find('\0'));

  // From the defaults and from values no file gives.
  plcgate_timing odd;
  odd.port_stagger_ms = 0xFFFFFFFFu;
  odd.service_period_ms = 0xFFFFFFFEu;
  odd.fresh_seconds = -5;
  odd.idle_seconds = 0;
  for (const plcgate_timing& start : {plcgate_timing{}, odd}) {
    plcgate_timing t = start;
    const int taken = plcgate_parse_config(text.c_str(), t);
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    check(taken >= 0 && static_cast<size_t>(taken) <= lines);
    checkRanges(t, start);

    plcgate_timing byLine = start;
    int takenByLine = 0;
    for (size_t at = 0; at <= text.size();) {
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      const int n = plcgate_parse_config(line.c_str(), byLine);
      check(n == 0 || n == 1);
      takenByLine += n;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    check(takenByLine == taken && sameTimes(byLine, t));
  }

  // The file as plcgate reads it.
  if (std::FILE* f = std::fopen(cfgPath.c_str(), "wb")) {
    if (size != 0) check(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);
  } else {
    std::abort();
  }
  plcgate_times = plcgate_timing{};
  const int fromFile = plcgate_load_config(cfgPath.c_str());
  const std::string head = bytes.substr(0, 4095);
  plcgate_timing expect;
  const int fromText = plcgate_parse_config(head.substr(0, head.find('\0')).c_str(), expect);
  check(fromFile == fromText && sameTimes(plcgate_times, expect));
  plcgate_times = plcgate_timing{};
  return 0;
}
