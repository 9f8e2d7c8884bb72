/*
 * Reads small "key = value" texts and passes each well-formed pair to a callback that decides
 * whether to accept it. loadFile brings the file into a fixed buffer and leaves the splitting,
 * checking and reporting to parseLines.
 */
#include "core/base/VHostConfig.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/PanelHost.h"

namespace vhostconf {

int parseLines(const char* text, const char* who, const char* eol, const TakeValue& take) {
  int taken = 0;
  for (const char* p = text; *p != 0;) {
    const char* end = std::strchr(p, '\n');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    char line[128] = {};
    // At most 127 characters are kept; the zeroed array supplies the terminator. The rest of a
    // longer line is dropped, not read as a new line.
    std::memcpy(line, p, n < sizeof line - 1 ? n : sizeof line - 1);
    if (char* hash = std::strchr(line, '#')) *hash = 0;
    char key[64] = {};
    char rest[64] = {};
    char extra = 0;
    // "key = value", nothing after it; a blank line scans nothing.
    const int got = std::sscanf(line, " %63[a-z_] = %63s %c", key, rest, &extra);
    // A good line scans exactly 2 items. "a = 5 x" gives 3 through extra, and "a2 = 5" gives 1
    // because the key set has no digits; both are reported.
    if (got != EOF) {
      char* stop = nullptr;
      errno = 0;
      const long value = std::strtol(rest, &stop, 10);
      // The whole word must be a decimal number that fits a long: "12ab" fails on *stop, an
      // overflow on errno, which is why errno is zeroed first.
      const bool number = got == 2 && stop != rest && *stop == 0 && errno == 0;
      if (number && take(key, value)) {
        ++taken;
      } else {
        std::printf("%s: config line skipped: %s%s", who, line, eol);
      }
    }
    if (!end) break;
    p = end + 1;
  }
  std::fflush(stdout);
  return taken;
}

int loadFile(const char* path, const char* who, const char* eol, const TakeValue& take) {
  if (!board::readsHostConfig()) return 0;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  char text[4096] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  return parseLines(text, who, eol, take);
}

}  // namespace vhostconf
