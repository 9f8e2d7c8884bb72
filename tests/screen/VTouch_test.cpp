// The touch state machine (debounce, taps, double presses, bounce, move
// steps, stamp wrap), the sample averaging of a pass and the sample layout.
#include "screen/VTouch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Reduced form of a VMsg for whole-list comparison. The types that occur here are 1 press, 2
// release, 3 move and 4 double press; type 0 ends a message list and is not stored.
struct Msg {
  int type;
  int x, y;
  bool operator==(const Msg&) const = default;
};

// Stands in the same namespace as Msg, so GoogleTest finds it and prints readable lists when a
// comparison fails.
std::ostream& operator<<(std::ostream& o, const Msg& m) {
  return o << "{" << m.type << " " << m.x << "," << m.y << "}";
}

// Takes plain ints and keeps the low 16 bits, so a test can run past the stamp range: 1000 + 65535
// = 66535 becomes stamp 999.
VTsEvent down(int x, int y, int stamp = 0) {
  VTsEvent e;
  e.pen = VTsEvent::kPenDown;
  e.x = static_cast<int16_t>(x);
  e.y = static_cast<int16_t>(y);
  e.stamp = static_cast<uint16_t>(stamp);
  return e;
}

// Leaves pen at its default, which is 0 for pen up, and the point at its default too. A release
// therefore has to take its coordinates from what the states remember.
VTsEvent up(int stamp = 0) {
  VTsEvent e;
  e.stamp = static_cast<uint16_t>(stamp);
  return e;
}

// The states are single shared objects that remember points and stamps between passes, so each
// test begins with initStates(). The matrix set here is the identity with divisor 1, so expected
// points equal the raw samples.
class VTouchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VTouch::initStates();
    VTouch::matrix = VMatrix{1, 0, 0, 0, 1, 0, 1};
    VMsg::touchMoveStep.store(0);
  }
  void TearDown() override { VMsg::touchMoveStep.store(0); }

  // One pass through the current state: its result and messages up to the end record.
  int pass(const VTsEvent& e) {
    VMsg out[VTouch::kMsgSlots];
    // Fills the slots with a type the states do not give, so an end record that was never written
    // shows up as a missing one instead of passing by chance.
    for (VMsg& m : out) m.type = 99;
    const int r = VTouch::TouchState->exe(e, out);
    // Only the messages of the latest pass are kept; a test must look at msgs before it makes the
    // next pass.
    msgs.clear();
    int i = 0;
    // The end record has to lie in the first three slots, so a pass may give two messages at most,
    // as a quick tap does.
    for (; i < 3 && out[i].type != 0; ++i) {
      EXPECT_EQ(out[i].window, -1);
      EXPECT_EQ(out[i].target, nullptr);
      msgs.push_back({out[i].type, out[i].x(), out[i].y()});
    }
    EXPECT_LT(i, 3) << "no end record";
    return r;
  }
  // A tap at (x, y) that leaves the machine in Up.
  void tap(int x, int y, int stamp) {
    // A failed ASSERT leaves only this helper, not the calling test. The release carries stamp 0,
    // yet later pairing still counts from the stamp of the contact.
    ASSERT_EQ(pass(down(x, y, stamp)), 1);
    ASSERT_EQ(pass(up()), 1);
    ASSERT_EQ(VTouch::TouchState, VTouchUp::Instance());
  }

  std::vector<Msg> msgs;
};

TEST_F(VTouchTest, TapInOnePassPressesAndReleasesAtTheFirstContact) {
  EXPECT_EQ(pass(down(100, 200, 7)), 1);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(VTouch::TouchState, VTouchDown::Instance());
  // The stamp is remembered at the first contact already, before the press is confirmed, since
  // double presses are timed from contact to contact.
  EXPECT_EQ(VTouchUp::Instance()->lastStamp(), 7);
  EXPECT_EQ(pass(up()), 1);
  EXPECT_EQ(msgs, (std::vector<Msg>{{1, 100, 200}, {2, 100, 200}}));
  EXPECT_EQ(VTouch::TouchState, VTouchUp::Instance());
}

