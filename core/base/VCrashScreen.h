// Where the crash screen goes. The screen device registers a painter once it
// exists; until then the default one writes the line to standard error.
// paint() runs inside a signal handler: async-signal-safe calls only.
#pragma once

struct VCrashPainter {
  // text: "(NN)System Crash", NUL-terminated UTF-16.
  virtual void paint(int sig, const char16_t* text) = 0;

 protected:
  ~VCrashPainter() = default;
};

// Null restores the default painter.
void setCrashPainter(VCrashPainter* painter);
