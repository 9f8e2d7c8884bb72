// Damaged projects on the whole panel booted by servo: a refused project file
// says why on the console and on the screen (the information window), and a
// start window that a damaged project left in the battery-backed copies never
// keeps the good project from booting.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ServoE2e.h"
#include "core/base/VBytes.h"
#include "core/regs/VComObj.h"

namespace {

using e2e::ServoPanel;
using e2e::waitFor;
using Bytes = std::string;

// The information window: 240 x 60 in the middle of the 800 x 480 screen.
constexpr int kBoxX1 = 280, kBoxY1 = 210, kBoxX2 = 519, kBoxY2 = 269;
constexpr int kSramStartWin = 532;  // LW10010
constexpr int kSramChecked = 20;    // LW10010..10019, under the check word
constexpr int kSramCheckWord = 530;
constexpr int kSramPrjSum = 526;  // LW10007..10008
constexpr int kEeIp = 164;

uint32_t u32(const Bytes& b, size_t off) {
  return vbytes::loadU32Le(reinterpret_cast<const unsigned char*>(b.data()) + off);
}
void put32(Bytes& b, size_t off, uint32_t v) {
  vbytes::storeU32Le(reinterpret_cast<unsigned char*>(b.data()) + off, v);
}

// Places in a project file, followed from its start area.
struct Layout {
  uint32_t segTab = 0, sysSeg = 0, settings = 0, winTab = 0, ipSeg = 0;
  explicit Layout(const Bytes& f) {
    if (f.size() < 24) return;
    segTab = u32(f, 20);
    sysSeg = u32(f, segTab);
    winTab = u32(f, segTab + 8);
    ipSeg = u32(f, sysSeg);
    settings = u32(f, sysSeg + 16);
  }
};

// Height of the ink (the text colour, pure blue) inside the box: a row of
// the 16-pixel font is at most 16, two rows are more than 20.
int inkHeight(const testkit::PngImage& img) {
  int top = -1, bottom = -1;
  for (int y = kBoxY1; y <= kBoxY2; ++y)
    for (int x = kBoxX1; x <= kBoxX2; ++x) {
      const uint8_t* p = img.pixel(x, y);
      if (p[0] != 0 || p[1] != 0 || p[2] != 255) continue;
      if (top < 0) top = y;
      bottom = y;
    }
  return top < 0 ? 0 : bottom - top + 1;
}
bool twoRows(const testkit::PngImage& img) { return inkHeight(img) > 20; }

bool outsideBox(int x, int y) { return x < kBoxX1 || x > kBoxX2 || y < kBoxY1 || y > kBoxY2; }

class ServoFaultsProjectE2e : public ::testing::Test {
 protected:
  // One root for the suite: laid out, servo stopped at once; each test boots
  // the project it puts there, the battery-backed stand-ins kept in between.
  static void SetUpTestSuite() {
    panel_ = new ServoPanel;
    std::string err;
    ok_ = panel_->start(&err);
    panel_->stop();
    if (!ok_) why_ = err;
    good_ = e2e::readText(panel_->app() + "/HMI0.hmi");
    ok_ = ok_ && Layout(good_).settings != 0;
  }
  static void TearDownTestSuite() { e2e::endSuitePanel(panel_); }
  void SetUp() override { ASSERT_TRUE(ok_) << why_; }
  void TearDown() override {
    P().stop();
    if (HasFailure()) P().keep();
  }

  static ServoPanel& P() { return *panel_; }

  // Boots what HMI0.hmi holds, its console in console-NAME.log; true once
  // gui ticks.
  static bool boot(const std::string& name) {
    std::string err;
    if (!P().root().startServo(&err, P().app() + "/console-" + name + ".log")) {
      ADD_FAILURE() << err;
      return false;
    }
    return P().attach() && P().waitGuiTicking();
  }
  static void project(const Bytes& bytes) { e2e::writeText(P().app() + "/HMI0.hmi", bytes); }
  static std::string sramPath() { return P().sysroot() + "/dev/sram-mmap"; }
  static Bytes file(const std::string& path, size_t off, size_t n) { return e2e::readText(path).substr(off, n); }
  static void patch(const std::string& path, size_t off, const Bytes& b) {
    Bytes f = e2e::readText(path);
    f.replace(off, b.size(), b);
    e2e::writeText(path, f);
  }
  // The frame once cond holds for it, kept as NAME.png; false after the time.
  static bool frameWhere(const std::string& name, const std::function<bool(const testkit::PngImage&)>& cond,
                         testkit::PngImage* out) {
    const std::string png = P().app() + "/" + name + ".png";
    return waitFor([&] { return P().shot(png) && testkit::readPng(png, *out) && out->width == 800 && cond(*out); },
                   e2e::kBootMs);
  }

