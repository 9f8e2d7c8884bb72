#include "graphics/VCamCapture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/PanelCamera.h"
#include "board/PanelFb.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VThread.h"
#include "testkit/PanelRootFixture.h"

namespace {

// Pause lengths in milliseconds, in call order; tests clear it just before the passes whose pauses
// they compare.
std::vector<uint32_t> sleeps;
void recordSleep(uint32_t ms) { sleeps.push_back(ms); }

// The search resumes one character after each hit, so overlapping hits count too. An empty word
// would match at every position, so callers need a non-empty one.
size_t countOf(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

class CamCaptureTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    // Set before init(), because the store's RGB memory takes its depth at that point; the
    // conversion test relies on this when it switches to 8.
    system_info.bitsPerPixel = 16;
    sleeps.clear();
    setPanelSleepHook(recordSleep);
    ASSERT_EQ(cam().init(kCamWidth, kCamHeight), 1);
    cam().setDevPath("/dev/video0");
    cam().flags.store(VUsbCamInf::kWanted);
  }
  void TearDown() override {
    // The stream is stopped before the flags are cleared, since ending a stream itself changes
    // flag bits that would otherwise reach the next test.
    StopVideo();
    cam().flags.store(0);
    // Later tests expect counts from 0, and this counter outlives the fixture.
    cam().counter.store(0);
    setPanelSleepHook(nullptr);
    PanelRootFixture::TearDown();
  }
  static VUsbCamInf& cam() { return VUsbCamInf::Instance(); }
  // The descriptor and the kOpen bit are separate state, so tests check both to catch one being
  // left behind.
  static bool open() { return camCapture().fd >= 0; }
  static bool streaming() { return (cam().flags.load() & VUsbCamInf::kOpen) != 0; }
  // n capture passes; what they printed.
  static std::string step(int n = 1) {
    // Googletest allows one stderr capture at a time, so step() must not be called while a test
    // holds its own.
    testing::internal::CaptureStderr();
    for (int i = 0; i < n; ++i) CaptureStep();
    return testing::internal::GetCapturedStderr();
  }
  // Compares whole lines, so an entry with anything after the request name is not counted.
  static size_t logCount(const std::string& line) {
    const std::vector<std::string> log = board::cameraLog();
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
  }
  void camera(const std::string& description, const std::string& faults = "", const char* dev = "/dev/video0") {
    ASSERT_EQ(board::createCameraStandIn(dev, description), 0);
    // Without faults nothing is written here, so a faults file from an earlier case has to be
    // removed by the caller.
    if (!faults.empty()) writeFile(std::string(dev) + ".v4l2.faults", faults);
  }
  // Opened and streaming after one pass (an open stream is ended first).
  void startStream() {
    StopVideo();
    // Stores kWanted alone, which drops every other bit left by the stopped stream.
    cam().flags.store(VUsbCamInf::kWanted);
    step();
    ASSERT_TRUE(streaming());
    // The pass that opens a stream pauses for a second; clearing drops that entry so tests see
    // only the pauses of capture passes.
    sleeps.clear();
  }
};

TEST_F(CamCaptureTest, RegularFileIsNoDeviceRetriedEverySecond) {
  // A plain file at the device path passes an existence check but is not a character device.
  writeFile("dev/video0", "");
  const std::string out = step(3);
  EXPECT_EQ(out, "/dev/video0 is no device\n/dev/video0 is no device\n/dev/video0 is no device\n");
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{1000, 1000, 1000}));
  EXPECT_FALSE(open());
  EXPECT_TRUE(board::cameraLog().empty());  // never opened

  // Not wanted: nothing is tried, the thread looks again a second later.
  cam().flags.store(0);
  sleeps.clear();
  EXPECT_EQ(step(), "");
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{1000}));
}

