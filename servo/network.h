// The panel's IPv4 set-up from the EEPROM network record and the PC-link
// UDP socket.
#pragma once
#include <netinet/in.h>

namespace servo {

extern int sock_descriptor;     // PC-link UDP socket, 0 while none
extern sockaddr_in udp_server;  // the address sock_descriptor is bound to

int set_system_ip_address(int force);
// Forgets the last applied values and closes the socket (tests).
void reset_network_state();

}  // namespace servo
