// The application directory of a test: a fresh folder under the build tree's
// temporary folder, made the working directory (where the runtime finds
// "./libfreetype.so", "./lib/libmad.so", "font_N.ttf", "Gb2Uni.dat" and the
// HZK files), with the
// previous working directory restored afterwards. Removed after a passing
// test, kept (its path printed) after a failing one.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace testkit {

class AppDir {
 public:
  enum class Variant {
    kFull,        // everything below
    kNoFreetype,  // without the "libfreetype.so" link
    kNoMad,       // without the "lib/libmad.so" link
    kBadFont,     // also "font_4.ttf", which FreeType cannot open
    kNoFonts,     // no "font_" file
    kEmpty,       // nothing: the test writes what it needs
  };

  // Creates the folder and makes it the working directory; ok() tells.
  AppDir();
  ~AppDir();
  AppDir(const AppDir&) = delete;
  AppDir& operator=(const AppDir&) = delete;

  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }
  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // Fills the folder. Full: "libfreetype.so" linked to the system's
  // libfreetype.so.6, "lib/libmad.so" to libmad.so.0, "font_1.ttf"/"font_2.ttf" DejaVuSans and
  // DejaVuSans-Bold, "font_3.ttf" WenQuanYi Zen Hei, "Gb2Uni.dat" from iconv,
  // synthetic "hzk16" and "hzk24" (testkit/HzkFiles.h), the first one opened
  // as start-up opens it (VHzk::openHzk16). Returns "" on success,
  // else what is missing (a part this build cannot make: no FreeType, fonts or
  // iconv GB2312 known).
  // Whether the C library converts GB2312 (Gb2Uni.dat can be written).
  static bool gb2312Available();
  std::string populate(Variant v);

  // Pieces of populate.
  static bool haveFreetype();  // the library's path was found at configure time
  bool linkFreetype() const;
  static bool haveMad();  // libmad.so.0 was found at configure time
  bool linkMad() const;
  bool copyFonts() const;
  bool writeBadFont(int n) const;
  bool writeGb2Uni() const;
  bool writeHzk() const;
  bool writeFile(std::string_view name, std::string_view data) const;
  bool remove(std::string_view name) const;

  // Keep the folder at destruction (a failed test).
  void keep() { keep_ = true; }

 private:
  std::string dir_, oldCwd_;
  bool ok_ = false, keep_ = false;
};

class AppDirFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  AppDir& appDir() { return *dir_; }

 private:
  std::unique_ptr<AppDir> dir_;
};

}  // namespace testkit
