// Any bytes as the peer list file: every network taken is a prefix mask of
// 1..32 bits over an address without bits beyond it; bad lines are numbered
// within the text, in order, at most one a line; written back one a line, the
// networks read the same again; and the peer rule takes each network's hosts
// and, with no interface, nothing outside the list but loopback.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/link/VPeerRule.h"
#include "plcgate/request_server.h"

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "plcgate_peers: %s\n", what);
  std::abort();
}

int prefixOf(uint32_t mask) {
  int n = 0;
  while (n < 32 && (mask << n & 0x80000000u)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const peer_list list = parse_peer_list(text);
  size_t lines = 0;
  for (size_t i = 0; i < size; ++i) lines += text[i] == '\n';
  if (size > 0 && text.back() != '\n') ++lines;
  if (list.nets.size() + list.bad.size() > lines) broken("more entries than lines");
  int last = 0;
  for (const peer_list_error& e : list.bad) {
    if (e.line <= last || static_cast<size_t>(e.line) > lines || !e.why) broken("bad line numbers");
    last = e.line;
  }
  std::string again;
  for (const peer_net& n : list.nets) {
    const int prefix = prefixOf(n.netmask);
    if (prefix < 1 || (prefix < 32 && n.netmask != ~uint32_t{0} << (32 - prefix))) broken("not a prefix mask");
    if ((n.addr & ~n.netmask) != 0) broken("address bits beyond the prefix");
    const peer_net one[] = {n};
    if (!peer_allowed(n.addr, {}, one) || !peer_allowed(n.addr | ~n.netmask, {}, one)) broken("network refused");
    const uint32_t outside = n.addr ^ 0x80000000u;  // the top bit is in every mask
    if ((outside >> 24) != 127 && peer_allowed(outside, {}, one)) broken("host outside the network taken");
    char b[48];
    std::snprintf(b, sizeof b, "%u.%u.%u.%u/%d\n", n.addr >> 24, n.addr >> 16 & 255, n.addr >> 8 & 255, n.addr & 255,
                  prefix);
    again += b;
  }
  const peer_list back = parse_peer_list(again);
  if (!back.bad.empty() || back.nets != list.nets) broken("networks do not read back");
  if (peer_allowed(0x08080808u, {}, {}) || !peer_allowed(0x7f000001u, {}, {})) broken("rule without a list");
  return 0;
}
