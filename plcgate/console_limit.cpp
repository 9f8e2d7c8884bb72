/*
 * Holds back repeated console lines by counting them instead of printing. console_line goes
 * through a thread-local pointer that console_scope sets and later restores, so scopes nest and
 * must end on their own thread in reverse order. The limiter has no lock, and counts still held
 * are printed only if its owner calls flush.
 */
#include "plcgate/console_limit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board/PanelClock.h"

namespace {

thread_local console_limiter* current = nullptr;

void tell_held(const char* kind, uint64_t n) {
  char count[32];
  console_count_text(n, count, sizeof count);
  std::printf("%s ... %s more\r\n", kind, count);
}

}  // namespace

void console_count_text(uint64_t n, char* out, int cap) {
  char digits[24];
  const int len = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(n));
  int o = 0;
  for (int i = 0; i < len && o + 1 < cap; ++i) {
    // For 8000 len is 4, so at i = 1 three digits remain and the comma goes in: "8,000".
    if (i > 0 && (len - i) % 3 == 0) {
      out[o++] = ',';
      if (o + 1 >= cap) break;
    }
    out[o++] = digits[i];
  }
  // Text that does not fit is cut but still terminated; a cap of 0 writes nothing.
  if (cap > 0) out[o < cap ? o : cap - 1] = '\0';
}

console_limiter::entry* console_limiter::find(const char* kind, bool add) {
  for (int i = 0; i < used_; ++i)
    if (kinds_[i].kind == kind || std::strcmp(kinds_[i].kind, kind) == 0) return &kinds_[i];
  if (!add || used_ == kKinds) return nullptr;
  // The kind pointer is kept, not the text, so it must outlive the limiter.
  kinds_[used_] = {kind, 0, false, 0};
  return &kinds_[used_++];
}

const console_limiter::entry* console_limiter::find(const char* kind) const {
  for (int i = 0; i < used_; ++i)
    if (std::strcmp(kinds_[i].kind, kind) == 0) return &kinds_[i];
  return nullptr;
}

void console_limiter::line(const char* kind, const char* fmt, va_list args) {
  entry* e = find(kind, true);
  if (!e) {
    std::vprintf(fmt, args);
    return;
  }
  const time_t now = board::panelTime();
  // Any other second is open, so a clock set back does not silence a kind.
  if (e->ever && now == e->shown) {
    ++e->held;
    return;
  }
  e->ever = true;
  e->shown = now;
  // Of five lines in one second, the first prints and four are held. The next line in another
  // second prints "... 5 more" and its own text is dropped.
  if (e->held > 0) {
    // This line joins the count of those held back.
    tell_held(kind, e->held + 1);
    e->held = 0;
    return;
  }
  std::vprintf(fmt, args);
}

void console_limiter::flush() {
  for (int i = 0; i < used_; ++i) {
    if (kinds_[i].held == 0) continue;
    tell_held(kinds_[i].kind, kinds_[i].held);
    // shown and ever stay, so another line in the same second is held again and needs a further
    // flush.
    kinds_[i].held = 0;
  }
}

uint64_t console_limiter::held(const char* kind) const {
  const entry* e = find(kind);
  return e ? e->held : 0;
}

console_scope::console_scope(console_limiter* l) : previous_(current) { current = l; }
console_scope::~console_scope() { current = previous_; }

void console_line(const char* kind, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  if (current)
    current->line(kind, fmt, args);
  else
    std::vprintf(fmt, args);
  va_end(args);
}
