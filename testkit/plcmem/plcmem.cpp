// plcmem FILE get|set AREA ADDR [VALUE]: one element of the simulated PLC's
// memory file; plcmem FILE follow SRC DST --delay MS: bit DST follows bit SRC
// MS ms after each change, until SIGINT or SIGTERM; plcmem FILE ramp AREA
// ADDR --min A --max B --period MS: one element steps through a cycle of MS
// ms until SIGINT or SIGTERM.
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testkit/plcmem/PlcMem.h"
#include "testkit/plcsim/plcsim_mem.h"

namespace {

volatile sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

int64_t nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

void catchStop() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int follow(const testkit::PlcmemCommand& cmd) {
  std::string err;
  unsigned char* mem = testkit::openPlcmemFile(cmd.file, &err);
  if (!mem) {
    std::fprintf(stderr, "plcmem: %s\n", err.c_str());
    return 1;
  }
  catchStop();
  testkit::BitFollower f(mem + plcsim_space_offset(cmd.plc, cmd.area), cmd.addr, cmd.dst, cmd.delayMs);
  const timespec step{0, 10 * 1000 * 1000};
  while (!stopRequested) {
    f.poll(nowMs());
    nanosleep(&step, nullptr);
  }
  testkit::closePlcmemFile(mem);
  return 0;
}

int ramp(const testkit::PlcmemCommand& cmd) {
  std::string err;
  unsigned char* mem = testkit::openPlcmemFile(cmd.file, &err);
  if (!mem) {
    std::fprintf(stderr, "plcmem: %s\n", err.c_str());
    return 1;
  }
  catchStop();
  const int64_t start = nowMs();
  const timespec step{0, 10 * 1000 * 1000};
  while (!stopRequested) {
    const int64_t v = testkit::rampValue(cmd, nowMs() - start);
    testkit::plcmemWrite(mem, cmd.plc, cmd.area, cmd.width, cmd.addr, static_cast<uint32_t>(v));
    nanosleep(&step, nullptr);
  }
  testkit::closePlcmemFile(mem);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  testkit::PlcmemCommand cmd;
  std::string err;
  if (!testkit::parsePlcmem(args, &cmd, &err)) {
    std::fprintf(stderr, "plcmem: %s\n%s", err.c_str(), testkit::plcmemUsage());
    return 2;
  }
  if (cmd.kind == testkit::PlcmemCommand::Kind::kFollow) return follow(cmd);
  if (cmd.kind == testkit::PlcmemCommand::Kind::kRamp) return ramp(cmd);
  std::string out;
  const int rc = testkit::runPlcmemGetSet(cmd, &out, &err);
  std::fputs(out.c_str(), stdout);
  if (rc != 0) std::fprintf(stderr, "plcmem: %s\n", err.c_str());
  return rc;
}
