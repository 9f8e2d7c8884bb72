/*
 * Runs programs on the board and reduces the outcome to one number. A command line goes through
 * system(), an argument list goes word by word to spawnProgram(), and the hook functions do
 * nothing here.
 */
#include "board/PanelCommand.h"

#include <sys/wait.h>
#include <cstdlib>

#include "board/ProcessSpawn.h"

namespace board {

int runCommand(const std::string& line) {
  const int status = std::system(line.c_str());
  if (status < 0) return 127;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Death by a signal is reported the way a shell does it: signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int runArgv(const std::vector<Arg>& argv) {
  std::vector<std::string> words;
  words.reserve(argv.size());
  for (const Arg& a : argv) words.push_back(a.text);
  return detail::spawnProgram(words, true, true);
}

// The test hooks belong to the host stand-ins.
void setCommandHook(CommandHook) {}
void setBoardCommandResult(const std::string&, int) {}
void resetBoardCommandResults() {}
void registerStandIn(const std::string&, StandIn) {}

}  // namespace board