// Every refused set-up prints its line, releases what it mapped, closes the
// device and is tried again on the next pass.
TEST_F(CamCaptureTest, SetUpRefusals) {
  // The two caps rows each leave out one of the needed bits: 0x04000000 is streaming without
  // capture, 0x00000001 capture without streaming.
  const struct {
    const char* description;  // null: no stand-in
    const char* faults;
    const char* line;
  } cases[] = {
      {nullptr, "", "Cannot identify '/dev/video0': 2, No such file or directory\n"},
      {"", "open EACCES", "Cannot open '/dev/video0': 13, Permission denied\n"},
      {"buffers 1", "", "Insufficient buffer memory on /dev/video0\n"},
      {"buffers 40", "", "Out of memory\n"},
      {"caps 0x04000000", "", "/dev/video0 is no video capture device\n"},
      {"caps 0x00000001", "", "/dev/video0 does not support streaming i/o\n"},
      {"", "QUERYCAP EIO", "VIDIOC_QUERYCAP error 5, Input/output error\n"},
      {"", "S_FMT EIO", "VIDIOC_S_FMT error 5, Input/output error\n"},
      {"", "REQBUFS EINVAL", "/dev/video0 does not support memory mapping\n"},
      {"", "REQBUFS ENOMEM", "VIDIOC_REQBUFS error 12, Cannot allocate memory\n"},
      {"", "QUERYBUF EIO", "VIDIOC_QUERYBUF error 5, Input/output error\n"},
      {"", "mmap ENOMEM", "mmap error 12, Cannot allocate memory\n"},
      {"buflen 614400 614400 614399", "", "/dev/video0 buffer 2 holds 614399 bytes, a frame needs 614400\n"},
      // The corrected image size (2 x 1000 x 480) is more than the store's frame.
      {"size 1000 480\nbuflen 614400", "", "/dev/video0 buffer 0 holds 614400 bytes, a frame needs 960000\n"},
      {"", "QBUF EIO", "VIDIOC_QBUF error 5, Input/output error\n"},
      {"", "STREAMON EIO", "VIDIOC_STREAMON error 5, Input/output error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    unlink(path("dev/video0.v4l2").c_str());
    unlink(path("board/camera.log").c_str());
    if (c.description != nullptr) camera(c.description, c.faults);
    sleeps.clear();
    const std::string out = step();
    // A substring search, because a pass that gets past the capability query prints a capabilities
    // line as well.
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_FALSE(open());
    EXPECT_FALSE(streaming());
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{1000}));
    EXPECT_EQ(camCapture().buffers, nullptr);
    const std::vector<std::string> log = board::cameraLog();
    // Counts successful mappings only: a line with a capital E, as in an errno name such as
    // ENOMEM, is taken as a failed one that needs no unmapping.
    const auto mapped = std::count_if(log.begin(), log.end(), [](const std::string& l) {
      return l.rfind("/dev/video0 mmap ", 0) == 0 && l.find('E') == std::string::npos;
    });
    const auto unmapped = std::count_if(log.begin(), log.end(),
                                        [](const std::string& l) { return l.rfind("/dev/video0 munmap", 0) == 0; });
    EXPECT_EQ(mapped, unmapped);
    // Also holds as 0 against 0 when the device was never opened.
    EXPECT_EQ(logCount("/dev/video0 open"), logCount("/dev/video0 close"));
  }
  // A fault used up: the next pass streams.
  unlink(path("dev/video0.v4l2.faults").c_str());
  camera("");
  step();
  EXPECT_TRUE(streaming());
}

