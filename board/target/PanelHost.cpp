/*
 * Answers questions about the host from the system itself; setting a name has no effect.
 */
#include "board/PanelHost.h"

#include <netinet/in.h>
#include <unistd.h>

namespace board {

std::string hostName() {
  char buf[256] = {};
  // The last byte is held back, so the zeroed buffer stays terminated even if the name is cut.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

void setHostName(std::string_view) {}

uint32_t serverBindAddress() { return INADDR_ANY; }

bool readsHostConfig() { return false; }

}  // namespace board
