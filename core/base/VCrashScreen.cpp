// VPLCErrInfo::dispCrashError lives here rather than with the status codes so
// that it links without the rest of them.
#include <unistd.h>

#include <atomic>

#include "core/base/VCrashScreen.h"
#include "core/base/VPLCErrInfo.h"

namespace {
struct StderrPainter final : VCrashPainter {
  void paint(int, const char16_t* text) override {
    char line[32];
    size_t n = 0;
    for (; text[n] != 0 && n < sizeof line - 1; ++n) line[n] = static_cast<char>(text[n] & 0x7F);
    line[n++] = '\n';
    ssize_t r = write(STDERR_FILENO, line, n);
    (void)r;
  }
};
StderrPainter g_stderrPainter;
std::atomic<VCrashPainter*> g_painter{nullptr};
}  // namespace

void setCrashPainter(VCrashPainter* painter) { g_painter.store(painter, std::memory_order_release); }

void VPLCErrInfo::dispCrashError(int sig) {
  // "%02d" of the signal's low byte, then the fixed words.
  static constexpr char16_t kWords[] = u")System Crash";
  char16_t text[24];
  const unsigned v = static_cast<unsigned>(sig) & 0xFF;
  size_t n = 0;
  text[n++] = u'(';
  if (v >= 100) text[n++] = static_cast<char16_t>(u'0' + v / 100);
  text[n++] = static_cast<char16_t>(u'0' + v / 10 % 10);
  text[n++] = static_cast<char16_t>(u'0' + v % 10);
  for (char16_t c : kWords) text[n++] = c;  // includes the terminating 0
  VCrashPainter* p = g_painter.load(std::memory_order_acquire);
  (p != nullptr ? *p : static_cast<VCrashPainter&>(g_stderrPainter)).paint(sig, text);
}