// A line is at least 640 x 2 = 1280 bytes and an image at least lines times 480, while larger
// driver values are kept. So 1000 becomes 1280, and 1400 stays and lifts a size of 100 to 1400 x
// 480 = 672000.
TEST_F(CamCaptureTest, BytesPerLineAndImageSizeCorrected) {
  const struct {
    const char* description;
    uint64_t bytesPerLine, imageSize;
  } cases[] = {
      {"bytesperline 1000\nbuflen 614400", 1280, 614400},
      {"bytesperline 0\nsizeimage 0\nbuflen 614400", 1280, 614400},
      {"bytesperline 1400\nsizeimage 100\nbuflen 672000", 1400, 672000},
      {"bytesperline 1280\nsizeimage 700000\nbuflen 700000", 1280, 700000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // The old stream must end first, since the formats are read only when a device is set up.
    StopVideo();
    cam().flags.store(VUsbCamInf::kWanted);
    camera(c.description);
    const std::string out = step();
    EXPECT_TRUE(open() && streaming()) << out;
    EXPECT_EQ(camCapture().bytesPerLine, c.bytesPerLine);
    EXPECT_EQ(camCapture().imageSize, c.imageSize);
    EXPECT_NE(out.find("/dev/video0 capabilities:0x04000001\n"), std::string::npos) << out;
  }
}

TEST_F(CamCaptureTest, FramesLandInSlotCounterModFour) {
  camera("");
  startStream();
  // Cleared so that the kNewFrame bit found after the loop can only come from the captures.
  cam().flags.fetch_and(~VUsbCamInf::kNewFrame);
  for (uint32_t k = 0; k < 6; ++k) {
    EXPECT_EQ(step(), "");
    ASSERT_EQ(cam().counter.load(), k + 1);
    uint32_t number;
    std::memcpy(&number, cam().slot(static_cast<int>(k % 4)), 4);
    EXPECT_EQ(number, k);
  }
  EXPECT_TRUE(sleeps.empty());  // a frame a pass, no pause
  EXPECT_EQ(cam().flags.load(), VUsbCamInf::kWanted | VUsbCamInf::kNewFrame | VUsbCamInf::kOpen);
  // The slots hold frames 4, 5, 2, 3; past the number, the bars.
  uint32_t number;
  std::memcpy(&number, cam().slot(0), 4);
  EXPECT_EQ(number, 4u);
  // In YUYV byte 4 is the third pixel's luma and byte 5 its pair's U: 235 with neutral chroma 128
  // is a white bar.
  EXPECT_EQ(cam().slot(3)[5], 128);
  EXPECT_EQ(cam().slot(3)[4], 235);
}

// A stream ends after 10 failed attempts (bit 2 cleared, bit 1 set) and is
// started again on the next pass, which then pauses a second; fewer
// failures, or interrupted requests, which are repeated, keep it.
TEST_F(CamCaptureTest, FailedAttemptsEndTheStream) {
  // Failures of different kinds share one budget of ten: five interrupted selects and five EAGAIN
  // end the stream. Nine EIO leave the tenth attempt to deliver one frame. Three refused requeues
  // have already counted their frames, so the fourth attempt makes it 4 frames with 3 lines.
  const struct {
    const char* faults;
    uint32_t frames;  // captured in the pass; 0: the stream ends
    size_t lines;     // printed failures
    const char* line;
  } cases[] = {
      {"DQBUF EIO 10", 0, 10, "VIDIOC_DQBUF error 5, Input/output error\n"},
      {"DQBUF EAGAIN 10", 0, 0, ""},
      {"select EINTR 10", 0, 0, ""},
      {"select EINTR 5\nDQBUF EAGAIN 5", 0, 0, ""},
      {"DQBUF EIO 9", 1, 9, "VIDIOC_DQBUF error 5, Input/output error\n"},
      {"DQBUF EINTR 30", 1, 0, ""},
      // Each refused buffer is a frame taken and an attempt used.
      {"QBUF EIO 3", 4, 3, "VIDIOC_QBUF error 5, Input/output error\n"},
  };
  camera("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    startStream();
    // Written only after the stream runs; set-up also queues buffers and would use up the QBUF
    // faults itself.
    writeFile("dev/video0.v4l2.faults", c.faults);
    cam().flags.fetch_and(~VUsbCamInf::kNewFrame);
    // Starting a stream does not reset the counter, so each row measures a difference.
    const uint32_t before = cam().counter.load();
    const std::string out = step();
    // A silent row has an empty line to look for, so the length of the whole output is compared
    // with 0 instead.
    EXPECT_EQ(c.lines > 0 ? countOf(out, c.line) : out.size(), c.lines) << out;
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(cam().counter.load(), before + c.frames);
    if (c.frames > 0) {
      EXPECT_TRUE(open() && streaming());
      continue;
    }
    EXPECT_FALSE(open());
    // kNewFrame is set although the counter did not move: the end of a stream raises it too, so
    // the bit alone does not prove a new frame.
    EXPECT_EQ(cam().flags.load(), VUsbCamInf::kWanted | VUsbCamInf::kNewFrame);
    EXPECT_EQ(board::cameraLog().back(), "/dev/video0 close");
    // A second later the stream runs again.
    step();
    EXPECT_TRUE(streaming());
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{1000}));
    EXPECT_EQ(board::cameraLog().back(), "/dev/video0 STREAMON");
  }
}

