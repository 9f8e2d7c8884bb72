// The serial link: envelopes on a pseudo-terminal that stands for /dev/ttyS0,
// the receive rules on scripted reads, the port set-up, and exchanges of
// several threads against a scripted communication server.
#include "core/link/VSerialObj.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "board/PanelSerial.h"
#include "core/base/VBuildConst.h"
#include "core/base/VBytes.h"
#include "core/base/VMutex.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VTimer.h"
#include "core/base/VUtils.h"
#include "core/heap/VHashFrm.h"
#include "core/link/VIpMapTable.h"
#include "core/link/VLinkFrame.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VShareMem.h"
#include "testkit/FakeGate.h"
#include "testkit/PanelRootFixture.h"
#include "tests/core/link/LinkTestWorld.h"

namespace {

using testkit::Bytes;
namespace env = testkit::gate_envelope;

// Address and port travel high byte first, so on the line these read 7F 00 00 02 12 34.
constexpr uint8_t kOwn = 1, kRemote = 2;
constexpr uint32_t kRemoteIp = 0x7F000002;
constexpr uint16_t kRemotePort = 0x1234;

// Takes the start before the station, the reverse of linktest::plcWord, so that most calls can
// leave the station at kRemote.
VRegAddr plcWord(uint32_t start = 100, uint8_t station = kRemote) { return linktest::plcWord(station, start); }

std::atomic<int> sleepCount{0};
// Counts the wait and returns at once, so a receive that runs into silence costs the test no real
// time. The length asked for is dropped.
void countSleep(uint32_t) { ++sleepCount; }

// Reads exactly n bytes from fd within a bounded wait.
Bytes readSome(int fd, size_t n, int timeoutMs = 5000) {
  Bytes out;
  unsigned char buf[256];
  // Each round counts as 10 ms even if poll returned sooner, so 5000 means at most 500 rounds. On
  // a timeout the caller gets fewer than n bytes and must check the size.
  for (int waited = 0; out.size() < n && waited < timeoutMs; waited += 10) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    // Never asks for more than is still missing, so bytes after the nth stay on the line, where a
    // later call can find them.
    const ssize_t r = read(fd, buf, std::min(sizeof buf, n - out.size()));
    if (r > 0) out.insert(out.end(), buf, buf + r);
  }
  return out;
}

// A line whose reads come from a script: each piece is one read's bytes, an
// empty piece a read that brought nothing; after the script every read
// brings nothing (or, with noise, a full buffer of junk).
class ScriptedSerial : public VSerialObj {
 public:
  std::deque<Bytes> pieces;
  bool noise = false;
  bool fail = false;  // the next read fails with EIO
  int reads = 0;
  size_t delivered = 0;

  ssize_t recving(int, void* buf, size_t n) override {
    ++reads;
    // Looked at before the script and the noise, and sets errno as a failing read would.
    if (fail) {
      errno = EIO;
      return -1;
    }
    if (pieces.empty()) {
      if (!noise) return 0;
      std::memset(buf, 0x11, n);
      delivered += n;
      return static_cast<ssize_t>(n);
    }
    Bytes& p = pieces.front();
    // A piece longer than the caller's buffer is handed out over several reads, its rest staying
    // at the front. An empty piece gives k = 0, is popped and returns 0, which is how a script
    // expresses a gap.
    const size_t k = std::min(n, p.size());
    if (k) std::memcpy(buf, p.data(), k);
    p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(k));
    const bool empty = p.empty();
    if (empty) pieces.pop_front();
    delivered += k;
    return static_cast<ssize_t>(k);
  }
  // Claims that all bytes went out and keeps none of them.
  ssize_t sending(int, const void*, size_t n) override { return static_cast<ssize_t>(n); }
};

