// The text entry, notepad and display-only text entry parts as a user
// writes them: mkproject builds the records, hmidump shows them part by part.
#include <gtest/gtest.h>

#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/SceneCheck.h"

namespace {

class TextEntryProject : public PanelRootFixture {};

TEST_F(TextEntryProject, HmidumpShowsTheParts) {
  std::string out, err;
  const std::string dir = testkit::sourcePath("tests/components/fixtures") + "/";
  ASSERT_EQ(testkit::exitCode(
                testkit::runProgram({testkit::buildToolPath("mkproject"), dir + "text_entry.json", path("text.hmi")},
                                    nullptr, &err)),
            0)
      << err;
  ASSERT_EQ(testkit::exitCode(
                testkit::runProgram({testkit::buildToolPath("hmidump"), "--window", "1", path("text.hmi")}, &out,
                                    &err)),
            0)
      << err;
  for (const char* want : {"  text_opts: 0x00000009 swap word_swap shown lines 0", "window 5 horz 1 vert 2",
                           "  notepad: 4 lines of 10 bytes (40 bytes)", "  text_opts: 0x02000002 utf16 shown lines 2",
                           "  edit: (0, 0)-(159, 47)",
                           // The display-only twin (0x204 from version 8) in the text entry's layout.
                           "  [2] type 0x0204 VCmpTextDispEx", "  text_opts: 0x00000004 single_byte shown lines 0"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  EXPECT_EQ(out.find("damage"), std::string::npos) << out;
}

}  // namespace
