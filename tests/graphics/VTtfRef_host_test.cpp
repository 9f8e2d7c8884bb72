// loadOneLine against FreeType's own advances for the same faces, char size
// and 96 dpi (FreeType linked in directly).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/VTtf.h"
#include "testkit/AppDirFixture.h"
#include "testkit/SramFixture.h"

#ifdef PANEL_FREETYPE_REF
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace {

using testkit::AppDir;

class TtfReference : public LocalRegsFixture {
 protected:
  void SetUp() override {
#ifndef PANEL_FREETYPE_REF
    // A skip returns from SetUp at once, but TearDown still runs, which is why TearDown tests dir_
    // for null.
    GTEST_SKIP() << "FreeType headers not found at configure time";
#endif
    if (!AppDir::haveFreetype()) GTEST_SKIP() << "no FreeType in this build";
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 10));
    mapSegment(false);
    dir_ = std::make_unique<AppDir>();
    ASSERT_TRUE(dir_->ok());
    const std::string missing = dir_->populate(AppDir::Variant::kFull);
    if (!missing.empty()) GTEST_SKIP() << missing;
    // This fixture does not reset the loader, so fonts loaded by an earlier test in the process
    // are used again.
    if (!VTtfInfo::Instance()->ready()) {
      testing::internal::CaptureStdout();
      VTtfInfo::InitTtfs(nullptr);
      testing::internal::GetCapturedStdout();
    }
    ASSERT_TRUE(VTtfInfo::Instance()->ready());
  }
  void TearDown() override {
    if (dir_ && HasFailure()) dir_->keep();
    dir_.reset();
    LocalRegsFixture::TearDown();
  }
  std::unique_ptr<AppDir> dir_;
};

#ifdef PANEL_FREETYPE_REF
// Each line is measured twice, once by adding up FreeType's advances and once through loadOneLine.
// The two must agree within a pixel per character.
TEST_F(TtfReference, LineWidthIsTheSumOfFreeTypeAdvances) {
  struct Case {
    int font, size, style;
    std::vector<uint16_t> text;
  };
  const std::vector<Case> cases = {
      {1, 24, 0, {'T', 'y', 'p', 'e', ' ', 'W', 'A', 'V', 'E', '1', '2', '3'}},
      {2, 16, 0, {'h', 'i', 'l', 'l', 's', ' ', 'o', 'f', ' ', 'g', 'o', 'l', 'd'}},
      {1, 48, 0, {'m', 'i', 'x', 'E', 'D'}},
      {3, 32, 0, {0x554A, 0x4E2D, 0x6587, 'A'}},
  };
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE("font " + std::to_string(c.font) + " size " + std::to_string(c.size));
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, dir_->path("font_" + std::to_string(c.font) + ".ttf").c_str(), 0, &face), 0);
    // FreeType takes the size in 1/64 point, and a width of 0 means the same as the height. Size
    // 24 at 96 dpi becomes 24 * 96 / 72 = 32 pixels per em.
    ASSERT_EQ(FT_Set_Char_Size(face, 0, c.size * 64, 96, 96), 0);
    int sum = 0;
    for (uint16_t u : c.text) {
      ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, u), FT_LOAD_DEFAULT), 0);
      // Advances are in 1/64 pixel. The fraction is dropped for each glyph and not once for the
      // sum, which is one reason for the tolerance below.
      sum += static_cast<int>(face->glyph->advance.x / 64);
    }
    // Has to be read before the face is released, since the metrics belong to it.
    const int lineHeight = static_cast<int>(face->size->metrics.height / 64);
    FT_Done_Face(face);

    VFont f;
    f.color = (static_cast<uint32_t>(c.font) << 24) | 0xFFFF;
    f.size = static_cast<int16_t>(c.size);
    VMemory m(1000, 100, 16);
    m.clrMemory();
    const int n = static_cast<int>(c.text.size());
    const VSize s = VTtfInfo::Instance()->loadOneLine(m, f, c.text.data(), n, 0, VPoint(0, 0));
    // The tolerance is n, one pixel for each character.
    EXPECT_NEAR(s.width, sum, n);
    EXPECT_EQ(s.height, lineHeight);
    // A gap adds to every step but the last.
    const VSize g = VTtfInfo::Instance()->loadOneLine(m, f, c.text.data(), n, 3, VPoint(0, 0));
    // For the 12 characters of the first case a gap of 3 adds 3 * 11 = 33 pixels.
    EXPECT_NEAR(g.width, sum + 3 * (n - 1), n);
  }
  FT_Done_FreeType(lib);
}
#endif

}  // namespace