TEST_F(VTouchTest, PressHoldAndRelease) {
  pass(down(100, 200, 7));
  // A second sample confirms the contact; the press is at the first one.
  EXPECT_EQ(pass(down(110, 205, 9)), 1);
  EXPECT_EQ(msgs, (std::vector<Msg>{{1, 100, 200}}));
  EXPECT_EQ(VTouch::TouchState, VTouchMove::Instance());
  EXPECT_EQ(VTouchMove::Instance()->lastPoint(), VPoint(110, 205).word());
  // Step 0: dragging gives nothing, the sample count stays.
  EXPECT_EQ(pass(down(300, 400)), 0);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(pass(up()), 1);
  // The release comes at the last point Move stored, (110, 205), not at (300, 400), because the
  // drag in between was not reported.
  EXPECT_EQ(msgs, (std::vector<Msg>{{2, 110, 205}}));
  EXPECT_EQ(VTouch::TouchState, VTouchUp::Instance());
  EXPECT_EQ(pass(up()), 0);
}

// A second contact pairs when it comes less than 50 ticks after the first and less than 16 away on
// both axes. Both limits are tried from each side: 49 against 50 ticks, 15 against 16 in distance.
TEST_F(VTouchTest, DoublePressByStampAndDistance) {
  struct Case {
    int ticks, dx, dy;
    bool dbl;
  } cases[] = {
      {49, 15, 15, true}, {49, -15, -15, true}, {0, 0, 0, true},      {50, 0, 0, false},
      {49, 16, 0, false}, {49, 0, -16, false},  {65535, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ticks) + " ticks, " + std::to_string(c.dx) + "," + std::to_string(c.dy));
    VTouch::initStates();
    tap(400, 240, 1000);
    // With 65535 ticks the stamp wraps to 999, one before the first tap. A stamp that runs
    // backwards must not count as a short interval.
    EXPECT_EQ(pass(down(400 + c.dx, 240 + c.dy, 1000 + c.ticks)), 1);
    if (c.dbl) {
      EXPECT_EQ(msgs, (std::vector<Msg>{{4, 400 + c.dx, 240 + c.dy}}));
      EXPECT_EQ(VTouch::TouchState, VTouchMove::Instance());
      // The pair wipes the remembered contact; otherwise a third quick tap would give another
      // double press.
      EXPECT_EQ(VTouchUp::Instance()->lastPoint(), 0u);
      EXPECT_EQ(VTouchUp::Instance()->lastStamp(), 0);
      // Released from Move: no second press.
      EXPECT_EQ(pass(up()), 1);
      EXPECT_EQ(msgs, (std::vector<Msg>{{2, 400 + c.dx, 240 + c.dy}}));
    } else {
      EXPECT_TRUE(msgs.empty());
      // A contact that does not pair goes through the debounce like any first one, so no message
      // is due yet.
      EXPECT_EQ(VTouch::TouchState, VTouchDown::Instance());
    }
  }
}

TEST_F(VTouchTest, NoChainedDoublePress) {
  tap(400, 240, 100);
  pass(down(400, 240, 120));
  ASSERT_EQ(msgs, (std::vector<Msg>{{4, 400, 240}}));
  pass(up());
  // The third tap is a new first contact.
  EXPECT_EQ(pass(down(400, 240, 130)), 1);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(VTouch::TouchState, VTouchDown::Instance());
  // ... which a fourth can pair with.
  pass(up());
  pass(down(401, 241, 140));
  EXPECT_EQ(msgs, (std::vector<Msg>{{4, 401, 241}}));
}

TEST_F(VTouchTest, ContactsNearTheForgottenPointNeverPair) {
  // At start and after a double press the remembered contact is (0, 0) at
  // stamp 0; a tap there within 50 ticks is a first contact all the same.
  EXPECT_EQ(pass(down(3, 3, 5)), 1);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(VTouch::TouchState, VTouchDown::Instance());

  VTouch::initStates();
  // The two stamps are 10 ticks apart and make a double press just before the wrap, so the next
  // contact can come at a small stamp.
  tap(10, 10, 65500);
  pass(down(10, 10, 65510));
  ASSERT_EQ(msgs, (std::vector<Msg>{{4, 10, 10}}));
  pass(up());
  // The stamp wrapped to 4.
  EXPECT_EQ(pass(down(2, 2, 4)), 1);
  EXPECT_TRUE(msgs.empty());
}

