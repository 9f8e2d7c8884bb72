/*
 * Formats trace lines for an atomically stored hook, loaded once per call so that clearing it
 * meanwhile cannot cause a null call.
 */
#include "history/VTmpString.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<TmpStringHook> tmpHook{nullptr};
}  // namespace

void setTmpStringHook(TmpStringHook hook) { tmpHook.store(hook); }

void OutputTmpString(const char* fmt, ...) {
  const TmpStringHook hook = tmpHook.load();
  if (hook == nullptr || fmt == nullptr) return;
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  hook(line);
}
