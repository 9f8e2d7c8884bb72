// The tunnel (0x55) and package (0x66) commands through process_command's
// table, against a scripted server on loopback that the test's sleep hook
// steps (servo's 1 ms polls are its turns); and pclink's tunnel, load-pkg,
// audio-test and hostslave commands against servo's receivers.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/VPanelSleep.h"
#include "core/link/VPeerRule.h"
#include "servo/ee.h"
#include "servo/linkcmds.h"
#include "servo/network.h"
#include "servo/pclink.h"
#include "servo/process.h"
#include "servo/serial.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "servo/tunnel.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PcLink.h"
#include "tests/servo/HostSlaveRig.h"
#include "tests/servo/LinkRig.h"

namespace {

using namespace servo;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using Bytes = std::vector<uint8_t>;
using linkrig::closedPort;
using linkrig::tunnelFrame;
using testkit::pclink::frameWellFormed;
using testkit::pclink::makeFrame;

constexpr uint8_t kTunnel = 0x55, kLoadPkg = 0x66;

// A server on a loopback port, served only in step(): every connection's
// bytes (one read) are a request, answered by the next scripted answer.
class StepServer {
 public:
  // The socket is non-blocking because step() runs inside servo's sleep, on the thread that servo
  // itself uses: an accept that waited would stop servo and server together. The port is known
  // once the constructor ends, so a test can build its frames from port() straight away.
  StepServer() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    port_ = linkrig::bindLoopback(listen_);
    EXPECT_GT(port_, 0);
    // From here the kernel completes a connect on its own, up to the backlog, so servo's
    // connection can succeed before a step() has accepted it.
    listen(listen_, 4);
  }
  // Connections that servo has dropped stay in conns_ until this point; step() passes over them
  // because their recv gives 0.
  ~StepServer() {
    for (int fd : conns_) close(fd);
    close(listen_);
  }
  // One turn of the server: it takes in whatever connections are waiting, then reads each
  // connection once. Answers are handed out in the order of the script, not per connection, so one
  // turn sends a connection at most one answer. accept4 sets the flag again because Linux does not
  // pass O_NONBLOCK on from the listening socket.
  void step() {
    for (int c; (c = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
      conns_.push_back(c);
      ++accepted_;
    }
    for (int fd : conns_) {
      uint8_t buf[8192];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      // 0 means that servo closed its end and -1 that nothing has arrived yet; in both cases this
      // turn leaves the connection alone.
      if (n <= 0) continue;
      requests.emplace_back(buf, buf + n);
      // The request is already recorded here, so an empty script makes a server that hears servo
      // and stays silent, which is how the tests get the answer for no data.
      if (answers.empty()) continue;
      // servo may have closed the connection after its last poll. With MSG_NOSIGNAL that gives an
      // error here instead of a SIGPIPE that would end the test program.
      send(fd, answers.front().data(), answers.front().size(), MSG_NOSIGNAL);
      answers.erase(answers.begin());
    }
  }
  int port() const { return port_; }
  int accepted() const { return accepted_; }

  std::vector<Bytes> answers;
  std::vector<Bytes> requests;

 private:
  int listen_ = -1;
  int port_ = 0;
  int accepted_ = 0;
  std::vector<int> conns_;
};

// Plain pointers, stepped on every hooked sleep: a server has to live as long as servo can sleep
// while it is listed.
std::vector<StepServer*> servers;
void stepServers(uint32_t) {
  for (StepServer* s : servers) s->step();
}

// The answer without data: the request's 11 head bytes, L, the status.
Bytes statusAnswer(const Bytes& f, int status) {
  // Bytes 5 to 10 hold the IP and the port; makeFrame writes the command at byte 4 again. A
  // negative status adds nothing, so the frame is 5 + 6 + 1 = 12 bytes, and with a status it is
  // 13.
  Bytes d(f.begin() + 5, f.begin() + 11);
  if (status >= 0) d.push_back(static_cast<uint8_t>(status));
  return makeFrame(kTunnel, d);
}

// The request gui makes: number, then device, rest and mount, each with its
// length (terminating 0 included).
Bytes pkgFrame(int no, const std::string& device, const std::string& rest, const std::string& mount) {
  // The number goes high byte first: 3 becomes 0, 3. The length in front of a string is a single
  // byte that counts the 0 too, so "/prj/a.pkg" with its 10 characters is sent as 11, and a string
  // of more than 254 characters does not fit.
  Bytes d = {static_cast<uint8_t>(no >> 8), static_cast<uint8_t>(no)};
  for (const std::string& s : {device, rest, mount}) {
    d.push_back(static_cast<uint8_t>(s.size() + 1));
    d.insert(d.end(), s.begin(), s.end());
    d.push_back(0);
  }
  return makeFrame(kLoadPkg, d);
}

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kForeign = 0xCB007107;  // 203.0.113.7
// Both follow plcgate's shape: ten head bytes with the length at 8 and 9, low byte first, then the
// payload and its sum. Here the length 4 covers 19, 1, 2 and the sum 22; in the answer 3 covers
// 19, 1 and the sum 20.
const Bytes kServerRequest = {1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 19, 1, 2, 22};
const Bytes kServerAnswer = {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 19, 1, 20};

class LinkNetTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    reset_for_test();
    servers = {&gate};
    // Without this hook the server would get no turn, as the tests run no thread for it.
    setPanelSleepHook(stepServers);
    // The machine's interfaces read as none: loopback and the list pass.
    set_interface_nets_hook([] { return std::vector<peer_net>{}; });
    install_net_commands();
    // The tunnel looks at this flag before it tries a target; with 0 it gives the 12-byte answer
    // and makes no connection.
    plcgate_running = 1;
    main_status = kStateRun;
    ASSERT_TRUE(linkrig::openFifos(&toServo_, &fromServo_));
  }
  void TearDown() override {
    for (int fd : {toServo_, fromServo_, usbPeer_})
      if (fd >= 0) close(fd);
    udp.reset();
    reset_for_test();
    // The list and the hooks are global and outlive the fixture, while gate is a member and goes
    // with it. Left in place, they would make a later test's sleep step a destroyed server.
    servers.clear();
    setPanelSleepHook(nullptr);
    set_interface_nets_hook(nullptr);
    set_configured_peers({});
    PanelRootFixture::TearDown();
  }
  // The FIFO's frame served; servo's answer (empty on silence).
  Bytes fifo(const Bytes& f) { return linkrig::fifoExchange(toServo_, fromServo_, f); }
  // A packet pair as the gadget line: each of servo's writes is one packet.
  void openUsbPackets() {
    int sv[2];
    // SOCK_SEQPACKET keeps the borders between writes, so one recv at the peer returns exactly one
    // of servo's writes. A stream socket could join them and hide the slicing.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    usb_fd = sv[0];
    usbPeer_ = sv[1];
    fcntl(usb_fd, F_SETFL, O_NONBLOCK);
  }

  StepServer gate;
  std::unique_ptr<hostslave::UdpPair> udp;
  int toServo_ = -1, fromServo_ = -1, usbPeer_ = -1;
};

