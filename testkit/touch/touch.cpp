// touch ROOT tap X Y | press X Y | move X Y | release | drag X1 Y1 X2 Y2 [--steps N]
//   [--raw] [--stamp S]
// Screen points of a running gui's panel root become samples in its touch
// FIFO: raw values through the inverse of the root's calibration record and
// driver state (--raw: sent as given). One sample per 10 ms; the stamps count
// one per 10 ms from the clock, or from S with --stamp.
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/touch/TouchFeed.h"

namespace {

int usage() {
  std::fputs(
      "usage: touch ROOT tap X Y | press X Y | move X Y | release | drag X1 Y1 X2 Y2 [--steps N]\n"
      "             [--raw] [--stamp S]\n",
      stderr);
  return 2;
}

bool number(const char* s, long lo, long hi, long& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
  out = v;
  return true;
}

uint16_t clockStamp() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint16_t>((ts.tv_sec * 100 + ts.tv_nsec / 10000000) & 0xFFFF);
}

void pause10ms() {
  const timespec ts{0, 10 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  bool raw = false;
  bool fixedStamp = false;
  long stamp = 0, steps = 8;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--raw") {
      raw = true;
    } else if (a == "--stamp" && i + 1 < argc) {
      if (!number(argv[++i], 0, 65535, stamp)) return usage();
      fixedStamp = true;
    } else if (a == "--steps" && i + 1 < argc) {
      if (!number(argv[++i], 1, 10000, steps)) return usage();
    } else {
      args.push_back(a);
    }
  }
  if (args.size() < 2) return usage();
  const std::string root = args[0];
  const std::string cmd = args[1];
  std::vector<long> v;
  for (size_t i = 2; i < args.size(); ++i) {
    long n;
    if (!number(args[i].c_str(), -32768, 32767, n)) return usage();
    v.push_back(n);
  }
  const size_t want = cmd == "tap" || cmd == "press" || cmd == "move" ? 2 : cmd == "release" ? 0 : cmd == "drag" ? 4 : 99;
  if (want == 99 || v.size() != want) return usage();

  const testkit::TouchMapping map = testkit::TouchMapping::load(root);
  // (pen, screen x, screen y) in order.
  struct Step {
    uint16_t pen;
    long x, y;
  };
  std::vector<Step> plan;
  if (cmd == "tap") {
    plan = {{1, v[0], v[1]}, {0, v[0], v[1]}};
  } else if (cmd == "press" || cmd == "move") {
    plan = {{1, v[0], v[1]}};
  } else if (cmd == "release") {
    plan = {{0, 0, 0}};
  } else {
    for (long k = 0; k <= steps; ++k)
      plan.push_back({1, v[0] + (v[2] - v[0]) * k / steps, v[1] + (v[3] - v[1]) * k / steps});
    plan.push_back({0, v[2], v[3]});
  }

  testkit::TouchFeed feed;
  std::string error;
  if (!feed.open(root, &error)) {
    std::fprintf(stderr, "touch: %s\n", error.c_str());
    return 1;
  }
  for (size_t i = 0; i < plan.size(); ++i) {
    if (i > 0) pause10ms();
    board::TouchRecord r;
    r.pen = plan[i].pen;
    VCalibPoint p(static_cast<int>(plan[i].x), static_cast<int>(plan[i].y));
    if (!raw && r.pen == 1) p = map.inverse(p);
    r.x = p.x;
    r.y = p.y;
    r.stamp = fixedStamp ? static_cast<uint16_t>(stamp + static_cast<long>(i)) : clockStamp();
    if (!feed.send(r)) {
      std::fprintf(stderr, "touch: write to %s/dev/ads7846 failed\n", root.c_str());
      return 1;
    }
  }
  return 0;
}
