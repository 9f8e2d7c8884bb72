// The font-loading thread without fonts and without the FreeType link.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/VPLCErrInfo.h"
#include "core/regs/VLwObj.h"
#include "graphics/VTextDraw.h"
#include "graphics/VTtf.h"
#include "testkit/AppDirFixture.h"
#include "testkit/SramFixture.h"

namespace {

using testkit::AppDir;

class TtfLoader : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 10));
    mapSegment(false);
    // The loader's state is global, so it is reset before the test as well as after it.
    VTtfResetForTest();
    dir_ = std::make_unique<AppDir>();
    ASSERT_TRUE(dir_->ok());
  }
  void TearDown() override {
    // Must run before the reset below, so that the directory of a failed test is kept for
    // inspection.
    if (dir_ && HasFailure()) dir_->keep();
    dir_.reset();
    VTtfResetForTest();
    LocalRegsFixture::TearDown();
  }
  std::unique_ptr<AppDir> dir_;
};

TEST_F(TtfLoader, NoFontFileSetsNothing) {
  // Fonts may be missing from this build; the link and Gb2Uni.dat suffice.
  dir_->populate(AppDir::Variant::kNoFonts);
  testing::internal::CaptureStdout();
  VTtfInfo::InitTtfs(nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  // InitTtfs was called directly on this thread, so loading has already ended and no waiting time
  // is needed.
  EXPECT_TRUE(VTtfInfo::Instance()->waitLoaded(0));
  // Loading can end without the fonts being ready: with no font file there is nothing to use.
  EXPECT_FALSE(VTtfInfo::Instance()->ready());
  EXPECT_EQ(VLwObj::Instance()->readLBDat(9902, 2), 0);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(0));
  EXPECT_EQ(out, "");
}

TEST_F(TtfLoader, MissingLibraryStillEndsLoading) {
  // The content does not matter here; a font file merely has to exist for the loader to need the
  // library.
  ASSERT_TRUE(dir_->writeBadFont(1));
  ASSERT_TRUE(dir_->writeBadFont(7));
  testing::internal::CaptureStdout();
  VTtfInfo::InitTtfs(nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("libfreetype.so not found!"), std::string::npos) << out;
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(0));
  // Both status bits are set even though the library is missing, so whoever waits for the end of
  // loading is released.
  EXPECT_EQ(VLwObj::Instance()->readLBDat(9902, 2), 3);
  EXPECT_TRUE(VTtfInfo::Instance()->ready());
  // -2 stands for the missing library, as opposed to -1 for a face that cannot be opened.
  EXPECT_EQ(VInitTtf(1), -2);

  // Texts in those fonts measure and draw nothing.
  VTtfInstallCharSize();
  VFont f;
  // The font number goes into the top byte and the colour into the bits below it.
  f.color = (1u << 24) | 0xFFFF;
  f.size = 24;
  EXPECT_EQ(f.charSize('A', kEncUnicode), VSize(0, 0));
  VMemory m(60, 30, 16);
  m.clrMemory();
  VDraw d;
  d.pMem = &m;
  const uint8_t text[] = "Ab";
  // Length -1 means the text runs up to its terminating zero.
  dispOneLineString(d, text, f, VRect(0, 0, 60, 30), -1, 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(m.getMemPixel(x, y), 0u);
}

}  // namespace
