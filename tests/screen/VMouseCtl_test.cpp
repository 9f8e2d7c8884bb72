// Wheel-mouse packets into messages: movement and its signs, the button
// changes, double clicks by tick, wheel steps and the overflow skip.
#include <gtest/gtest.h>

#include <vector>

#include "core/base/VTimer.h"
#include "screen/VMouseCtl.h"

namespace {

struct Packet {
  uint8_t b[4];
};

TEST(VMouseCtl, PacketTable) {
  const struct {
    Packet p;
    int32_t buttonsBefore;
    int32_t type;
    int dx;
    int dy;
    int32_t buttonsAfter;
  } rows[] = {
      {{{0x08, 0, 0, 0xFF}}, 0, 6, 0, 0, 0},   // wheel, negative
      {{{0x08, 0, 0, 0x01}}, 0, 7, 0, 0, 0},   // wheel, positive
      {{{0x08, 5, 3, 0}}, 0, 5, 5, -3, 0},     // the mouse counts y upwards
      {{{0x18, 0xFB, 0, 0}}, 0, 5, -5, 0, 0},  // x sign
      {{{0x28, 0, 0xFD, 0}}, 0, 5, 0, 3, 0},   // y sign: down on the screen
      {{{0x38, 0x80, 0x80, 0}}, 0, 5, -128, 128, 0},
      {{{0x08, 0xFF, 0xFF, 0}}, 0, 5, 255, -255, 0},
      {{{0x08, 0, 0, 0}}, 0, 5, 0, 0, 0},     // nothing changed
      {{{0x09, 2, 0, 0}}, 1, 3, 2, 0, 1},     // move with the left button held
      {{{0x09, 0, 0, 0x01}}, 1, 7, 0, 0, 1},  // wheel while held
      {{{0x0A, 0, 0, 0}}, 0, 0, 0, 0, 2},     // right press
      {{{0x08, 0, 0, 0}}, 2, 0, 0, 0, 0},     // right release
      {{{0x0C, 0, 0, 0xFF}}, 0, 6, 0, 0, 4},  // middle press with a wheel step
      {{{0x09, 0, 0, 0}}, 0, 1, 0, 0, 1},     // left press
      {{{0x08, 0, 0, 0}}, 1, 2, 0, 0, 0},     // left release
      {{{0x09, 0, 0, 0xFF}}, 0, 1, 0, 0, 1},  // a press outweighs the wheel
      {{{0x0A, 0, 0, 0}}, 1, 2, 0, 0, 2},     // left to right: a release
      {{{0x0F, 1, 1, 0}}, 2, 1, 1, -1, 7},    // right to all three: a press
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "packet " << std::hex << int(r.p.b[0]) << " " << int(r.p.b[1]) << " "
                                    << int(r.p.b[2]) << " " << int(r.p.b[3]));
    VMouseCtl ctl;
    ctl.buttons = r.buttonsBefore;
    const VMsg m = ctl.cvtBuf2Msg(r.p.b, 100);
    EXPECT_EQ(m.type, r.type);
    EXPECT_EQ(m.x(), r.dx);
    EXPECT_EQ(m.y(), r.dy);
    EXPECT_EQ(m.pos, VMsg::pack(r.dx, r.dy));
    EXPECT_EQ(m.window, -1);
    EXPECT_EQ(m.size, 0u);
    EXPECT_EQ(m.target, nullptr);
    EXPECT_EQ(ctl.buttons, r.buttonsAfter);
  }
}

TEST(VMouseCtl, ClickSequences) {
  const Packet down{{0x09, 0, 0, 0}};
  const Packet up{{0x08, 0, 0, 0}};
  const Packet move{{0x08, 1, 0, 0}};
  const struct {
    const char* what;
    std::vector<std::pair<Packet, uint32_t>> script;  // packet, tick
    std::vector<int32_t> types;
  } rows[] = {
      {"second press 2 ticks later", {{down, 10}, {up, 10}, {down, 12}, {up, 12}}, {1, 2, 4, 2}},
      {"second press 3 ticks later", {{down, 10}, {up, 11}, {down, 13}, {up, 13}}, {1, 2, 1, 2}},
      {"a move in between", {{down, 10}, {up, 10}, {move, 11}, {down, 11}}, {1, 2, 5, 1}},
      {"no chained double click", {{down, 10}, {up, 10}, {down, 11}, {up, 11}, {down, 12}}, {1, 2, 4, 2, 1}},
      {"a double click again after it",
       {{down, 10}, {up, 10}, {down, 11}, {up, 11}, {down, 12}, {up, 12}, {down, 13}},
       {1, 2, 4, 2, 1, 2, 4}},
      {"first press at start", {{down, 1}, {up, 1}}, {1, 2}},
      {"the tick wraps", {{down, 0xFFFFFFFFu}, {up, 0xFFFFFFFFu}, {down, 1}}, {1, 2, 4}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    VMouseCtl ctl;
    std::vector<int32_t> types;
    for (const auto& [p, tick] : r.script) types.push_back(ctl.cvtBuf2Msg(p.b, tick).type);
    EXPECT_EQ(types, r.types);
  }
}

TEST(VMouseCtl, UsesTheGuiTick) {
  const Packet down{{0x09, 0, 0, 0}};
  VMouseCtl ctl;
  timer_info.store(77);
  EXPECT_EQ(ctl.cvtBuf2Msg(down.b).type, 1);
  EXPECT_EQ(ctl.clickStamp, 77u);
  timer_info.store(0);
}

TEST(VMouseCtl, OverflowPacketsAreSkipped) {
  const struct {
    uint8_t flags;
    bool skipped;
  } rows[] = {{0x48, true}, {0x88, true}, {0xC8, true}, {0x08, false}, {0x3F, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(int(r.flags));
    const Packet p{{r.flags, 0, 0, 0}};
    EXPECT_EQ(VMouseCtl::isOverflowPacket(p.b), r.skipped);
  }
}

}  // namespace
