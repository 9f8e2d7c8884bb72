// The display device over the frame-buffer stand-in: open, query, map at the
// page offset, the refusals, and system_info.
#include "screen/VUxDispDev.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/base/VCrashScreen.h"
#include "core/base/VPLCErrInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "graphics/VFont.h"
#include "screen/VFontHooks.h"
#include "testkit/PngFile.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SceneCheck.h"
#include "tests/screen/ProjectImage.h"
#include "tests/screen/ScreenFixture.h"

namespace {

using screentest::ScreenFixture;

constexpr int kStatusDevice = 20;
constexpr off_t kPageOffset = board::kFbStandInSmemStart & 0xFFF;

class DispDevTest : public ScreenFixture {
 protected:
  // Bytes of the stand-in file at off.
  std::vector<unsigned char> fileBytes(off_t off, size_t n) const {
    std::vector<unsigned char> b(n);
    const int fd = ::open(path("dev/fb0").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::pread(fd, b.data(), n, off), static_cast<ssize_t>(n));
    ::close(fd);
    return b;
  }
};

TEST_F(DispDevTest, MapsStandInsAtThePageOffset) {
  struct Case {
    int w, h, bits;
  };
  for (const Case c : {Case{800, 480, 16}, Case{320, 240, 8}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bits);
    ASSERT_NE(kPageOffset, 0);
    openScreen(0, c.w, c.h, c.bits);
    EXPECT_EQ(UxDispDev.pageOffset, kPageOffset);
    EXPECT_EQ(UxDispDev.get_lcd_width(), c.w);
    EXPECT_EQ(UxDispDev.get_lcd_height(), c.h);
    EXPECT_EQ(UxDispDev.get_lcd_colorbits(), c.bits);
    EXPECT_EQ(UxDispDev.frame, VRect(0, 0, c.w, c.h));
    EXPECT_EQ(UxDispDev.memory.data(), UxDispDev.fbMem + kPageOffset);
    EXPECT_EQ(system_info.width, c.w);
    EXPECT_EQ(system_info.height, c.h);
    EXPECT_EQ(system_info.bitsPerPixel, c.bits);
    EXPECT_EQ(system_info.frameSize, static_cast<uint32_t>(c.w * c.h * c.bits / 8));
    // The first and the last pixel land at the file's frame start and end.
    UxDispDev.memory.setMemPixel(0, 0, 0x1234);
    UxDispDev.memory.setMemPixel(c.w - 1, c.h - 1, 0xABCD);
    const size_t px = static_cast<size_t>(c.bits / 8);
    const size_t frameBytes = static_cast<size_t>(c.w) * static_cast<size_t>(c.h) * px;
    const auto first = fileBytes(kPageOffset, px);
    const auto last = fileBytes(kPageOffset + static_cast<off_t>(frameBytes - px), px);
    EXPECT_EQ(first[0], 0x34);
    EXPECT_EQ(last[0], 0xCD);
    if (c.bits == 16) {
      EXPECT_EQ(first[1], 0x12);
      EXPECT_EQ(last[1], 0xAB);
    }
    EXPECT_EQ(fileBytes(kPageOffset - 1, 1)[0], 0);  // nothing before the frame
    EXPECT_FALSE(VPLCErrInfo::isErrorSet(kStatusDevice));
    TearDown();
    SetUp();
  }
}

TEST_F(DispDevTest, BadStandInsRaiseStatus20AndGiveAZeroScreen) {
  struct Case {
    const char* what;
    const char* mode;  // null: no stand-in at all
    off_t size;
  };
  const Case cases[] = {
      {"missing", nullptr, 0},
      {"line length with padding", "100 50 16 256 0xa0000a00\n", 0xA00 + 256 * 50},
      {"file shorter than the mode", "100 50 16 200 0xa0000a00\n", 0xA00 + 100},
      {"damaged mode", "100 fifty 16 200 0\n", 0xA00 + 200 * 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mode != nullptr) {
      writeFile("dev/fb0.mode", c.mode);
      ASSERT_EQ(truncate(path("dev/fb0").c_str(), 0), -1);  // not there yet
      std::ofstream(path("dev/fb0")).close();
      ASSERT_EQ(truncate(path("dev/fb0").c_str(), c.size), 0);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(UxDispDev.init(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(err.empty());  // one console line says why
    EXPECT_TRUE(VPLCErrInfo::isErrorSet(kStatusDevice));
    EXPECT_FALSE(UxDispDev.isOpen());
    EXPECT_LT(UxDispDev.fbfd, 0);
    EXPECT_EQ(UxDispDev.get_lcd_width(), 0);
    EXPECT_EQ(UxDispDev.get_lcd_height(), 0);
    EXPECT_EQ(UxDispDev.get_lcd_colorbits(), 0);
    EXPECT_EQ(system_info.width, 0);
    EXPECT_EQ(system_info.frameSize, 0u);
    // The runtime goes on with an empty screen: the copy has nowhere to go.
    UxDispDev.initObjMem();
    UxHmiObj.initObjMem();
    EXPECT_EQ(UxDispDev.memory.data(), nullptr);
    UxHmiObj.invalidateAll();
    UxHmiObj.paint(&UxDispDev);
    EXPECT_EQ(UxDispDev.scr2Bmp(), 0);
    TearDown();
    SetUp();
  }
}

// The loader swaps the figures of a portrait project after the device has
// filled them; the device itself keeps the panel's own.
TEST_F(DispDevTest, PortraitSwapFollowsTheDevice) {
  openScreen(0, 320, 240, 16);
  projimg::Image im = projimg::full();
  im.setSetting32(128, 1);
  const projimg::Bytes bytes = im.build();
  pfile = VHmiFile::fromMemory(bytes.data(), bytes.size());
  VLwObj::mode = 16;  // no wait for the project's links
  testing::internal::CaptureStderr();
  VUxHmiScr::readGlobalData();
  testing::internal::GetCapturedStderr();
  VLwObj::mode = 0;
  EXPECT_EQ(system_info.width, 240);
  EXPECT_EQ(system_info.height, 320);
  EXPECT_EQ(system_info.frameSize, 320u * 240u * 2u);
  UxDispDev.initObjMem();
  UxHmiObj.initObjMem();
  EXPECT_EQ(UxDispDev.memory.width(), 320);
  EXPECT_EQ(UxHmiObj.memory.width(), 240);
  EXPECT_EQ(UxHmiObj.memory.height(), 320);
  VUxHmiScr::releaseGlobalData();
  delete pfile;
  pfile = nullptr;
}

// The crash painter called in this process (the real fault runs in the
// crash-screen host test): the picture crashprobe leaves, text included.
TEST_F(DispDevTest, CrashPainterDrawsTheTextWithTheProjectFonts) {
  openScreen(0, 320, 80, 16);
  testkit::ProjectBuilder b;
  b.setFontSegment({});
  const testkit::ProjectBuilder::Image im = b.build();
  pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
  registerFontHooks();
  VLwObj::mode = 16;  // no wait for the project's links
  testing::internal::CaptureStderr();
  const int loaded = VUxHmiScr::readGlobalData();
  testing::internal::GetCapturedStderr();
  VLwObj::mode = 0;
  ASSERT_EQ(loaded, 1);
  VUxDispDev::registerCrashPainter();
  testing::internal::CaptureStderr();
  VPLCErrInfo::dispCrashError(11);
  const std::string err = testing::internal::GetCapturedStderr();
  setCrashPainter(nullptr);
  EXPECT_EQ(err, "(11)System Crash\n");
  EXPECT_EQ(std::u16string(VUxDispDev::crashText()), u"(11)System Crash");

  testkit::PngImage got, ref;
  std::string why;
  ASSERT_TRUE(testkit::pngFromMemory(UxDispDev.memory, got, &why)) << why;
  ASSERT_TRUE(testkit::readPng(testkit::sourcePath("tests/screen/ref/crash_text.png"), ref, &why)) << why;
  const long diff = testkit::comparePng(got, ref);
  if (diff != 0) {
    const std::string keep = (std::filesystem::current_path() / "crash_text.inprocess.png").string();
    testkit::writePng(keep, got);
    ADD_FAILURE() << "pixels differ: " << diff << "; actual picture: " << keep;
  }
  VUxHmiScr::releaseGlobalData();
  delete pfile;
  pfile = nullptr;
  std::memset(VFont::globFontInfTab, 0, sizeof VFont::globFontInfTab);
}

}  // namespace
