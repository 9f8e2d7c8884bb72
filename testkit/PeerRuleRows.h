// The peer rule's table, shared by the tests of every server that applies it
// (plcgate's request server, servo's PC-link UDP channel): three interfaces,
// one peer-list network, and peers with what the rule says of them.
#pragma once
#include <cstdint>

#include "core/link/VPeerRule.h"

namespace testkit {

constexpr uint32_t ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | d;
}

inline constexpr peer_net kPeerRuleInterfaces[] = {{ipv4(127, 0, 0, 1), ipv4(255, 0, 0, 0)},
                                                   {ipv4(192, 168, 1, 20), ipv4(255, 255, 255, 0)},
                                                   {ipv4(10, 9, 8, 7), ipv4(255, 255, 255, 255)}};
inline constexpr peer_net kPeerRuleList[] = {{ipv4(172, 16, 0, 0), ipv4(255, 240, 0, 0)}};

struct PeerRuleRow {
  const char* what;
  uint32_t peer;
  bool noList, withList;  // allowed without and with kPeerRuleList
};
inline constexpr PeerRuleRow kPeerRuleRows[] = {
    {"loopback", ipv4(127, 0, 0, 1), true, true},
    {"anywhere in 127/8", ipv4(127, 200, 3, 4), true, true},
    {"own address of a /32 interface", ipv4(10, 9, 8, 7), true, true},
    {"own address", ipv4(192, 168, 1, 20), true, true},
    {"same subnet", ipv4(192, 168, 1, 99), true, true},
    {"other subnet", ipv4(192, 168, 2, 99), false, false},
    {"beside a /32", ipv4(10, 9, 8, 6), false, false},
    {"peer list", ipv4(172, 20, 1, 1), false, true},
    {"just outside the peer list", ipv4(172, 32, 0, 1), false, false},
    {"elsewhere", ipv4(8, 8, 8, 8), false, false},
};

}  // namespace testkit
