// The panel's own host name, under which the link of start mode 32 seeks
// every station's communication server on this machine.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace board {

// Host: the name set by setHostName, else the machine's (gethostname).
// Target: gethostname. Empty when it cannot be read.
std::string hostName();

// Host: the name hostName gives from now on; empty returns to the machine's.
// Tests set "localhost". Target: ignored.
void setHostName(std::string_view name);

// The address a server of the panel listens on, in host byte order. Host:
// 127.0.0.1, so a test machine never offers the server to its network.
// Target: every local address (INADDR_ANY).
uint32_t serverBindAddress();

// Whether programs read the host configuration file beside them (test
// timings). Host: true. Target: false.
bool readsHostConfig();

}  // namespace board
