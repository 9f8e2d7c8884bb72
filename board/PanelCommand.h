// The one way the system runs other programs.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace board {

// One word of a command run from an argument vector. A secret word (a
// password) never reaches the command log.
struct Arg {
  std::string text;
  bool secret = false;

  Arg(const char* t) : text(t) {}
  Arg(std::string t, bool isSecret = false) : text(std::move(t)), secret(isSecret) {}
};

// Runs a fixed command line whose words never come from outside.
// A trailing "&" starts the program without waiting for it.
// Target: system(). Returns the exit code, 127 when the command cannot run,
// 128 + n when signal n ended it, -1 when its status could not be collected.
int runCommand(const std::string& line);

// Runs a command whose words may come from outside: no shell ever sees them.
// Callers put "--" before operands. Waits for the command; same results as
// runCommand.
int runArgv(const std::vector<Arg>& argv);

// Test hooks. They act on the host board only; the target ignores them.
//
// Every command is shown to the hook before it runs, words unmasked
// (a trailing "&" of runCommand is the last word). An empty hook removes it.
using CommandHook = std::function<void(const std::vector<std::string>& words)>;
void setCommandHook(CommandHook hook);

// Result of a recorded board command (ifconfig, route, hwclock, mount,
// reboot, ...), chosen by its base name ("ifconfig" for "/sbin/ifconfig").
// Default 0.
void setBoardCommandResult(const std::string& name, int status);
void resetBoardCommandResults();

// A stand-in for an outside program, chosen by the exact first word
// ("/home/boa"). It gets the words without a trailing "&" and answers the
// exit code; it must return. An empty function removes the stand-in.
using StandIn = std::function<int(const std::vector<std::string>& words)>;
void registerStandIn(const std::string& name, StandIn fn);

}  // namespace board
