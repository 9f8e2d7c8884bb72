/*
 * Gives the host name, preferring one set by setHostName until it is set empty, and keeps servers
 * on loopback.
 */
#include "board/PanelHost.h"

#include <netinet/in.h>
#include <unistd.h>

#include <mutex>

namespace board {
namespace {
std::mutex nameMutex;
std::string nameSet;
}  // namespace

std::string hostName() {
  {
    std::lock_guard<std::mutex> lock(nameMutex);
    if (!nameSet.empty()) return nameSet;
  }
  char buf[256] = {};
  // The last byte stays zero, so a cut name is still terminated.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

void setHostName(std::string_view name) {
  std::lock_guard<std::mutex> lock(nameMutex);
  nameSet.assign(name);
}

uint32_t serverBindAddress() { return INADDR_LOOPBACK; }

bool readsHostConfig() { return true; }

}  // namespace board
