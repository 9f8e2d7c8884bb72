// The transfer tests' rig: an application directory of a fresh panel root,
// servo's UDP socket on loopback and packet socket pairs for the other
// channels (one servo write, one packet), the editor's download and upload
// requests.
#pragma once
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "board/PanelMount.h"
#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSettings.h"
#include "core/dev/VHwInfo.h"
#include "core/regs/VSysRegs.h"
#include "servo/ee.h"
#include "servo/linkcmd_state.h"
#include "servo/linkcmds.h"
#include "servo/loadhelpers.h"
#include "servo/memfiles.h"
#include "servo/network.h"
#include "servo/pclink.h"
#include "servo/process.h"
#include "servo/serial.h"
#include "servo/servo.h"
#include "servo/shm.h"
#include "servo/sram.h"
#include "servo/state.h"
#include "servo/storage.h"
#include "servo/transfer.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PcLink.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/ShmSegment.h"
#include "tests/servo/LinkRig.h"

namespace transferrig {

using namespace servo;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using testkit::ProjectBuilder;
using testkit::pclink::makeFrame;

// This one size is stored in the EEPROM shadow and gives the length of the SRAM file, so the two
// agree in SetUp.
inline constexpr uint32_t kSram = 8192;
inline constexpr int kLateModel = 130;  // late board: mtd1 logo, mtd2 kernel

inline Bytes be16(unsigned v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
// Most significant byte first, so be32(8192) gives 00 00 20 00.
inline Bytes be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
// Joins the fields in the order given, with no padding or length between them; an empty part adds
// nothing.
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Answers as servo forms them.
inline Bytes xfer(uint8_t command, unsigned packet, uint8_t status) {
  // The answer repeats the command and the packet number, then one status byte; startAndSend
  // expects status 1 for each accepted packet.
  return makeFrame(command, cat({be16(packet), {status}}));
}
inline Bytes chunk(unsigned total, unsigned index) { return makeFrame(0x1F, cat({be16(total), be16(index)})); }
inline Bytes stdAnswer(uint8_t command, uint8_t status) { return makeFrame(command, {status}); }

// Requests as the editor forms them.
inline Bytes startFrame(const std::string& name, uint32_t size, unsigned packets) {
  // The packet count includes the start and end packets: three data packets are announced as 5.
  // The start request itself is packet 0.
  return makeFrame(0x10, cat({be16(0), be32(size), be16(packets), text(name)}));
}
inline Bytes dataFrame(unsigned packet, const Bytes& data) { return makeFrame(0x11, cat({be16(packet), data})); }
inline Bytes endFrame(unsigned packet, uint32_t sum) { return makeFrame(0x12, cat({be16(packet), be32(sum)})); }
inline Bytes selectFrame(const std::string& name) { return makeFrame(0x17, text(name)); }
inline Bytes passwordFrame(const std::string& digits) {
  // The digits overwrite the front of the default password and the rest of the default stays, so
  // the field keeps its full length. The digits must not be longer than the default.
  Bytes pw(settings::kDefaultUpLdPasWd, settings::kDefaultUpLdPasWd + settings::kDefaultUpLdPasWdLen);
  std::copy(digits.begin(), digits.end(), pw.begin());
  return makeFrame(0x13, cat({be16(1), pw}));
}
inline Bytes askFrame(uint8_t command, unsigned packet) { return makeFrame(command, be16(packet)); }

// The sum that endFrame carries: plain addition of the bytes, modulo 2^32.
inline uint32_t byteSum(const Bytes& b) {
  uint32_t s = 0;
  for (uint8_t x : b) s += x;
  return s;
}
// Repeatable test data. i * 31 alone would repeat every 256 bytes; i / 251 shifts the later
// blocks, so a swapped or doubled block shows. With seed 7, byte 0 is 7 and byte 256 is 8.
inline Bytes pattern(size_t n, unsigned seed = 7) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 31 + seed + i / 251) & 0xFF);
  return b;
}

