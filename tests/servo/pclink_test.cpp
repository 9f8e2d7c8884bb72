// The PC link's framing on its four channels: servo's receivers read from
// the ends a test holds (a loopback UDP socket, a pty for the PC serial line
// and for the USB gadget line, a pipe pair for the FIFOs), analyse_package
// serves the frames and the test reads the answers.
#include "servo/pclink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/PanelClock.h"
#include "board/PanelSerial.h"
#include "core/base/VPanelSleep.h"
#include "core/link/VPeerRule.h"
#include "servo/ee.h"
#include "servo/network.h"
#include "servo/process.h"
#include "servo/serial.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PcLink.h"
#include "testkit/PeerRuleRows.h"
#include "tests/servo/LinkRig.h"

namespace {

using namespace servo;
using Bytes = std::vector<uint8_t>;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Adds the first n bytes modulo 256; n may be smaller than b, so a ready frame can be checked by
// summing all but its last byte.
uint8_t sum8(const Bytes& b, size_t n) {
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) s += b[i];
  return static_cast<uint8_t>(s);
}

// A well-formed frame: head, data, sum.
Bytes frame(uint8_t command, const Bytes& data = {}) {
  // L counts the whole frame: two start bytes, two length bytes (high first), command, data and
  // sum, hence data + 6. frame(0x03) gives 5A A5 00 06 03 08, since 5A+A5+00+06+03 is 0x108 and
  // the low byte is kept.
  const size_t len = data.size() + 6;
  Bytes f = {0x5A, 0xA5, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), command};
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(sum8(f, f.size()));
  return f;
}

// The failure answer: 5A A5 00 07, command, 0, sum.
Bytes failure(uint8_t command) { return frame(command, {0}); }

constexpr uint8_t kInfo = 0x03;
constexpr uint8_t kProbe = 0x99;  // a command the tests give a handler

// Holds the PC's end of each channel while servo's ends live in servo's own globals. A test opens
// a channel, puts bytes, runs pass() by hand and takes the answer, so nothing moves between passes
// and a count of passes is exact.
class PcLinkTest : public PanelRootFixture {
 protected:
  // The running test. The probe handler is a lambda without captures, so it finds its fixture
  // through this static; it must be set before a frame is dispatched.
  static inline PcLinkTest* self = nullptr;
  std::vector<Bytes> probed;  // frames that reached the probe handler
  int probeChannel = 0;

