// The servodev tool on a panel root: a screen against its reference picture,
// a calibration fed by the touch tool against the exact model, and the
// device commands through the stand-ins' logs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/PanelFb.h"
#include "board/PanelGpioMmap.h"
#include "board/PanelPwm.h"
#include "core/dev/VTouchCalib.h"
#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/SramFixture.h"

namespace {

std::string toolPath(const std::string& name) { return testkit::buildToolPath(name); }

// Everything up to and including the last slash of the compiled path. Without a slash, rfind gives
// npos, npos + 1 wraps to 0, and the result is empty, so the reference files are then looked up
// relative to the working directory.
std::string sourceDir() {
  const std::string f = __FILE__;
  return f.substr(0, f.rfind('/') + 1);
}

// Counts the lines that begin with the prefix. An empty prefix matches every line, which the
// EEPROM dump test uses to count all rows.
int countLines(const std::string& text, const std::string& prefix) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

// The loop variable is unsigned char so that a byte such as 0x96 prints as 96. A negative char
// would be widened to ffffff96 and cut by the three-byte buffer to ff.
std::string hex(const std::string& bytes) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

class ServodevTest : public PanelRootFixture {
 protected:
  static constexpr int kModel = 150;  // its EEPROM is the device file

  // The two non-zero bytes sit at known offsets so that the dump test can find them: 38 is 0x26
  // (row 20, column 6) and 200 is 0xC8 (row c0, column 8).
  void SetUp() override {
    PanelRootFixture::SetUp();
    std::string image(256, '\0');
    image[38] = static_cast<char>(kModel);
    image[200] = 0x5A;
    writeFile("dev/eeprom", image);
  }
  // Runs the tool with the root as its first argument and returns its exit status. An end by
  // signal gives -1, which matches none of the codes the tests expect, so a crash cannot pass for
  // a refused argument.
  int servodev(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
    std::vector<std::string> argv = {toolPath("servodev"), root()};
    argv.insert(argv.end(), args.begin(), args.end());
    const int st = testkit::runProgram(argv, out, err);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

TEST_F(ServodevTest, DownloadModeTextMatchesItsReference) {
  std::string err;
  ASSERT_EQ(board::createFbStandIn(800, 480, 16, &err), 0) << err;
  ASSERT_EQ(servodev({"text", "100", "100", "DOWNLOAD/SIM MODE"}, nullptr, &err), 0) << err;
  const std::string shot = path("shot.png");
  ASSERT_EQ(testkit::runProgram({toolPath("fbshot"), root(), shot}, nullptr, &err), 0) << err;
  // Both pictures become RGB so that their modes agree before the subtraction. getbbox gives None
  // only when every difference is zero, so a single deviating pixel fails; the sizes are compared
  // first.
  const std::string cmp =
      "from PIL import Image, ImageChops\n"
      "import sys\n"
      "a = Image.open(sys.argv[1]).convert('RGB')\n"
      "b = Image.open(sys.argv[2]).convert('RGB')\n"
      "sys.exit(0 if a.size == b.size and ImageChops.difference(a, "
      "b).getbbox() is None else 1)\n";
  writeFile("cmp.py", cmp);
  EXPECT_EQ(testkit::runProgram({"/usr/bin/python3", path("cmp.py"), shot, sourceDir() + "ref/download_mode.png"},
                                nullptr, &err),
            0)
      << "differs from ref/download_mode.png: " << shot << "\n"
      << err;
}

// The panel's sheet: a screen point as 12-bit raw values.
VCalibPoint rawOf(int x, int y) {
  // Raw x falls as screen x grows, and each axis leaks slightly into the other, so the model has
  // to solve for cross terms too. With integer division (20, 20) gives 3900 - 92 + 1 = 3809 and
  // 300 - 0 + 145 = 445. Over the whole screen the values stay within 0..4095.
  return VCalibPoint(3900 - x * 3700 / 800 + y * 40 / 480, 300 - x * 30 / 800 + y * 3500 / 480);
}

TEST_F(ServodevTest, CalibrationFedByTheTouchToolStoresTheExactModel) {
  const int w = 800, h = 480;
  std::string err;
  ASSERT_EQ(board::createFbStandIn(w, h, 16, &err), 0) << err;
  ASSERT_TRUE(testkit::createSram(64 * 1024, kModel));
  std::string image = readFile("dev/eeprom");
  // These are the last four bytes of the 44-byte block at 96 that is compared at the end. None of
  // them is zero, so the C string overload copies all four.
  image.replace(136, 4, "\x01\x22\x11\x34");  // the old pressure block
  writeFile("dev/eeprom", image);
  ASSERT_EQ(mkfifo(path("dev/ads7846").c_str(), 0600), 0);
  // The hooks: backlight at the brightness SRAM holds, beeps through the
  // co-processor (no GPIO device: the busy line reads as free).
  ASSERT_EQ(board::createPwmStandIns(0, &err), 0) << err;
  // The brightness is stored low byte first: 0x2C, 0x01 is 0x012C = 300, the value expected in the
  // PWM log.
  ASSERT_TRUE(testkit::writeSram(64, {0x2C, 0x01}));
  writeFile("dev/i2c", "");

  testkit::ChildProcess run;
  ASSERT_TRUE(run.start({toolPath("servodev"), root(), "calibrate"}));
  // A failed ASSERT in here leaves only the lambda; the test goes on and is marked as failed.
  auto touch = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {toolPath("touch"), root()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--raw");
    std::string e;
    ASSERT_EQ(testkit::runProgram(argv, nullptr, &e), 0) << e;
  };
  // Polls the log until n lines starting with "14 " are there, at most 1000 times 10 ms, so about
  // ten seconds before the assertion fails.
  auto waitFlushes = [&](int n) {
    for (int i = 0; i < 1000 && countLines(readFile("dev/ads7846.log"), "14 ") < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(countLines(readFile("dev/ads7846.log"), "14 "), n);
  };
  // The crosses in their order: the edges, then the matrix points.
  const VCalibPoint crosses[5] = {{20, 20}, {w - 20, h - 20}, {w - 20, 20}, {20, h - 20}, {w - 20, h - 20}};
  // Collects the input for the Python model: the screen size, one line of five "x y 0" samples per
  // cross, and last the pressure values.
  std::ostringstream model;
  model << w << ' ' << h << '\n';
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    waitFlushes(k + 1);  // a press written before its flush would be dropped
    const VCalibPoint raw = rawOf(crosses[k].x, crosses[k].y);
    for (int j = 0; j < 5; ++j) {
      // Repeatable jitter of at most 3 in x and 2 in y, so that the five samples of a cross
      // differ. For the first cross, j = 1 adds 5 % 7 - 3 = 2 and 3 % 5 - 2 = 1: 3809, 445 becomes
      // 3811, 446.
      const int x = raw.x + (j * 5 + k) % 7 - 3, y = raw.y + (j * 3 + k) % 5 - 2;
      touch({"press", std::to_string(x), std::to_string(y), "--once"});
      model << x << ' ' << y << " 0 ";
    }
    touch({"release"});
    model << '\n';
  }
  // The five verification crosses: the centre, then the corners.
  const VCalibPoint verify[5] = {{w / 2, h / 2}, {20, 20}, {w - 20, 20}, {20, h - 20}, {w - 20, h - 20}};
  // The verification taps carry no jitter and stay out of the model's input, since they only check
  // the finished calibration.
  for (const auto& p : verify) {
    const VCalibPoint raw = rawOf(p.x, p.y);
    touch({"tap", std::to_string(raw.x), std::to_string(raw.y)});
  }
  const int st = run.wait(20000);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << run.out() << run.err();
  EXPECT_NE(run.out().find("TP adjust success!\n"), std::string::npos) << run.out();
  EXPECT_EQ(readFile("dev/pwm0.log"), "0x4002ef03 300\n");  // on, once a run
  EXPECT_EQ(countLines(readFile("board/i2c.log"), "> 04 81 00 85"),
            2);  // two beeps at the end
  std::string pixel;
  ASSERT_EQ(testkit::runProgram({toolPath("fbshot"), "--pixel", root(), "20", "20"}, &pixel, &err), 0) << err;
  EXPECT_EQ(pixel, "65535\n");  // cleared white at the end

  // The decimal form of the pressure block put into the EEPROM above: 0x22 = 34, 0x11 = 17, 0x34 =
  // 52. It must survive the calibration.
  model << "1 34 17 52\n";
  writeFile("model.in", model.str());
  std::string expected;
  ASSERT_EQ(testkit::runProgram({"/bin/sh", "-c",
                                 "/usr/bin/python3 " + sourceDir() + "touchcal_model.py < " + path("model.in")},
                                &expected, &err),
            0)
      << err;
  // 44 bytes as two hex digits each, plus the newline. The check stops the test before an empty or
  // partial model output is compared.
  ASSERT_EQ(expected.size(), 89u) << "model failed";
  EXPECT_EQ(hex(readFile("dev/eeprom").substr(96, 44)) + "\n", expected);
  const auto sram = testkit::readSram(96, 44);
  EXPECT_EQ(hex(std::string(sram.begin(), sram.end())) + "\n", expected);
}

TEST_F(ServodevTest, EepromDumpShowsTheRootsImage) {
  std::string out;
  ASSERT_EQ(servodev({"eeprom", "dump"}, &out), 0);
  EXPECT_EQ(countLines(out, ""), 16);
  EXPECT_NE(out.find("\n20: 00 00 00 00 00 00 96 00 00 00 00 00 00 00 00 00\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nc0: 00 00 00 00 00 00 00 00 5a 00 00 00 00 00 00 00\n"), std::string::npos) << out;
}

TEST_F(ServodevTest, GpioGetAndSetThroughTheStandIn) {
  std::string err, out;
  ASSERT_EQ(board::createGpioMmapStandIn(&err), 0) << err;
  // The line is preset in both register sets, so the answer is 0 whichever of the two the tool
  // reads.
  for (int set : {1, 2}) ASSERT_EQ(board::presetGpioLine(set, 40, 0), 0);
  ASSERT_EQ(servodev({"gpio", "get", "40"}, &out), 0);
  EXPECT_EQ(out, "0\n");
  ASSERT_EQ(servodev({"gpio", "get", "41"}, &out), 0);
  EXPECT_EQ(out, "1\n");  // levels start at 1

  board::clearGpioMmapLog();
  ASSERT_EQ(servodev({"gpio", "set", "78"}, &out), 0);
  const auto log = board::gpioMmapLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].op, 'w');
  EXPECT_EQ(log[0].value, 1u << (78 % 32));
  EXPECT_EQ(servodev({"gpio", "get", "200"}, &out, &err), 1);
}

TEST_F(ServodevTest, FlashWritesAndVerifiesThePartition) {
  writeFile("dev/mtd1", std::string(2 * 65536, '\0'));
  writeFile("dev/mtd1.info", "size 131072\nerasesize 65536\nwritesize 2048\n");
  std::string data;
  // The i / 256 term shifts the pattern from one 256-byte run to the next (byte 0 is 0, byte 256
  // is 1), so data written at a wrong offset shows. 70001 bytes reach into the second erase block
  // and leave one byte, number 70000, after 17500 whole words.
  for (int i = 0; i < 70001; ++i) data += static_cast<char>(i * 7 + i / 256);
  writeFile("logo.bin", data);
  std::string out;
  ASSERT_EQ(servodev({"flash", "logo", path("logo.bin")}, &out), 0) << out;
  EXPECT_EQ(out.substr(0, 17), "device=/dev/mtd1\n");
  EXPECT_EQ(readFile("dev/mtd1.log"), "erase 0 65536\nerase 65536 65536\nwrite 0 70001\n");
  EXPECT_EQ(readFile("dev/mtd1").substr(0, data.size()), data);

  writeFile("dev/mtd1.faults",
            "readback 70000\n");  // in the tail after the last whole word
  EXPECT_EQ(servodev({"flash", "logo", path("logo.bin")}, &out), 1);
  EXPECT_NE(out.find("Verify Error\r"), std::string::npos) << out;
}

TEST_F(ServodevTest, BadArgumentsGiveTheUsageAndExit2) {
  // One fault per row: no command, an unknown one, missing or surplus operands, text for a number,
  // a value just above 0xFFFF, a negative line, a port name that climbs out of its directory.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"paint"},
      {"text", "100", "100"},
      {"text", "x", "100", "A"},
      {"gradient", "0", "0x10000"},
      {"cross", "1"},
      {"clear"},
      {"calibrate", "now"},
      {"flash", "boot", "f"},
      {"eeprom", "load"},
      {"gpio", "toggle", "3"},
      {"gpio", "get", "-1"},
      {"serial", "ttyS0", "8", "1"},
      {"serial", "../x", "8", "1", "N"},
  };
  for (const auto& args : bad) {
    std::string out, err;
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    EXPECT_EQ(servodev(args, &out, &err), 2);
    EXPECT_EQ(err.compare(0, 16, "usage: servodev "), 0) << err;
  }
}

}  // namespace
