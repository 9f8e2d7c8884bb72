#include "servo/network.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "board/PanelCommand.h"
#include "board/PanelHost.h"
#include "core/base/VBytes.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VSysRegs.h"
#include "servo/ee.h"
#include "servo/sram.h"
#include "servo/state.h"
#include "servo/storage.h"

namespace servo {

int sock_descriptor = 0;
sockaddr_in udp_server{};

namespace {

// The network record's fields in the EEPROM (and in SRAM 0..255).
constexpr int kEeGateway = kEeCom + EE_COMM_INFO::kGateway;
constexpr int kEeNetmask = kEeCom + EE_COMM_INFO::kNetmask;
constexpr int kEeServoPort = kEeCom + EE_COMM_INFO::kServoPort;
constexpr int kAddrBytes = 12;  // address, gateway, netmask

// SRAM bytes of the system words.
constexpr int kSramChecksum = sysreg::sramByteOf(sysreg::kLwPrjSum);  // written by gui
constexpr int kSramIpWords = sysreg::sramByteOf(sysreg::kLwSramIp);
constexpr int kSramPortWord = sysreg::sramByteOf(sysreg::kLwServoPort);
constexpr int kSramGatewayWords = sysreg::sramByteOf(sysreg::kLwGateway);
constexpr int kSramNetmaskWords = sysreg::sramByteOf(sysreg::kLwNetmask);

constexpr int kStartAreaBytes = 24;
constexpr int kTableBytes = 20;
constexpr int kIpSegBytes = 16;

// What the interface and the socket were last set to. Command 0x20 changes
// the image under us, so a change shows only against these.
struct Applied {
  bool addresses = false;
  uint32_t ip = 0, gateway = 0, netmask = 0;
  bool socket = false;
  uint16_t port = 0;
};
Applied applied;

struct Eecom {
  uint32_t ip, gateway, netmask;
  uint16_t port;
};

Eecom fromImage() {
  return {vbytes::loadU32Le(eeprom_shadow + kEeSystemIp), vbytes::loadU32Le(eeprom_shadow + kEeGateway),
          vbytes::loadU32Le(eeprom_shadow + kEeNetmask), vbytes::loadU16Le(eeprom_shadow + kEeServoPort)};
}

// The address as stored (first octet in the lowest byte) in dotted form.
std::string dotted(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  return buf;
}

// Four system words, octet i = (v >> (24 - 8i)) & 0xFF.
void writeAddrWords(int sramOffset, uint32_t v) {
  unsigned char w[8];
  for (int i = 0; i < 4; ++i) vbytes::storeU16Le(w + 2 * i, static_cast<uint16_t>((v >> (24 - 8 * i)) & 0xFF));
  write_sram(w, sramOffset, sizeof w);
}

bool routedModel(int id) {
  if (id == 99 || id == 102 || id == 110 || id == 112) return false;
  return (id >= 0 && id <= 15) || (id >= 36 && id <= 51) || (id >= 76 && id <= 229);
}

struct Project {
  bool read = false;
  unsigned char start[kStartAreaBytes] = {};
  unsigned char ipSeg[kIpSegBytes] = {};
};

// start_area, the segment table, the system segment and ip_seg.
Project readProject(const VHmiFile& f) {
  Project p;
  unsigned char table[kTableBytes];
  p.read = f.readAt(0, p.start, sizeof p.start) && f.readAt(vbytes::loadU32Le(p.start + 20), table, sizeof table) &&
           f.readAt(vbytes::loadU32Le(table), table, sizeof table) &&
           f.readAt(vbytes::loadU32Le(table), p.ipSeg, sizeof p.ipSeg);
  return p;
}

// The project's address, gateway and netmask replace the stored ones while
// gui has not yet taken the project (its checksum is not in SRAM).
void takeProjectAddresses(const Project& p) {
  unsigned char sram[4] = {};
  read_sram(sram, kSramChecksum, sizeof sram);
  const uint32_t sramSum = vbytes::loadU32Le(sram);
  const uint32_t fileSum = vbytes::loadU32Le(p.start + 16);
  std::printf("--------checksum=%x;start_area.check_sum=%x\n", sramSum, fileSum);
  if (sramSum == fileSum) return;
  // Addresses that cannot be the interface's never reach the EEPROM.
  if (!VLocalIPInfo::usableAddresses(vbytes::loadU32Le(p.ipSeg), vbytes::loadU32Le(p.ipSeg + 4),
                                     vbytes::loadU32Le(p.ipSeg + 8))) {
    std::printf("servo: the project's addresses are not usable; the stored ones kept\n");
    return;
  }
  // ip_seg holds big-endian values; the record stores them little-endian.
  unsigned char rec[kAddrBytes];
  for (int i = 0; i < kAddrBytes; i += 4) vbytes::storeU32Le(rec + i, vbytes::loadU32Be(p.ipSeg + i));
  if (!VI2cWrite(rec, kEeSystemIp, kAddrBytes))
    std::printf("eeprom write error: %d bytes at %d\n", kAddrBytes, kEeSystemIp);
  write_sram(rec, kEeSystemIp, kAddrBytes);
  std::memcpy(eeprom_shadow + kEeSystemIp, rec, kAddrBytes);
}

void closeSocket() {
  if (sock_descriptor != 0) close(sock_descriptor);
  sock_descriptor = 0;
  applied.socket = false;
}

// A fresh non-blocking PC-link socket on the board's server address and port.
void bindSocket(uint16_t port) {
  closeSocket();
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::printf("call to socket\n");
    return;
  }
  udp_server = sockaddr_in{};
  udp_server.sin_family = AF_INET;
  udp_server.sin_addr.s_addr = htonl(board::serverBindAddress());
  udp_server.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&udp_server), sizeof udp_server) != 0) {
    // Unbound the socket would hear nothing; the next call tries again.
    std::printf("servo: bind udp port %d failed\n", port);
    close(fd);
    return;
  }
  sock_descriptor = fd;
  applied.socket = true;
  applied.port = port;
  std::printf("servo: sock_descriptor=%d\n", sock_descriptor);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) std::printf("non blocking\n");
}

}  // namespace

