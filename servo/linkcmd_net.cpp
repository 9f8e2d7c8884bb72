// Tunnel (0x55) and package request (0x66) commands.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "board/PanelMedia.h"
#include "board/PanelPath.h"
#include "core/link/VPeerRule.h"
#include "servo/linkcmds.h"
#include "servo/memfiles.h"
#include "servo/pclink.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "servo/tunnel.h"

namespace servo {

namespace {

constexpr int kCmdTunnel = 0x55;
constexpr int kCmdLoadPkg = 0x66;
constexpr int kTunnelSlicePauseUs = 10;

unsigned char tunnel_answer[kTunnelHeadBytes + kTunnelDataBytes + 1];

// The 11 head bytes of the request and a status byte; L = 13.
int status_answer(const unsigned char* frame, int status) {
  std::memcpy(tunnel_answer, frame, kTunnelHeadBytes);
  tunnel_answer[kTunnelHeadBytes] = static_cast<unsigned char>(status);
  tunnel_answer[kTunnelHeadBytes + 1] = 0;
  put_u16_be(tunnel_answer + 2, kTunnelHeadBytes + 2);
  return kTunnelHeadBytes + 2;
}

// One length-prefixed string of the 0x66 request at *at: its length byte,
// then that many bytes ending before the sum and holding their terminating
// 0. The text up to the 0; false when it does not fit.
bool pkg_string(const unsigned char* frame, int len, int* at, std::string* text) {
  if (*at >= len - 1) return false;
  const int n = frame[*at];
  const int from = *at + 1;
  if (n < 1 || from + n > len - 1) return false;
  const void* zero = std::memchr(frame + from, 0, static_cast<size_t>(n));
  if (zero == nullptr) return false;
  text->assign(reinterpret_cast<const char*>(frame + from),
               static_cast<size_t>(static_cast<const unsigned char*>(zero) - (frame + from)));
  *at = from + n;
  return true;
}

bool is_media_root(const std::string& mount) {
  for (const char* root : board::kMediaRoots)
    if (mount == root) return true;
  return false;
}

// A rest below the mount: begins with "/", no ".." component.
bool rest_plain(const std::string& rest) {
  if (rest.empty() || rest[0] != '/') return false;
  size_t at = 0;
  while (at < rest.size()) {
    const size_t end = rest.find('/', at);
    const std::string_view part = std::string_view(rest).substr(at, end == std::string::npos ? std::string::npos
                                                                                             : end - at);
    if (part == "..") return false;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return true;
}

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// Sent whole, or in 128-byte slices with protocol 2 on USB.
void cmd_answer_simulation(unsigned char* answer, int len, int channel) {
  std::printf("plcgate_running:%d, protocol_version_id:%d, ansLen:%d\n", plcgate_running, protocol_version_id, len);
  send_sliced(answer, len, channel, kTunnelSlicePauseUs);
}

// 0x55: a communication-server request through the tunnel.
void cmd_sim_tunnel(const unsigned char* frame, int len, int channel) {
  if (len < kTunnelHeadBytes + 1) {
    cmd_standard_answer(kCmdTunnel, 0, channel);
    return;
  }
  int n = 0;
  const uint32_t target = get_u32_be(frame + 5);
  // The server request is forwarded only to a station the peer rule allows
  // (this panel, its subnets, the peer list); others fail as a connect does.
  if (plcgate_running && len - kTunnelHeadBytes - 1 >= kTunnelHeadBytes && !peer_allowed_now(target)) {
    in_addr a{};
    a.s_addr = htonl(target);
    char dotted[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a, dotted, sizeof dotted);
    std::printf("servo: refused tunnel target %s\r\n", dotted);
    n = status_answer(frame, kTunnelNoConnect);
  } else {
    n = tunnel_request(frame, len, tunnel_answer, sizeof tunnel_answer);
  }
  if (n > 0) cmd_answer_simulation(tunnel_answer, n, channel);
}

// The package file, read-only; -1 when refused or missing.
int open_package(const std::string& mount, const std::string& rest) {
  if (!is_media_root(mount) || !rest_plain(rest)) return -1;
  const std::string base = real_path(board::sysPath(mount));
  const std::string file = real_path(board::sysPath(mount + rest));
  // Symbolic links on the medium must not lead off it.
  if (base.empty() || file.size() <= base.size() + 1 || file.compare(0, base.size(), base) != 0 ||
      file[base.size()] != '/')
    return -1;
  // Non-blocking open: a FIFO on the medium must not hold servo.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// 0x66: open a package on a medium for state 6.
void cmd_load_pkg(const unsigned char* frame, int len, int channel) {
  int at = 7;
  std::string device, rest, mount;
  if (len < 8 || !pkg_string(frame, len, &at, &device) || !pkg_string(frame, len, &at, &rest) ||
      !pkg_string(frame, len, &at, &mount)) {
    cmd_standard_answer(kCmdLoadPkg, 0, channel);
    return;
  }
  const int no = get_u16_be(frame + 5);
  const int fd = open_package(mount, rest);
  std::printf("load package %s%s project %d: %s\n", mount.c_str(), rest.c_str(), no, fd >= 0 ? "open" : "refused");
  if (fd < 0) {
    cmd_standard_answer(kCmdLoadPkg, 0, channel);
    return;
  }
  // A second request before state 6 ran replaces the first.
  if (PkgFd >= 0) VClose(PkgFd);
  PkgFd = fd;
  HmiNo = no;
  main_status = kStateLoadPackage;
  cmd_standard_answer(kCmdLoadPkg, 1, channel);
}

}  // namespace

void install_net_commands() {
  set_link_command(kCmdTunnel, cmd_sim_tunnel);
  set_link_command(kCmdLoadPkg, cmd_load_pkg);
}

}  // namespace servo