  static inline ServoPanel* panel_ = nullptr;
  static inline bool ok_ = false;
  static inline std::string why_;
  static inline Bytes good_;
};

// The window table lies past the end: no window of the project can open.
// One console line names the file and the reason; the black screen shows the
// information window with status 0's text and the reason on a second row.
TEST_F(ServoFaultsProjectE2e, DamagedProjectShowsItsReason) {
  Bytes bad = good_;
  put32(bad, Layout(good_).segTab + 8, static_cast<uint32_t>(bad.size()) + 4096);
  project(bad);
  ASSERT_TRUE(boot("damaged")) << P().console();
  ASSERT_TRUE(P().waitConsole("gui: HMI0.hmi: start window 1 cannot be opened")) << P().console();
  EXPECT_EQ(e2e::linesWith(P().console(), "gui: HMI0.hmi:").size(), 1u) << P().console();
  // Status 0 in LW9550 while its clear time runs.
  EXPECT_TRUE(waitFor([] { return (P().view().lwWord(9550) & 1) != 0; }, e2e::kBootMs));

  testkit::PngImage img;
  const bool shown = frameWhere("damaged", twoRows, &img);
  ASSERT_TRUE(shown) << P().app() << "/damaged.png: no two rows of text in the information window";
  long lit = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (outsideBox(x, y)) lit += img.pixel(x, y)[0] | img.pixel(x, y)[1] | img.pixel(x, y)[2];
  EXPECT_EQ(lit, 0) << "the screen outside the information window is black";
  // The status clears after its time; the reason stays on the screen.
  EXPECT_FALSE(e2e::sanitizerReport(P().console())) << P().console();
}

// A damaged project that kept the good one's checksum names a start window
// (65) it lacks and addresses that cannot be the panel's. Neither reaches the
// battery-backed copies; and with a copy that holds 65 anyway, the good
// project put back boots to its own window.
TEST_F(ServoFaultsProjectE2e, BadStartWindowThenTheGoodProjectBoots) {
  const Layout at(good_);
  Bytes bad = good_;
  put32(bad, at.settings + 12, 65);
  put32(bad, at.ipSeg, 0xFFFFFFFF);
  project(bad);
  // A copy of another project: the damaged one rebuilds it.
  patch(sramPath(), kSramPrjSum, Bytes(4, '\0'));
  const Bytes ee = file(P().sysroot() + "/dev/eeprom", kEeIp, 4);

  ASSERT_TRUE(boot("bad-start")) << P().console();
  ASSERT_TRUE(P().waitConsole("gui: HMI0.hmi: start window 65 is not in the project; window 1 opens")) << P().console();
  EXPECT_TRUE(P().waitConsole("servo: the project's addresses are not usable")) << P().console();
  // The project's window with the information window over it: outside the
  // box the frame is the good project's first frame.
  testkit::PngImage ref, img;
  ASSERT_TRUE(testkit::readPng(e2e::kDemoBootRef, ref));
  const auto goodAround = [&ref](const testkit::PngImage& i) {
    if (!twoRows(i) || i.height != ref.height) return false;
    for (int y = 0; y < i.height; ++y)
      for (int x = 0; x < i.width; ++x)
        if (outsideBox(x, y) && std::memcmp(i.pixel(x, y), ref.pixel(x, y), 3) != 0) return false;
    return true;
  };
  EXPECT_TRUE(frameWhere("bad-start", goodAround, &img))
      << P().app() << "/bad-start.png: not the good window with two rows of text in the information window";
  P().stop();
  EXPECT_EQ(file(sramPath(), kSramStartWin, 2), Bytes("\x01\x00", 2));
  EXPECT_EQ(file(P().sysroot() + "/dev/eeprom", kEeIp, 4), ee);

  // The copy as a damaged project would have left it: start window 65.
  Bytes checked = file(sramPath(), kSramStartWin, kSramChecked);
  checked[0] = 65;
  checked[1] = 0;
  const uint16_t word = VInComObj::sramCheckWord(reinterpret_cast<const unsigned char*>(checked.data()));
  patch(sramPath(), kSramStartWin, checked);
  patch(sramPath(), kSramCheckWord, Bytes{static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)});
  project(good_);
  ASSERT_TRUE(boot("good")) << P().console();
  EXPECT_TRUE(waitFor([] { return P().frameEquals(e2e::kDemoBootRef, "good"); }, e2e::kBootMs))
      << "frame (" << P().app() << "/good.actual.png) differs from " << e2e::kDemoBootRef;
  EXPECT_TRUE(P().waitConsole("the saved start window 65 is not in the project; window 1 opens")) << P().console();
  EXPECT_FALSE(e2e::sanitizerReport(P().console())) << P().console();
}

}  // namespace
