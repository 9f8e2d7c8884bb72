// The serial lines of the panel ("/dev/ttyS0", ...). The system opens them
// through sysPath; on the host each is a pseudo-terminal whose other end a
// test, fakegate or a socat pair holds.
#pragma once
#include <string_view>

namespace board {

// Host: makes the line device (an absolute system path such as "/dev/ttyS0")
// of the panel root stand for the terminal at target (a symbolic link,
// replacing what was there); an empty target removes it. false when it
// cannot. Target: the real lines stay; false.
bool setSerialLine(std::string_view device, std::string_view target);

}  // namespace board