TEST_F(VTouchTest, StampWrapNeverGivesADoublePress) {
  // 16 ticks apart across the wrap: a new debounce.
  tap(400, 240, 65530);
  EXPECT_EQ(pass(down(400, 240, 10)), 1);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(VTouch::TouchState, VTouchDown::Instance());
  // The first contact after the wrap replaces the old stamp, so later taps are timed from 10.
  EXPECT_EQ(VTouchUp::Instance()->lastStamp(), 10);
}

// The second sample confirms the press while it lies less than 32 away on both axes. At 32 on
// either axis it is taken as a bounce and becomes the new first contact.
TEST_F(VTouchTest, BounceReanchorsTheFirstContact) {
  struct Case {
    int dx, dy;
    bool press;
  } cases[] = {{31, 31, true}, {-31, -31, true}, {32, 0, false}, {0, -32, false}, {-32, 31, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    VTouch::initStates();
    pass(down(400, 240, 1));
    EXPECT_EQ(pass(down(400 + c.dx, 240 + c.dy, 2)), 1);
    if (c.press) {
      EXPECT_EQ(msgs, (std::vector<Msg>{{1, 400, 240}}));
      EXPECT_EQ(VTouch::TouchState, VTouchMove::Instance());
    } else {
      EXPECT_TRUE(msgs.empty());
      EXPECT_EQ(VTouch::TouchState, VTouchDown::Instance());
      // The press follows at the new anchor.
      pass(down(400 + c.dx + 1, 240 + c.dy, 3));
      // The press is placed at the new anchor, not at the sample one pixel on that confirmed it.
      EXPECT_EQ(msgs, (std::vector<Msg>{{1, 400 + c.dx, 240 + c.dy}}));
    }
  }
}

// A move is reported as soon as one axis reaches the step: with step 4, (3, 4) is enough, while
// (7, 7) is not with step 8. Steps of 0 and below turn moves off.
TEST_F(VTouchTest, MoveStep) {
  struct Case {
    int step, dx, dy;
    bool move;
  } cases[] = {
      {0, 100, 100, false}, {-1, 100, 0, false}, {8, 7, 7, false}, {8, -7, -7, false}, {8, 8, 0, true},
      {8, 0, -8, true},     {1, 1, 0, true},     {1, 0, 0, false}, {4, 3, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.step) + ": " + std::to_string(c.dx) + "," + std::to_string(c.dy));
    VTouch::initStates();
    pass(down(400, 240, 1));
    // The second sample at the same point brings the machine to Move with (400, 240) as its
    // reference point.
    pass(down(400, 240, 2));
    ASSERT_EQ(VTouch::TouchState, VTouchMove::Instance());
    VMsg::touchMoveStep.store(c.step);
    const int r = pass(down(400 + c.dx, 240 + c.dy, 3));
    if (c.move) {
      // A reported move answers 2, where state changes answer 1 and ignored samples 0.
      EXPECT_EQ(r, 2);
      EXPECT_EQ(msgs, (std::vector<Msg>{{3, 400 + c.dx, 240 + c.dy}}));
      // The next step counts from the point reported.
      EXPECT_EQ(pass(down(400 + c.dx, 240 + c.dy, 4)), 0);
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_TRUE(msgs.empty());
      // A drag below the step leaves the reference alone, so the distance is still measured from
      // (400, 240).
      EXPECT_EQ(VTouchMove::Instance()->lastPoint(), VPoint(400, 240).word());
    }
  }
}

TEST_F(VTouchTest, OtherPenValuesAreIgnoredInEveryState) {
  VTsEvent odd = down(400, 240, 5);
  odd.pen = 2;
  VTouch* states[] = {VTouchUp::Instance(), VTouchDown::Instance(), VTouchMove::Instance()};
  for (VTouch* s : states) {
    // Sets the state directly, so no earlier sample affects the result.
    VTouch::chgState(s);
    EXPECT_EQ(pass(odd), 0);
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(VTouch::TouchState, s);
  }
}

