/*
 * Decides whether an IPv4 peer may use the servers by comparing it with the loopback range, the
 * interfaces and a list of networks. load_peer_list() reads the file and returns the networks that
 * parse_peer_list() accepts; set_configured_peers() keeps such a list in one static vector for
 * peer_allowed_now(). Interfaces are fetched again at each check of a peer outside loopback, so a
 * changed address counts at once. No lock guards the vector or the hook, so both have to be set
 * before other threads ask.
 */
#include "core/link/VPeerRule.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Up to max decimal digits at s[at...] as a number (at most 999); false when
// there is none.
bool number(std::string_view s, size_t& at, int max, uint32_t& value) {
  const size_t from = at;
  value = 0;
  while (at < s.size() && isDigit(s[at]) && at - from < static_cast<size_t>(max))
    value = value * 10 + static_cast<uint32_t>(s[at++] - '0');
  // A run longer than max fails: with max 3, "1234" stops after 123 and finds another digit
  // waiting.
  return at > from && (at == s.size() || !isDigit(s[at]));
}

// One line without its comment and blanks; null when it is a network.
const char* parseNet(std::string_view s, peer_net& net) {
  static const char* const kForm = "not an IPv4 network a.b.c.d/n";
  uint32_t addr = 0;
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t part;
    if (i > 0 && (at >= s.size() || s[at++] != '.')) return kForm;
    if (!number(s, at, 3, part)) return kForm;
    if (part > 255) return kForm;
    addr = addr << 8 | part;
  }
  uint32_t prefix;
  if (at >= s.size() || s[at++] != '/' || !number(s, at, 2, prefix) || at != s.size()) return kForm;
  if (prefix < 1 || prefix > 32) return "prefix outside 1..32";
  // Prefix 24 shifts by 8 and gives 0xFFFFFF00. Prefix 0 would shift a 32-bit value by 32, which
  // is undefined, so it has to be refused before this.
  const uint32_t mask = ~uint32_t{0} << (32 - prefix);
  if ((addr & ~mask) != 0) return "address bits set beyond the prefix";
  net = {addr, mask};
  return nullptr;
}

}  // namespace

peer_list parse_peer_list(std::string_view text) {
  peer_list out;
  int line = 0;
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so reported numbers match the file.
    ++line;
    const size_t end = text.find('\n');
    std::string_view s = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // The comment goes before the blanks, so that spaces between a network and its "#" are trimmed
    // too.
    const size_t hash = s.find('#');
    if (hash != std::string_view::npos) s = s.substr(0, hash);
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    if (s.empty()) continue;
    peer_net net{};
    if (const char* why = parseNet(s, net))
      out.bad.push_back({line, why});
    else
      out.nets.push_back(net);
  }
  return out;
}

std::vector<peer_net> load_peer_list(const char* path, const char* who) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) std::printf("%s: %s cannot be read, no peer list\r\n", who, path);
    return {};
  }
  // One byte above the limit: a file of exactly 65536 bytes passes, and filling the extra byte
  // shows that there is more.
  std::string text(kPeerListMaxBytes + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t k = read(fd, text.data() + got, text.size() - got);
    if (k < 0 && errno == EINTR) continue;
    // A read error ends the loop like end of file, and what arrived before it is still parsed.
    if (k <= 0) break;
    got += static_cast<size_t>(k);
  }
  close(fd);
  if (got > kPeerListMaxBytes) {
    std::printf("%s: %s longer than %zu bytes, the rest ignored\r\n", who, path, kPeerListMaxBytes);
    // A line cut in two is not taken.
    const size_t last = text.rfind('\n', kPeerListMaxBytes - 1);
    // Keeps everything up to and including the last newline within the limit; without one, nothing
    // is kept.
    got = last == std::string::npos ? 0 : last + 1;
  }
  text.resize(got);
  const peer_list list = parse_peer_list(text);
  for (const peer_list_error& e : list.bad) std::printf("%s: %s line %d ignored: %s\r\n", who, path, e.line, e.why);
  std::fflush(stdout);
  return list.nets;
}

bool peer_allowed(uint32_t peer, std::span<const peer_net> interfaces, std::span<const peer_net> peer_list) {
  if ((peer >> 24) == 127) return true;
  for (const peer_net& i : interfaces) {
    if (peer == i.addr) return true;
    // A netmask of 0.0.0.0 would make every host "own subnet".
    if (i.netmask != 0 && (peer & i.netmask) == (i.addr & i.netmask)) return true;
  }
  for (const peer_net& n : peer_list)
    if (n.netmask != 0 && (peer & n.netmask) == (n.addr & n.netmask)) return true;
  return false;
}

// Narrower than peer_allowed(): another host in an interface's subnet is allowed there but is not
// local here.
bool peer_is_local(uint32_t peer, std::span<const peer_net> interfaces) {
  if ((peer >> 24) == 127) return true;
  for (const peer_net& i : interfaces)
    if (peer == i.addr) return true;
  return false;
}

namespace {
interface_nets_fn interface_hook = nullptr;
}  // namespace

interface_nets_fn set_interface_nets_hook(interface_nets_fn fn) {
  const interface_nets_fn old = interface_hook;
  interface_hook = fn;
  return old;
}

std::vector<peer_net> interface_nets() {
  if (interface_hook) return interface_hook();
  std::vector<peer_net> v;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return v;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface without an address has a null ifa_addr.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in a;
    std::memcpy(&a, i->ifa_addr, sizeof a);
    // Without a netmask all bits count, so the subnet test matches the interface's own address
    // only.
    uint32_t mask = ~uint32_t{0};
    if (i->ifa_netmask) {
      sockaddr_in m;
      std::memcpy(&m, i->ifa_netmask, sizeof m);
      mask = ntohl(m.sin_addr.s_addr);
    }
    v.push_back({ntohl(a.sin_addr.s_addr), mask});
  }
  freeifaddrs(list);
  return v;
}

namespace {

std::vector<peer_net>& peer_nets() {
  static std::vector<peer_net> nets;
  return nets;
}

}  // namespace

void set_configured_peers(std::vector<peer_net> nets) { peer_nets() = std::move(nets); }

// A view of the static vector, not a copy; a later set_configured_peers() leaves earlier spans
// dangling.
std::span<const peer_net> configured_peers() { return peer_nets(); }

bool peer_allowed_now(uint32_t peer) {
  // Tested here as well, so that loopback peers cost no interface query.
  if ((peer >> 24) == 127) return true;
  return peer_allowed(peer, interface_nets(), configured_peers());
}
