// The host builds' small configuration files: lines "key = value" with a
// decimal value; '#' starts a comment. plcgate and servo read their own.
#pragma once

#include <cstddef>
#include <functional>

namespace vhostconf {

// Takes one pair; false for an unknown key or a value out of its range.
using TakeValue = std::function<bool(const char* key, long value)>;

// Hands each "key = value" line of text to take. A line that is not such a
// pair, or that take refuses, is printed "<who>: config line skipped: <line>"
// ending in eol; blank and comment lines are passed over. Returns the number
// of values taken.
int parseLines(const char* text, const char* who, const char* eol, const TakeValue& take);

// The text of the file at path (at most 4095 bytes) through parseLines, on
// the host build only (the target reads no such file: 0). A missing file is
// no error: 0.
int loadFile(const char* path, const char* who, const char* eol, const TakeValue& take);

}  // namespace vhostconf
