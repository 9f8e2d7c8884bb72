// The screenshot: its file name from the panel clock and the title
// registers, its bytes decoded by Pillow, and the refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "board/PanelClock.h"
#include "core/base/VPLCErrInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/regs/VLwObj.h"
#include "testkit/ChildProcess.h"
#include "tests/screen/ScreenFixture.h"

namespace {

using namespace screentest;
namespace fs = std::filesystem;

constexpr time_t kFrozen = 1709618828;  // 2024-03-05 06:07:08 UTC
// While this status is raised, scr2Bmp() refuses to start another shot.
constexpr int kStatusCopying = 21;

// The save job's stand-in: writes at once, so the test needs no thread.
int saveNow(const char* path, void* data, int length) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A short write counts as a failure, just like a file that could not be opened.
  bool ok = fd >= 0 && ::write(fd, data, static_cast<size_t>(length)) == length;
  if (fd >= 0) ::close(fd);
  // The job owns the block it is given and frees it on success and on failure alike.
  VFreeSysHeap2(data);
  return ok ? 1 : 0;
}

class Scr2BmpTest : public ScreenFixture {
 protected:
  // Sets up a shot that can succeed: a small screen, the save job, a fixed clock, storage 1, which
  // is the sd folder, and the scr folder in it. The refusal test then takes away one condition at
  // a time.
  void prepare(int bits) {
    openScreen(0, 40, 30, bits);
    mapSegment(false);
    services().saveAsFile = saveNow;
    board::freezePanelTime(kFrozen);
    setSetting32(AppendGlobInfo::kShotStorage, 1);
    fs::create_directories(path("disk/sd/scr"));
  }
  void setTitle(const std::string& t) {
    std::string b = t;
    // The title takes 16 registers of two bytes from LW 9470. Padding with blanks overwrites what
    // a longer title left there, and the blanks at the end do not reach the file name.
    b.resize(32, ' ');
    ASSERT_EQ(VLwObj::Instance()->writeLwRegion(9470, 16, b.data()), 1);
  }
  std::vector<std::string> shots() const {
    std::vector<std::string> names;
    // With an error code, a folder that is missing gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(path("disk"), ec))
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), path("disk")).string());
    return names;
  }
};

// Pillow's view of the file: "W H MODE" then one line per asked pixel.
std::string pillow(const std::string& file, const std::vector<std::pair<int, int>>& pts) {
  std::ostringstream py;
  py << "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
     << "print(im.size[0], im.size[1], im.mode)\n";
  // Converting to RGB first makes a grey pixel print as a triple too, so both depths are compared
  // in the same form.
  for (const auto& [x, y] : pts) py << "print(im.convert('RGB').getpixel((" << x << ", " << y << ")))\n";
  std::string out, err;
  const int st = testkit::runProgram({"/usr/bin/python3", "-c", py.str(), file}, &out, &err);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << err;
  return out;
}

TEST_F(Scr2BmpTest, NameFromClockAndTitleAndPixelsThatPillowReads) {
  prepare(16);
  // The four characters "/../" come out as four underscores, so a title cannot lead out of the scr
  // folder.
  setTitle("line/../a");
  // Pure red, blue and green in 5-6-5 bits. The colours in opposite corners differ, so a picture
  // with its rows or columns reversed would not match.
  UxDispDev.memory.setMemPixel(0, 0, 0xF800);
  UxDispDev.memory.setMemPixel(39, 29, 0x001F);
  UxDispDev.memory.setMemPixel(10, 5, 0x07E0);
  ASSERT_EQ(UxDispDev.scr2Bmp(), 1);
  const auto names = shots();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(sd/scr/line____a2024-03-05,06;07;08;\d{3}\.bmp)"))) << names[0];
  EXPECT_EQ(pillow(path("disk/" + names[0]), {{0, 0}, {39, 29}, {10, 5}}),
            "40 30 RGB\n(255, 0, 0)\n(0, 0, 255)\n(0, 255, 0)\n");
}

TEST_F(Scr2BmpTest, TitleBytesBelow33InsideTheTitleBecomeUnderscores) {
  prepare(16);
  struct Case {
    std::string title, part;
  };
  // The first literal is split because a hex escape takes in all hex digits that follow: "\x01d"
  // would be one character. Single dots stay, leading blanks become underscores, and a zero byte
  // ends the title, so "ab\0/x" gives "ab".
  const Case cases[] = {
      {"a b\tc\x01"
       "d\x1f"
       "e",
       "a_b_c_d_e"},
      {"\n.\r.x", "_._.x"},
      {"  lead", "__lead"},
      {std::string("ab\0/x", 5), "ab"},
  };
  for (const Case& c : cases) {
    setTitle(c.title);
    ASSERT_EQ(UxDispDev.scr2Bmp(), 1) << c.part;
    const auto names = shots();
    ASSERT_EQ(names.size(), 1u) << c.part;
    // The milliseconds and ".bmp" end the name.
    EXPECT_EQ(names[0].substr(0, names[0].size() - 7), "sd/scr/" + c.part + "2024-03-05,06;07;08;") << names[0];
    // The shot is removed so that the next case again finds exactly one file.
    fs::remove(path("disk/" + names[0]));
  }
}

TEST_F(Scr2BmpTest, EightBitScreenIsGrey) {
  prepare(8);
  setTitle("");
  UxDispDev.memory.setMemPixel(0, 0, 200);
  UxDispDev.memory.setMemPixel(39, 29, 7);
  ASSERT_EQ(UxDispDev.scr2Bmp(), 1);
  const auto names = shots();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(sd/scr/2024-03-05,06;07;08;\d{3}\.bmp)"))) << names[0];
  // Mode L is Pillow's 8-bit grey. Pixel (1, 1) is not set in this test and shows what the screen
  // already held.
  EXPECT_EQ(pillow(path("disk/" + names[0]), {{0, 0}, {39, 29}, {1, 1}}),
            "40 30 L\n(200, 200, 200)\n(7, 7, 7)\n(90, 90, 90)\n");
}

TEST_F(Scr2BmpTest, RefusalsLeaveNothing) {
  prepare(16);
  setTitle("t");
  VPLCErrInfo::trigErrorInfo(kStatusCopying);
  EXPECT_EQ(UxDispDev.scr2Bmp(), 0);
  VPLCErrInfo::clearErrorInfo(kStatusCopying);
  // Neither value names a medium that shots can be stored on, so nothing may be written for them.
  for (const uint32_t medium : {0u, 4u}) {
    setSetting32(AppendGlobInfo::kShotStorage, medium);
    EXPECT_EQ(UxDispDev.scr2Bmp(), 0) << medium;
  }
  EXPECT_TRUE(shots().empty());
  // Without a save job the block is freed (LeakSanitizer) and nothing starts.
  setSetting32(AppendGlobInfo::kShotStorage, 1);
  services().saveAsFile = nullptr;
  EXPECT_EQ(UxDispDev.scr2Bmp(), 0);
  EXPECT_TRUE(shots().empty());
}

}  // namespace
