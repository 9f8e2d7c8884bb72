// The PC link's command handlers, installed into process_command's table.
#pragma once

namespace servo {

// The tag of the mode, reboot and delete requests: the five bytes at
// frame[offset..offset + 4], inside len, equal settings::kLinkTag.
bool link_tag_ok(const unsigned char* frame, int len, int offset);

// Mode, session and port commands (linkcmd_state.cpp).
void install_state_commands();
// Register, driver, file-list, recipe, network, version and clock commands
// (linkcmd_data.cpp).
void install_data_commands();
// Tunnel and package commands (linkcmd_net.cpp).
void install_net_commands();
// All of them.
void install_link_commands();

}  // namespace servo
