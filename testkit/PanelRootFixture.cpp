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
#include "testkit/touch/TouchFeed.h"

namespace fs = std::filesystem;

namespace {

// Base folders every panel root has.
constexpr const char* kBaseDirs[] = {"etc/init.d", "dev", "var", "disk", "board"};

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
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr) << "cannot create a panel root under " << base;
  root_ = buf.data();
  for (const char* dir : kBaseDirs) fs::create_directories(fs::path(root_) / dir);
  board::setPanelRoot(root_);
}

void PanelRootFixture::TearDown() {
  board::setCommandHook(nullptr);
  board::resetBoardCommandResults();
  board::unfreezePanelTime();
  board::setPanelRoot("");
  if (root_.empty()) return;
  if (HasFailure()) {
    std::cerr << "panel root kept: " << root_ << "\n";
  } else {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

std::string PanelRootFixture::path(std::string_view rel) const {
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  return root_ + "/" + std::string(rel);
}

void PanelRootFixture::writeFile(std::string_view rel, std::string_view data) const {
  const fs::path p = path(rel);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << p;
}

std::string PanelRootFixture::readFile(std::string_view rel) const {
  std::ifstream in(path(rel), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool PanelRootFixture::exists(std::string_view rel) const {
  std::error_code ec;
  return fs::exists(path(rel), ec);
}

void PanelRootFixture::writeIdentityCalibration(int w, int h) const {
  EXPECT_TRUE(testkit::writeIdentityCalibration(w, h)) << "cannot write the calibration record under " << root_;
}