// A data answer to a word read, as the server frames it.
Bytes dataAnswer(uint16_t value) {
  unsigned char d[2];
  vbytes::storeU16Le(d, value);
  unsigned char f[64];
  const size_t n = VLinkFrame::buildDataAnswer(VLinkFrame::kRead, d, 2, f, sizeof f);
  return Bytes(f, f + n);
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Envelope bytes with the sum made right again after a change.
Bytes resum(Bytes e) {
  // The sum covers every byte but the last, which holds it. With the sum right again, a refusal
  // must come from the changed field and not from the sum.
  e.back() = getCheckSum(e.data(), static_cast<int>(e.size() - 1));
  return e;
}

// recvPack returns the length of the whole envelope but leaves only the inner frame in ans. Bad
// envelopes and silence both give 0; a failed read gives -1.
TEST(SerialReceive, ScriptedReads) {
  const Bytes answer = dataAnswer(0x4321);
  const Bytes good = env::wrap(answer, kRemoteIp, kRemotePort);
  Bytes wrongInner = good;
  // The envelope head takes 11 bytes (two sync, two length, 55, four address, two port), so this
  // is byte 8 of the inner frame.
  wrongInner[19] += 1;  // inner L one more than T allows
  wrongInner = resum(wrongInner);
  Bytes wrongSum = good;
  // The sum is left wrong here on purpose, unlike in the two changed envelopes around it.
  wrongSum.back() ^= 0xFF;
  Bytes no55 = good;
  no55[4] = 0x54;
  no55 = resum(no55);
  Bytes huge = {0x5A, 0xA5, 0xFF, 0xFF, 0x55};  // T = 65535
  huge.resize(20000, 0x77);
  Bytes over = {0x5A, 0xA5, 0x20, 0x01, 0x55};  // T = 8193, one past the buffer
  // As long as T claims, so the 0 cannot come from bytes running out.
  over.resize(8193, 0);
  Bytes tiny = {0x5A, 0xA5, 0x00, 0x16, 0x55};  // T = 22: no room for a frame
  tiny.resize(22, 0);
  // The cut after 3 bytes falls between the two length bytes, so the receiver has to keep half a
  // length across the empty reads.
  const Bytes half1(good.begin(), good.begin() + 3), half2(good.begin() + 3, good.end());
  // The garbage row holds 5A 5A A4, a false start that must not swallow the real sync after it. In
  // the split row the 5A ends one read and the A5 begins the next.
  struct Case {
    const char* what;
    std::vector<Bytes> pieces;
    int result;
  } cases[] = {
      {"whole", {good}, static_cast<int>(good.size())},
      {"garbage first", {cat({{0x00, 0x5A, 0x5A, 0xA5 ^ 1, 0x13}, good})}, static_cast<int>(good.size())},
      {"sync split over reads", {{0x42, 0x5A}, Bytes(good.begin() + 1, good.end())}, static_cast<int>(good.size())},
      {"pieces and gaps", {{0x01}, half1, {}, {}, half2}, static_cast<int>(good.size())},
      {"bytes after the envelope", {cat({good, {0x5A, 0xA5, 0x00}})}, static_cast<int>(good.size())},
      {"inner length disagrees", {wrongInner}, 0},
      {"wrong sum", {wrongSum}, 0},
      {"no 55", {no55}, 0},
      {"T 65535", {huge}, 0},
      {"T 8193", {over}, 0},
      {"T too small", {tiny}, 0},
      {"silence", {}, 0},
  };
  // The hook is process-wide. Up to the line that puts it back there are only EXPECTs, since a
  // failing ASSERT would return with the counter still installed.
  const PanelSleepFn saved = setPanelSleepHook(countSleep);
  for (const Case& c : cases) {
    // A new line for each case, so the read and delivery counts start at zero.
    ScriptedSerial line;
    line.pieces.assign(c.pieces.begin(), c.pieces.end());
    unsigned char ans[VLinkFrame::kBufBytes] = {};
    sleepCount = 0;
    EXPECT_EQ(line.recvPack(ans), c.result) << c.what;
    if (c.result > 0) {
      EXPECT_EQ(Bytes(ans, ans + answer.size()), answer) << c.what;
    }
    // The margin of 8 is for reads that bring data; the longest script has five pieces.
    EXPECT_LE(line.reads, VSerialObj::kQuietReads + 8) << c.what;
    EXPECT_EQ(sleepCount.load(), line.reads) << c.what;  // 10 ms before each read
  }
  {
    // The peer's T is refused as soon as the length is in: nothing more is read.
    ScriptedSerial line;
    // Cut right after the length bytes, so any further read would push delivered above 4.
    line.pieces = {Bytes(huge.begin(), huge.begin() + 4), Bytes(huge.begin() + 4, huge.end())};
    unsigned char ans[VLinkFrame::kBufBytes];
    EXPECT_EQ(line.recvPack(ans), 0);
    EXPECT_EQ(line.delivered, 4u);
  }
  {
    ScriptedSerial line;
    unsigned char ans[VLinkFrame::kBufBytes];
    EXPECT_EQ(line.recvPack(ans), 0);
    // With 10 ms before each read, that is 400 ms of silence before the receive gives up.
    EXPECT_EQ(line.reads, 40);
  }
  {
    // A line of endless noise ends the receive after one buffer's worth.
    ScriptedSerial line;
    // Every read brings data, so the quiet count never ends this receive, and 0x11 never forms a
    // sync. Only a limit on the bytes taken can stop it.
    line.noise = true;
    unsigned char ans[VLinkFrame::kBufBytes];
    EXPECT_EQ(line.recvPack(ans), 0);
    EXPECT_LE(line.delivered, 2 * VSerialObj::kEnvelopeBytes);
  }
  {
    ScriptedSerial line;
    line.fail = true;
    unsigned char ans[VLinkFrame::kBufBytes];
    EXPECT_EQ(line.recvPack(ans), -1);
  }
  setPanelSleepHook(saved);
}

// The drain has two ends: one buffer's worth of bytes on a line that never falls silent, or a read
// that brings nothing, here after 100 + 50 bytes.
TEST(SerialReceive, DrainStopsAfterOneBuffer) {
  ScriptedSerial line;
  line.noise = true;
  line.clrInputBuf();
  EXPECT_EQ(line.delivered, VSerialObj::kEnvelopeBytes);
  ScriptedSerial quiet;
  quiet.pieces = {Bytes(100, 1), Bytes(50, 2)};
  quiet.clrInputBuf();
  EXPECT_EQ(quiet.delivered, 150u);
  EXPECT_TRUE(quiet.pieces.empty());
}

// ------------------------------------------------------------ port set-up

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    name_ = name;
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  // TearDown also runs when openpty failed in SetUp; -1 then keeps it from closing descriptors
  // that were never opened.
  int master_ = -1, slave_ = -1;
  std::string name_;
};

