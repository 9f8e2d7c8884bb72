// The text of an errno value, safe from any thread (strerror is not).
#pragma once

#include <string.h>

namespace board {

inline const char* errnoText(int err) {
  thread_local char buf[128];
  // The GNU form: the text, in buf or a constant string.
  return strerror_r(err, buf, sizeof buf);
}

}  // namespace board
