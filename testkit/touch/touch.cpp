// touch ROOT tap X Y | press X Y | move X Y | release | drag X1 Y1 X2 Y2 [--steps N]
//   [--raw] [--stamp S] [--once]
// Screen points of a running gui's panel root become samples in its touch
// FIFO: raw values through the inverse of the root's calibration record and
// driver state (--raw: sent as given). One sample per 10 ms; the stamps count
// one per 10 ms from the clock, or from S with --stamp.
// A pen held down keeps sending samples, as the touch controller does: press
// and move leave a holder process in the background that sends a pen-down
// sample every 10 ms at the point (its pid in "<root>/dev/ads7846.hold",
// locked while it runs) until release (or tap, drag, another press or move)
// ends it, the FIFO loses its reader, or ten minutes pass. press and move
// return once the holder sent its first sample. --once: press and move send
// one sample and leave no holder (a feed of exact samples).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/touch/TouchFeed.h"

namespace {

constexpr long kHoldLimitSamples = 60000;  // ten minutes at one sample per 10 ms
constexpr int kStopWaitMs = 5000;

int usage() {
  std::fputs(
      "usage: touch ROOT tap X Y | press X Y | move X Y | release | drag X1 Y1 X2 Y2 [--steps N]\n"
      "             [--raw] [--stamp S] [--once]\n",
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

void pauseMs(long ms) {
  const timespec ts{ms / 1000, (ms % 1000) * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

struct Stamps {
  bool fixed = false;
  long next = 0;
  uint16_t take() { return fixed ? static_cast<uint16_t>(next++) : clockStamp(); }
};

std::string holdPath(const std::string& root) { return root + "/dev/ads7846.hold"; }

// Ends the holder of root, if one runs, and waits until it has; false when
// it did not end in time.
bool stopHolder(const std::string& root) {
  const int fd = ::open(holdPath(root).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  bool ok = true;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Locked: the pid in the file is the live holder.
    char buf[32] = {};
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    const long pid = n > 0 ? std::strtol(buf, nullptr, 10) : 0;
    if (pid > 1) kill(static_cast<pid_t>(pid), SIGTERM);
    ok = false;
    for (int waited = 0; waited < kStopWaitMs; ++waited) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ok = true;
        break;
      }
      pauseMs(1);
    }
  }
  if (ok) ::unlink(holdPath(root).c_str());
  ::close(fd);
  return ok;
}

volatile std::sig_atomic_t stopRequested = 0;
void onTerm(int) { stopRequested = 1; }

// The holder: pen-down samples at r every 10 ms. Tells ready (a byte) after
// the first one; ends on SIGTERM, a failed write or the limit.
[[noreturn]] void hold(testkit::TouchFeed& feed, const std::string& root, board::TouchRecord r, Stamps stamps,
                       int ready) {
  setsid();
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }
  struct sigaction sa {};
  sa.sa_handler = onTerm;  // no SA_RESTART: a write waiting on a full FIFO ends
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int lock = ::open(holdPath(root).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) _exit(1);
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(lock, 0) != 0 || pwrite(lock, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) _exit(1);
  for (long i = 0; i < kHoldLimitSamples && stopRequested == 0; ++i) {
    if (i > 0) pauseMs(10);
    if (stopRequested != 0) break;
    r.stamp = stamps.take();
    if (!feed.send(r)) break;
    if (i == 0) {
      const char one = 1;
      if (write(ready, &one, 1) != 1) break;
      ::close(ready);
    }
  }
  _exit(0);
}

// Starts the holder at r; false (message printed) when it sent nothing.
bool startHolder(testkit::TouchFeed& feed, const std::string& root, const board::TouchRecord& r, const Stamps& s) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "touch: cannot start the holder: %s\n", std::strerror(errno));
    return false;
  }
  if (pid == 0) {
    ::close(p[0]);
    hold(feed, root, r, s, p[1]);
  }
  ::close(p[1]);
  char c = 0;
  ssize_t n;
  do {
    n = read(p[0], &c, 1);
  } while (n < 0 && errno == EINTR);
  ::close(p[0]);
  if (n != 1) {
    std::fprintf(stderr, "touch: write to %s/dev/ads7846 failed\n", root.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  bool raw = false;
  bool once = false;
  Stamps stamps;
  long steps = 8;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--raw") {
      raw = true;
    } else if (a == "--once") {
      once = true;
    } else if (a == "--stamp" && i + 1 < argc) {
      if (!number(argv[++i], 0, 65535, stamps.next)) return usage();
      stamps.fixed = true;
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
  const size_t want = cmd == "tap" || cmd == "press" || cmd == "move" ? 2
                      : cmd == "release"                              ? 0
                      : cmd == "drag"                                 ? 4
                                                                      : 99;
  if (want == 99 || v.size() != want) return usage();

  const testkit::TouchMapping map = testkit::TouchMapping::load(root);
  auto record = [&](uint16_t pen, long x, long y) {
    board::TouchRecord r;
    r.pen = pen;
    VCalibPoint p(static_cast<int>(x), static_cast<int>(y));
    if (!raw && pen == 1) p = map.inverse(p);
    r.x = static_cast<int16_t>(p.x);
    r.y = static_cast<int16_t>(p.y);
    return r;
  };

  testkit::TouchFeed feed;
  std::string error;
  if (!feed.open(root, &error)) {
    std::fprintf(stderr, "touch: %s\n", error.c_str());
    return 1;
  }
  // Whatever the pen did before, the holder stops sending first.
  if (!stopHolder(root)) {
    std::fprintf(stderr, "touch: the press held on %s does not end\n", root.c_str());
    return 1;
  }
  if ((cmd == "press" || cmd == "move") && !once) return startHolder(feed, root, record(1, v[0], v[1]), stamps) ? 0 : 1;

  std::vector<board::TouchRecord> plan;
  if (cmd == "press" || cmd == "move") {
    plan = {record(1, v[0], v[1])};
  } else if (cmd == "tap") {
    plan = {record(1, v[0], v[1]), record(0, v[0], v[1])};
  } else if (cmd == "release") {
    plan = {record(0, 0, 0)};
  } else {
    for (long k = 0; k <= steps; ++k)
      plan.push_back(record(1, v[0] + (v[2] - v[0]) * k / steps, v[1] + (v[3] - v[1]) * k / steps));
    plan.push_back(record(0, v[2], v[3]));
  }
  for (size_t i = 0; i < plan.size(); ++i) {
    if (i > 0) pauseMs(10);
    plan[i].stamp = stamps.take();
    if (!feed.send(plan[i])) {
      std::fprintf(stderr, "touch: write to %s/dev/ads7846 failed\n", root.c_str());
      return 1;
    }
  }
  return 0;
}