// Each row has one bad value among good ones, so the message names the value that caused the
// refusal.
TEST_F(PtyTest, RefusedSetUps) {
  struct Case {
    int data, stop, parity;
    const char* message;
  } cases[] = {
      {9, 1, 'N', "Unsupported data size\n"},
      {6, 1, 'N', "Unsupported data size\n"},
      {8, 1, 'X', "Unsupported parity\n"},
      {8, 3, 'N', "Unsupported stop bits\n"},
  };
  termios before;
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(set_Parity(slave_, c.data, c.stop, c.parity), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
  termios after;
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  // A refusal must come before anything is written to the terminal, so the flags have to be what
  // they were.
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // Not a terminal.
  int p[2];
  // A pipe end is a valid descriptor without terminal settings, so reading its settings fails.
  ASSERT_EQ(pipe(p), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(set_Parity(p[0], 8, 1, 'N'), 0);
  // A search instead of an exact match, which leaves room for further text around the fixed part.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SetupSerial 1"), std::string::npos);
  testing::internal::CaptureStderr();
  EXPECT_EQ(set_speed(p[0], 9600), 0);
  // Ends the capture and drops the text; a capture still open would make the next CaptureStderr
  // fail.
  testing::internal::GetCapturedStderr();
  close(p[0]);
  close(p[1]);
}

TEST_F(PtyTest, LineSetUpFlags) {
  ASSERT_EQ(set_Parity(slave_, 8, 1, 'N'), 1);
  ASSERT_EQ(set_speed(slave_, 115200), 1);
  termios t;
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(cfgetispeed(&t), B115200);
  EXPECT_EQ(cfgetospeed(&t), B115200);
  // CSIZE is a field of several bits, so it is masked out and compared whole; testing for CS8 bits
  // alone would not do.
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_iflag & (IGNBRK | IGNPAR | IXANY), static_cast<tcflag_t>(IGNBRK | IGNPAR | IXANY));
  // Binary frames: no byte translated or taken as flow control.
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_line, 0);
  // With canonical mode off, VMIN and VTIME both 0 make read return at once, with 0 bytes if none
  // wait. That is why the receive has to sleep between reads.
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);

  // Stop bits and the parity check land where they belong (a pseudo-terminal
  // keeps neither data size nor parity of its own).
  ASSERT_EQ(set_Parity(slave_, 8, 2, 'o'), 1);
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
  EXPECT_EQ(t.c_iflag & INPCK, static_cast<tcflag_t>(INPCK));
  // An unlisted speed returns 0 and leaves the former one in force; the 9600 after it shows that
  // the line can still be changed.
  EXPECT_EQ(set_speed(slave_, 12345), 0);
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B115200);
  ASSERT_EQ(set_speed(slave_, 9600), 1);
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B9600);
}

