// Alarms through the whole runtime: a project with alarms loaded by the
// render kit (gui's wiring, the loader's start sequence), main-loop passes
// over local bits, and the render script's "alarms" line.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "history/VAlarmObj.h"
#include "history/VBackCmpBase.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"
#include "testkit/render/Render.h"

namespace {

using B = testkit::ProjectBuilder;

// The fixture turns a small built project into script output that can be compared as text. open
// must come first: it builds three alarms on LB200 to LB202 and loads them into the Render object.
// run then feeds that object a script line by line and returns what it printed, with alarm state
// carried from line to line.
class AlarmRender : public SramFixture {
 protected:
  void open() {
    B b(26);
    B::Window w;
    w.right = 159;
    w.bottom = 79;
    b.addWindow(w);
    for (int i = 0; i < 3; ++i) {
      B::AlarmItem a;
      a.addr = B::regAddr(0, 254, 200 + static_cast<uint32_t>(i), 1, 0);
      a.label = u"Alarm";
      a.group = 10 * i;
      if (i == 2) a.textKind = 0;  // counts, never listed
      b.addAlarm(a);
    }
    bytes_ = b.build().bytes();
    std::string err;
    // An assertion here only leaves open, not the calling test. The second check also rejects a
    // load that succeeds but reports a message.
    ASSERT_TRUE(r_->openImage(bytes_.data(), bytes_.size(), {}, &err)) << err;
    ASSERT_TRUE(err.empty()) << err;
  }
  std::string run(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out;
    for (std::string l; std::getline(in, l);) {
      std::string err;
      // A failing line is reported by its text and the remaining lines still run.
      EXPECT_TRUE(r_->runLine(l, out, &err)) << l << ": " << err;
    }
    return out.str();
  }
  B::Bytes bytes_;
  std::unique_ptr<testkit::Render> r_ = std::make_unique<testkit::Render>();
};

TEST_F(AlarmRender, PassesListTheAlarmsNewestFirst) {
  open();
  EXPECT_EQ(VAlarmObj::alarm_amount, 3);
  EXPECT_EQ(VBackCmpBase::bkCmpPlcgates, 1u);
  // LB200 and LB202 rise together but only alarm 0 is listed, then alarm 1 goes in front of it.
  // When LB200 falls and rises again, alarm 0 returns to the front with count 2 and no second
  // entry. Holding the bit on during the last passes adds no further count.
  EXPECT_EQ(run("alarms\nset LB200 1\nset LB202 1\npass\nalarms\nset LB201 1\npass\nalarms\n"
                "set LB200 0\npass\nset LB200 1\npass 2\nalarms\n"),
            "alarms 0\n"
            "alarms 1\n  0 count 1 group 0\n"
            "alarms 2\n  1 count 1 group 10\n  0 count 1 group 0\n"
            "alarms 2\n  0 count 2 group 0\n  1 count 1 group 10\n");
  EXPECT_EQ(VAlarmObj::pAlarmLogList[2].triggerCount, 1u);
}

}  // namespace
