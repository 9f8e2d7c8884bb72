// The render kit's print and event lines: the page VUxHmiScr::print queues
// for a window (white, the window at the origin, its background with 0x20,
// the components through their print parts), monochrome by LB9133, and
// window events dealt to the mode-set table.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "screen/ModeSetCmpWinRecord.h"
#include "screen/VManageWindow.h"
#include "testkit/PngFile.h"
#include "testkit/ProbeCmpt.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"
#include "testkit/render/Render.h"

namespace {

using B = testkit::ProjectBuilder;
using testkit::ProbeCmpt;
using testkit::Render;

constexpr uint32_t kGrey = 0x8410, kOff = 0x001F, kOn = 0x07E0, kWhite = 0xFFFF;
// The window lies at (40, 30); the probe at (20, 20) inside it.
constexpr int kWinX = 40, kWinY = 30, kX = 20, kY = 20, kW = 100, kH = 40;

B::Bytes project() {
  B b(26);
  b.settings().setStartWindow(0);
  B::CmpRecord r(26);
  // Corners are inclusive, hence the -1: x 20 to 119 and y 20 to 59 give 100 x 40. The chained
  // calls follow the field order of the record, so they must not be swapped.
  r.head(kX, kY, kX + kW - 1, kY + kH - 1).regAddr(B::regAddr(0, 255, 100)).u32(kOff).u32(kOn);
  r.sound({}).ctrl(B::CmpCtrl{});
  B::Window w;
  w.left = kWinX;
  w.top = kWinY;
  w.right = kWinX + 159;
  w.bottom = kWinY + 79;
  w.brushStyle = 1;
  w.brushColor1 = kGrey;
  w.entries.push_back(r.entry(ProbeCmpt::kType));
  b.addWindow(w);
  return b.build().bytes();
}

// The action is a plain function pointer and cannot reach the fixture, so its results go to
// globals, which SetUp clears for each test.
int acted = 0;
int lastMsg = 0;
int recordAction(void*, int msg) {
  ++acted;
  lastMsg = msg;
  return 0;
}

class RenderPrintTest : public SramFixture {
 protected:
  void SetUp() override {
    SramFixture::SetUp();
    bytes_ = project();
    std::string err;
    ASSERT_TRUE(R().openImage(bytes_.data(), bytes_.size(), {}, &err)) << err;
    ASSERT_TRUE(err.empty()) << err;
    R().pass(2);
    acted = 0;
    lastMsg = 0;
  }
  void TearDown() override {
    // The renderer goes first, while the SRAM fixture it was opened on is still up.
    rp_.reset();
    SramFixture::TearDown();
  }
  // Takes the first node without a check for an empty list or for the type; this holds because
  // project() puts exactly one component, a probe, in the window.
  ProbeCmpt* probe() const {
    VManageWindow* w = R().window();
    return static_cast<ProbeCmpt*>(VUxWidget::ofCmpNode(w->cmpList.next));
  }
  // Collects the distinct colours of r, both edges included. Comparing the result with a set of
  // one colour therefore proves that the whole area is uniform, not just a sample.
  static std::set<uint32_t> colours(const VMemory& m, const VRect& r) {
    std::set<uint32_t> s;
    for (int y = r.y1; y <= r.y2; ++y)
      for (int x = r.x1; x <= r.x2; ++x) s.insert(m.getMemPixel(x, y));
    return s;
  }
  bool line(const std::string& l, std::string* err) { return R().runLine(l, out, err); }
  // Pixel (x, y) of a PNG as the RGB565 value that wrote it.
  static uint32_t at(const testkit::PngImage& p, int x, int y) {
    const uint8_t* s = p.pixel(x, y);
    // Dropping the low bits undoes the widening to 8 bits: grey (132, 130, 132) gives 16, 32 and
    // 16, which pack to 0x8410.
    return static_cast<uint32_t>((s[0] >> 3) << 11 | (s[1] >> 2) << 5 | (s[2] >> 3));
  }

  Render& R() const { return *rp_; }
  B::Bytes bytes_;
  std::unique_ptr<Render> rp_ = std::make_unique<Render>();
  std::ostringstream out;
};

TEST_F(RenderPrintTest, WindowPageHasTheWindowAtTheOriginAndTheComponentsByTheirParts) {
  // Page coordinates: with the window moved to the origin, the probe lies at its own offset,
  // without kWinX and kWinY. The second rectangle ends just before the probe's corner.
  const VRect cmp(kX, kY, kW, kH);
  const VRect outside(0, 0, kX, kY);
  struct Case {
    const char* name;
    uint32_t mask;
    int function;
    bool mono;
    std::set<uint32_t> inCmp, outsideCmp;
  } cases[] = {
      {"mask 0, background", 0, 0x39, false, {kGrey}, {kGrey}},
      {"text part, no background", VCmpBase::kPrintText, 0x19, false, {kOff}, {kWhite}},
      {"text part, background", VCmpBase::kPrintText, 0x39, false, {kOff}, {kGrey}},
      {"picture part only asked", VCmpBase::kPrintText, 0x08, false, {kWhite}, {kWhite}},
      {"monochrome", VCmpBase::kPrintText, 0x19, true, {VMemory::kOpaqueBlack16}, {kWhite}},
  };
  // 0x39 is 0x19 plus the background bit 0x20, so the two text cases differ only in what surrounds
  // the probe. The mask and LB9133 outlast a case, so both are set anew each time.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    probe()->printMask = k.mask;
    std::string err;
    ASSERT_TRUE(line(std::string("set LB9133 ") + (k.mono ? "1" : "0"), &err)) << err;
    const std::unique_ptr<VMemory> page = R().printImage(0, k.function, &err);
    ASSERT_TRUE(page) << err;
    EXPECT_EQ(page->width(), 160);
    EXPECT_EQ(page->height(), 80);
    EXPECT_EQ(colours(*page, cmp), k.inCmp);
    EXPECT_EQ(colours(*page, outside), k.outsideCmp);
    // The window is back where it was.
    EXPECT_EQ(R().window()->frame, VRect(kWinX, kWinY, 160, 80));
  }
}

