// The panel's network set-up: the project's addresses taken once, the system
// words, the interface commands and the PC-link socket, also after the image
// changed under servo as the PC editor's network command changes it.
#include "servo/network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "servo/ee.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "testkit/AppDirFixture.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"

namespace {

using namespace servo;

using Quad = std::array<unsigned char, 4>;

// A UDP port nobody holds on 127.0.0.1 right now.
uint16_t freeUdpPort() {
  // Returns 0 when any step fails; callers check for that before they use the port.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The port stays 0 here, which makes bind() let the kernel choose a free one; getsockname() then
  // tells which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  // Closing gives the port back, so that servo can bind it afterwards.
  if (fd >= 0) close(fd);
  return port;
}

// "a.b.c.d" and port of the socket's local address.
std::string boundTo(int fd, uint16_t* port) {
  // On failure the result is empty and *port is left as it was, so the caller has to preset it.
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "";
  *port = ntohs(a.sin_port);
  char buf[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
  return buf;
}

uint32_t be(const Quad& q) { return testkit::ProjectBuilder::ipv4(q[0], q[1], q[2], q[3]); }

// The image's and the project's triples differ in address, gateway and netmask alike, so each
// field of a result shows which source it came from.
constexpr Quad kImageIp{10, 1, 2, 3}, kImageGw{10, 1, 2, 254}, kImageNm{255, 255, 0, 0};
constexpr Quad kPrjIp{127, 0, 0, 1}, kPrjGw{127, 0, 0, 1}, kPrjNm{255, 0, 0, 0};
constexpr uint32_t kPrjSum = 0x5A17C0DE;

class NetworkTest : public SramFixture {
 protected:
  // The order matters: the SRAM must exist and the port must be known before setEeprom() writes
  // them. Tests thus start with model 130 and the image's addresses, but without a project file.
  void SetUp() override {
    SramFixture::SetUp();
    reset_for_test();
    app_ = std::make_unique<testkit::AppDir>();
    ASSERT_TRUE(app_->ok());
    ASSERT_TRUE(testkit::createSram(32768, 130));
    port_ = freeUdpPort();
    ASSERT_NE(port_, 0);
    setEeprom(130, kImageIp, kImageGw, kImageNm, port_);
  }
  void TearDown() override {
    reset_for_test();
    // keep() has to come before the reset below it, while the directory object still exists; it is
    // asked for only when the test failed.
    if (HasFailure()) app_->keep();
    app_.reset();
    SramFixture::TearDown();
  }

  // EEPROM, its image and its SRAM mirror as start-up leaves them.
  void setEeprom(int model, const Quad& ip, const Quad& gw, const Quad& nm, uint16_t port) {
    std::vector<unsigned char> ee(kEeBytes);
    // Filler that differs from byte to byte. The fields below overwrite their places: address at
    // 164, gateway at 168, netmask at 172, port at 178 with the low byte first. Port 8000, 0x1F40,
    // would be stored as 0x40, 0x1F.
    for (int i = 0; i < kEeBytes; ++i) ee[i] = static_cast<unsigned char>(i * 5 + 1);
    ee[kEeModel] = static_cast<unsigned char>(model);
    std::memcpy(&ee[164], ip.data(), 4);
    std::memcpy(&ee[168], gw.data(), 4);
    std::memcpy(&ee[172], nm.data(), 4);
    ee[178] = static_cast<unsigned char>(port & 0xFF);
    ee[179] = static_cast<unsigned char>(port >> 8);
    // The same 256 bytes go to the EEPROM file, the image and SRAM 0..255, so that a test begins
    // with all three in agreement.
    writeFile("dev/eeprom", std::string(ee.begin(), ee.end()));
    std::memcpy(eeprom_shadow, ee.data(), kEeBytes);
    ASSERT_TRUE(testkit::writeSram(0, ee));
  }
  // The network command's item 1 (address and PC-link port), item 3 with nm:
  // image, SRAM 0..255, the address and port words, the 36-byte record.
  void changeAsEditor(const Quad& ip, uint16_t port, const Quad* nm = nullptr) {
    // The gateway at 168 is not touched, which is why the editor cases keep expecting the route to
    // 10.1.2.254.
    std::memcpy(eeprom_shadow + 164, ip.data(), 4);
    if (nm) std::memcpy(eeprom_shadow + 172, nm->data(), 4);
    eeprom_shadow[178] = static_cast<unsigned char>(port & 0xFF);
    eeprom_shadow[179] = static_cast<unsigned char>(port >> 8);
    ASSERT_TRUE(testkit::writeSram(0, std::vector<unsigned char>(eeprom_shadow, eeprom_shadow + kEeBytes)));
    std::vector<unsigned char> words;
    for (int i = 3; i >= 0; --i) words.insert(words.end(), {ip[i], 0});
    words.insert(words.end(), {eeprom_shadow[178], eeprom_shadow[179]});
    ASSERT_TRUE(testkit::writeSram(572, words));
    std::string ee = readFile("dev/eeprom");
    // Bytes 144..179 take in the address, the netmask and the port; the rest of the file stays as
    // it was.
    ee.replace(144, 36, reinterpret_cast<const char*>(eeprom_shadow + 144), 36);
    writeFile("dev/eeprom", ee);
  }
  // version is the project's format and sum the checksum that is compared with the one in SRAM.
  // The addresses are always the project triple above.
  testkit::ProjectBuilder::Image project(int32_t version, uint32_t sum) const {
    testkit::ProjectBuilder b(version);
    b.setChecksum(sum);
    b.setNetwork(be(kPrjIp), be(kPrjGw), be(kPrjNm), 1, 8000);
    return b.build();
  }
  void writeProject(const testkit::ProjectBuilder::Image& im) {
    const auto& bytes = im.bytes();
    ASSERT_TRUE(app_->writeFile("HMI0.hmi", std::string(bytes.begin(), bytes.end())));
  }
  // The checksum lies at SRAM 526, low byte first: 0x5A17C0DE is stored as DE, C0, 17, 5A. Storing
  // the project's own sum makes the project count as already taken.
  void setSramChecksum(uint32_t v) {
    ASSERT_TRUE(testkit::writeSram(526, {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                         static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)}));
  }
  // One entry per logged command line. The log grows during a test, so tests compare its length
  // before and after a call to see what that call ran.
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    std::istringstream in(readFile("board/commands.log"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The socket is servo's PC-link socket on 127.0.0.1:port.
  void expectBound(uint16_t port) const {
    ASSERT_GT(sock_descriptor, 0);
    uint16_t got = 0;
    EXPECT_EQ(boundTo(sock_descriptor, &got), "127.0.0.1");
    EXPECT_EQ(got, port);
  }

  // The port in the image, chosen anew in SetUp() for each test.
  uint16_t port_ = 0;

 private:
  std::unique_ptr<testkit::AppDir> app_;
};

// Builds the 12 bytes in the order in which the record holds them from offset 164: address,
// gateway, netmask.
std::vector<unsigned char> cat(const Quad& a, const Quad& b, const Quad& c) {
  std::vector<unsigned char> v(a.begin(), a.end());
  v.insert(v.end(), b.begin(), b.end());
  v.insert(v.end(), c.begin(), c.end());
  return v;
}

// Four system words of an address: the last octet first.
std::vector<unsigned char> words(const Quad& q) { return {q[3], 0, q[2], 0, q[1], 0, q[0], 0}; }

// No project file, a complete one, or one cut off inside its network part.
enum class Prj { kNone, kWhole, kCut };

// One start situation and what must come of it. takesProject tells whose addresses end up in the
// record; ifconfig and route are the exact command lines, which can carry another netmask than the
// record.
struct ApplyCase {
  const char* name;
  int model;
  Prj prj;
  int32_t version;
  bool gotSum;  // gui has stored the project's checksum in SRAM
  bool setup;   // main_status 5
  bool takesProject;
  const char* ifconfig;
  const char* route;  // nullptr: no route line
};

const ApplyCase kApply[] = {
    {"NewChecksum", 130, Prj::kWhole, 26, false, false, true, "/sbin/ifconfig eth0 127.0.0.1 netmask 255.0.0.0",
     "route add default gw 127.0.0.1"},
    {"StoredChecksum", 130, Prj::kWhole, 26, true, false, false, "/sbin/ifconfig eth0 10.1.2.3 netmask 255.255.0.0",
     "route add default gw 10.1.2.254"},
    {"Format2", 130, Prj::kWhole, 2, false, false, true, "/sbin/ifconfig eth0 127.0.0.1 netmask 255.255.255.0",
     "route add default gw 127.0.0.1"},
    {"Format3", 130, Prj::kWhole, 3, false, false, true, "/sbin/ifconfig eth0 127.0.0.1 netmask 255.0.0.0",
     "route add default gw 127.0.0.1"},
    {"Model110", 110, Prj::kWhole, 26, true, false, false, "/sbin/ifconfig eth0 10.1.2.3 netmask 255.255.0.0", nullptr},
    {"Model112", 112, Prj::kWhole, 26, true, false, false, "/sbin/ifconfig eth0 10.1.2.3 netmask 255.255.0.0", nullptr},
    {"Model20", 20, Prj::kWhole, 26, true, false, false, "/sbin/ifconfig eth0 10.1.2.3 netmask 255.255.0.0", nullptr},
    {"Model15", 15, Prj::kWhole, 26, true, false, false, "/sbin/ifconfig eth0 10.1.2.3 netmask 255.255.0.0",
     "route add default gw 10.1.2.254"},
    {"NoProject", 130, Prj::kNone, 0, false, false, false, "/sbin/ifconfig eth0 10.1.2.3 netmask 255.255.255.0",
     "route add default gw 10.1.2.254"},
    {"IpSegPastEnd", 130, Prj::kCut, 26, false, false, false, "/sbin/ifconfig eth0 10.1.2.3 netmask 255.255.255.0",
     "route add default gw 10.1.2.254"},
    {"SetupState", 130, Prj::kWhole, 26, false, true, false, "/sbin/ifconfig eth0 10.1.2.3 netmask 255.255.255.0",
     "route add default gw 10.1.2.254"},
};

void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

class NetworkApply : public NetworkTest, public testing::WithParamInterface<ApplyCase> {};

TEST_P(NetworkApply, RecordWordsAndCommands) {
  const ApplyCase& c = GetParam();
  // Replaces what SetUp() wrote, because the model changes from row to row.
  setEeprom(c.model, kImageIp, kImageGw, kImageNm, port_);
  if (c.prj != Prj::kNone) {
    testkit::ProjectBuilder::Image im = project(c.version, kPrjSum);
    if (c.prj == Prj::kCut) {
      // Leaves only the first 8 bytes of the network part, so its addresses cannot be read in full
      // and the image's have to stay.
      ASSERT_TRUE(im.truncateAt(im.offsetOf(testkit::ProjectBuilder::Part::Network) + 8));
    }
    writeProject(im);
  }
  // 0x1111 is merely different from the project's sum, so the project looks new and its addresses
  // are due to be taken.
  setSramChecksum(c.gotSum ? kPrjSum : 0x1111);
  // The setup state must win over a new checksum: the SetupState row has both and still expects
  // the image's addresses.
  if (c.setup) main_status = kStateSetup;

  EXPECT_EQ(set_system_ip_address(1), 1);

  const Quad& ip = c.takesProject ? kPrjIp : kImageIp;
  const Quad& gw = c.takesProject ? kPrjGw : kImageGw;
  const Quad& nm = c.takesProject ? kPrjNm : kImageNm;
  // The same 12 bytes are expected in the image, the SRAM mirror and the EEPROM file. A change
  // that updates only one or two of them fails here.
  const std::vector<unsigned char> rec = cat(ip, gw, nm);
  EXPECT_EQ(std::vector<unsigned char>(eeprom_shadow + 164, eeprom_shadow + 176), rec) << "image";
  EXPECT_EQ(testkit::readSram(164, 12), rec) << "SRAM mirror";
  const std::string ee = readFile("dev/eeprom");
  // Must hold before the slice below is taken, or the iterators could run past the end.
  ASSERT_EQ(ee.size(), 256u);
  EXPECT_EQ(std::vector<unsigned char>(ee.begin() + 164, ee.begin() + 176), rec) << "EEPROM";

  EXPECT_EQ(testkit::readSram(572, 8), words(ip)) << "LW10030..10033";
  // Expected from the image in every row, also where the project's addresses are taken.
  EXPECT_EQ(testkit::readSram(580, 2), (std::vector<unsigned char>{static_cast<unsigned char>(port_ & 0xFF),
                                                                   static_cast<unsigned char>(port_ >> 8)}))
      << "LW10034";
  EXPECT_EQ(testkit::readSram(732, 8), words(gw)) << "LW10110..10113";
  EXPECT_EQ(testkit::readSram(740, 8), words(nm)) << "LW10114..10117";

  // The whole log is compared, so an additional command or a route set before ifconfig fails as
  // well.
  std::vector<std::string> want{c.ifconfig};
  if (c.route) want.push_back(c.route);
  EXPECT_EQ(commands(), want);
  expectBound(port_);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkApply, testing::ValuesIn(kApply),
                         [](const testing::TestParamInfo<ApplyCase>& i) { return std::string(i.param.name); });

TEST_F(NetworkTest, SocketIsNonBlockingOnThePanelAddress) {
  testing::internal::CaptureStdout();
  set_system_ip_address(1);
  const std::string out = testing::internal::GetCapturedStdout();
  expectBound(port_);
  EXPECT_NE(fcntl(sock_descriptor, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(sock_descriptor, F_GETFD) & FD_CLOEXEC, 0) << "launched programs must not inherit it";
  EXPECT_NE(out.find("servo: sock_descriptor=" + std::to_string(sock_descriptor) + "\n"), std::string::npos) << out;
  // The octets 10, 1, 2, 3 read as a little-endian word are 0x0302010a, and hexadecimal output
  // drops the leading zero.
  EXPECT_NE(out.find("SYSTEM IP 10.1.2.3, NetMask 255.255.255.0, eecom.system_ip=302010a\n"), std::string::npos) << out;

  // A datagram to the port reaches it.
  const int tx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(tx, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port_);
  ASSERT_EQ(sendto(tx, "ping", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 4);
  close(tx);
  char buf[8];
  EXPECT_EQ(recv(sock_descriptor, buf, sizeof buf, 0), 4);
  EXPECT_EQ(recv(sock_descriptor, buf, sizeof buf, 0), -1) << "an empty socket must not block";
}

TEST_F(NetworkTest, UnchangedKeepsSocketAndRunsNothing) {
  writeProject(project(26, kPrjSum));
  // 0 differs from the project's sum, so the first call takes the project and there is a
  // configured state to compare with.
  setSramChecksum(0);
  set_system_ip_address(1);
  const int fd = sock_descriptor;
  const size_t lines = commands().size();
  // Without this the sums would still differ and the unforced call would have a reason to act.
  setSramChecksum(kPrjSum);  // gui took the project
  set_system_ip_address(0);
  EXPECT_EQ(sock_descriptor, fd);
  EXPECT_EQ(commands().size(), lines);
  expectBound(port_);
  // force reconfigures all the same.
  set_system_ip_address(1);
  // Two more lines: ifconfig and route.
  EXPECT_EQ(commands().size(), lines + 2);
  expectBound(port_);
}

// A change made by changeAsEditor() and the commands the next unforced call must run for it. An
// empty list means that the socket alone moves to the new port.
struct EditorCase {
  const char* name;
  Quad ip;
  bool newPort;
  bool newNetmask;
  std::vector<std::string> commands;  // after the change
};

const Quad kNewNm{255, 255, 255, 128};

void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.name; }

class NetworkEditorChange : public NetworkTest, public testing::WithParamInterface<EditorCase> {};

// The editor changes the image between two launches; the project's checksum
// is in SRAM, so only the change can make the call act.
TEST_P(NetworkEditorChange, AppliedAtTheNextCall) {
  const EditorCase& c = GetParam();
  writeProject(project(26, kPrjSum));
  setSramChecksum(kPrjSum);
  // With the stored checksum this call keeps the image's addresses and sets the starting point;
  // the lines it logs are left out through the count below.
  set_system_ip_address(1);
  const size_t before = commands().size();
  // servo's socket holds port_ at this moment, so the kernel cannot hand out the same number again
  // and the port really changes.
  const uint16_t port = c.newPort ? freeUdpPort() : port_;
  ASSERT_NE(port, 0);

  changeAsEditor(c.ip, port, c.newNetmask ? &kNewNm : nullptr);
  set_system_ip_address(0);

  const std::vector<std::string> all = commands();
  // Looks only at the lines added since the change; all.begin() + before is the first of them.
  EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.commands);
  expectBound(port);
  // Applied once: the next call finds nothing to do.
  const int fd = sock_descriptor;
  // The call above must have remembered the new values; otherwise it would run the commands or
  // open the socket again here.
  set_system_ip_address(0);
  EXPECT_EQ(commands().size(), all.size());
  EXPECT_EQ(sock_descriptor, fd);
}

const EditorCase kEditor[] = {
    {"AddressAndPort",
     {192, 168, 7, 9},
     true,
     false,
     {"/sbin/ifconfig eth0 192.168.7.9 netmask 255.255.0.0", "route add default gw 10.1.2.254"}},
    {"AddressOnly",
     {192, 168, 7, 9},
     false,
     false,
     {"/sbin/ifconfig eth0 192.168.7.9 netmask 255.255.0.0", "route add default gw 10.1.2.254"}},
    {"PortOnly", kImageIp, true, false, {}},
    {"NetmaskOnly",
     kImageIp,
     false,
     true,
     {"/sbin/ifconfig eth0 10.1.2.3 netmask 255.255.255.128", "route add default gw 10.1.2.254"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, NetworkEditorChange, testing::ValuesIn(kEditor),
                         [](const testing::TestParamInfo<EditorCase>& i) { return std::string(i.param.name); });

TEST_F(NetworkTest, PortHeldElsewhereIsBoundAtALaterCall) {
  // Takes the port before servo's first call, so that servo's own bind fails.
  const int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(other, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port_);
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  set_system_ip_address(1);
  // The failed bind leaves no descriptor behind, and this 0 is what makes the later call try
  // again.
  EXPECT_EQ(sock_descriptor, 0);
  close(other);
  const size_t lines = commands().size();
  // Not forced, and neither addresses nor port have changed: the missing socket alone is reason
  // enough to bind.
  set_system_ip_address(0);
  expectBound(port_);
  EXPECT_EQ(commands().size(), lines) << "a rebind alone runs no command";
}

}  // namespace