// ------------------------------------------------------------ the link

// /dev/ttyS0 of a fresh panel root is a pseudo-terminal; the test or the
// scripted server holds its other end.
class SerialLinkTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    char name[128] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    // From here on, opening /dev/ttyS0 reaches the slave end, while the test keeps the master.
    ASSERT_TRUE(board::setSerialLine("/dev/ttyS0", name));
    ASSERT_TRUE(linktest::resetLinkWorld(seg_, kOwn, 50));
    // Record layout as filled here: station in byte 0, port in bytes 2 and 3, address in bytes 4
    // to 7, both low byte first, although the envelope sends them high byte first.
    VIpMapRecord r{};
    r.raw[0] = kRemote;
    vbytes::storeU16Le(r.raw + 2, kRemotePort);
    vbytes::storeU32Le(r.raw + 4, kRemoteIp);
    // Held in a member because pIpMapRecords points into this vector for the whole test. Pointer
    // and length must be set before initIpMapTab builds the table from them.
    stations_ = {r};
    pIpMapRecords = stations_.data();
    map_tab_len = 1;
    ASSERT_EQ(VIpMapTable::initIpMapTab(), 1);
  }
  void TearDown() override {
    // The server works on master_, so it stops before that descriptor is closed below.
    gate_.stop();
    // The link objects outlive the test. One left open would keep a descriptor to this test's
    // terminal, and the next test could not start from deviceFd() == -1.
    VSerialObj::Instance()->closeDev();
    VUsbObj::Instance()->closeDev();
    VIpMapTable::releaseIpMapTab();
    // The vector goes away with the fixture, so the pointer must not outlast it.
    pIpMapRecords = nullptr;
    map_tab_len = 0;
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    VLwObj::mode = 0;
    VPLCErrInfo::resetAll();
    local_ip_info = VLocalIPInfo{};
    timer_info.store(0);
    VLwObj::Instance()->unmapForTest();
    PanelRootFixture::TearDown();
  }
  static VSerialObj* link() { return VSerialObj::Instance(); }
  // Tests that read the master end themselves leave this out, because the server would take the
  // bytes first.
  void serve() {
    std::string err;
    ASSERT_TRUE(gate_.startSerialFd(master_, &err)) << err;
  }

  int master_ = -1, slave_ = -1;
  std::vector<uint8_t> seg_;
  std::vector<VIpMapRecord> stations_;
  testkit::FakeGate gate_;
};

