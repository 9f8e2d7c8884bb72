/*
 * Walks is_suspend() through a chain of texts in proc/driver/udc and checks its answer and what it
 * prints. The steps are one sequence, not separate cases: a frame number read in one step is what
 * the next is compared with, so moving or dropping a row changes later answers. reset_for_test()
 * runs around the test so that no number carries over.
 */
#include "servo/usb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "servo/servo.h"
#include "testkit/PanelRootFixture.h"

namespace {

using namespace servo;

class IsSuspendTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    reset_for_test();
  }
  void TearDown() override {
    reset_for_test();
    PanelRootFixture::TearDown();
  }
};

std::string udc(const std::string& frame) {
  return "Pxa27x USB Device Controller\nUDCCR 0x000000a1\nufnr " + frame + "\nudccs0 0x00000000\n";
}

struct Step {
  const char* what;
  bool missing;      // no file
  std::string text;  // the file's content
  // 1 when the number equals the one last read, 0 when it differs or none could be read.
  int answer;
  bool openError;  // "Proc File open error"
};

TEST_F(IsSuspendTest, AnswersWhetherTheFrameNumberStood) {
  // "ufnr " ends at byte 255, so a 256-byte read holds at most one of the five digits.
  const std::string late = std::string(250, 'x') + "ufnr 00042\n";  // cut by the 256-byte read
  const Step steps[] = {
      {"no file", true, "", 0, true},
      {"first number", false, udc("00123"), 0, false},
      {"unchanged", false, udc("00123"), 1, false},
      {"still unchanged", false, udc("00123"), 1, false},
      {"changed", false, udc("00124"), 0, false},
      {"unchanged again", false, udc("00124"), 1, false},
      {"only the 5 characters count", false, "ufnr 00124 other tail", 1, false},
      {"no frame number", false, "Pxa27x USB Device Controller\n", 0, false},
      {"cut off", false, late, 0, false},
      {"stored number survives both", false, udc("00124"), 1, false},
      {"file gone", true, "", 0, true},
      {"back and unchanged", false, udc("00124"), 1, false},
      {"changed to a shorter line", false, "ufnr:00125xyz", 0, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.missing) {
      std::filesystem::remove(path("proc/driver/udc"));
    } else {
      writeFile("proc/driver/udc", s.text);
    }
    // Captured per step, so a message is charged to the step that printed it.
    testing::internal::CaptureStdout();
    const int answer = is_suspend();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer, s.answer);
    EXPECT_EQ(out, s.openError ? "Proc File open error\n" : "");
  }
}

}  // namespace
