/*
 * Gives each test its own directory tree as the panel root, and helpers that create, read and
 * compare files in it. Setup makes the folder and points the board code at it; teardown undoes the
 * board settings and then deletes or keeps the folder. The rendering helpers run the built tools
 * as separate programs on files in that root, and the picture helpers compare a result there with
 * a reference from the source tree.
 */
#include "testkit/PanelRootFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "board/PanelClock.h"
#include "board/PanelCommand.h"
#include "board/PanelPath.h"
#include "testkit/ChildProcess.h"
#include "testkit/PngFile.h"
#include "testkit/SceneCheck.h"
#include "testkit/touch/TouchFeed.h"

namespace fs = std::filesystem;

namespace {

// Base folders every panel root has.
constexpr const char* kBaseDirs[] = {"etc/init.d", "dev", "var", "disk", "board"};

// Names of parameterized tests contain slashes, which would otherwise act as folder separators:
// "A/B.C/0" becomes "A_B.C_0".
std::string fileSafe(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == ' ') c = '_';
  }
  return name;
}

}  // namespace

void PanelRootFixture::SetUp() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  const fs::path base = PANEL_TEST_TMP_DIR;
  fs::create_directories(base);
  std::string pattern =
      (base / fileSafe(std::string(info->test_suite_name()) + "." + info->name() + "-XXXXXX")).string();
  // mkdtemp replaces the six trailing X characters in place, so it needs a writable,
  // zero-terminated copy of the pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // On failure the assertion leaves SetUp with root_ still empty, which TearDown checks for.
  ASSERT_NE(mkdtemp(buf.data()), nullptr) << "cannot create a panel root under " << base;
  root_ = buf.data();
  for (const char* dir : kBaseDirs) fs::create_directories(fs::path(root_) / dir);
  board::setPanelRoot(root_);
}

void PanelRootFixture::TearDown() {
  // These resets come before the early return, so they also run when no root could be created.
  board::setCommandHook(nullptr);
  board::resetBoardCommandResults();
  board::unfreezePanelTime();
  board::setPanelRoot("");
  if (root_.empty()) return;
  if (HasFailure()) {
    std::cerr << "panel root kept: " << root_ << "\n";
  } else {
    // With an error code remove_all does not throw, so a leftover file cannot fail a test that
    // passed.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

// All leading slashes go, so "/disk/sd" and "disk/sd" name the same file. An empty rel gives the
// root with a trailing slash.
std::string PanelRootFixture::path(std::string_view rel) const {
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  return root_ + "/" + std::string(rel);
}

void PanelRootFixture::writeFile(std::string_view rel, std::string_view data) const {
  const fs::path p = path(rel);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // The stream is closed before the check so that an error while flushing is noticed as well.
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << p;
}

std::string PanelRootFixture::readFile(std::string_view rel) const {
  std::ifstream in(path(rel), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool PanelRootFixture::exists(std::string_view rel) const {
  // A lookup that fails with an error counts as absent instead of throwing.
  std::error_code ec;
  return fs::exists(path(rel), ec);
}

void PanelRootFixture::writeIdentityCalibration(int w, int h) const {
  // The namespace is needed: the bare name would call this method again.
  EXPECT_TRUE(testkit::writeIdentityCalibration(w, h)) << "cannot write the calibration record under " << root_;
}

int PanelRootFixture::makeProject(const std::string& json, std::string* err) const {
  writeFile("d.json", json);
  std::string out;
  return testkit::exitCode(
      testkit::runProgram({testkit::buildToolPath("mkproject"), path("d.json"), path("d.hmi")}, &out, err));
}

std::string PanelRootFixture::renderFixture(const std::string& fixtures, const std::string& name,
                                            const std::vector<std::string>& extra) {
  const std::string mkproject = testkit::buildToolPath("mkproject"), render = testkit::buildToolPath("render");
  // Both tools are looked up before either runs, so a missing one is reported by its path. Each
  // failure here is recorded and an empty string returned; the caller's test goes on.
  for (const std::string& t : {mkproject, render}) {
    if (!fs::exists(t)) {
      ADD_FAILURE() << t << " not built";
      return {};
    }
  }
  const std::string dir = testkit::sourcePath(fixtures) + "/";
  const std::string hmi = path(name + ".hmi");
  std::string out, err;
  const int st = testkit::runProgram({mkproject, dir + name + ".json", hmi}, &out, &err);
  if (testkit::exitCode(st) != 0) {
    ADD_FAILURE() << "mkproject " << name << ".json: " << err;
    return {};
  }
  std::vector<std::string> argv = {render, hmi, "--script", dir + name + ".txt", "--root", root_};
  argv.insert(argv.end(), extra.begin(), extra.end());
  testkit::ChildProcess p;
  if (!p.start(argv, root_)) {
    ADD_FAILURE() << "render did not start";
    return {};
  }
  if (testkit::exitCode(p.wait(30000)) != 0) {
    ADD_FAILURE() << "render " << name << ".txt: " << p.err();
    return {};
  }
  return p.out();
}

void PanelRootFixture::expectPillowSeesPictureEquals(std::string_view rel, const std::string& reference) const {
  const std::string actualPath = path(rel), referencePath = testkit::sourcePath(reference);
  // Converting to RGB leaves transparency out of the comparison. Sizes are compared first; a
  // missing bounding box then means that no pixel differs.
  const char* script =
      "import sys\n"
      "from PIL import Image, ImageChops\n"
      "a = Image.open(sys.argv[1]).convert('RGB')\n"
      "b = Image.open(sys.argv[2]).convert('RGB')\n"
      "print('same' if a.size == b.size and ImageChops.difference(a, b).getbbox() is None else 'differs')\n";
  std::string out, err;
  const int st = testkit::runProgram({"/usr/bin/python3", "-c", script, actualPath, referencePath}, &out, &err);
  // The script exits with 0 for both verdicts, so another code means that Python, Pillow or one of
  // the pictures could not be used.
  ASSERT_EQ(testkit::exitCode(st), 0) << err;
  EXPECT_EQ(out, "same\n") << actualPath;
}

void PanelRootFixture::expectPictureEquals(std::string_view rel, const std::string& reference) const {
  const std::string actualPath = path(rel), referencePath = testkit::sourcePath(reference);
  testkit::PngImage actual, expected;
  std::string err;
  // These assertions return at once, so a picture that failed to load is not compared.
  ASSERT_TRUE(testkit::readPng(actualPath, actual, &err)) << err;
  ASSERT_TRUE(testkit::readPng(referencePath, expected, &err)) << err;
  EXPECT_EQ(testkit::comparePng(actual, expected), 0) << "actual picture: " << actualPath;
}
