// What the system may ask about a process it did not start itself.
#pragma once
#include <string>
#include <vector>

namespace board {

// Whether pid runs one of the programs in names (base names such as "gui").
// Host: the first word of /proc/<pid>/cmdline must have one of these base
// names, so that a stale or foreign id in the shared segment never reaches a
// process of the PC. Target: always true (the panel runs only its own
// programs).
bool processIsProgram(int pid, const std::vector<std::string>& names);

// Test hook (host only; the target ignores it): answers in place of the
// check until it is cleared with an empty function.
using ProcessCheck = bool (*)(int pid, const std::vector<std::string>& names);
void setProcessCheckHook(ProcessCheck hook);

}  // namespace board
