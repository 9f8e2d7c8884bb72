/*
 * Tells whether a process runs one of the named programs, by the file name of its first
 * command-line word in /proc, unless a hook is set to answer instead.
 */
#include "board/PanelProcess.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <string_view>

namespace board {
namespace {

std::atomic<ProcessCheck> checkHook{nullptr};

}  // namespace

bool processIsProgram(int pid, const std::vector<std::string>& names) {
  if (const ProcessCheck hook = checkHook.load()) return hook(pid, names);
  if (pid <= 0) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  if (!in) return false;
  std::string first;
  // Arguments end in null bytes, so this takes the first: "/usr/bin/foo" is compared as "foo".
  std::getline(in, first, '\0');
  std::string_view base = first;
  const size_t slash = base.rfind('/');
  if (slash != std::string_view::npos) base.remove_prefix(slash + 1);
  if (base.empty()) return false;
  for (const std::string& name : names) {
    if (base == name) return true;
  }
  return false;
}

void setProcessCheckHook(ProcessCheck hook) { checkHook.store(hook); }

}  // namespace board