// ------------------------------------------------------------------ 0x55

TEST_F(LinkNetTest, TunnelAnswerCarriesTheHeadAndTheServersBytes) {
  gate.answers = {kServerAnswer};
  const Bytes f = tunnelFrame(kLoopback, gate.port(), kServerRequest);
  CaptureStdout();
  const Bytes a = fifo(f);
  const std::string out = GetCapturedStdout();
  ASSERT_TRUE(frameWellFormed(a)) << testkit::pclink::hex(a);
  // 11 head bytes, 13 from the server and the sum make 25, the ansLen that the console line below
  // must show.
  ASSERT_EQ(a.size(), 11 + kServerAnswer.size() + 1);
  EXPECT_EQ(Bytes(a.begin() + 4, a.begin() + 11), Bytes(f.begin() + 4, f.begin() + 11));
  EXPECT_EQ(Bytes(a.begin() + 11, a.end() - 1), kServerAnswer);
  ASSERT_EQ(gate.requests.size(), 1u);
  EXPECT_EQ(gate.requests[0], kServerRequest);
  EXPECT_NE(out.find("plcgate_running:1, protocol_version_id:1, ansLen:25\n"), std::string::npos) << out;
}

TEST_F(LinkNetTest, TunnelStatusAnswers) {
  struct Case {
    const char* what;
    int running;
    Bytes frame;
    Bytes answer;
    const char* line;
  };
  // The frames differ in one point each, so a case's status comes from that point: good is
  // complete, foreign changes the IP, closed the port, shortReq the length of the inner request.
  const Bytes good = tunnelFrame(kLoopback, gate.port(), kServerRequest);
  const Bytes foreign = tunnelFrame(kForeign, gate.port(), kServerRequest);
  const Bytes closed = tunnelFrame(kLoopback, closedPort(), kServerRequest);
  const Bytes shortReq = tunnelFrame(kLoopback, gate.port(), Bytes(10, 1));
  // Four IP bytes and half a port: there is no full target to repeat, so the expected answer is a
  // bare 0 without the request's head.
  const Bytes shortL = makeFrame(kTunnel, {127, 0, 0, 1, 0});
  const Case cases[] = {
      {"plcgate not running: 12 bytes", 0, good, statusAnswer(good, -1), nullptr},
      {"a request shorter than a server head", 1, shortReq, statusAnswer(shortReq, kTunnelShort), nullptr},
      {"a target outside the peer rule", 1, foreign, statusAnswer(foreign, kTunnelNoConnect),
       "servo: refused tunnel target 203.0.113.7\r\n"},
      {"a refused connection", 1, closed, statusAnswer(closed, kTunnelNoConnect), "Error connecting to socket!"},
      {"no answer within the polls", 1, good, statusAnswer(good, kTunnelNoData), nullptr},
      {"L without the IP and port", 1, shortL, makeFrame(kTunnel, {0}), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plcgate_running = c.running;
    CaptureStdout();
    EXPECT_EQ(fifo(c.frame), c.answer);
    const std::string out = GetCapturedStdout();
    if (c.line) {
      EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    // No case may leave a connection behind, not even the silent one, which did connect: a late
    // answer on a kept connection could be taken for the reply to the next request.
    EXPECT_EQ(tunnel_target(nullptr, nullptr), 0);
  }
  EXPECT_EQ(gate.accepted(), 1) << "only the silent request reached the server";

  // A refused target leaves the cached connection to an allowed one.
  gate.answers = {kServerAnswer, kServerAnswer};
  // The silent case dropped its connection, so this request opens the second one. The refused
  // target leaves it open and the last request uses it again, hence 2 accepted and not 3.
  EXPECT_EQ(fifo(good).size(), 25u);
  EXPECT_EQ(fifo(foreign), statusAnswer(foreign, kTunnelNoConnect));
  EXPECT_EQ(fifo(good).size(), 25u);
  EXPECT_EQ(gate.accepted(), 2);
}

TEST_F(LinkNetTest, AnotherPortGetsANewConnection) {
  StepServer other;
  servers.push_back(&other);
  gate.answers = {kServerAnswer, kServerAnswer};
  // The length and the filler byte differ from gate's answer, so the reply shows which server it
  // came from.
  other.answers = {Bytes(20, 0x77)};
  const Bytes a = fifo(tunnelFrame(kLoopback, gate.port(), kServerRequest));
  const Bytes b = fifo(tunnelFrame(kLoopback, gate.port(), kServerRequest));
  EXPECT_EQ(a, b);
  EXPECT_EQ(gate.accepted(), 1);
  const Bytes c = fifo(tunnelFrame(kLoopback, other.port(), kServerRequest));
  ASSERT_EQ(c.size(), 11u + 20 + 1);
  EXPECT_EQ(c[11], 0x77);
  EXPECT_EQ(other.accepted(), 1);
  int port = 0;
  // tunnel_target returns 1 while a connection is held, and a null pointer stands for a value the
  // caller does not want. The port must now be the second server's: there is one cached
  // connection, and it was replaced.
  ASSERT_EQ(tunnel_target(nullptr, &port), 1);
  EXPECT_EQ(port, other.port());
}

TEST_F(LinkNetTest, TunnelAnswerInSlicesWithProtocol2OnUsb) {
  openUsbPackets();
  // 300 bytes make an answer of 11 + 300 + 1 = 312, more than two slices of 128, so full slices
  // and a shorter last one both occur.
  const Bytes big(300, 0x5C);
  for (int protocol : {1, 2}) {
    SCOPED_TRACE(protocol);
    protocol_version_id = protocol;
    gate.answers = {big};
    const Bytes f = tunnelFrame(kLoopback, gate.port(), kServerRequest);
    ASSERT_EQ(send(usbPeer_, f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
    CaptureStdout();
    receive_from_usb();
    analyse_package();
    GetCapturedStdout();
    Bytes joined;
    std::vector<size_t> sizes;
    uint8_t buf[8192];
    // MSG_DONTWAIT ends the loop once the queued packets are read. The sizes are kept apart from
    // the joined bytes because the slices must also add up to one well-formed frame.
    for (ssize_t n; (n = recv(usbPeer_, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
      sizes.push_back(static_cast<size_t>(n));
      joined.insert(joined.end(), buf, buf + n);
    }
    const std::vector<size_t> want = protocol == 2 ? std::vector<size_t>{128, 128, 56} : std::vector<size_t>{312};
    EXPECT_EQ(sizes, want);
    ASSERT_TRUE(frameWellFormed(joined));
    EXPECT_EQ(Bytes(joined.begin() + 11, joined.end() - 1), big);
  }
}

// ------------------------------------------------------------------ 0x66

TEST_F(LinkNetTest, PackageRequestOverTheFifoReachesLoadPrj) {
  writeFile("disk/usb1/prj/a.pkg", "PKG-CONTENT");
  // The hook lambdas capture nothing, so what they record has to be static. Statics outlast the
  // test body, which is why they are cleared before use.
  static int calls, gotNo;
  static std::string gotContent;
  calls = gotNo = 0;
  gotContent.clear();
  ServoHooks hooks;
  fill_pclink_hooks(hooks);
  // A stub that reports success, so this test draws no screen.
  hooks.mode_screen = [](int, int) { return 1; };
  hooks.LoadPrj = [](int fd, int no) {
    ++calls;
    gotNo = no;
    char buf[64] = {};
    const ssize_t n = pread(fd, buf, sizeof buf, 0);
    gotContent.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return 0;
  };
  set_servo_hooks(hooks);
  const Bytes f = pkgFrame(3, "/dev/sda1", "/prj/a.pkg", "/disk/usb1");
  // Written by hand instead of through fifo(), so that servo_loop_pass itself has to pick the
  // frame up. After this pass the answer is out and the file is open in PkgFd; the next pass hands
  // that descriptor to LoadPrj and moves on to kStateLaunch.
  ASSERT_EQ(write(toServo_, f.data(), f.size()), static_cast<ssize_t>(f.size()));
  CaptureStdout();
  servo_loop_pass();
  GetCapturedStdout();
  uint8_t buf[64];
  const ssize_t n = read(fromServo_, buf, sizeof buf);
  EXPECT_EQ(Bytes(buf, buf + (n > 0 ? n : 0)), makeFrame(kLoadPkg, {1}));
  EXPECT_EQ(main_status, kStateLoadPackage);
  EXPECT_EQ(HmiNo, 3);
  ASSERT_GE(PkgFd, 0);
  CaptureStdout();
  servo_loop_pass();
  GetCapturedStdout();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(gotNo, 3);
  EXPECT_EQ(gotContent, "PKG-CONTENT");
  EXPECT_EQ(main_status, kStateLaunch);

  // A second request before state 6 replaces the first, whose file closes.
  main_status = kStateRun;
  CaptureStdout();
  EXPECT_EQ(fifo(f), makeFrame(kLoadPkg, {1}));
  const int first = PkgFd;
  EXPECT_EQ(fifo(pkgFrame(4, "/dev/sda1", "/prj/a.pkg", "/disk/usb1")), makeFrame(kLoadPkg, {1}));
  GetCapturedStdout();
  EXPECT_EQ(HmiNo, 4);
  // F_GETFD fails only on a closed descriptor. This works because the second file is opened while
  // the first is still open: closed earlier, the first number would be the lowest free one, the
  // new file would get it, and the check would find it open.
  EXPECT_EQ(fcntl(first, F_GETFD), -1);
  close(PkgFd);
  PkgFd = -1;
}

TEST_F(LinkNetTest, PackagePathRefusals) {
  writeFile("disk/usb1/prj/a.pkg", "x");
  // Two dots at the start of a name are not the parent directory, so a refusal must go by whole
  // path parts and not by searching for "..".
  writeFile("disk/sd/prj/..a.pkg", "x");
  writeFile("disk/sd/b.pkg", "x");
  writeFile("secret.pkg", "x");
  // Two links on the same medium: one leads to a file outside it, the other to a file on it. The
  // pair shows that the link's destination decides, not the fact that it is a link.
  std::filesystem::create_symlink(path("secret.pkg"), path("disk/usb1/out.pkg"));
  std::filesystem::create_symlink(path("disk/usb1/prj/a.pkg"), path("disk/usb1/in.pkg"));
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so an open that
  // waited would hang the test.
  ASSERT_EQ(mkfifo(path("disk/usb1/fifo.pkg").c_str(), 0600), 0);
  Bytes noZero = pkgFrame(1, "d", "/prj/a.pkg", "/disk/usb1");
  noZero[noZero.size() - 2] = 'x';  // the mount's terminating 0
  // The sum is corrected along with the byte. With a wrong sum the frame could fail for that
  // reason and the string check would not be reached.
  noZero.back() = static_cast<uint8_t>(noZero.back() + 'x');
  Bytes pastL = pkgFrame(1, "d", "/prj/a.pkg", "/disk/usb1");
  // 5 head bytes, 2 for the number, 3 for the device and 12 for the rest put the mount's length at
  // index 22. Its true value is 11; with 40 the string would run past the frame's data.
  pastL[8 + 2 + 12] = 40;  // the mount's length
  pastL.back() = static_cast<uint8_t>(pastL.back() + 40 - 11);
  struct Case {
    const char* what;
    Bytes frame;
    int status;
  };
  // Several refused paths lead to files that do exist: "/disk" with "/usb1/prj/a.pkg" joins to the
  // first case's file, and "/../sd/b.pkg" reaches b.pkg on the other medium. Their status 0
  // therefore comes from the path rules and not from a missing file.
  const Case cases[] = {
      {"a file on the medium", pkgFrame(1, "d", "/prj/a.pkg", "/disk/usb1"), 1},
      {"a name beginning with two dots", pkgFrame(1, "d", "/prj/..a.pkg", "/disk/sd"), 1},
      {"a link that stays on the medium", pkgFrame(1, "d", "/in.pkg", "/disk/usb1"), 1},
      {"a missing file", pkgFrame(1, "d", "/prj/none.pkg", "/disk/usb1"), 0},
      {"a medium not inserted", pkgFrame(1, "d", "/b.pkg", "/disk/usb2"), 0},
      {"a mount that is no medium", pkgFrame(1, "d", "/usb1/prj/a.pkg", "/disk"), 0},
      {"a mount with a slash", pkgFrame(1, "d", "prj/a.pkg", "/disk/usb1/"), 0},
      {"a rest without its slash", pkgFrame(1, "d", "prj/a.pkg", "/disk/usb1"), 0},
      {"dot-dot onto another medium", pkgFrame(1, "d", "/../sd/b.pkg", "/disk/usb1"), 0},
      {"dot-dot inside the rest", pkgFrame(1, "d", "/prj/../../sd/b.pkg", "/disk/usb1"), 0},
      {"a link off the medium", pkgFrame(1, "d", "/out.pkg", "/disk/usb1"), 0},
      {"a directory", pkgFrame(1, "d", "/prj", "/disk/usb1"), 0},
      {"a FIFO", pkgFrame(1, "d", "/fifo.pkg", "/disk/usb1"), 0},
      {"a string without its 0", noZero, 0},
      {"a string past L", pastL, 0},
      {"only the number", makeFrame(kLoadPkg, {0, 1}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    main_status = kStateRun;
    // An accepted case leaves its file open for a LoadPrj that does not run here; it is closed so
    // that the PkgFd check below speaks of the current case.
    if (PkgFd >= 0) close(PkgFd);
    PkgFd = -1;
    HmiNo = 0;
    CaptureStdout();
    EXPECT_EQ(fifo(c.frame), makeFrame(kLoadPkg, {static_cast<uint8_t>(c.status)}));
    GetCapturedStdout();
    EXPECT_EQ(main_status, c.status ? kStateLoadPackage : kStateRun);
    EXPECT_EQ(PkgFd >= 0, c.status == 1);
    // The frames carry the number 1, the same value as the status for success. So HmiNo must be 1
    // after an accepted request and still 0 after a refused one.
    EXPECT_EQ(HmiNo, c.status);
  }
}

// ------------------------------------------------------------------ pclink

// The tool in a thread while the test passes servo's receivers.
class LinkNetToolTest : public LinkNetTest {
 protected:
  void SetUp() override {
    LinkNetTest::SetUp();
    udp = std::make_unique<hostslave::UdpPair>();
    target = linkrig::target(linkrig::portOf(sock_descriptor));
  }
  int run(std::vector<std::string> args, std::string* out = nullptr) {
    // The options go in front of the command, so callers pass just the command and its own
    // arguments.
    args.insert(args.begin(), {"--udp", target, "--timeout", "3000"});
    return linkrig::runWhileServing(args, out, linkrig::serveUdp, std::chrono::seconds(5));
  }
  std::string target;
};

TEST_F(LinkNetToolTest, TunnelLoadPkgAndAudioTest) {
  gate.answers = {kServerAnswer};
  std::string out;
  const std::string to = "127.0.0.1:" + std::to_string(gate.port());
  EXPECT_EQ(run({"tunnel", to, testkit::pclink::hex(kServerRequest)}, &out), 0) << out;
  EXPECT_NE(out.find("tunnel data: " + testkit::pclink::hex(kServerAnswer) + "\n"), std::string::npos) << out;
  plcgate_running = 0;
  // Two bytes are too short for a server request, since ten already draw kTunnelShort. The tool
  // still reports plcgate as not running, so that check comes first.
  EXPECT_EQ(run({"tunnel", to, "0102"}, &out), 1);
  EXPECT_NE(out.find("tunnel: plcgate not running"), std::string::npos) << out;
  plcgate_running = 1;
  EXPECT_EQ(run({"tunnel", "203.0.113.7:80", testkit::pclink::hex(kServerRequest)}, &out), 1);
  EXPECT_NE(out.find("tunnel: status 2 (no connection)"), std::string::npos) << out;

  writeFile("disk/usb2/p/b.pkg", "x");
  EXPECT_EQ(run({"load-pkg", "/disk/usb2/p/b.pkg", "7"}, &out), 0) << out;
  EXPECT_EQ(HmiNo, 7);
  // The accepted load-pkg before this moved servo on to kStateLoadPackage; the next request starts
  // from the running state again.
  main_status = kStateRun;
  EXPECT_EQ(run({"load-pkg", "/disk/usb2/p/none.pkg"}, &out), 1) << out;
  EXPECT_NE(out.find("command 0x66 status 0"), std::string::npos) << out;

  static int volume;
  volume = -1;
  // A frame with one data byte has 5 + 1 + 1 = 7 bytes, with the volume at index 5. -2 would mean
  // a wrong length and -1 that the handler never ran. The answer with status 1 is what lets the
  // tool exit with 0.
  set_link_command(0xA7, [](const unsigned char* f, int len, int channel) {
    volume = len == 7 ? f[5] : -2;
    cmd_standard_answer(0xA7, 1, channel);
  });
  EXPECT_EQ(run({"audio-test", "150"}, &out), 0) << out;
  EXPECT_EQ(volume, 150);
}

// What the tool sends as a master and how it reads the replies (the
// service itself is tested with plcgate elsewhere).
struct HostSlaveScript {
  static inline std::vector<Bytes> got;
  static inline Bytes reply;
  static int filter(const unsigned char* b, int n, int channel) {
    // A packet beginning with 0x5A is neither recorded nor answered, so got holds host-slave
    // packets alone.
    if (n >= 1 && b[0] == 0x5A) return 0;
    got.emplace_back(b, b + n);
    Bytes r = reply;
    send_package(r.data(), static_cast<int>(r.size()), channel);
    return 1;
  }
};

TEST_F(LinkNetToolTest, HostSlaveFramesAndReplies) {
  using namespace hostslave;
  host_slave_filter = HostSlaveScript::filter;
  struct Case {
    std::vector<std::string> args;
    Bytes frame;
    Bytes reply;
    int code;
    const char* printed;
  };
  // In the requests 2 reads and 3 writes. Words come low byte first: 0x34, 0x12 is 0x1234 = 4660.
  // Bits start at the lowest: 0x05 has bits 0 and 2 set, so from LB3 on it reads 1, 0, 1, and ten
  // bits need a second byte. Writing 1, 0, 1 from LB8 packs into the same 0x05.
  const Case cases[] = {
      {{"read", "LW300", "2"},
       request(2, 2, 255, 2, 300),
       readReply({0x34, 0x12, 0x78, 0x56}),
       0,
       "LW300 = 4660\nLW301 = 22136\n"},
      {{"read", "LB3", "10"}, request(2, 0, 254, 10, 3), readReply({0x05, 0x02}), 0, "LB3 = 1\nLB4 = 0\nLB5 = 1\n"},
      {{"write", "LW300", "4660"},
       request(3, 2, 255, 1, 300, {0x34, 0x12}),
       writeReply(0x07),
       0,
       "host-slave write: done"},
      {{"write", "LB8", "1", "0", "1"},
       request(3, 0, 254, 3, 8, {0x05}),
       writeReply(0x70),
       1,
       "host-slave write: refused"},
      {{"read", "LW1", "1"}, request(2, 2, 255, 1, 1), kErrorReply, 1, "host-slave: error reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    HostSlaveScript::got.clear();
    HostSlaveScript::reply = c.reply;
    std::vector<std::string> args = {"hostslave"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out;
    EXPECT_EQ(run(args, &out), c.code) << out;
    // One request per run, also after a refusal or an error reply: the tool must not repeat a
    // write by itself.
    ASSERT_EQ(HostSlaveScript::got.size(), 1u);
    EXPECT_EQ(HostSlaveScript::got[0], c.frame);
    EXPECT_NE(out.find(c.printed), std::string::npos) << out;
  }
}

TEST(LinkNetToolArgs, UsageExitsTwo) {
  // Most number cases sit just past a limit: 65536 for a word or a package number, 256 for the
  // volume, 2 for a bit, 0 for a count. A single hex digit is half a byte, and "/disk/usb1" names
  // a medium without a file on it.
  const std::vector<std::vector<std::string>> bad = {
      {"tunnel", "127.0.0.1", "00"},
      {"tunnel", "127.0.0.1:70000", "00"},
      {"tunnel", "localhost:80", "00"},
      {"tunnel", "127.0.0.1:80", "0"},
      {"load-pkg"},
      {"load-pkg", "/tmp/a.pkg"},
      {"load-pkg", "/disk/usb1", "1"},
      {"load-pkg", "/disk/usb1/a.pkg", "65536"},
      {"audio-test", "256"},
      {"audio-test"},
      {"hostslave", "read", "LW1"},
      {"hostslave", "read", "XW1", "1"},
      {"hostslave", "read", "LW40000", "1"},
      {"hostslave", "read", "LW1", "0"},
      {"hostslave", "write", "LB1", "2"},
      {"hostslave", "write", "LW1", "65536"},
      {"hostslave", "erase", "LW1", "1"},
  };
  for (const auto& a : bad) {
    // No servo runs in this test. Exit code 2 marks wrong arguments, apart from the 1 that the
    // tool gives for a failed or refused command.
    std::vector<std::string> args = {"--udp", "127.0.0.1:1"};
    args.insert(args.end(), a.begin(), a.end());
    SCOPED_TRACE(a[0] + (a.size() > 1 ? " " + a[1] : std::string()));
    EXPECT_EQ(testkit::pclink::runCaptured(args, nullptr, nullptr), 2);
  }
  // The same read is well formed over UDP; it is the --fifo in front of it that makes this a usage
  // error.
  EXPECT_EQ(testkit::pclink::runCaptured({"--fifo", "/nonexistent", "hostslave", "read", "LW1", "1"}, nullptr, nullptr),
            2);
}

}  // namespace
