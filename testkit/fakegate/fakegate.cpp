// fakegate: a scripted communication server on 127.0.0.1 or a serial line.
// See testkit/fakegate.md.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testkit/FakeGate.h"

namespace {

int usage() {
  std::fputs(
      "usage: fakegate [--port N] [--script file.json] [--record frames.bin]\n"
      "       fakegate --serial <device> [--script file.json] [--record frames.bin]\n"
      "Prints port=N (or serial=<device>) once serving; ends on SIGINT or SIGTERM.\n",
      stderr);
  return 2;
}

bool toPort(const char* s, int* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  // end == s catches text without digits, *end catches a tail as in "80x", and errno catches
  // overflow. On failure *out keeps its value.
  if (errno != 0 || end == s || *end != 0 || v < 0 || v > 65535) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string script, record, serial;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Each option takes a value, so a last argument standing alone is a usage error whatever it
    // says.
    if (i + 1 >= argc) return usage();
    const char* v = argv[++i];
    if (a == "--port") {
      if (!toPort(v, &port)) return usage();
    } else if (a == "--script") {
      script = v;
    } else if (a == "--record") {
      record = v;
    } else if (a == "--serial") {
      serial = v;
    } else {
      return usage();
    }
  }

  // The serving threads inherit the mask, so only sigwait below takes these.
  sigset_t stopSignals;
  // Blocked before the gate starts, a stop signal that arrives during start-up stays pending until
  // sigwait instead of ending the process without gate.stop().
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  testkit::FakeGate gate;
  std::string err;
  // Script and record file are set before serving starts, so they are in place for the first
  // connection.
  if (!script.empty() && !gate.loadScriptFile(script, &err)) {
    std::fprintf(stderr, "fakegate: %s\n", err.c_str());
    return 1;
  }
  if (!record.empty() && !gate.setRecordFile(record, &err)) {
    std::fprintf(stderr, "fakegate: %s\n", err.c_str());
    return 1;
  }
  // A serial device wins: with both options given, the port is not used.
  if (!serial.empty()) {
    if (!gate.startSerial(serial, &err)) {
      std::fprintf(stderr, "fakegate: %s\n", err.c_str());
      return 1;
    }
    std::printf("serial=%s\n", serial.c_str());
  } else {
    if (!gate.start(port, &err)) {
      std::fprintf(stderr, "fakegate: %s\n", err.c_str());
      // Exit 3 lets a caller tell a port in use from other failures; it is recognised by the
      // system's error text inside err.
      return err.find(std::strerror(EADDRINUSE)) != std::string::npos ? 3 : 1;
    }
    std::printf("port=%d\n", gate.port());
  }
  // Into a pipe stdout is fully buffered, and a parent waiting for the line would not see it while
  // this process sits in sigwait.
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stopSignals, &sig);
  gate.stop();
  std::fprintf(stderr, "fakegate: %zu frames, %d connections\n", gate.frames().size(), gate.connections());
  return 0;
}
