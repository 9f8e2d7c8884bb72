// pclink: the PC editor's side of the PC link, one request and its answer.
//
//   pclink --udp HOST:PORT | --serial PTY | --usb PTY | --fifo APPDIR
//          [--protocol 1|2] [--tag T] [--timeout MS] COMMAND ARGS
//
// Commands: info (the identity, 0x03), raw HEX (a whole frame as given), the
// mode, data and network commands of the usage text, and the file transfers
// download FILE [--as NAME] and upload NAME [--password DIGITS] -o FILE
// (progress on standard error).
// Prints the answer in hex and decoded; exit 0 done, 1 a failure status or
// silence, 2 bad arguments (with the usage line).
#include <cstdio>
#include <string>
#include <vector>

#include "testkit/PcLink.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return testkit::pclink::runCommand(args, stdout, stderr);
}
