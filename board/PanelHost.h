// The panel's own host name, under which the link of start mode 32 seeks
// every station's communication server on this machine.
#pragma once
#include <string>
#include <string_view>

namespace board {

// Host: the name set by setHostName, else the machine's (gethostname).
// Target: gethostname. Empty when it cannot be read.
std::string hostName();

// Host: the name hostName gives from now on; empty returns to the machine's.
// Tests set "localhost". Target: ignored.
void setHostName(std::string_view name);

}  // namespace board
