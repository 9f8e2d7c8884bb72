// The entry fixture as a user runs it: mkproject, then render typing on the
// console keyboard; the value reaches its register, and the pictures of the
// idle, editing, masked and above-limit entries and of a notepad with a
// selection equal their references.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/SceneCheck.h"

namespace {

class RenderEntry : public PanelRootFixture {};

TEST_F(RenderEntry, TypedValueReachesItsRegister) {
  std::string err;
  const std::string dir = testkit::sourcePath("tests/components/fixtures") + "/";
  ASSERT_EQ(testkit::exitCode(
                testkit::runProgram({testkit::buildToolPath("mkproject"), dir + "entry.json", path("entry.hmi")},
                                    nullptr, &err)),
            0)
      << err;
  testkit::ChildProcess p;
  ASSERT_TRUE(p.start({testkit::buildToolPath("render"), path("entry.hmi"), "--script", dir + "enter125.txt", "--root",
                       path(""), "--dump", "LW100"},
                      path("")));
  ASSERT_EQ(testkit::exitCode(p.wait(30000)), 0) << p.err();
  EXPECT_NE(p.out().find("LW100=125"), std::string::npos) << p.out();
}

// hmidump shows the entry records part by part, the keypad block followed.
TEST_F(RenderEntry, HmidumpShowsTheEntryParts) {
  std::string out, err;
  const std::string dir = testkit::sourcePath("tests/components/fixtures") + "/";
  ASSERT_EQ(testkit::exitCode(
                testkit::runProgram({testkit::buildToolPath("mkproject"), dir + "entry.json", path("entry.hmi")},
                                    nullptr, &err)),
            0)
      << err;
  ASSERT_EQ(testkit::exitCode(
                testkit::runProgram({testkit::buildToolPath("hmidump"), "--window", "1", path("entry.hmi")}, &out,
                                    &err)),
            0)
      << err;
  for (const char* want : {"  edit: (2, 2)-(85, 21)", "  digit_opts: 0x00000002 max_dec 0 min_dec 0",
                           "  colours: above 0x0000f800 below 0x0000001f", "window 5 horz 1 vert 2", "  seq: 3"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
}

TEST_F(RenderEntry, PicturesOfTheEntryStates) {
  renderFixture("tests/components/fixtures", "entry");
  ASSERT_FALSE(HasFailure());
  for (const char* name : {"entry_idle.png", "entry_editing.png", "entry_password.png", "entry_above_limit.png"}) {
    SCOPED_TRACE(name);
    expectPictureEquals(name, std::string("tests/components/ref/") + name);
  }
}

// A notepad with a selection over two lines, opened and closed by the
// keyboard's selection message; Pillow reads the same picture.
TEST_F(RenderEntry, PictureOfANotepadWithASelection) {
  const std::string out = renderFixture("tests/components/fixtures", "entry_notepad",
                                        {"--dump", "LW9520", "--dump", "LW9521"});
  ASSERT_FALSE(HasFailure());
  EXPECT_NE(out.find("LW9520=5"), std::string::npos) << out;
  EXPECT_NE(out.find("LW9521=1"), std::string::npos) << out;
  expectPictureEquals("entry_notepad.png", "tests/components/ref/entry_notepad.png");
  expectPillowSeesPictureEquals("entry_notepad.png", "tests/components/ref/entry_notepad.png");
}

TEST_F(RenderEntry, UnknownKeyboardKeyNamesItsLine) {
  renderFixture("tests/components/fixtures", "entry");
  const std::string script = path("bad.txt");
  {
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("pass 1\nkbdkey PageUp\n", f);
    std::fclose(f);
  }
  testkit::ChildProcess p;
  ASSERT_TRUE(
      p.start({testkit::buildToolPath("render"), path("entry.hmi"), "--script", script, "--root", path("")}, path("")));
  EXPECT_NE(testkit::exitCode(p.wait(30000)), 0);
  EXPECT_NE(p.err().find("bad.txt:2: unknown keyboard key PageUp"), std::string::npos) << p.err();
}

}  // namespace
