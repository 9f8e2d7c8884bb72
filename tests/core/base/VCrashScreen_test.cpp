/*
 * Checks the line shown for a fatal signal, first through a painter that records what it is given,
 * then through the default one, whose output is caught with a pipe in place of standard error.
 */
#include "core/base/VCrashScreen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/base/VPLCErrInfo.h"

namespace {

struct Recorder final : VCrashPainter {
  int sig = -1;
  std::u16string text;
  void paint(int s, const char16_t* t) override {
    sig = s;
    text = t;
  }
};

TEST(DispCrashError, PaintsTheSignalNumber) {
  struct Case {
    int sig;
    const char16_t* text;
  };
  // The number has at least two digits and comes from the low byte: 0x10B gives 0x0B, shown as 11.
  // The painter still receives the full value.
  const Case cases[] = {
      {11, u"(11)System Crash"},   {8, u"(08)System Crash"},
      {6, u"(06)System Crash"},    {0x10B, u"(11)System Crash"},  // low byte only
      {200, u"(200)System Crash"},
  };
  Recorder r;
  setCrashPainter(&r);
  for (const Case& c : cases) {
    VPLCErrInfo::dispCrashError(c.sig);
    EXPECT_EQ(r.sig, c.sig);
    EXPECT_EQ(r.text, c.text) << c.sig;
  }
  // The recorder is a local object, so it must be unregistered before the test ends.
  setCrashPainter(nullptr);
}

TEST(DispCrashError, DefaultPainterWritesTheLineToStandardError) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  dup2(fds[1], STDERR_FILENO);
  VPLCErrInfo::dispCrashError(11);
  // Standard error is restored before any check, so that failure messages do not go into the pipe.
  dup2(saved, STDERR_FILENO);
  close(saved);
  // With the last write end closed, read returns 0 instead of blocking if nothing was painted.
  close(fds[1]);
  char buf[64] = {};
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "(11)System Crash\n");
}

}  // namespace
