// Keypad event words into key messages: the held key, the models that switch
// keys directly, and the repeats that the key-hold timing lets through.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/base/VTimer.h"
#include "screen/VKeyPadCtl.h"

namespace {

using Msgs = std::vector<std::pair<int32_t, uint32_t>>;  // type, code word

// Byte 0 is 1 for a press, byte 1 holds the key code and bytes 2-3 the rest: press(5) is
// 0x00000501, and press(5, 0x0102) is 0x01020501.
constexpr uint32_t press(uint32_t code, uint32_t rest = 0) { return 1u | code << 8 | rest << 16; }
constexpr uint32_t kA = press(5);
constexpr uint32_t kB = press(6);
constexpr uint32_t kAOther = press(5, 0x0102);  // same code, other bytes 2-3: another key
// Release words differ in bytes 0 and 1 on purpose. Byte 0 may be 0 or 2, and the code may be
// zero, the held key's or another key's; the release is reported for the held key in each case.
constexpr uint32_t kUp = 0x00000000;
constexpr uint32_t kUpA = 0x00000500;
constexpr uint32_t kUp2 = 0x00000602;

// Words that give no message leave no entry, so the result can be shorter than the input. The type
// -7 is a marker: when cvtWord2Msg() returns 0 it must not have changed the message's type.
Msgs feed(VKeyPadCtl& pad, const std::vector<uint32_t>& words) {
  Msgs out;
  for (uint32_t w : words) {
    VMsg m;
    m.type = -7;
    if (pad.cvtWord2Msg(w, &m) == 0) {
      EXPECT_EQ(m.type, -7) << "word " << std::hex << w;
      continue;
    }
    EXPECT_EQ(m.window, -1);
    EXPECT_EQ(m.size, 0u);
    EXPECT_EQ(m.target, nullptr);
    out.emplace_back(m.type, m.pos);
  }
  return out;
}

// Type 1 is a press and type 2 a release. On model 26 a second key is dropped while the first is
// held: kA, kB, kUp reports kA down and kA up. On 233 and 234 the new key takes over without a
// release for the old one, so the final release names the last key pressed.
TEST(VKeyPadCtl, WordTable) {
  const struct {
    const char* what;
    int model;
    std::vector<uint32_t> words;
    Msgs msgs;
  } rows[] = {
      {"model 26: again before release, no repeat due", 26, {kA, kA, kUp}, {{1, kA}, {2, kA}}},
      {"model 233: another key while held", 233, {kA, kB, kUp}, {{1, kA}, {1, kB}, {2, kB}}},
      {"model 234: another key while held", 234, {kA, kB, kA, kUpA}, {{1, kA}, {1, kB}, {1, kA}, {2, kA}}},
      {"model 26: another key is ignored", 26, {kA, kB, kUp, kB, kUp}, {{1, kA}, {2, kA}, {1, kB}, {2, kB}}},
      {"bytes 2-3 count", 26, {kA, kAOther, kUp}, {{1, kA}, {2, kA}}},
      {"model 233: bytes 2-3 count", 233, {kA, kAOther, kUp}, {{1, kA}, {1, kAOther}, {2, kAOther}}},
      {"release carries the held word", 26, {kA, kUp2}, {{1, kA}, {2, kA}}},
      {"release with nothing held", 26, {kUp, kUpA, kA, kUp, kUp}, {{1, kA}, {2, kA}}},
      {"key 0 pressed is nothing", 26, {1, kA, 1, kUp}, {{1, kA}, {2, kA}}},
      {"model 233: key 100 at every word",
       233,
       {press(100), press(100), press(100), kUp},
       {{1, press(100)}, {1, press(100)}, {1, press(100)}, {2, press(100)}}},
      {"model 234: key 101 at every word",
       234,
       {press(101), press(101), kUp},
       {{1, press(101)}, {1, press(101)}, {2, press(101)}}},
      {"model 233: key 102 waits for a repeat", 233, {press(102), press(102), kUp}, {{1, press(102)}, {2, press(102)}}},
      {"model 26: key 100 waits for a repeat", 26, {press(100), press(100), kUp}, {{1, press(100)}, {2, press(100)}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    VMsg::VKeyHold hold;
    VKeyPadCtl pad(r.model, hold);
    EXPECT_EQ(feed(pad, r.words), r.msgs);
    // Each row ends in a release, after which 0 stands for no held key.
    EXPECT_EQ(pad.heldKey(), 0u);
  }
}

// The repeats speed up while the key stays down. The first comes 5 ticks after the press, then
// five come 3 ticks apart (8 to 20), seven 2 ticks apart (22 to 34), and from 35 on there is one
// per tick. Words arriving between those ticks return 0.
TEST(VKeyPadCtl, HeldKeyRepeatsWhenDue) {
  timer_info.store(100);
  VMsg::VKeyHold hold;
  hold.validateKeyHold(1);
  VKeyPadCtl pad(26, hold);
  VMsg m;
  // The press itself is reported at once, at tick 100, and the offsets below count from it.
  ASSERT_EQ(pad.cvtWord2Msg(kA, &m), 1);
  // One word of the held key per tick.
  std::vector<uint32_t> repeats;
  for (uint32_t t = 101; t <= 138; ++t) {
    timer_info.store(t);
    if (pad.cvtWord2Msg(kA, &m) != 0) {
      EXPECT_EQ(m.type, 1);
      EXPECT_EQ(m.pos, kA);
      repeats.push_back(t - 100);
    }
  }
  EXPECT_EQ(repeats, (std::vector<uint32_t>{5, 8, 11, 14, 17, 20, 22, 24, 26, 28, 30, 32, 34, 35, 36, 37, 38}));
  ASSERT_EQ(pad.cvtWord2Msg(kUp, &m), 1);
  EXPECT_EQ(m.type, 2);
  // The timer is a global that outlives this test, so it is not left at the last tick.
  timer_info.store(0);
}

// The first byte is the lowest: 1, 100, 2, 3 become 0x03026401, where 0x64 is the code 100.
TEST(VKeyPadCtl, WordOfBytes) {
  const uint8_t bytes[4] = {1, 100, 2, 3};
  EXPECT_EQ(VKeyPadCtl::wordOf(bytes), 0x03026401u);
  EXPECT_TRUE(VKeyPadCtl::isPress(VKeyPadCtl::wordOf(bytes)));
  EXPECT_EQ(VKeyPadCtl::keyCode(VKeyPadCtl::wordOf(bytes)), 100);
  // Byte 1 is the code VMsg::key1 reads.
  VMsg m;
  m.pos = VKeyPadCtl::wordOf(bytes);
  EXPECT_EQ(m.key1(), 100);
}

}  // namespace
