// Host board internals shared by the stand-ins.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace board::host {

// Changes every time the panel root is set, so state read from the root
// (the clock offset) knows when to read it again.
uint64_t rootGeneration();

// Creates dir and its missing parents (0755). False when it cannot.
bool makeDirs(const std::string& dir);

// The text of a small description file (at most cap bytes read); empty when
// it does not open.
std::string readSmallFile(const std::string& path, size_t cap = 16384);

// "<root>/board", created when missing; empty when it cannot be made.
std::string boardStateDir();

// The stand-ins' logs keep a bounded tail: a log that grows past
// kLogCapBytes is cut to its last kLogTailBytes or less, from a line start.
inline constexpr size_t kLogCapBytes = size_t{4} << 20;
inline constexpr size_t kLogTailBytes = size_t{2} << 20;

// Appends n bytes to the log at path (created 0644 when missing) in one write,
// so lines of concurrent callers never interleave, then cuts the log when it
// passed kLogCapBytes (one caller cuts; a line another writes meanwhile may be
// lost). False when the log does not open or the write is short.
bool appendToLog(const std::string& path, const void* data, size_t n);
inline bool appendToLog(const std::string& path, std::string_view text) {
  return appendToLog(path, text.data(), text.size());
}

// Appends line and a line feed to the command log "<root>/board/commands.log"
// in one write (lines of concurrent callers never interleave).
void appendCommandLog(const std::string& line);

}  // namespace board::host