// servo holds one end of each channel and peer_ the other. A case passes a request to serve, which
// runs servo's handling in the same thread and then collects what was written to the peer; one,
// startAndSend, download and uploadAll are built on it.
class TransferRig : public PanelRootFixture {
 protected:
  void SetUp() override {
    // The base comes first because path and writeFile below need the panel root.
    PanelRootFixture::SetUp();
    reset_for_test();
    setPanelSleepHook([](uint32_t ms) { slept_ += ms; });
    slept_ = 0;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Kept before the chdir so that TearDown can return there.
    cwd_ = cwd;
    fs::create_directories(path("app"));
    ASSERT_EQ(chdir(path("app").c_str()), 0);
    setHwModelForTest(kLateModel);
    eeprom_shadow[kEeModel] = kLateModel;
    vbytes::storeU32Le(eeprom_shadow + 48, kSram);
    // Written after model and SRAM size are in the shadow, so the file and the shadow hold the
    // same bytes.
    writeFile("dev/eeprom", std::string(reinterpret_cast<const char*>(eeprom_shadow), kEeBytes));
    writeFile("dev/sram-mmap", std::string(kSram, '\0'));
    gui_running = 1;  // no bar drawing unless a case asks
    install_link_commands();
    for (int* fd : {&FifoWr, &pc_com_fd, &usb_fd}) {
      int sv[2];
      // SOCK_SEQPACKET keeps message borders: one write by servo is one recv in take. A stream
      // socket would run answers together.
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
      *fd = sv[0];
      peer_[fd == &FifoWr ? kChanFifo : fd == &pc_com_fd ? kChanSerial : kChanUsb] = sv[1];
    }
    peer_[kChanUdp] = linkrig::openServoUdp();
    ASSERT_GE(peer_[kChanUdp], 0);
  }
  void TearDown() override {
    for (int& fd : peer_)
      if (fd >= 0) close(fd);
    for (int* fd : {&pc_com_fd, &usb_fd}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    // System V segments and semaphores outlive the process, so they are removed by id, before
    // reset_for_test runs.
    if (shmid >= 0) shmctl(shmid, IPC_RMID, nullptr);
    if (semid >= 0) semctl(semid, 0, IPC_RMID);
    // The process leaves the application directory before the base fixture tears down the root
    // around it.
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    reset_for_test();
    setHwModelForTest(0);
    setPanelSleepHook(nullptr);
    PanelRootFixture::TearDown();
  }

  void makeIpc() {
    CaptureStdout();
    const bool seg = create_shared_memory();
    const int sem = create_semaphore();
    GetCapturedStdout();
    // The ids are logged before the assertion, so a segment is on record even when the semaphore
    // failed.
    testkit::logIpcIds(testkit::ShmIds{shmid, semid});
    ASSERT_TRUE(seg && sem >= 0);
  }

  // One request served on the channel (UDP: through the receiver and
  // analyse_package); every frame that came back.
  Frames serve(const Bytes& f, int channel = kChanUdp) {
    CaptureStdout();
    if (channel == kChanUdp) {
      EXPECT_EQ(send(peer_[kChanUdp], f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
      linkrig::serveUdp();
    } else {
      process_command(f.data(), channel);
    }
    console_ += GetCapturedStdout();
    return take(channel);
  }
  // Does not wait: the answers must already be queued, which holds after serve because servo has
  // run to its end. An empty queue gives an empty list.
  Frames take(int channel) {
    Frames got;
    uint8_t buf[8192];
    for (ssize_t n; (n = recv(peer_[channel], buf, sizeof buf, MSG_DONTWAIT)) > 0;) got.emplace_back(buf, buf + n);
    return got;
  }
  Bytes one(const Bytes& f, int channel = kChanUdp) {
    const Frames got = serve(f, channel);
    EXPECT_LE(got.size(), 1u);
    // No answer becomes an empty frame, so a comparison with an expected frame fails instead of
    // reading past the list.
    return got.empty() ? Bytes{} : got[0];
  }

  // 0x10 and the data packets (packets 1..n) of a download, each answered;
  // returns the number of the end packet.
  unsigned startAndSend(const std::string& name, const Bytes& data, size_t packetBytes = 4096, int channel = kChanUdp) {
    // Rounded up: 10000 bytes in packets of 4096 make n = 3 with parts of 4096, 4096 and 1808. The
    // start request then announces 5 packets and the end packet is number 4.
    const unsigned n = static_cast<unsigned>((data.size() + packetBytes - 1) / packetBytes);
    EXPECT_EQ(one(startFrame(name, static_cast<uint32_t>(data.size()), n + 2), channel), xfer(0x10, 0, 1)) << name;
    for (unsigned p = 1; p <= n; ++p) {
      const size_t from = (p - 1) * packetBytes;
      const Bytes part(data.begin() + static_cast<long>(from),
                       data.begin() + static_cast<long>(std::min(data.size(), from + packetBytes)));
      EXPECT_EQ(one(dataFrame(p, part), channel), xfer(0x11, p, 1));
    }
    return n + 1;
  }
  // A whole download: the end request's answers.
  Frames download(const std::string& name, const Bytes& data, int channel = kChanUdp) {
    const unsigned end = startAndSend(name, data, 4096, channel);
    return serve(endFrame(end, byteSum(data)), channel);
  }
  Bytes fileBytes(const std::string& rel) const {
    const std::string s = readFile(rel);
    return Bytes(s.begin(), s.end());
  }
  std::string modeOf(const std::string& rel) const {
    struct stat st {};
    EXPECT_EQ(stat(path(rel).c_str(), &st), 0) << rel;
    char m[8];
    // Octal text such as "644"; the mask also keeps the set-id and sticky bits.
    std::snprintf(m, sizeof m, "%o", st.st_mode & 07777);
    return m;
  }
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root())) names.insert(e.path().string());
    return names;
  }
  Bytes sramBytes(size_t at, size_t n) const {
    const std::string s = readFile("dev/sram-mmap");
    return Bytes(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + n));
  }
  void partition(const std::string& name, uint32_t size) {
    writeFile("dev/" + name, std::string(size, '\0'));
    writeFile("dev/" + name + ".info", "size " + std::to_string(size) + "\nerasesize 65536\nwritesize 2048\n");
  }

  // An upload after the select and password answers: the rebuilt file and
  // the data packets' lengths; *sum the 0x16 sum.
  Bytes uploadAll(int channel, std::vector<size_t>* lengths, uint32_t* sum, Frames* size = nullptr) {
    const Frames sz = serve(askFrame(0x14, 0), channel);
    if (size) *size = sz;
    EXPECT_EQ(sz.size(), 1u);
    // Six bytes of framing, then packet number (2), file size (4) and packet count (2) make 14.
    if (sz.size() != 1 || sz[0].size() != 14) return {};
    const uint32_t bytes = vbytes::loadU32Be(sz[0].data() + 7);
    const unsigned packets = vbytes::loadU16Be(sz[0].data() + 11);
    Bytes file;
    // Data packets start at 2 and the last number is the end packet. A count of 5 asks for 2 and 3
    // here and 4 after the loop.
    for (unsigned n = 2; n + 2 <= packets; ++n) {
      const Frames got = serve(askFrame(0x15, n), channel);
      Bytes joined;
      // A data answer may come in several writes, so the pieces are joined before the frame is
      // checked.
      for (const Bytes& g : got) joined.insert(joined.end(), g.begin(), g.end());
      EXPECT_TRUE(testkit::pclink::frameWellFormed(joined)) << n;
      EXPECT_EQ(joined[4], 0x15);
      EXPECT_EQ(vbytes::loadU16Be(joined.data() + 5), n);
      // Eight bytes are not data: six of framing and two of packet number.
      if (lengths) lengths->push_back(joined.size() - 8);
      file.insert(file.end(), joined.begin() + 7, joined.end() - 1);
    }
    const Bytes last = one(askFrame(0x15, packets - 1), channel);
    EXPECT_EQ(last.size(), 12u);
    if (last.size() == 12) {
      EXPECT_EQ(last[4], 0x16);
      *sum = vbytes::loadU32Be(last.data() + 7);
    }
    EXPECT_EQ(file.size(), bytes);
    return file;
  }

  // Static because the sleep hook captures nothing and so cannot reach the fixture object.
  static inline uint32_t slept_ = 0;
  std::string cwd_, console_;
  // Indexed by channel number; -1 marks an end that was not opened, which TearDown skips.
  int peer_[5] = {-1, -1, -1, -1, -1};
};

}  // namespace transferrig
