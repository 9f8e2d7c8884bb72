/*
 * Accepts every process as the expected program and ignores the check hook.
 */
#include "board/PanelProcess.h"

namespace board {

bool processIsProgram(int, const std::vector<std::string>&) { return true; }
void setProcessCheckHook(ProcessCheck) {}

}  // namespace board