TEST_F(SerialLinkTest, ReadRequestEnvelope) {
  ASSERT_EQ(link()->handleDev(), 1);
  EXPECT_TRUE(link()->isDeviceOpen());
  const VRegAddr a = plcWord();
  unsigned char req[64];
  const size_t n = VLinkFrame::buildAddrRequest(VLinkFrame::kRead, a, req, sizeof req);
  ASSERT_EQ(n, 28u);
  {
    VMutexLock lock(mutex_serial);
    ASSERT_EQ(link()->sendPack(req, static_cast<int>(n), kRemote), 1);
    // A station without a table entry is refused with 0. That nothing was sent for it is shown by
    // the last check of this test.
    EXPECT_EQ(link()->sendPack(req, static_cast<int>(n), 77), 0);  // no such station
  }
  const Bytes got = readSome(master_, 40);
  // 11 bytes of head, 28 of request and 1 of sum make 40, which is the 00 28 in the length field.
  ASSERT_EQ(got.size(), 40u);
  Bytes expect = {0x5A, 0xA5, 0x00, 0x28, 0x55, 0x7F, 0x00, 0x00, 0x02, 0x12, 0x34};
  expect.insert(expect.end(), req, req + n);
  // Summed over the 39 bytes before it.
  expect.push_back(getCheckSum(expect.data(), 39));
  EXPECT_EQ(got, expect);
  // Waits just 50 ms, since silence is the expected outcome.
  EXPECT_EQ(readSome(master_, 1, 50).size(), 0u);  // nothing after it
}

TEST_F(SerialLinkTest, ModeFiftyOpensTheLineOnItsFirstExchange) {
  serve();
  VRegAddr a = plcWord();
  unsigned char v[2];
  vbytes::storeU16Le(v, 0xBEEF);
  gate_.setRegister(a, v);
  // Choosing the link opens nothing; the descriptor appears with the first exchange.
  EXPECT_EQ(link()->deviceFd(), -1);
  ASSERT_EQ(VComObj::TheComObj(a), link());
  unsigned char buf[2] = {};
  ASSERT_EQ(VComObj::finishRecvPackData(a, buf, VIpMapTable::kSlotMain), 1);
  EXPECT_EQ(vbytes::loadU16Le(buf), 0xBEEF);
  EXPECT_GE(link()->deviceFd(), 0);
  // The slot holds its pseudo-descriptor, not a real one.
  EXPECT_EQ(VIpMapTable::FindObj(kRemote)->socketOf(VIpMapTable::kSlotMain),
            VSerialObj::kSerialTag | kRemote << 4 | VIpMapTable::kSlotMain);

  // 4242 is 0x1092, so the server must hold 92 10, low byte first.
  vbytes::storeU16Le(v, 4242);
  const VRegAddr w = plcWord(300);
  ASSERT_EQ(VComObj::finishSendPackData(w, v, VIpMapTable::kSlotMain), 1);
  EXPECT_EQ(gate_.registerBytes(w), (Bytes{0x92, 0x10}));
  ASSERT_TRUE(gate_.waitFrames(2, 5000));
  // Frame 0 is the read and frame 1 the write. The server keeps frames without their envelope,
  // hence the 28 bytes of a bare request.
  EXPECT_EQ(gate_.frames()[0].bytes[10], VLinkFrame::kRead);
  EXPECT_EQ(gate_.frames()[0].bytes.size(), 28u);
}

TEST_F(SerialLinkTest, SilenceRestartsTheSlot) {
  serve();
  testkit::GateRule r;
  // The server takes the request and never answers, so the receive runs through its quiet reads.
  r.transport.kind = testkit::GateTransport::kSilence;
  gate_.addRule(r);
  const PanelSleepFn saved = setPanelSleepHook(countSleep);
  unsigned char buf[2];
  EXPECT_EQ(link()->recvCommDat(plcWord(), buf, VComObj::kCmdRead, 1), VComObj::kTransportFailure);
  setPanelSleepHook(saved);
  VIpMapTable* e = VIpMapTable::FindObj(kRemote);
  // The slot gives up its descriptor after the failure, and the station is charged one
  // communication error.
  EXPECT_EQ(e->socketOf(1), -1);
  EXPECT_EQ(e->commErrors(), 1);
  // No station entry: nothing is sent.
  EXPECT_EQ(link()->recvCommDat(plcWord(100, 9), buf, VComObj::kCmdRead, 1), VComObj::kError);
}