TEST_F(RenderPrintTest, PrintAndEventScriptLines) {
  const std::string dir = root() + "/out";
  std::filesystem::create_directories(dir);
  probe()->printMask = VCmpBase::kPrintText;
  std::string err;
  // No function is given here; the text colour and the grey found below show that the default
  // prints both components and background.
  ASSERT_TRUE(line("print 0 " + dir + "/page.png", &err)) << err;
  testkit::PngImage png;
  ASSERT_TRUE(testkit::readPng(dir + "/page.png", png, &err)) << err;
  EXPECT_EQ(png.width, 160);
  EXPECT_EQ(at(png, kX + 1, kY + 1), kOff);
  EXPECT_EQ(at(png, 1, 1), kGrey);

  // Window -1 prints the whole screen, so the page is 320 wide and the probe keeps its window's
  // offset: 40 + 20 + 1 = 61 across, 30 + 20 + 1 = 51 down. Without 0x20 the window's own area
  // stays white.
  ASSERT_TRUE(line("print -1 " + dir + "/screen.png 0x19", &err)) << err;
  ASSERT_TRUE(testkit::readPng(dir + "/screen.png", png, &err)) << err;
  EXPECT_EQ(png.width, 320);
  EXPECT_EQ(at(png, kWinX + kX + 1, kWinY + kY + 1), kOff);  // screen coordinates
  EXPECT_EQ(at(png, kWinX + 1, kWinY + 1), kWhite);

  // A part of the screen memory, clipped to the screen.
  ASSERT_TRUE(
      line("png " + dir + "/part.png " + std::to_string(kWinX + kX - 2) + " " + std::to_string(kWinY + kY) + " 4 2",
           &err))
      << err;
  // The part starts at x 58, two columns left of the probe at 60: columns 0 and 1 are window grey,
  // 2 and 3 probe.
  ASSERT_TRUE(testkit::readPng(dir + "/part.png", png, &err)) << err;
  EXPECT_EQ(png.width, 4);
  EXPECT_EQ(png.height, 2);
  EXPECT_EQ(at(png, 1, 0), kGrey);
  EXPECT_EQ(at(png, 2, 1), kOff);
  // Of the 10 x 10 asked for, only columns 318 and 319 and rows 238 and 239 exist, which leaves 2
  // x 2.
  ASSERT_TRUE(line("png " + dir + "/edge.png 318 238 10 10", &err)) << err;
  ASSERT_TRUE(testkit::readPng(dir + "/edge.png", png, &err)) << err;
  EXPECT_EQ(png.width, 2);
  EXPECT_EQ(png.height, 2);
  // Column 320 is already past the last one, so clipping leaves nothing and the line fails instead
  // of writing an empty picture.
  EXPECT_FALSE(line("png " + dir + "/none.png 320 0 4 4", &err));

  EXPECT_FALSE(line("print 7 " + dir + "/none.png", &err));
  EXPECT_FALSE(line("print x " + dir + "/none.png", &err));

  // Events reach the table: the window's own, 203 from any window.
  ModeSetCmpWinRecord::setAction(ModeSetCmpWinRecord::kKindBitSet, recordAction);
  // recordAction ignores its first argument, so the address of a plain int can stand for the
  // component.
  int component = 0;
  ASSERT_EQ(ModeSetCmpWinRecord::appendItemToRec(R().window(), &component, ModeSetCmpWinRecord::kKindBitSet, 259), 1);
  ASSERT_EQ(ModeSetCmpWinRecord::appendItemToRec(R().window(), &component, ModeSetCmpWinRecord::kKindBitSet, 203), 1);
  ASSERT_TRUE(line("event 0 259", &err)) << err;
  EXPECT_EQ(acted, 1);
  EXPECT_EQ(lastMsg, 259);
  // acted is not cleared between events, so it counts up to 2 here and must stay there for 262,
  // which succeeds without reaching an action.
  ASSERT_TRUE(line("event -1 203", &err)) << err;
  EXPECT_EQ(acted, 2);
  EXPECT_EQ(lastMsg, 203);
  ASSERT_TRUE(line("event 0 262", &err)) << err;  // nobody registered
  EXPECT_EQ(acted, 2);
  EXPECT_FALSE(line("event 3 259", &err));
  EXPECT_NE(R().window(), nullptr);  // the window itself does not close
}

}  // namespace
