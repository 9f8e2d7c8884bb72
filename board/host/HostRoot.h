// Host board internals shared by the stand-ins.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace board::host {

// Changes every time the panel root is set, so state read from the root
// (the clock offset) knows when to read it again.
uint64_t rootGeneration();

// Creates dir and its missing parents (0755). False when it cannot.
bool makeDirs(const std::string& dir);

// "<root>/board", created when missing; empty when it cannot be made.
std::string boardStateDir();

// Appends text to the file at path (created 0644 when missing) in one write,
// so lines of concurrent callers never interleave. False when the file does
// not open or the write is short.
bool appendToFile(const std::string& path, std::string_view text);

// Appends line and a line feed to the command log "<root>/board/commands.log"
// in one write (lines of concurrent callers never interleave).
void appendCommandLog(const std::string& line);

}  // namespace board::host
