/*
 * Drives the JPEG and GIF file writers, and the widget methods built on them, through failing and
 * working calls, and checks the returned 0 or 1, the console text and the open descriptors. The
 * descriptor check compares lowestFreeFd() before and after the calls: the system hands out the
 * lowest free number, so a file left open shifts it. Console output is captured around the writer
 * calls, and a capture must be taken back before the same stream is captured again.
 */
#include "graphics/VImageWriters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "testkit/PanelRootFixture.h"
#include "tests/screen/WidgetDoubles.h"

namespace {

// The lowest free descriptor: unchanged when a writer closed what it opened.
int lowestFreeFd() {
  // The duplicate is closed at once, so the probe itself takes no descriptor; a failed dup gives
  // -1.
  const int fd = ::dup(0);
  if (fd >= 0) ::close(fd);
  return fd;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ImageWriters : public PanelRootFixture {};

TEST_F(ImageWriters, JpegThatCannotBeCreatedSaysSoAndReturnsZero) {
  std::vector<unsigned char> rgb(4 * 4 * 3, 0x80);
  const std::string p = path("missing/x.jpg");
  const int fd = lowestFreeFd();
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_JPEG_file(p.c_str(), 50, rgb.data(), 4, 4), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open " + p + "\n");
  EXPECT_EQ(lowestFreeFd(), fd);
}

TEST_F(ImageWriters, LibraryErrorsReturnZeroWithTheFileClosed) {
  const int fd = lowestFreeFd();
  // Wider than the library allows: its error handler runs, the process goes on.
  std::vector<unsigned char> wide(70000 * 3, 0x40);
  // JPEG stores width and height in 16 bits, at most 65535, so 70000 columns cannot be encoded;
  // one row of 210000 bytes is enough to show it.
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_JPEG_file(path("wide.jpg").c_str(), 50, wide.data(), 70000, 1), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(lowestFreeFd(), fd);

  // A device that refuses every write fails while the data is flushed.
  std::vector<unsigned char> rgb(64 * 64 * 3, 0x40);
  testing::internal::CaptureStderr();
  // Opening this device succeeds, so the 0 has to come from noticing the failed write.
  EXPECT_EQ(write_JPEG_file("/dev/full", 50, rgb.data(), 64, 64), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(lowestFreeFd(), fd);
}

TEST_F(ImageWriters, GifFailuresReturnZeroWithTheFileClosed) {
  std::vector<unsigned char> pix(32 * 32, 7);
  unsigned char colours[4 * 256] = {};
  const int fd = lowestFreeFd();
  testing::internal::CaptureStdout();
  EXPECT_EQ(Bmp2Gif(path("missing/x.gif").c_str(), pix.data(), colours, 256, 256, 32, 32), 0);
  EXPECT_EQ(Bmp2Gif("/dev/full", pix.data(), colours, 256, 256, 32, 32), 0);
  EXPECT_EQ(Bmp2Gif(path("a.gif").c_str(), pix.data(), colours, 0, 256, 32, 32), 0);
  EXPECT_EQ(Bmp2Gif(path("b.gif").c_str(), pix.data(), colours, 256, 256, 0, 32), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(lowestFreeFd(), fd);
}

TEST_F(ImageWriters, GifAnnouncesItsImage) {
  std::vector<unsigned char> pix(5 * 3, 1);
  unsigned char colours[4 * 256] = {};
  testing::internal::CaptureStdout();
  EXPECT_EQ(Bmp2Gif(path("a.gif").c_str(), pix.data(), colours, 256, 256, 5, 3), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "************0,0,5,3*******\n");
  const std::string f = slurp(path("a.gif"));
  // A GIF starts with a 6-byte signature and a 7-byte screen descriptor, 13 bytes in all.
  ASSERT_GE(f.size(), 13u);
  EXPECT_EQ(f.substr(0, 6), "GIF87a");
}

TEST_F(ImageWriters, WidgetWritersReturnTheWritersResult) {
  // system_info is global: the copy is put back at the end, and the checks between are EXPECTs, so
  // a failed one still reaches that line.
  VSystemInfo saved = system_info;
  system_info.bitsPerPixel = 16;
  TestWidget w(VRect(0, 0, 8, 8));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(w.save2Jpg(path("missing/x.jpg").c_str()), 0);
  EXPECT_EQ(w.save2Gif(path("missing/x.gif").c_str()), 0);
  EXPECT_EQ(w.save2Jpg(path("x.jpg").c_str()), 1);
  EXPECT_EQ(w.save2Gif(path("x.gif").c_str()), 1);
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  // JPEG is for 16-bit images only.
  TestWidget grey(VRect(0, 0, 8, 8), 8);
  EXPECT_EQ(grey.save2Jpg(path("g.jpg").c_str()), 0);
  system_info = saved;
}

}  // namespace
