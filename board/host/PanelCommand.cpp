// Host command runner. Nothing here ever starts a program other than the
// fixed /bin file tools, the panel's own "./" programs and the root's web
// server stand-in: board commands are only recorded, and everything unknown
// is refused.
#include "board/PanelCommand.h"

#include <cstring>
#include <map>
#include <mutex>

#include "board/PanelPath.h"
#include "board/ProcessSpawn.h"
#include "board/host/CommandWords.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

constexpr int kRefused = 127;

// Commands that would act on the PC itself (network, clock, mounts, power,
// FTP service): recorded, never run.
constexpr const char* kBoardCommands[] = {
    "ifconfig", "route", "hwclock", "mount", "umount", "reboot", "halt", "poweroff", "ftpd", "chgftppwd",
};
// The outside web server's start command; it detaches itself.
constexpr const char* kWebServer = "/home/boa";
// File tools, run from /bin with every absolute operand moved into the root.
constexpr const char* kFileCommands[] = {"cp", "mv", "rm", "mkdir"};

std::mutex hookMutex;
CommandHook commandHook;
std::map<std::string, int, std::less<>> boardResults;
std::map<std::string, StandIn, std::less<>> standIns;

std::string_view baseName(std::string_view word) {
  const size_t slash = word.rfind('/');
  return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

bool inList(std::string_view name, const char* const* begin, const char* const* end) {
  for (const char* const* p = begin; p != end; ++p) {
    if (name == *p) return true;
  }
  return false;
}

bool isBoardCommand(std::string_view first) {
  return inList(baseName(first), std::begin(kBoardCommands), std::end(kBoardCommands));
}

// "cp", "/bin/cp" or "/usr/bin/cp"; empty when first is none of the file tools.
std::string fileTool(std::string_view first) {
  const std::string_view base = baseName(first);
  if (!inList(base, std::begin(kFileCommands), std::end(kFileCommands))) return {};
  const std::string_view dir = first.substr(0, first.size() - base.size());
  if (dir.empty() || dir == "/bin/" || dir == "/usr/bin/") return "/bin/" + std::string(base);
  return {};
}

void appendToLog(const std::vector<std::string>& words, const std::vector<bool>& secret) {
  std::string line;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i != 0) line += ' ';
    line += secret[i] ? std::string("***") : host::logWord(words[i]);
  }
  host::appendCommandLog(line);
}

// The file tool's arguments with absolute operands inside the root. False when
// an option could carry a path of its own ("-t/x", "--target-directory=/x").
bool mapFileArgs(const std::string& tool, const std::vector<std::string>& words, std::vector<std::string>& out) {
  out.assign(1, tool);
  bool operandsOnly = false;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (!operandsOnly && w == "--") {
      operandsOnly = true;
      out.push_back(w);
    } else if (!operandsOnly && w.size() > 1 && w[0] == '-') {
      if (w.find('/') != std::string::npos) return false;
      out.push_back(w);
    } else if (!w.empty() && w[0] == '/') {
      out.push_back(sysPath(w));
    } else {
      out.push_back(w);
    }
  }
  return true;
}

int run(std::vector<std::string> words, const std::vector<bool>& secret, bool background, bool needsShell) {
  CommandHook hook;
  {
    std::lock_guard<std::mutex> lock(hookMutex);
    hook = commandHook;
  }
  std::vector<std::string> shown = words;
  std::vector<bool> shownSecret = secret;
  if (background) {
    shown.emplace_back("&");
    shownSecret.push_back(false);
  }
  if (hook) hook(shown);
  appendToLog(shown, shownSecret);

  if (words.empty() || needsShell) return kRefused;
  const std::string& first = words[0];

  StandIn standIn;
  int boardResult = 0;
  {
    std::lock_guard<std::mutex> lock(hookMutex);
    const auto s = standIns.find(first);
    if (s != standIns.end()) standIn = s->second;
    const auto r = boardResults.find(baseName(first));
    if (r != boardResults.end()) boardResult = r->second;
  }
  if (standIn) return standIn(words);
  // The web server: the testkit stand-in kept in the root, told the root.
  if (first == kWebServer && words.size() == 1) {
    return detail::spawnProgram({sysPath(kWebServer), panelRoot()}, !background, false);
  }
  if (first.size() > 2 && first.compare(0, 2, "./") == 0) {
    return detail::spawnProgram(words, !background, false);
  }
  if (isBoardCommand(first)) return boardResult;
  const std::string tool = fileTool(first);
  if (!tool.empty()) {
    std::vector<std::string> args;
    if (!mapFileArgs(tool, words, args)) return kRefused;
    return detail::spawnProgram(args, !background, false);
  }
  return kRefused;
}

}  // namespace

namespace host {

void appendCommandLog(const std::string& line) {
  const std::string dir = boardStateDir();
  if (!dir.empty()) appendToLog(dir + "/commands.log", line + '\n');
}

}  // namespace host

int runCommand(const std::string& line) {
  host::CommandWords split = host::splitCommandLine(line);
  const std::vector<bool> secret(split.words.size(), false);
  return run(std::move(split.words), secret, split.background, split.shellSyntax);
}

int runArgv(const std::vector<Arg>& argv) {
  std::vector<std::string> words;
  std::vector<bool> secret;
  words.reserve(argv.size());
  for (const Arg& a : argv) {
    words.push_back(a.text);
    secret.push_back(a.secret);
  }
  return run(std::move(words), secret, false, false);
}

void setCommandHook(CommandHook hook) {
  std::lock_guard<std::mutex> lock(hookMutex);
  commandHook = std::move(hook);
}

void setBoardCommandResult(const std::string& name, int status) {
  std::lock_guard<std::mutex> lock(hookMutex);
  boardResults[std::string(baseName(name))] = status;
}

void resetBoardCommandResults() {
  std::lock_guard<std::mutex> lock(hookMutex);
  boardResults.clear();
}

void registerStandIn(const std::string& name, StandIn fn) {
  std::lock_guard<std::mutex> lock(hookMutex);
  if (fn) {
    standIns[name] = std::move(fn);
  } else {
    standIns.erase(name);
  }
}

}  // namespace board