TEST_F(VTouchTest, MessagesCarryMappedPoints) {
  // x' = (2x + 10) / 2, y' = (-y + 1000) / 2.
  VTouch::matrix = VMatrix{2, 0, 10, 0, -1, 1000, 2};
  pass(down(100, 200, 1));
  pass(up());
  // For (100, 200) this is (200 + 10) / 2 = 105 and (-200 + 1000) / 2 = 400.
  EXPECT_EQ(msgs, (std::vector<Msg>{{1, 105, 400}, {2, 105, 400}}));
  // Never calibrated: the sample passes unchanged.
  VTouch::matrix = VMatrix{2, 0, 10, 0, -1, 1000, 0};
  // Stamp 500 is far enough from stamp 1 that this tap at the same point does not pair with the
  // one before.
  pass(down(100, 200, 500));
  pass(up());
  EXPECT_EQ(msgs, (std::vector<Msg>{{1, 100, 200}, {2, 100, 200}}));
}

// initStates() in SetUp leaves the machine in Up, which is what the first call hands back; the
// second call puts Up back.
TEST_F(VTouchTest, ChgStateReturnsThePrevious) {
  EXPECT_EQ(VTouch::chgState(VTouchMove::Instance()), VTouchUp::Instance());
  EXPECT_EQ(VTouch::chgState(VTouchUp::Instance()), VTouchMove::Instance());
}

TEST(VTouchSamples, AveragingOfAPass) {
  VTsEvent out;
  EXPECT_FALSE(averageTouchSamples(nullptr, 3, out));
  const VTsEvent none[1] = {};
  EXPECT_FALSE(averageTouchSamples(none, 0, out));

  // The mean of the samples read, truncated towards zero, with the last stamp.
  const VTsEvent two[] = {down(-3, 4095, 10), down(-4, 4094, 12)};
  ASSERT_TRUE(averageTouchSamples(two, 2, out));
  EXPECT_EQ(out.pen, 1);
  // The sums are -7 and 8189, so the halves -3.5 and 4094.5 lose their fraction; rounding down
  // would give -4 for x.
  EXPECT_EQ(out.x, -3);
  EXPECT_EQ(out.y, 4094);
  EXPECT_EQ(out.stamp, 12);
  const VTsEvent extremes[] = {down(32767, -32768), down(32767, -32768), down(32766, -32768)};
  ASSERT_TRUE(averageTouchSamples(extremes, 3, out));
  // The x sum is 98300, more than 16 bits hold, and a third of it is 32766.67.
  EXPECT_EQ(out.x, 32766);
  EXPECT_EQ(out.y, -32768);

  // A pen-up sample ends the pass as it is.
  VTsEvent lifted = up(33);
  lifted.x = 9;
  const VTsEvent mixed[] = {down(100, 100, 30), lifted, down(200, 200, 34)};
  ASSERT_TRUE(averageTouchSamples(mixed, 3, out));
  EXPECT_EQ(out.pen, 0);
  // The pen-up sample replaces the running mean: neither the 100 before it nor the 200 after it
  // enters x.
  EXPECT_EQ(out.x, 9);
  EXPECT_EQ(out.stamp, 33);
  VTsEvent odd = down(1, 1);
  odd.pen = 7;
  ASSERT_TRUE(averageTouchSamples(&odd, 1, out));
  EXPECT_EQ(out.pen, 7);
}

TEST(VTouchSamples, SampleLayout) {
  // Four 16-bit little-endian fields in the order pen, x, y, stamp. FF 0F reads as 0x0FFF = 4095,
  // and 00 80 as 0x8000, which is -32768 when signed.
  const uint8_t b[8] = {0x01, 0x00, 0xFF, 0x0F, 0x00, 0x80, 0x34, 0x12};
  const VTsEvent e = VTsEvent::fromBytes(b);
  EXPECT_EQ(e.pen, 1);
  EXPECT_EQ(e.x, 4095);
  EXPECT_EQ(e.y, -32768);
  EXPECT_EQ(e.stamp, 0x1234);
}

TEST(VTouchSamples, ScreenPointFormsOfTheCalibration) {
  const VPoint screen[3] = {{780, 20}, {20, 460}, {780, 460}};
  // The three points do not lie on one line, which a mapping with six coefficients needs to be
  // determined. Each raw point must then land exactly on its screen point.
  const VPoint raw[3] = {{3900, 250}, {200, 3800}, {3900, 3800}};
  VMatrix m;
  ASSERT_EQ(setCalibrationMatrix(screen, raw, m), 1);
  for (int i = 0; i < 3; ++i) {
    VPoint p;
    calibrateCoord(p, raw[i], m);
    EXPECT_EQ(p, screen[i]) << i;
  }
}

}  // namespace
