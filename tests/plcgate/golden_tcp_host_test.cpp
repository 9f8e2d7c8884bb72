// The golden answer table against the running program over loopback TCP:
// plcgate on a segtool segment with the simulated plug-in on port 0, the PLC
// memory and LW preset, every row sent with the raw-frame client.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>

#include "GoldenRequests.h"
#include "core/regs/VShareMem.h"
#include "testkit/PlcgateFixture.h"
#include "testkit/RawFrameClient.h"
#include "testkit/plcsim/plcsim_mem.h"

namespace {

using golden::dump;
using golden::hex;
using testkit::Bytes;
using testkit::PlcgateFixture;
using testkit::RawFrameClient;

TEST(PlcgateGoldenTcp, EveryRowAnsweredByteForByte) {
  PlcgateFixture gate;
  PlcgateFixture::Options o;
  o.program = PLCGATE_BIN;
  o.plugin = PLCSIM_PLAIN_SO;
  o.records = {PlcgateFixture::serialRecord(0)};
  o.config = "port_stagger_ms = 0\n";
  std::string err;
  ASSERT_TRUE(gate.start(o, &err)) << err;

  // Words 10 and 11 of station 1, area 3, before the port thread reads them.
  unsigned char* mem = gate.plcMemory(0);
  ASSERT_NE(mem, nullptr);
  const unsigned char words[] = {0x11, 0x22, 0x33, 0x44};
  std::copy(std::begin(words), std::end(words), mem + plcsim_space_offset(1, 3) + 2 * 10);
  shm::View v;
  ASSERT_TRUE(v.open(gate.segment(), static_cast<uint32_t>(testkit::segmentSize(gate.ids().shmid))));
  ASSERT_TRUE(v.setLwWord(100, 0x1234));
  ASSERT_TRUE(gate.waitListening()) << gate.child().out();

  RawFrameClient c;
  ASSERT_TRUE(c.connect("127.0.0.1", gate.port()));
  // The answer to request once it is no longer pending (repeated, bounded).
  auto settled = [&c](const Bytes& request, const Bytes& pending) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Bytes ans;
    do {
      if (!c.send(request)) return Bytes{};
      ans = c.recvFrame();
      if (ans != pending) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return ans;
  };

  // The first read of [10, 12) registers it; the port thread then reads it.
  const golden::Row& cached = golden::kRows[2];
  ASSERT_EQ(std::string(cached.name), "read cached");
  ASSERT_EQ(dump(settled(hex(cached.request), hex("01 00 00 00 00 00 00 00 04 00 03 00 01 04"))),
            dump(hex(cached.answer)))
      << gate.child().out();

  for (const golden::Row& row : golden::kRows) {
    ASSERT_TRUE(c.send(hex(row.request))) << row.name;
    EXPECT_EQ(dump(c.recvFrame()), dump(hex(row.answer))) << row.name;
  }

  // The one-shot requests the table queued on the PLC block at 50, in order
  // read, write, read-modify-write, as the port thread finishes them.
  const golden::Row done[] = {
      {"collect read", "01 00 00 00 00 00 00 00 12 00 06 00 00 01 02 02 03 00 00 32 00 00 00 02 00 00 00 42",
       "01 00 00 00 00 00 00 00 09 00 06 01 04 00 00 00 00 00 0b"},
      {"collect write", "01 00 00 00 00 00 00 00 12 00 07 00 00 01 02 02 03 00 00 32 00 00 00 02 00 00 00 43",
       "01 00 00 00 00 00 00 00 04 00 07 01 00 08"},
      {"collect read-modify-write",  // state 2
       "01 00 00 00 00 00 00 00 26 00 0a 00 00 01 02 02 03 00 00 32 00 00 00 02 00 00 00 02 00 00 00 05 00 00 "
       "00 e8 03 00 00 00 00 00 00 00 00 00 00 38",
       "01 00 00 00 00 00 00 00 04 00 0a 01 02 0d"},
  };
  for (const golden::Row& row : done) {
    const Bytes req = hex(row.request);
    const Bytes pending = RawFrameClient::frame(req[10], Bytes{0, 1});  // the command's _01
    EXPECT_EQ(dump(settled(req, pending)), dump(hex(row.answer))) << row.name;
  }
  EXPECT_EQ(v.lwWord(200), 0);  // 0x5678 written, then function 2 reached its limit
  if (testing::Test::HasFailure()) gate.stop(true);
}

}  // namespace