int set_system_ip_address(int force) {
  Project project;
  if (main_status != kStateSetup) {
    const std::unique_ptr<VHmiFile> f(OpenHmiFile());
    if (f == nullptr) {
      std::printf("servo: data file not find\n");
    } else {
      project = readProject(*f);
      if (project.read)
        takeProjectAddresses(project);
      else
        std::printf("servo: data file damaged\n");
    }
  }

  const Eecom now = fromImage();
  std::printf("copy to LW10030,ip=%x\n", now.ip);
  writeAddrWords(kSramIpWords, now.ip);
  writeAddrWords(kSramGatewayWords, now.gateway);
  writeAddrWords(kSramNetmaskWords, now.netmask);
  unsigned char port[2];
  vbytes::storeU16Le(port, now.port);
  write_sram(port, kSramPortWord, sizeof port);
  std::printf("copy port to LW10034,servoport=%d\n", now.port);

  const bool addressesChanged = !applied.addresses || now.ip != applied.ip || now.gateway != applied.gateway ||
                                now.netmask != applied.netmask;
  if (force || addressesChanged) {
    const int version = project.read ? vbytes::loadU16Le(project.start + 8) : 0;
    const std::string netmask = version > 2 ? dotted(now.netmask) : std::string("255.255.255.0");
    char code[9];
    for (int i = 0; i < 8; ++i) {
      const unsigned char c = project.start[i];
      code[i] = c >= 32 && c < 127 ? static_cast<char>(c) : '.';
    }
    code[8] = '\0';
    const std::string ip = dotted(now.ip);
    std::printf("servo: version=%d, start_code=%s\n", version, code);
    std::printf("SYSTEM IP %s, NetMask %s, eecom.system_ip=%x\n", ip.c_str(), netmask.c_str(), now.ip);
    std::fflush(stdout);
    board::runCommand("/sbin/ifconfig eth0 " + ip + " netmask " + netmask);
    if (routedModel(servo_hardware_id())) board::runCommand("route add default gw " + dotted(now.gateway));
    applied.addresses = true;
    applied.ip = now.ip;
    applied.gateway = now.gateway;
    applied.netmask = now.netmask;
    bindSocket(now.port);
  } else if (!applied.socket || now.port != applied.port) {
    bindSocket(now.port);
  }
  std::fflush(stdout);
  return 1;
}

void reset_network_state() {
  closeSocket();
  applied = Applied{};
  udp_server = sockaddr_in{};
}

}  // namespace servo
