// Board-internal: starting a program from an argument vector. The rest of the
// system runs programs through board/PanelCommand.h only.
#pragma once
#include <string>
#include <vector>

namespace board::detail {

// Runs argv[0] with argv, no shell. searchPath looks a bare name up in PATH;
// otherwise argv[0] is taken as the path itself. With wait false the program
// is started without waiting (a detached thread collects its status, so no
// zombie stays behind) and 0 means it started. Results as board::runCommand.
int spawnProgram(const std::vector<std::string>& argv, bool wait, bool searchPath);

}  // namespace board::detail
