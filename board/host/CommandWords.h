// Host board internals: the words of a fixed command line, and their form in
// the command log.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace board::host {

struct CommandWords {
  std::vector<std::string> words;
  bool background = false;   // unquoted "&" at the end of the line
  bool shellSyntax = false;  // unquoted ; | < > ` $ ( ) * ? [ or an inner "&": needs a shell
};

// Splits on blanks; double and single quotes group (a backslash escapes the
// next byte inside double quotes and outside quotes). Nothing is expanded.
CommandWords splitCommandLine(std::string_view line);

// The word as it goes into the log: unchanged when every byte is 33..126 and
// it holds no quote or backslash, else in double quotes with C escapes.
std::string logWord(std::string_view word);

}  // namespace board::host
