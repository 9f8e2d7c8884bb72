#include "testkit/PcLink.h"

namespace testkit::pclink {

int runStateCommand(const std::string& command, const std::vector<std::string>& rest, const Options& options, std::FILE* out,
       std::FILE* err) {
  (void)command;
  (void)rest;
  (void)options;
  (void)out;
  (void)err;
  return -1;
}

}  // namespace testkit::pclink
