// Host board internals shared by the stand-ins.
#pragma once
#include <cstdint>
#include <string>

namespace board::host {

// Changes every time the panel root is set, so state read from the root
// (the clock offset) knows when to read it again.
uint64_t rootGeneration();

// Creates dir and its missing parents (0755). False when it cannot.
bool makeDirs(const std::string& dir);

// "<root>/board", created when missing; empty when it cannot be made.
std::string boardStateDir();

// Appends line and a line feed to the command log "<root>/board/commands.log"
// in one write (lines of concurrent callers never interleave).
void appendCommandLog(const std::string& line);

}  // namespace board::host