// Unlike failed attempts, a single timeout or select error is enough to end the stream, with one
// line printed.
TEST_F(CamCaptureTest, SelectTimeoutOrErrorEndsTheStreamNotTheProcess) {
  const struct {
    const char* faults;
    const char* line;
  } cases[] = {
      {"select timeout", "select timeout\n"},
      {"select EBADF", "select error 9, Bad file descriptor\n"},
  };
  camera("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    startStream();
    writeFile("dev/video0.v4l2.faults", c.faults);
    EXPECT_EQ(step(), c.line);
    EXPECT_FALSE(open());
    EXPECT_EQ(cam().flags.load(), VUsbCamInf::kWanted | VUsbCamInf::kNewFrame);
    step();
    EXPECT_TRUE(streaming());
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{1000}));
    // Taken after the restart, so the next pass has to prove that the reopened stream really
    // delivers.
    const uint32_t before = cam().counter.load();
    step();
    EXPECT_EQ(cam().counter.load(), before + 1);
  }
}

// Four buffers have indexes 0 to 3, so 4 is the first bad one. It must be refused before the table
// is used, and the counter staying at 0 shows that no frame was published.
TEST_F(CamCaptureTest, BufferIndexOutsideTheTableEndsTheStream) {
  camera("dqindex 4");
  startStream();
  const std::string out = step();
  EXPECT_EQ(out, "/dev/video0 buffer index 4 outside 4 buffers\n");
  EXPECT_EQ(cam().counter.load(), 0u);
  EXPECT_FALSE(open());
  EXPECT_FALSE(streaming());
}

TEST_F(CamCaptureTest, PathChangeClosesTheFirstDeviceBeforeTheSecondOpens) {
  camera("", "", "/dev/video0");
  camera("", "", "/dev/video1");
  startStream();
  step();
  cam().setDevPath("/dev/video1");
  // One pass does the whole switch: it notices the new path, ends the old stream and opens the new
  // device.
  step();
  EXPECT_TRUE(streaming());
  EXPECT_STREQ(camCapture().devName, "/dev/video1");
  const std::vector<std::string> log = board::cameraLog();
  const auto closed = std::find(log.begin(), log.end(), "/dev/video0 close");
  const auto opened = std::find(log.begin(), log.end(), "/dev/video1 open");
  // Both entries must exist before their positions are compared; the iterators' order is the order
  // of the log.
  ASSERT_NE(closed, log.end());
  ASSERT_NE(opened, log.end());
  EXPECT_LT(closed, opened);
  EXPECT_EQ(std::count(log.begin(), log.end(), "/dev/video0 STREAMOFF"), 1);

  // Not wanted any more: the running stream ends at once and stays closed.
  cam().flags.fetch_and(~VUsbCamInf::kWanted);
  sleeps.clear();
  step(2);
  EXPECT_FALSE(open());
  EXPECT_EQ(board::cameraLog().back(), "/dev/video1 close");
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{1000, 1000}));
}

// Converts one pair with equal luma, so both output pixels must match; the result is read low byte
// first, as the RGB565 memory stores it.
uint16_t pixelOf(unsigned char y, unsigned char u, unsigned char v) {
  const unsigned char in[4] = {y, u, y, v};
  unsigned char out[4];
  yuyvToRgb565(in, 4, out, 4, 2, 1);
  EXPECT_EQ(std::memcmp(out, out + 2, 2), 0);
  return static_cast<uint16_t>(out[0] | out[1] << 8);
}

TEST_F(CamCaptureTest, YuyvToRgb565Values) {
  // With neutral chroma, luma is only shifted: 16 gives 2, 4 and 2, packed 0x1082. In the row with
  // U 127, blue is 106 - 3 = 103, and 103 >> 3 = 12 ends the pixel in 0x4C; rounding toward 0
  // would give 104, then 13 and 0x6B4D.
  const struct {
    unsigned char y, u, v;
    uint16_t pixel;
  } cases[] = {
      {255, 128, 128, 0xFFFF}, {0, 128, 128, 0x0000}, {128, 128, 255, 0xF910},  // red limited to 255
      {0, 0, 0, 0x0480},                                                        // only green survives
      {255, 255, 255, 0xFB9F},                                                  // green 255 - 142, red and blue limited
      {106, 127, 128, 0x6B4C},  // (129 x -1) >> 6 is -3: rounded down, not toward 0
      {16, 128, 128, 0x1082},
  };
  // The unary plus prints the bytes as numbers rather than characters.
  for (const auto& c : cases) EXPECT_EQ(pixelOf(c.y, c.u, c.v), c.pixel) << +c.y << " " << +c.u << " " << +c.v;

  // Y0 and Y1 in order, one pair's offsets shared; into the store's memory.
  const unsigned char frame[8] = {255, 128, 0, 128, 0, 128, 255, 128};
  ASSERT_EQ(v4lconvert_yuyv_to_rgb16(frame, 4, 1), 1);
  const unsigned char* m = cam().rgbMemory().data();
  EXPECT_EQ(std::vector<unsigned char>(m, m + 8), (std::vector<unsigned char>{0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}));
  // The source holds just 8 bytes, so the size has to be refused before any pixel is read.
  EXPECT_EQ(v4lconvert_yuyv_to_rgb16(frame, 640, 481), 0);  // larger than the memory
  system_info.bitsPerPixel = 8;
  // The depth takes effect only through a new init(); SetUp restores 16 for the next test.
  ASSERT_EQ(cam().init(kCamWidth, kCamHeight), 1);
  EXPECT_EQ(v4lconvert_yuyv_to_rgb16(frame, 4, 1), 0);  // not an RGB565 memory
}

