/*
 * Checks the tag that some link requests must carry and installs the four groups of command
 * handlers; a null or too short frame fails the check.
 */
#include "servo/linkcmds.h"

#include <cstring>

#include "core/base/VSettings.h"
#include "servo/transfer.h"

namespace servo {

bool link_tag_ok(const unsigned char* frame, int len, int offset) {
  if (frame == nullptr || offset < 0 || len < offset + settings::kLinkTagLen) return false;
  return std::memcmp(frame + offset, settings::kLinkTag, settings::kLinkTagLen) == 0;
}

void install_link_commands() {
  install_state_commands();
  install_data_commands();
  install_net_commands();
  install_file_commands();
}

}  // namespace servo