TEST_F(SerialLinkTest, MissingDeviceRaisesCodeTwenty) {
  ASSERT_TRUE(board::setSerialLine("/dev/ttyS0", ""));
  unsigned char buf[2];
  // The open is tried inside the exchange, so its failure comes back as a transport failure and
  // raises code 20.
  EXPECT_EQ(link()->recvCommDat(plcWord(), buf, VComObj::kCmdRead, 0), VComObj::kTransportFailure);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(20));
  EXPECT_EQ(link()->deviceFd(), -1);
}

TEST_F(SerialLinkTest, TwoThreadsNeverInterleave) {
  serve();
  // Answers in three pieces stretch each exchange, so that overlapping ones
  // would meet on the line.
  testkit::GateRule r;
  r.transport.kind = testkit::GateTransport::kSplit;
  r.transport.pieces = 3;
  r.transport.gapMs = 3;
  gate_.addRule(r);
  unsigned char v[2];
  vbytes::storeU16Le(v, 0x1111);
  gate_.setRegister(plcWord(10), v);
  vbytes::storeU16Le(v, 0x2222);
  gate_.setRegister(plcWord(20), v);
  constexpr int kRounds = 12;
  std::atomic<int> good[2] = {0, 0};
  auto worker = [&](int t) {
    // Each thread has its own register, value and slot (1 or 2), so an answer that reached the
    // wrong thread would show as a wrong value even if the call reported success.
    const VRegAddr a = plcWord(t == 0 ? 10 : 20);
    for (int i = 0; i < kRounds; ++i) {
      unsigned char buf[2] = {};
      if (link()->recvCommDat(a, buf, VComObj::kCmdRead, t + 1) == VComObj::kDone &&
          vbytes::loadU16Le(buf) == (t == 0 ? 0x1111 : 0x2222))
        ++good[t];
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(good[0].load(), kRounds);
  EXPECT_EQ(good[1].load(), kRounds);
  const auto frames = gate_.frames();
  // 2 * 12 = 24 requests, one per call: a repeated request would raise the count, and mixed bytes
  // would make a frame unsound.
  EXPECT_EQ(frames.size(), 2u * kRounds);
  for (const auto& f : frames) EXPECT_TRUE(f.sound);
}

TEST_F(SerialLinkTest, UsbPlaceholderMovesNothing) {
  VLwObj::mode = 51;
  VUsbObj* usb = VUsbObj::Instance();
  // Mode 51 selects the USB object for the same address that the other tests send over the serial
  // line.
  ASSERT_EQ(VComObj::TheComObj(plcWord()), usb);
  const PanelSleepFn saved = setPanelSleepHook(countSleep);
  sleepCount = 0;
  unsigned char buf[2];
  EXPECT_EQ(usb->recvCommDat(plcWord(), buf, VComObj::kCmdRead, 0), VComObj::kTransportFailure);
  setPanelSleepHook(saved);
  // Nothing ever arrives, so the receive sleeps once for each quiet read it allows and then fails.
  EXPECT_EQ(sleepCount.load(), VSerialObj::kQuietReads);
  EXPECT_EQ(readSome(master_, 1, 50).size(), 0u);  // the serial line saw nothing
  VIpMapTable* e = VIpMapTable::FindObj(kRemote);
  EXPECT_EQ(e->commErrors(), 1);
  // The same layout as on the serial link with another tag: station 2 shifted by 4 gives 32, and
  // slot 0 adds nothing.
  EXPECT_EQ(usb->getDescriptor(plcWord(), 0), VSerialObj::kUsbTag | kRemote << 4);
  // The exchange counts as a communication error, not as a failed connection.
  EXPECT_EQ(e->connectFails(), 0);
}

}  // namespace
