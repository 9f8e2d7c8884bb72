// The alarms and events fixture as a user runs it: mkproject, then render
// with its script; the alarm list and the event ring as text, and the
// picture with the event's pop-up open compared with its reference.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SceneCheck.h"

namespace {

std::string readSource(const std::string& rel) {
  std::ifstream in(testkit::sourcePath(rel));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AlarmsEventsRender : public PanelRootFixture {};

TEST_F(AlarmsEventsRender, TripWritesTheActionBitAndOpensThePopUp) {
#if !__has_include("history/VBackCmpReg.h")
  GTEST_SKIP() << "history's registration function is not in this tree";
#endif
  const std::string out = renderFixture("tests/history/fixtures", "alarms_events");
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(out, readSource("tests/history/fixtures/alarms_events.expected"));
  expectPictureEquals("alarms_event_popup.png", "tests/history/ref/alarms_event_popup.png");
}

// hmidump --background on the same project equals its golden text.
TEST_F(AlarmsEventsRender, HmidumpPrintsTheBackgroundObjects) {
#if !__has_include("history/VBackCmpReg.h")
  GTEST_SKIP() << "history's registration function is not in this tree";
#endif
  const std::string hmi = path("ae.hmi");
  std::string out, err;
  ASSERT_EQ(testkit::exitCode(
                testkit::runProgram({testkit::buildToolPath("mkproject"),
                                     testkit::sourcePath("tests/history/fixtures/alarms_events.json"), hmi},
                                    &out, &err)),
            0)
      << err;
  out.clear();
  ASSERT_EQ(testkit::exitCode(
                testkit::runProgram({testkit::buildToolPath("hmidump"), "--background", hmi}, &out, &err)),
            0)
      << err;
  EXPECT_EQ(out, readSource("tests/history/fixtures/alarms_events.hmidump"));
}

// A label text whose unit count runs past the file: the item is printed as
// far as it can be read, then the damage line, exit 1.
TEST_F(AlarmsEventsRender, HmidumpNamesADamagedEventItem) {
  testkit::ProjectBuilder b;
  testkit::ProjectBuilder::EventItem e;
  e.addr = testkit::ProjectBuilder::regAddr(0, 254, 3, 1, 0);
  e.label = u"Trip";
  b.addEvent(e);
  testkit::ProjectBuilder::Image im = b.build();
  const uint32_t list = im.u32At(im.offsetOf(testkit::ProjectBuilder::Part::CountBlock) + 8);
  const uint32_t item = im.u32At(list + 4);
  ASSERT_TRUE(im.setU32(item + 44 + 16, 100000));
  writeFile("bad.hmi", std::string(im.bytes().begin(), im.bytes().end()));
  std::string out, err;
  EXPECT_EQ(testkit::exitCode(
                testkit::runProgram({testkit::buildToolPath("hmidump"), "--background", path("bad.hmi")}, &out, &err)),
            1);
  EXPECT_NE(out.find("  [0] @0x"), std::string::npos) << out;
  EXPECT_NE(out.find("\ndamaged: event label units at 0x"), std::string::npos) << out;
}

}  // namespace
