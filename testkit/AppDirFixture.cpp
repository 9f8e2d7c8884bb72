/*
 * Gives a test its own working directory and fills it with libraries, fonts and tables. AppDir's
 * constructor makes the folder and enters it, populate links, copies or generates the parts its
 * variant asks for and gathers the names of those that failed, and the destructor goes back and
 * removes the folder unless keep was called. The fixture ties this to SetUp and TearDown. The
 * working directory belongs to the whole process, so AppDirs that overlap must end in reverse
 * order.
 */
#include "testkit/AppDirFixture.h"

#include <iconv.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "graphics/VHzk.h"
#include "testkit/Gb2UniTable.h"
#include "testkit/HzkFiles.h"

#ifndef PANEL_FREETYPE_SO
#define PANEL_FREETYPE_SO ""
#endif
#ifndef PANEL_MAD_SO
#define PANEL_MAD_SO ""
#endif
#ifndef PANEL_FONT_SANS
#define PANEL_FONT_SANS ""
#endif
#ifndef PANEL_FONT_SANS_BOLD
#define PANEL_FONT_SANS_BOLD ""
#endif
#ifndef PANEL_FONT_CJK
#define PANEL_FONT_CJK ""
#endif

namespace fs = std::filesystem;

namespace testkit {

namespace {

std::string testName() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "appdir";
  // Parameterized tests have '/' in their names, which mkdtemp would take for a folder that does
  // not exist: "A/B.Runs/0" becomes "A_B.Runs_0".
  for (char& c : name)
    if (c == '/' || c == ' ') c = '_';
  return name;
}

}  // namespace

AppDir::AppDir() {
  // A new directory starts without a font file of an earlier one open.
  VHzk::closeHzk16();
  std::error_code ec;
  const fs::path base = PANEL_TEST_TMP_DIR;
  fs::create_directories(base, ec);
  std::string pattern = (base / (testName() + "-app-XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp writes the final name over the X's, hence the writable, terminated copy. On failure
  // dir_ and oldCwd_ stay empty, so the destructor neither changes directory nor removes anything.
  if (mkdtemp(buf.data()) == nullptr) return;
  dir_ = buf.data();
  oldCwd_ = fs::current_path(ec).string();
  ok_ = !ec && chdir(dir_.c_str()) == 0;
}

AppDir::~AppDir() {
  VHzk::closeHzk16();
  // Leaving comes before the removal, so the process does not stay in a deleted directory.
  if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) std::cerr << "cannot return to " << oldCwd_ << "\n";
  if (dir_.empty()) return;
  if (keep_) {
    std::cerr << "application directory kept: " << dir_ << "\n";
    return;
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

bool AppDir::haveFreetype() { return PANEL_FREETYPE_SO[0] != '\0'; }

bool AppDir::linkFreetype() const {
  if (!haveFreetype()) return false;
  std::error_code ec;
  fs::create_symlink(PANEL_FREETYPE_SO, path("libfreetype.so"), ec);
  return !ec;
}

bool AppDir::haveMad() { return PANEL_MAD_SO[0] != '\0'; }

bool AppDir::linkMad() const {
  if (!haveMad()) return false;
  std::error_code ec;
  fs::create_directories(path("lib"), ec);
  if (ec) return false;
  fs::create_symlink(PANEL_MAD_SO, path("lib/libmad.so"), ec);
  return !ec;
}

bool AppDir::copyFonts() const {
  const char* fonts[] = {PANEL_FONT_SANS, PANEL_FONT_SANS_BOLD, PANEL_FONT_CJK};
  for (int i = 0; i < 3; ++i) {
    std::error_code ec;
    if (fonts[i][0] == '\0') return false;
    // The array's order fixes the file numbers: index 0 becomes font_1.ttf, index 2 font_3.ttf.
    fs::copy_file(fonts[i], path("font_" + std::to_string(i + 1) + ".ttf"), fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  return true;
}

bool AppDir::writeBadFont(int n) const {
  return writeFile("font_" + std::to_string(n) + ".ttf", "this is not a font file\n");
}

bool AppDir::gb2312Available() {
  iconv_t cd = iconv_open("UTF-16LE", "GB2312");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

bool AppDir::writeGb2Uni() const { return testkit::writeGb2Uni(path("Gb2Uni.dat")); }

bool AppDir::writeHzk() const {
  // The order matters: hzk16 is opened only after both files were written.
  return writeHzk16(path("hzk16")) && writeHzk24(path("hzk24")) && VHzk::openHzk16() == 1;
}

bool AppDir::writeFile(std::string_view name, std::string_view data) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Closing flushes the buffer, so a late write error still shows in good().
  out.close();
  return out.good();
}

bool AppDir::remove(std::string_view name) const {
  std::error_code ec;
  return fs::remove(path(name), ec);
}

std::string AppDir::populate(Variant v) {
  if (!ok_) return "no application directory";
  if (v == Variant::kEmpty) return "";
  std::string missing;
  auto need = [&](bool done, const char* what) {
    // Failures are collected rather than ending the work, giving for example "libfreetype.so, font
    // files".
    if (!done) missing += missing.empty() ? what : std::string(", ") + what;
  };
  if (v != Variant::kNoFreetype) need(linkFreetype(), "libfreetype.so");
  if (v != Variant::kNoMad) need(linkMad(), "lib/libmad.so");
  if (v != Variant::kNoFonts) need(copyFonts(), "font files");
  if (v == Variant::kBadFont) need(writeBadFont(4), "font_4.ttf");
  // Gb2Uni.dat comes from the C library's GB2312 converter, which the ARM
  // tree's library lacks; there the file is left out, and only the GB2312
  // tests that read it are skipped.
  if (gb2312Available()) need(writeGb2Uni(), "Gb2Uni.dat (iconv GB2312)");
  need(writeHzk(), "HZK files");
  return missing;
}

void AppDirFixture::SetUp() {
  dir_ = std::make_unique<AppDir>();
  ASSERT_TRUE(dir_->ok()) << "cannot create an application directory";
}

void AppDirFixture::TearDown() {
  // keep must come before the reset, whose destructor decides whether the folder is deleted.
  if (HasFailure()) dir_->keep();
  dir_.reset();
}

}  // namespace testkit