  void SetUp() override {
    PanelRootFixture::SetUp();
    self = this;
    // Reset comes before the clock, the eeprom bytes and the probe handler are set, so that these
    // are laid over servo's start state and not wiped by it.
    reset_for_test();
    setPanelSleepHook([](uint32_t) {});
    board::freezePanelTime(1700000000);
    // Known contents for the identity answer: 12 bytes at 0 and 8 bytes at 200, which info()
    // repeats. Changing one side without the other fails the tests that compare with info().
    for (int i = 0; i < 12; ++i) eeprom_shadow[i] = static_cast<unsigned char>(0x10 + i);
    for (int i = 0; i < 8; ++i) eeprom_shadow[200 + i] = static_cast<unsigned char>(0xC0 + i);
    set_link_command(kProbe, [](const unsigned char* f, int len, int channel) {
      // The bytes are copied here, as the receive buffer is wiped once the frame has been served.
      self->probed.emplace_back(f, f + len);
      self->probeChannel = channel;
    });
  }
  // Closes the test's ends; reset_for_test closes servo's.
  void TearDownChannels() {
    // Goes through pointers so that each member is set to -1 after closing. BadFramesPerChannel
    // calls this between its cases and TearDown calls it again, so a second call must not close a
    // number that has since been reused.
    for (int* fd : {&udpClient_, &serialMaster_, &usbPeer_, &fifoToServo_, &fifoFromServo_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
  void TearDown() override {
    TearDownChannels();
    // Here 0 stands for no socket, unlike the FIFO descriptors below, where it is -1.
    if (sock_descriptor > 0) close(sock_descriptor);
    sock_descriptor = 0;
    if (FifoRd >= 0) close(FifoRd);
    if (FifoWr >= 0) close(FifoWr);
    FifoRd = FifoWr = -1;
    reset_for_test();
    setPanelSleepHook(nullptr);
    board::unfreezePanelTime();
    set_configured_peers({});
    set_interface_nets_hook(nullptr);
    self = nullptr;
    PanelRootFixture::TearDown();
  }

  void openUdp() {
    udpClient_ = linkrig::openServoUdp();
    ASSERT_GE(udpClient_, 0);
  }
  // The test holds the master; servo opens "/dev/ttyS0" as at start-up.
  void openSerial() {
    int slave = -1;
    char name[64];
    // openpty hands back the slave's path in name; mapping "/dev/ttyS0" to that path lets servo
    // open its usual device name and land on the pty.
    ASSERT_EQ(openpty(&serialMaster_, &slave, name, nullptr, nullptr), 0);
    rawMaster(serialMaster_);
    ASSERT_TRUE(board::setSerialLine("/dev/ttyS0", name));
    pc_com_fd = OpenDev("/dev/ttyS0");
    // The test's slave descriptor is closed after servo has its own, so the pty is never without
    // an open slave in between; on Linux a master read fails when no slave is open.
    close(slave);
    ASSERT_GE(pc_com_fd, 0);
    set_speed(pc_com_fd, 115200);
    ASSERT_EQ(set_Parity(pc_com_fd, 8, 1, 'N'), 1);
  }
  // A pty as the gadget line; or a packet socket pair, where every write of
  // servo's is one packet the test reads whole.
  void openUsb(bool packets = false) {
    if (packets) {
      int sv[2];
      // SOCK_SEQPACKET keeps the borders between writes, which a pty would not, so tests can check
      // how an answer was cut. Only servo's end is non-blocking, so a pass with nothing to read
      // returns.
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
      usb_fd = sv[0];
      usbPeer_ = sv[1];
      fcntl(usb_fd, F_SETFL, O_NONBLOCK);
      return;
    }
    int slave = -1;
    char name[64];
    ASSERT_EQ(openpty(&usbPeer_, &slave, name, nullptr, nullptr), 0);
    rawMaster(usbPeer_);
    ASSERT_TRUE(board::setSerialLine("/dev/ttygserial", name));
    close(slave);
    ASSERT_EQ(init_usb(), 1);
  }
  void openFifo() { ASSERT_TRUE(linkrig::openFifos(&fifoToServo_, &fifoFromServo_)); }
  // Settings made on the master govern the pty pair. Without raw mode the terminal layer would
  // change binary frames: 0x03, the identity command, is the usual interrupt character, 0x0D may
  // become a newline, and input would be echoed back to the test as if servo had answered.
  static void rawMaster(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  void open(int channel) {
    switch (channel) {
      case kChanUdp: openUdp(); break;
      case kChanSerial: openSerial(); break;
      case kChanUsb: openUsb(); break;
      default: openFifo(); break;
    }
  }
  // The end the test reads answers from. For UDP, serial and USB it is also the end it writes to;
  // the FIFOs have one descriptor per direction, so put() picks the other one for them.
  int peer(int channel) const {
    switch (channel) {
      case kChanUdp: return udpClient_;
      case kChanSerial: return serialMaster_;
      case kChanUsb: return usbPeer_;
      default: return fifoFromServo_;
    }
  }

  // The PC sends bytes on a channel (one datagram, one write).
  void put(int channel, const Bytes& b) {
    const int fd = channel == kChanFifo ? fifoToServo_ : peer(channel);
    ASSERT_EQ(write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    // A pty hands bytes to its slave side after the write has returned, so a pass run at once
    // could find nothing and the test would fail by chance. Waiting here ties each put to the next
    // pass.
    if (channel == kChanSerial || channel == kChanUsb) waitReadable(channel == kChanSerial ? pc_com_fd : usb_fd);
  }
  static void waitReadable(int fd) {
    // Gives up after two seconds and ignores the result; a missing byte then shows up in the
    // test's own checks.
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 2000);
  }
  // One pass of state 1's receivers and the dispatch.
  void pass() {
    // The gadget line has its own receive call next to the shared one. Dispatch comes last, so a
    // frame completed in this pass is also answered in it.
    link_receivers();
    receive_from_usb();
    analyse_package();
  }
  // What servo answered: bytes until none come for a short while (bounded).
  Bytes take(int channel, int firstWaitMs = 1000) { return linkrig::drain(peer(channel), firstWaitMs); }
  // A shorter wait for cases that expect nothing, because the full wait would be spent each time.
  // An empty result means no byte came within 100 ms.
  Bytes silence(int channel) { return take(channel, 100); }
  Bytes info() const {
    // The identity answer is 30 bytes: 7 up to the two fixed bytes, 12 and 8 from the eeprom
    // shadow, two ones and the sum. The sum is taken last, over the 29 bytes before it, and comes
    // to 0x43.
    Bytes a = {0x5A, 0xA5, 0, 30, 0x03, 1, 2};
    for (int i = 0; i < 12; ++i) a.push_back(static_cast<uint8_t>(0x10 + i));
    for (int i = 0; i < 8; ++i) a.push_back(static_cast<uint8_t>(0xC0 + i));
    a.push_back(1);
    a.push_back(1);
    a.push_back(sum8(a, a.size()));
    return a;
  }

  int udpClient_ = -1, serialMaster_ = -1, usbPeer_ = -1, fifoToServo_ = -1, fifoFromServo_ = -1;
};

const char* channelName(int c) {
  static const char* const names[] = {"?", "udp", "serial", "usb", "fifo"};
  // A number outside 1 to 4 falls back to "?" and does not index past the table.
  return names[c >= 1 && c <= 4 ? c : 0];
}

TEST_F(PcLinkTest, IdentityOnEveryChannel) {
  for (int channel : {kChanUdp, kChanSerial, kChanUsb, kChanFifo}) {
    SCOPED_TRACE(channelName(channel));
    open(channel);
    put(channel, frame(kInfo));
    pass();
    EXPECT_EQ(take(channel), info());
    EXPECT_EQ(link_status(channel), kLinkIdle);
  }
}

// Bad frames per channel: the failure answer or silence, and the receiver
// takes the next good frame.
TEST_F(PcLinkTest, BadFramesPerChannel) {
  Bytes badSum = frame(0x21, {1});
  // Flipping bits with a non-zero mask always changes the byte, so the sum is wrong whatever the
  // right one was.
  badSum.back() ^= 0x55;
  Bytes shortL = {0x5A, 0xA5, 0x00, 0x03, 0x44, 0x00, 0x00, 0x00};  // L below 6
  Bytes fiveL = frame(0x44, {0});
  // The frame has 7 bytes but claims 5, one below the smallest frame of 6, so the edge of the
  // length check is tested as well as the plainly short 3.
  fiveL[3] = 5;
  Bytes hugeL = {0x5A, 0xA5, 0xFF, 0xF0, 0x45, 1, 2, 3};  // L far above every buffer
  Bytes serialL = frame(0x46, Bytes(4100, 7));            // 4106: fits 4210, not serial's 4096
  Bytes beyondDatagram = frame(0x47, {1, 2});
  beyondDatagram[3] = 40;  // L past the datagram's bytes
  // With no start bytes the failure answer still names a command: the byte at index 4, here 0x52.
  // The one-byte datagram in the table has no such byte and is answered with command 0.
  Bytes noStart = {0x11, 0x22, 0x33, 0x44, 0x52, 0x66};
  // A lone 5A followed by 00, then a second 5A directly before the real 5A A5. The search must
  // take the later 5A as a possible start after the earlier one failed, or it would skip the good
  // frame.
  Bytes junkThenInfo = {0x00, 0x5A, 0x00, 0x5A};
  for (uint8_t b : frame(kInfo)) junkThenInfo.push_back(b);
  // The rows pin which channels speak up. Serial and USB answer a bad sum or length with a
  // failure, while UDP and FIFO drop it silently; a datagram without the start bytes does get an
  // answer.
  struct Case {
    const char* what;
    int channel;
    Bytes in;
    Bytes answer;  // empty: silence
  } cases[] = {
      {"serial bad sum", kChanSerial, badSum, failure(0x21)},
      {"usb bad sum", kChanUsb, badSum, failure(0x21)},
      {"udp bad sum", kChanUdp, badSum, {}},
      {"fifo bad sum", kChanFifo, badSum, {}},
      {"udp without start", kChanUdp, noStart, failure(0x52)},
      {"usb without start", kChanUsb, noStart, failure(0x52)},
      {"udp one byte", kChanUdp, {0x77}, failure(0)},
      {"serial L 3", kChanSerial, shortL, failure(0x44)},
      {"usb L 3", kChanUsb, shortL, failure(0x44)},
      {"udp L 3", kChanUdp, shortL, {}},
      {"fifo L 3", kChanFifo, shortL, {}},
      {"serial L 5", kChanSerial, fiveL, failure(0x44)},
      {"usb L 5", kChanUsb, fiveL, failure(0x44)},
      {"udp L 5", kChanUdp, fiveL, {}},
      {"fifo L 5", kChanFifo, fiveL, {}},
      {"serial L 65520", kChanSerial, hugeL, failure(0x45)},
      {"usb L 65520", kChanUsb, hugeL, failure(0x45)},
      {"udp L 65520", kChanUdp, hugeL, {}},
      {"fifo L 65520", kChanFifo, hugeL, {}},
      {"serial L above its 4096", kChanSerial, serialL, failure(0x46)},
      {"udp L beyond the datagram", kChanUdp, beyondDatagram, {}},
      {"fifo junk before 5A A5", kChanFifo, junkThenInfo, info()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts on a new channel, so bytes or state left by the row before cannot decide its
    // result. The eeprom bytes are filled again after the reset because the good frame below is
    // compared with info().
    reset_for_test();
    set_link_command(kProbe, [](const unsigned char*, int, int) {});
    for (int i = 0; i < 12; ++i) eeprom_shadow[i] = static_cast<unsigned char>(0x10 + i);
    for (int i = 0; i < 8; ++i) eeprom_shadow[200 + i] = static_cast<unsigned char>(0xC0 + i);
    TearDownChannels();
    open(c.channel);
    CaptureStdout();
    put(c.channel, c.in);
    // More than one pass gives the receiver further reads for input that does not come in a single
    // one, such as the 4106-byte frame. Since the whole output is compared, a second answer in a
    // later pass fails the row.
    for (int i = 0; i < 3; ++i) pass();
    GetCapturedStdout();
    EXPECT_EQ(take(c.channel, c.answer.empty() ? 100 : 1000), c.answer);
    // The receiver is clean again (a serial frame in the same read as a bad
    // one's rest would be lost, so the good frame comes alone).
    put(c.channel, frame(kInfo));
    pass();
    EXPECT_EQ(take(c.channel), info());
  }
}

TEST_F(PcLinkTest, SplitSerialFrameAndBytesAfterAFrame) {
  openSerial();
  const Bytes f = frame(kProbe, {1, 2, 3, 4, 5, 6, 7, 8});
  // The cuts fall inside the start bytes (after 5A) and between the length and the command, so the
  // receiver has to carry a half start and then a known length without a command over to the next
  // pass.
  const Bytes pieces[] = {{f.begin(), f.begin() + 1}, {f.begin() + 1, f.begin() + 4}, {f.begin() + 4, f.end()}};
  for (const Bytes& p : pieces) {
    EXPECT_TRUE(probed.empty());
    put(kChanSerial, p);
    pass();
  }
  ASSERT_EQ(probed.size(), 1u);
  EXPECT_EQ(probed[0], f);
  EXPECT_EQ(probeChannel, kChanSerial);
  EXPECT_FALSE(link_receiver_collecting(kChanSerial));
  // The next frame's start in the same read as the end of one is lost.
  Bytes two = f;
  const Bytes next = frame(kProbe, {9});
  // The next frame is 7 bytes long. Its first 3 travel behind the end of f and are dropped with
  // it, so the 4 sent afterwards hold no start and are no frame. The count of 2 is f served twice.
  two.insert(two.end(), next.begin(), next.begin() + 3);
  put(kChanSerial, two);
  pass();
  put(kChanSerial, Bytes(next.begin() + 3, next.end()));
  pass();
  EXPECT_EQ(probed.size(), 2u);
  // The served buffer is wiped.
  EXPECT_EQ(link_frame(kChanSerial)[0], 0xCD);
}

TEST_F(PcLinkTest, UsbFrameInTwoChunksServedOnce) {
  openUsb(true);
  // 4098 data bytes make a 4104-byte frame, sent as a chunk of 4096 and a rest of 8, so the frame
  // cannot be complete after the first read.
  const Bytes f = frame(kProbe, Bytes(4104 - 6, 0x3C));
  ASSERT_EQ(f.size(), 4104u);
  ASSERT_EQ(send(usbPeer_, f.data(), 4096, 0), 4096);
  pass();
  EXPECT_TRUE(link_receiver_collecting(kChanUsb));
  EXPECT_EQ(link_status(kChanUsb), kLinkMore);
  EXPECT_TRUE(probed.empty());
  ASSERT_EQ(send(usbPeer_, f.data() + 4096, 8, 0), 8);
  pass();
  // The extra pass has nothing to read; it would show a finished frame being dispatched a second
  // time.
  pass();
  ASSERT_EQ(probed.size(), 1u);
  EXPECT_EQ(probed[0], f);
  EXPECT_FALSE(link_receiver_collecting(kChanUsb));
  // Bytes after L in the closing chunk are not the frame's: still one.
  const Bytes g = frame(kProbe, {5, 6});
  Bytes tail = g;
  tail.insert(tail.end(), {0xEE, 0xEE, 0xEE});
  ASSERT_EQ(send(usbPeer_, tail.data(), tail.size(), 0), static_cast<ssize_t>(tail.size()));
  pass();
  ASSERT_EQ(probed.size(), 2u);
  EXPECT_EQ(probed[1], g);
}

TEST_F(PcLinkTest, UsbAnswersOf64BytesLeaveAs65AndProtocol2Slices) {
  openUsb(true);
  // Collects the size of each packet and the joined bytes until 100 ms pass without one. On the
  // packet socket one recv returns one write, so sizes shows the slicing and all shows the
  // content.
  auto packets = [&] {
    std::vector<size_t> sizes;
    Bytes all;
    for (;;) {
      pollfd p{usbPeer_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) break;
      uint8_t buf[8192];
      const ssize_t n = recv(usbPeer_, buf, sizeof buf, 0);
      if (n <= 0) break;
      sizes.push_back(static_cast<size_t>(n));
      all.insert(all.end(), buf, buf + n);
    }
    return std::make_pair(sizes, all);
  };
  Bytes a = frame(0x25, Bytes(64 - 6, 0xAB));
  // A copy is handed over, since send_package takes a writable buffer; the expected bytes are
  // built from the untouched a.
  Bytes sent = a;
  send_package(sent.data(), 64, kChanUsb);
  auto [sizes, all] = packets();
  EXPECT_EQ(sizes, std::vector<size_t>{65});
  Bytes expect = a;
  // 58 data bytes make a frame of exactly 64, which leaves with one zero behind it. L still says
  // 64, so the extra byte lies outside the frame.
  expect.push_back(0);
  EXPECT_EQ(all, expect);

  // Long answers: whole with protocol 1, 128-byte slices with 2, sum set.
  Bytes big = frame(0x25, Bytes(300 - 6, 0x11));
  for (int protocol : {1, 2}) {
    SCOPED_TRACE(protocol);
    protocol_version_id = protocol;
    Bytes b = big;
    // The sum is blanked before the call. The received bytes match big only if send_sliced fills
    // it in itself.
    b.back() = 0;
    EXPECT_EQ(send_sliced(b.data(), static_cast<int>(b.size()), kChanUsb, 20), 300);
    auto [s, bytes] = packets();
    // 300 bytes are cut as 128 + 128 + 44. The full slices get no pad byte although 128 is a
    // multiple of 64, as a pad in mid-frame would shift the data after it.
    const std::vector<size_t> slices = protocol == 1 ? std::vector<size_t>{300} : std::vector<size_t>{128, 128, 44};
    EXPECT_EQ(s, slices);
    EXPECT_EQ(bytes, big);
  }
}

TEST_F(PcLinkTest, DownloadAnswerRepeatedEvery50PassesUntilTheNextFrame) {
  openFifo();
  set_download_resend(0x0102, kChanFifo);
  const Bytes again = {0x5A, 0xA5, 0x00, 0x09, 0x12, 0x01, 0x02, 0x01, 0x1E};
  // Guards the hand-written bytes: 5A+A5+00+09+12+01+02+01 is 0x11E, so the sum is 1E. Bytes 5 and
  // 6 are the 0x0102 passed in, high byte first.
  ASSERT_EQ(sum8(again, 8), again[8]);
  CaptureStdout();
  // The first repeat comes on pass 49 and the next on pass 99, 50 passes later. Both checks stop
  // one pass short of the repeat to catch it coming early.
  for (int i = 0; i < 48; ++i) pass();
  EXPECT_TRUE(silence(kChanFifo).empty());
  pass();  // 49
  EXPECT_EQ(take(kChanFifo), again);
  for (int i = 0; i < 49; ++i) pass();
  EXPECT_TRUE(silence(kChanFifo).empty());
  pass();  // 99
  EXPECT_EQ(take(kChanFifo), again);
  EXPECT_NE(GetCapturedStdout().find("SERVO: file write ok, send again\n"), std::string::npos);
  // The probe handler sends nothing, so silence over the next 120 passes, more than two periods,
  // shows that the arriving frame ended the repeats.
  put(kChanFifo, frame(kProbe));
  for (int i = 0; i < 120; ++i) pass();
  EXPECT_TRUE(silence(kChanFifo).empty());
  EXPECT_EQ(resend_flag, 0);
}

// What the host-slave service asks of the receivers: whether a channel is
// in the middle of a frame, and that chunks it takes never reach them.
TEST_F(PcLinkTest, CollectingStateAndHostSlaveFilter) {
  openSerial();
  openUsb();
  openFifo();
  openUdp();
  const Bytes f = frame(kProbe, {1, 2, 3, 4});
  for (int channel : {kChanSerial, kChanUsb, kChanFifo}) {
    SCOPED_TRACE(channelName(channel));
    EXPECT_FALSE(link_receiver_collecting(channel));
    // The first 5 bytes run up to and including the command, so L is known and the frame is
    // plainly unfinished. UDP is left out of the loop, as a datagram is judged whole and never
    // leaves a frame open.
    put(channel, Bytes(f.begin(), f.begin() + 5));
    pass();
    EXPECT_TRUE(link_receiver_collecting(channel));
    put(channel, Bytes(f.begin() + 5, f.end()));
    pass();
    EXPECT_FALSE(link_receiver_collecting(channel));
  }
  EXPECT_EQ(probed.size(), 3u);
  EXPECT_FALSE(link_receiver_collecting(kChanUdp));

  // A return of 1 takes the chunk away from the receivers, 0 lets it through. The same valid
  // request is then sent on both channels: unanswered on UDP, answered on serial, so the filter
  // decides per channel.
  host_slave_filter = [](const unsigned char*, int, int channel) { return channel == kChanUdp ? 1 : 0; };
  put(kChanUdp, frame(kInfo));
  pass();
  EXPECT_TRUE(silence(kChanUdp).empty());
  put(kChanSerial, frame(kInfo));
  pass();
  EXPECT_EQ(take(kChanSerial), info());
}

TEST_F(PcLinkTest, ForeignSenderDroppedAndAnswerAddressKept) {
  openUdp();
  put(kChanUdp, frame(kInfo));
  pass();
  ASSERT_EQ(take(kChanUdp), info());
  // Remembers the address servo answers to, which a refused sender must not replace; otherwise
  // later answers would go to that sender.
  const sockaddr_in client = udp_client;
  // Two documentation networks the machine is not on: senders from the
  // first are refused, the second becomes the peer list.
  std::vector<uint32_t> foreign;
  // The machine running the test may itself be on one of these networks, which would make its
  // addresses allowed. Such networks are skipped and two others must remain.
  for (uint32_t net : {0xCB007100u, 0xC6336400u, 0xC0000200u})  // 203.0.113/24, 198.51.100/24, 192.0.2/24
    if (!peer_allowed(net | 7, interface_nets(), {})) foreign.push_back(net);
  ASSERT_GE(foreign.size(), 2u);
  auto from = [](uint32_t host) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(host);
    a.sin_port = htons(5000);
    return a;
  };
  auto dotted = [](uint32_t host) {
    return std::to_string(host >> 24) + "." + std::to_string(host >> 16 & 255) + "." + std::to_string(host >> 8 & 255) +
           "." + std::to_string(host & 255);
  };
  const Bytes f = frame(kInfo);
  CaptureStdout();
  // Calling udp_datagram directly lets the test choose the sender's address without sending
  // anything from it. The clock is frozen, so .7 and .8 fall in one second and only .7 is logged;
  // .9 comes a second later and gets its own line.
  udp_datagram(f.data(), static_cast<int>(f.size()), from(foreign[0] | 7));
  udp_datagram(f.data(), static_cast<int>(f.size()), from(foreign[0] | 8));  // same second: no line
  board::freezePanelTime(1700000001);
  udp_datagram(f.data(), static_cast<int>(f.size()), from(foreign[0] | 9));
  EXPECT_EQ(GetCapturedStdout(), "servo: refused peer " + dotted(foreign[0] | 7) + "\r\nservo: refused peer " +
                                     dotted(foreign[0] | 9) + "\r\n");
  EXPECT_EQ(link_status(kChanUdp), kLinkIdle);
  EXPECT_EQ(std::memcmp(&udp_client, &client, sizeof client), 0);
  analyse_package();
  EXPECT_TRUE(silence(kChanUdp).empty());

  // A network of the peer list is taken (a command without an answer, so
  // nothing leaves the machine).
  set_configured_peers({{foreign[1], 0xFFFFFF00u}});
  const Bytes probe = frame(kProbe);
  udp_datagram(probe.data(), static_cast<int>(probe.size()), from(foreign[1] | 4));
  analyse_package();
  ASSERT_EQ(probed.size(), 1u);
  EXPECT_EQ(udp_client.sin_addr.s_addr, htonl(foreign[1] | 4));
}

// plcgate's table on the UDP channel: a taken datagram becomes the answer
// address and reaches the dispatch, a refused one neither.
TEST_F(PcLinkTest, PeerRuleTableOnTheUdpChannel) {
  // Fixed interface networks replace the machine's own, so the rows give the same result wherever
  // the test runs.
  set_interface_nets_hook([] {
    return std::vector<peer_net>(std::begin(testkit::kPeerRuleInterfaces), std::end(testkit::kPeerRuleInterfaces));
  });
  const Bytes probe = frame(kProbe);
  for (bool list : {false, true}) {
    set_configured_peers(
        list ? std::vector<peer_net>(std::begin(testkit::kPeerRuleList), std::end(testkit::kPeerRuleList))
             : std::vector<peer_net>{});
    for (const testkit::PeerRuleRow& r : testkit::kPeerRuleRows) {
      SCOPED_TRACE(std::string(r.what) + (list ? " with the list" : ""));
      // Cleared for each row, so that an address left by an allowed row before it cannot pass as
      // this row's result.
      udp_client = sockaddr_in{};
      udp_client_valid = 0;
      probed.clear();
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl(r.peer);
      CaptureStdout();
      udp_datagram(probe.data(), static_cast<int>(probe.size()), from);
      analyse_package();
      const std::string out = GetCapturedStdout();
      const bool allowed = list ? r.withList : r.noList;
      EXPECT_EQ(probed.size(), allowed ? 1u : 0u);
      EXPECT_EQ(udp_client_valid, allowed ? 1 : 0);
      EXPECT_EQ(udp_client.sin_addr.s_addr, allowed ? htonl(r.peer) : 0u);
      EXPECT_EQ(out.find("servo: refused peer") != std::string::npos, !allowed) << out;
      // Refusals are logged at most once a second. Without this step, a refused row following
      // another would print nothing and fail the check on the output.
      board::freezePanelTime(board::panelTime() + 1);
    }
  }
  set_interface_nets_hook(nullptr);
}

TEST_F(PcLinkTest, TableAnswersOnlyWhatIsHandled) {
  openFifo();
  // Removes the fixture's handler, so 0x99 in the list below is an unknown command and the count
  // at the end covers servo's own table alone.
  set_link_command(kProbe, nullptr);
  CaptureStdout();
  for (int command : {0x01, 0x02, 0x10, 0x55, 0x99, 0xA7, 0xA8, 0xFF, 0x00}) {
    put(kChanFifo, frame(static_cast<uint8_t>(command)));
    pass();
  }
  const std::string out = GetCapturedStdout();
  EXPECT_TRUE(silence(kChanFifo).empty());
  EXPECT_NE(out.find("command=a7, status=4\n"), std::string::npos);
  EXPECT_EQ(link_command(0x03), &cmd_get_info);
  int handled = 0;
  // Walks all 256 command bytes. Together with the check on 0x03 it states that identity is the
  // sole command with a handler, so giving servo another one means changing the 1 below.
  for (int c = 0; c <= 0xFF; ++c) handled += link_command(c) != nullptr;
  EXPECT_EQ(handled, 1);
}

// Pass-through: PLC bytes go to the PC side's channel, PC bytes of that
// channel to the PLC port; the COM test echoes.
TEST_F(PcLinkTest, PassThroughAndComTestEcho) {
  openSerial();
  openUdp();
  int plcMaster = -1, plcSlave = -1;
  ASSERT_EQ(openpty(&plcMaster, &plcSlave, nullptr, nullptr, nullptr), 0);
  rawMaster(plcMaster);
  rawMaster(plcSlave);
  // Servo reads this end in its passes, so it must return at once when the PLC has sent nothing.
  fcntl(plcSlave, F_SETFL, O_NONBLOCK);
  plc_com_fd = plcSlave;
  auto readPlc = [&] {
    Bytes got;
    pollfd p{plcMaster, POLLIN, 0};
    // Waits up to a second for the first bytes, then 50 ms for more, so a reply that arrives in
    // parts is gathered whole.
    while (poll(&p, 1, got.empty() ? 1000 : 50) > 0) {
      uint8_t b[256];
      const ssize_t n = read(plcMaster, b, sizeof b);
      if (n <= 0) break;
      got.insert(got.end(), b, b + n);
    }
    return got;
  };
  const Bytes plcBytes = {0x01, 0x03, 0x00, 0x10};
  for (int mode : {1, 15}) {
    SCOPED_TRACE(mode);
    const int pc = mode == 15 ? kChanUdp : kChanSerial;
    if (pc == kChanUdp) {
      // Servo has no address to send PLC bytes to until a datagram has come in. The identity
      // answer is read away so that it does not mix with the PLC bytes compared below.
      put(kChanUdp, frame(kInfo));  // the PC's address
      pass();
      take(kChanUdp);
    }
    DirectComInfs[0].work_mode = static_cast<uint8_t>(mode);
    ASSERT_EQ(write(plcMaster, plcBytes.data(), plcBytes.size()), 4);
    waitReadable(plcSlave);
    CaptureStdout();
    pass();
    GetCapturedStdout();
    EXPECT_EQ(take(pc), plcBytes);
    const Bytes pcBytes = {0x05, 0x06, 0x07};
    put(pc, pcBytes);
    CaptureStdout();
    pass();
    GetCapturedStdout();
    EXPECT_EQ(readPlc(), pcBytes);
  }
  close(plcMaster);

  int testMaster = -1, testSlave = -1;
  ASSERT_EQ(openpty(&testMaster, &testSlave, nullptr, nullptr, nullptr), 0);
  rawMaster(testMaster);
  rawMaster(testSlave);
  fcntl(testSlave, F_SETFL, O_NONBLOCK);
  comtest_fd = testSlave;
  // The carriage return and the zero byte test that the echo is by length and unchanged, which
  // also needs both pty ends raw.
  const Bytes probe = {'C', 'O', 'M', 0x0D, 0x00};
  ASSERT_EQ(write(testMaster, probe.data(), probe.size()), 5);
  waitReadable(testSlave);
  CaptureStdout();
  link_receivers();
  GetCapturedStdout();
  // readPlc holds plcMaster by reference, so pointing it at the new pty makes the same reader
  // fetch the echo. The old master is already closed.
  plcMaster = testMaster;
  EXPECT_EQ(readPlc(), probe);
  close(testMaster);
}

// The hooks carry the link into the state loop.
TEST_F(PcLinkTest, StateLoopServesThroughTheHooks) {
  ServoHooks hooks;
  // The hooks must be in place before the first loop pass, since from here on the test no longer
  // calls the receivers itself.
  fill_pclink_hooks(hooks);
  set_servo_hooks(hooks);
  openUdp();
  openFifo();
  int usbMaster = -1, usbSlave = -1;
  char name[64];
  // Built by hand and not with openUsb, because that calls init_usb, and here the loop has to open
  // the line.
  ASSERT_EQ(openpty(&usbMaster, &usbSlave, name, nullptr, nullptr), 0);
  rawMaster(usbMaster);
  close(usbSlave);
  ASSERT_TRUE(board::setSerialLine("/dev/ttygserial", name));
  // Hands the master to the fixture: put and take reach it through this member, and TearDown
  // closes it.
  usbPeer_ = usbMaster;
  main_status = kStateRun;
  put(kChanUdp, frame(kInfo));
  put(kChanFifo, frame(kInfo));
  CaptureStdout();
  servo_loop_pass();  // also opens the gadget line
  GetCapturedStdout();
  EXPECT_EQ(take(kChanUdp), info());
  EXPECT_EQ(take(kChanFifo), info());
  ASSERT_EQ(usb_opened, 1);
  // Sent after the first pass, as put waits on usb_fd and that is not open before.
  put(kChanUsb, frame(kInfo));
  CaptureStdout();
  servo_loop_pass();
  GetCapturedStdout();
  EXPECT_EQ(take(kChanUsb), info());
}

// The editor's side (testkit pclink) against the receivers: a USB answer
// of protocol 2 in slices and a 64-byte one with its pad come out as frames.
TEST_F(PcLinkTest, ToolJoinsUsbSlicesAndDropsThePad) {
  openUsb();
  // The tool works on duplicates, one per direction, so usbPeer_ stays the fixture's own to close.
  testkit::pclink::Link tool(testkit::pclink::Channel::Usb, dup(usbPeer_), dup(usbPeer_));
  protocol_version_id = 2;
  set_link_command(kProbe, [](const unsigned char* f, int, int channel) {
    // f[5] is the first data byte of the request, so 0x42 coming back ties both answers to it.
    // This frame has 306 bytes and leaves as 128 + 128 + 50; the next has 64 and is followed by
    // its pad. Both go out in one pass, so the tool has to part them by L.
    Bytes big = frame(0x25, Bytes(300, f[5]));
    send_sliced(big.data(), static_cast<int>(big.size()), channel, 20);
    Bytes pad = frame(0x26, Bytes(58, f[5]));
    send_package(pad.data(), 64, channel);
  });
  ASSERT_TRUE(tool.send(frame(kProbe, {0x42})));
  waitReadable(usb_fd);
  CaptureStdout();
  pass();
  GetCapturedStdout();
  EXPECT_EQ(tool.receive(1000), frame(0x25, Bytes(300, 0x42)));
  EXPECT_EQ(tool.receive(1000), frame(0x26, Bytes(58, 0x42)));
  // The next request gets its own answer, then silence.
  ASSERT_TRUE(tool.send(frame(kInfo)));
  waitReadable(usb_fd);
  CaptureStdout();
  pass();
  GetCapturedStdout();
  // A pad byte or slice left over from the answers before would end up in front of this one or
  // show in the last receive.
  EXPECT_EQ(tool.receive(1000), info());
  EXPECT_TRUE(tool.receive(100).empty());
}

TEST(PcLinkToolArgs, UsageExitsTwo) {
  // Each row breaks the command line in one way: no channel, two channels, no command, a bad
  // option value, bad hex, or a surplus word. The address is never meant to be reached, as the
  // arguments are turned down first.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"info"},
      {"--udp", "127.0.0.1:1"},
      {"--udp", "127.0.0.1:1", "--fifo", "/tmp", "info"},
      {"--udp", "127.0.0.1:1", "--protocol", "3", "info"},
      {"--udp", "127.0.0.1:1", "--tag", "abc", "info"},
      {"--udp", "127.0.0.1:1", "raw", "5AA"},
      {"--udp", "127.0.0.1:1", "raw", "5A zz"},
      {"--udp", "127.0.0.1:1", "info", "extra"},
      {"--udp", "127.0.0.1:1", "--timeout", "0", "info"},
      {"--udp", "127.0.0.1:1", "nonsense"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::string err;
    EXPECT_EQ(testkit::pclink::runCaptured(args, nullptr, &err), 2);
    // rfind with position 0 can match at the start alone, so this checks that the usage text comes
    // first in the error output.
    EXPECT_EQ(err.rfind("usage: pclink", 0), 0u) << err;
  }
  testkit::pclink::Bytes b;
  // Pairs may be joined or parted by a space, colon or comma, mixed in one string. An odd digit,
  // as in "5AA" above, is refused.
  EXPECT_TRUE(testkit::pclink::parseHex("5AA5 00:07,03", &b));
  EXPECT_EQ(b, (testkit::pclink::Bytes{0x5A, 0xA5, 0x00, 0x07, 0x03}));
}

}  // namespace