TEST_F(CamCaptureTest, OpenFramebuffer) {
  FB_device fb;
  EXPECT_EQ(open_framebuffer("/dev/fb0", &fb), -1);
  ASSERT_EQ(board::createFbStandIn(640, 480, 16), 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(open_framebuffer("/dev/fb0", &fb), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "640x480, 16bpp, xoffset=0 ,yoffset=0 \n");
  // 640 x 480 pixels of 2 bytes.
  ASSERT_EQ(fb.size, 614400u);
  // The last byte of the mapping, read back from the file after closing: this shows that the full
  // length is mapped and that writes reach the device.
  fb.mem[614399] = 0x5A;
  close_framebuffer(&fb);
  EXPECT_EQ(fb.fd, -1);
  EXPECT_EQ(readFile("dev/fb0").at(614399), '\x5A');  // mapped from offset 0
}

// The thread: started once on its slot, sizes the store, then passes; its
// pauses park it for good here.
std::mutex parkMutex;
std::condition_variable parked;
// Guarded by parkMutex and never reset, so the wait below also succeeds when the thread parks
// before the test starts waiting.
bool threadPaused = false;
// Must be set before the hook is installed, or the test's own pauses would park it as well.
std::thread::id mainThread;
void parkCameraThread(uint32_t) {
  if (std::this_thread::get_id() == mainThread) return;
  {
    // Notified under the lock: the test (and its exit, which destroys the
    // condition) goes on only once the thread is done with it.
    std::lock_guard<std::mutex> hold(parkMutex);
    threadPaused = true;
    parked.notify_all();
  }
  // pause() returns after a handled signal, hence the loop. The thread never goes on, so it cannot
  // touch the store while the test checks it.
  for (;;) pause();
}

TEST_F(CamCaptureTest, OpenStartsTheThreadOnce) {
  // Empties the store, so the sizes found later must have been set by the thread.
  VUsbCamInf::Instance().init(0, 0);
  mainThread = std::this_thread::get_id();
  setPanelSleepHook(parkCameraThread);
  cam().flags.store(0);
  // The slot must be free: with a thread already registered, open() would start none and the wait
  // would time out.
  ASSERT_EQ(threadGroup[kThreadCamera], 0u);
  // Begins before open(), because the new thread may print at once.
  testing::internal::CaptureStderr();
  ASSERT_EQ(cam().open("/dev/video1"), 1);
  const unsigned long id = threadGroup[kThreadCamera];
  EXPECT_NE(id, 0u);
  {
    std::unique_lock<std::mutex> hold(parkMutex);
    ASSERT_TRUE(parked.wait_for(hold, std::chrono::seconds(20), [] { return threadPaused; }));
  }
  // Read only once the thread is parked, so its output is complete and comes from exactly one
  // pass.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot identify '/dev/video1': 2, No such file or directory\n");
  EXPECT_EQ(cam().width(), kCamWidth);
  EXPECT_EQ(cam().height(), kCamHeight);
  EXPECT_EQ(cam().flags.load(), VUsbCamInf::kWanted);
  // A second open() only replaces the path; the unchanged id shows that no other thread was
  // started.
  EXPECT_EQ(cam().open("/dev/video0"), 1);
  EXPECT_EQ(threadGroup[kThreadCamera], id);
  char p[VUsbCamInf::kPathSize];
  cam().devPath(p);
  EXPECT_STREQ(p, "/dev/video0");
}

}  // namespace
