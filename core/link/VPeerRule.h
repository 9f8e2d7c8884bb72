// Who may use the panel's servers (plcgate's request server and servo's
// PC-link UDP channel): the peer rule and the peer list it reads.
//
// The peer list: networks beyond the panel's own subnets whose hosts may use
// the panel's servers (panels and PCs behind a router). A plain text file in
// the application directory, read at start-up:
//
//   # plant network behind the router
//   192.168.10.0/24
//   10.4.0.7/32          # the engineering PC
//
// One IPv4 network a line as address/prefix (prefix 1..32, no host bits set
// beyond the prefix); "#" starts a comment; blank lines are skipped. A bad
// line is reported with its number and ignored; a missing file is an empty
// list. The parser is a pure function of the text, so every server shares it.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

inline constexpr const char* kPeerListFile = "./peers.cfg";
// Bytes of the file that are read; the rest is ignored with a console line.
inline constexpr size_t kPeerListMaxBytes = 64 * 1024;

// An IPv4 network (host byte order): an interface's address and netmask, or
// a peer-list network.
struct peer_net {
  uint32_t addr;
  uint32_t netmask;
  bool operator==(const peer_net&) const = default;
};

struct peer_list_error {
  int line;         // from 1
  const char* why;  // a fixed text
};

struct peer_list {
  std::vector<peer_net> nets;
  std::vector<peer_list_error> bad;
};

peer_list parse_peer_list(std::string_view text);

// Reads the file at path; each bad line is printed as
// "<who>: <path> line <n> ignored: <why>". A missing or unreadable file
// gives an empty list (unreadable with a line).
std::vector<peer_net> load_peer_list(const char* path, const char* who);

// Peer rule, on IPv4 addresses in host byte order. A peer may stay when it is
// a loopback address (127/8), an interface's own address, inside an
// interface's subnet (address & netmask; an interface whose netmask is
// 0.0.0.0 gives its own address only), or inside a network of the peer list.
bool peer_allowed(uint32_t peer, std::span<const peer_net> interfaces, std::span<const peer_net> peer_list);
// A local peer: loopback or one of the interfaces' own addresses, that is a
// program on the panel itself.
bool peer_is_local(uint32_t peer, std::span<const peer_net> interfaces);
// The IPv4 interfaces of the machine now (getifaddrs); empty when they
// cannot be read.
std::vector<peer_net> interface_nets();
// Test hook: interface_nets answers fn() instead; null restores the
// machine's. Returns the previous hook.
using interface_nets_fn = std::vector<peer_net> (*)();
interface_nets_fn set_interface_nets_hook(interface_nets_fn fn);
// The peer list of the program, set once at start-up before its server
// opens; empty until then.
void set_configured_peers(std::vector<peer_net> nets);
std::span<const peer_net> configured_peers();
// The whole rule for a peer now: its interfaces read at this call and the
// configured list.
bool peer_allowed_now(uint32_t peer);
