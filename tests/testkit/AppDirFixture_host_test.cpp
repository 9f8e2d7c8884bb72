// The application-directory variants hold what their names say; host only
// (under qemu the C library has no GB2312 converter, so no Gb2Uni.dat).
#include "testkit/AppDirFixture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using testkit::AppDir;

// A missing file gives an empty string and a short one fewer than n bytes, so comparisons with a
// magic number just come out false.
std::string head(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), static_cast<std::streamsize>(n));
  s.resize(static_cast<size_t>(in.gcount()));
  return s;
}

TEST(AppDir, VariantsHoldTheirFiles) {
  // The length is explicit because the first byte is NUL; without it the string would be empty.
  const std::string ttf("\x00\x01\x00\x00", 4);
  for (AppDir::Variant v : {AppDir::Variant::kFull, AppDir::Variant::kNoFreetype, AppDir::Variant::kNoMad,
                            AppDir::Variant::kBadFont, AppDir::Variant::kNoFonts}) {
    SCOPED_TRACE(static_cast<int>(v));
    // Outlives the inner block, so the path can still be checked once app is destroyed.
    std::string dir;
    {
      AppDir app;
      ASSERT_TRUE(app.ok());
      dir = app.dir();
      EXPECT_EQ(fs::current_path(), fs::path(dir));
      ASSERT_EQ(app.populate(v), "");
      const bool link = v != AppDir::Variant::kNoFreetype, fonts = v != AppDir::Variant::kNoFonts;
      EXPECT_EQ(fs::is_symlink("libfreetype.so"), link);
      // The literal is split because \x7f would otherwise take the E as a further hex digit.
      // Reading follows the link, so its target must exist too.
      EXPECT_EQ(head("libfreetype.so", 4) ==
                    "\x7f"
                    "ELF",
                link);
      // The player's library, loadable by its relative name with the symbol the resampler asks for.
      const bool mad = v != AppDir::Variant::kNoMad;
      EXPECT_EQ(fs::is_symlink("lib/libmad.so"), mad);
      // The slash makes dlopen use the path relative to the current directory, which app has set,
      // and skip the library search.
      void* h = dlopen("./lib/libmad.so", RTLD_NOW);
      EXPECT_EQ(h != nullptr, mad);
      if (h != nullptr) {
        EXPECT_NE(dlsym(h, "mad_f_div"), nullptr);
        dlclose(h);
      }
      EXPECT_EQ(head("font_1.ttf", 4) == ttf, fonts);
      EXPECT_EQ(head("font_2.ttf", 4) == ttf, fonts);
      EXPECT_EQ(head("font_3.ttf", 4) == "ttcf", fonts);
      EXPECT_EQ(fs::exists("font_4.ttf"), v == AppDir::Variant::kBadFont);
      // The three tables are expected in every variant, kNoFonts included.
      EXPECT_EQ(fs::file_size("Gb2Uni.dat"), 96u * 96u * 2u);
      EXPECT_EQ(fs::file_size("hzk16"), 87u * 94u * 32u);
      EXPECT_EQ(fs::file_size("hzk24"), 72u * 94u * 72u);
    }
    // Leaving the block must have removed the directory and moved the process out of it.
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_NE(fs::current_path(), fs::path(dir));
  }
}

}  // namespace
