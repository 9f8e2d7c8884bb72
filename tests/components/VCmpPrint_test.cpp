// Print output of the component base: the print parts mask, the place on
// the print memory (rectangle + window corner, clipped), monochrome copies,
// faces rendered afresh part by part, and scratch memories the temporary
// heap refuses (that part is left out, the print goes on).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "components/VCmpBase.h"
#include "core/base/VSystemInfo.h"
#include "core/heap/VTempHeap.h"
#include "graphics/VDraw.h"
#include "graphics/VImage.h"
#include "graphics/VPicture.h"
#include "graphics/VText.h"
#include "screen/VManageWindow.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProjectBuilder.h"

namespace {

constexpr uint32_t kWhite = 0xFFFF, kDark = VMemory::kOpaqueBlack16;
constexpr uint32_t kFace = 0x1234, kPic = 0x07E0, kInk = 0x001F;

void fill(VMemory& m, uint32_t v) {
  for (int y = 0; y < m.height(); ++y) m.setMemPixel(0, y, v, m.width());
}

// Fills (2, 2)-(5, 5) of the drawing target: where its rectangle starts
// tells that it was drawn into the component-sized scratch memory.
class InkText : public VText {
 public:
  int output(const VRect& r, int, int, int) const override {
    seen = r;
    targets.push_back(drawObj.pMem);
    for (int y = 2; y < 6; ++y) drawObj.pMem->setMemPixel(2, y, kInk, 4);
    return 4;
  }
  mutable VRect seen;
  mutable std::vector<VMemory*> targets;
};

// A 16 x 12 picture of one colour, its pixels owned by the test.
struct Picture {
  std::vector<uint16_t> px = std::vector<uint16_t>(16 * 12, static_cast<uint16_t>(kPic));
  VImage img;
  Picture() {
    img.width = 16;
    img.height = 12;
    img.bpp = 16;
    img.stride = 32;
    img.pixels = reinterpret_cast<unsigned char*>(px.data());
  }
  ~Picture() { img.pixels = nullptr; }
};

class PrintCmp : public VCmpBase {
 public:
  // face: collectPrintData renders the given parts afresh.
  PrintCmp(VManageWindow* w, const VRect& r, uint32_t mask) : VCmpBase(w) {
    parentWin = w;
    frame = r;
    localRect = VRect(0, 0, r.width(), r.height());
    printMask = mask;
    initObjMem();
    fill(memory, kFace);
  }
  int collectPrintData(VMemory& dst, int mode) override {
    if (!face) return VCmpBase::collectPrintData(dst, mode);
    return outputBmpVectTextPrintData(dst, mode, picture, nullptr, text);
  }
  bool face = false;
  VImage* picture = nullptr;
  const VText* text = nullptr;
};

class CmpPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system_info = VSystemInfo{800, 480, 16, 768000};
    ASSERT_EQ(tempHeapObj.create(1 << 20), 1);
    VUxHmiScr::curPrintFunc = 0;
    drawObj.pMem = nullptr;
    drawObj.alphaTarget = nullptr;
    win.flags = VUxWidget::kShown;
    win.frame = VRect(30, 20, 200, 100);
    page.init(100, 60, 16);
    fill(page, kWhite);
  }
  void TearDown() override {
    VUxHmiScr::curPrintFunc = 0;
    system_info = VSystemInfo{};
  }
  // Pixels of the page with colour c.
  int count(uint32_t c) const {
    int n = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) n += page.getMemPixel(x, y) == c ? 1 : 0;
    return n;
  }
  std::set<uint32_t> colours(const VRect& r) const {
    std::set<uint32_t> s;
    for (int y = r.y1; y <= r.y2; ++y)
      for (int x = r.x1; x <= r.x2; ++x) s.insert(page.getMemPixel(x, y));
    return s;
  }

  VManageWindow win;  // before the components: they leave its list first
  VMemory page;
};

TEST_F(CmpPrintTest, PrintPartsMaskSelectsWhetherTheImageIsCopied) {
  struct Case {
    uint32_t mask;
    int mode;
    int result;
  } cases[] = {
      {0, 0x39, 0},
      {0, 0x7FFFFFFF, 0},
      {VCmpBase::kPrintText, 0x18, 0},
      {VCmpBase::kPrintText, 0x39, 1},
      {VCmpBase::kPrintVector, 0x10, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mask);
    fill(page, kWhite);
    PrintCmp c(&win, VRect(0, 0, 10, 10), k.mask);
    EXPECT_EQ(c.collectPrintData(page, k.mode), k.result);
    EXPECT_EQ(count(kFace), k.result == 1 ? 100 : 0);
  }
}

TEST_F(CmpPrintTest, PlacedAtRectanglePlusWindowCornerAndClippedToThePage) {
  struct Case {
    VPoint winCorner;
    VRect cmp;
    VRect expected;  // on the page; empty: nothing
  } cases[] = {
      {{30, 20}, VRect(10, 5, 20, 10), VRect(40, 25, 20, 10)},
      {{0, 0}, VRect(90, 55, 20, 10), VRect(90, 55, 10, 5)},       // right and bottom edge
      {{-5, -3}, VRect(0, 0, 20, 10), VRect(0, 0, 15, 7)},         // left and top edge
      {{200, 0}, VRect(0, 0, 20, 10), VRect()},                    // off the page
      {{-32768, -32768}, VRect(-32768, -32768, 20, 10), VRect()},  // -65536 must not wrap to 0
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.cmp.x1 << "," << k.winCorner.x);
    fill(page, kWhite);
    win.frame = VRect(k.winCorner.x, k.winCorner.y, 200, 100);
    PrintCmp c(&win, k.cmp, VCmpBase::kPrintText);
    c.collectPrintData(page, 0x1);
    Picture p;
    InkText t;
    PrintCmp f(&win, k.cmp, 0);
    f.face = true;
    f.picture = &p.img;
    f.text = &t;
    const int area = k.expected.isEmpty() ? 0 : k.expected.width() * k.expected.height();
    EXPECT_EQ(count(kFace), area);
    if (area > 0) {
      EXPECT_EQ(colours(k.expected), std::set<uint32_t>{kFace});
    }
    // The face rendered afresh lands on the same place.
    fill(page, kWhite);
    EXPECT_EQ(f.collectPrintData(page, 0x8), area > 0 ? 1 : 0);
    // The 16 x 12 picture starts at the component's corner.
    if (area > 0) {
      EXPECT_EQ(page.getMemPixel(k.expected.x1, k.expected.y1), kPic);
    }
    EXPECT_LE(count(kPic), area);
  }
}

TEST_F(CmpPrintTest, MonochromeCopiesAreBinarisedOnlyInTheCopy) {
  PrintCmp c(&win, VRect(0, 0, 4, 1), VCmpBase::kPrintText);
  const uint32_t px[4] = {0, 0xFFFF, 0x001F, 0x001F};
  for (int x = 0; x < 4; ++x) c.memory.setMemPixel(x, 0, px[x]);
  struct Case {
    int printFunc;
    int flags;
    uint32_t out[4];  // on the white page at (30..33, 20)
  } cases[] = {
      {0x1, 0x1, {kWhite, 0xFFFF, 0x001F, 0x001F}},       // colour: as on screen
      {0x10001, 0x20001, {kWhite, kDark, kDark, kDark}},  // 0x20000: every drawn pixel dark
      {0x10001, 0x1, {kWhite, 0xFFFF, kDark, kDark}},     // automatic: white stays white
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flags);
    fill(page, kWhite);
    VUxHmiScr::curPrintFunc = k.printFunc;
    EXPECT_EQ(c.outputCmpPrintData(page, k.flags), 1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(page.getMemPixel(30 + x, 20), k.out[x]) << x;
    for (int x = 0; x < 4; ++x) EXPECT_EQ(c.memory.getMemPixel(x, 0), px[x]);
  }
  // Through the mask: 0x20000 kept by a mask that has it.
  fill(page, kWhite);
  c.printMask = VCmpBase::kPrintText | VCmpBase::kPrintDark;
  VUxHmiScr::curPrintFunc = 0x10001;
  EXPECT_EQ(c.collectPrintData(page, 0x20001), 1);
  EXPECT_EQ(page.getMemPixel(31, 20), kDark);
  EXPECT_EQ(tempHeapObj.usedBytes(), 0);
}

TEST_F(CmpPrintTest, FaceRenderedAfreshPrintsOnlyThePartsItHasAndAsks) {
  const VRect pic(30 + 0, 20 + 0, 16, 12);  // the picture at the component's corner
  const VPoint ink(30 + 3, 20 + 3);
  struct Case {
    const char* name;
    bool picture, text;
    int flags;
    int result;
    bool picPrinted, inkPrinted;
  } cases[] = {
      {"picture, no text, all asked", true, false, 0x19, 1, true, false},
      {"both, text asked", true, true, 0x1, 1, false, true},
      {"both, all asked", true, true, 0x19, 1, true, true},
      {"both, vector only", true, true, 0x10, 0, false, false},
      {"none", false, false, 0x19, 0, false, false},
      {"both, no parts asked", true, true, 0x20, 0, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fill(page, kWhite);
    Picture p;
    InkText t;
    PrintCmp c(&win, VRect(0, 0, 24, 16), 0);
    c.face = true;
    c.picture = k.picture ? &p.img : nullptr;
    c.text = k.text ? &t : nullptr;
    VMemory screenTarget(1, 1, 16);
    drawObj.pMem = &screenTarget;
    EXPECT_EQ(c.collectPrintData(page, k.flags), k.result);
    EXPECT_EQ(drawObj.pMem, &screenTarget);  // the target comes back
    drawObj.pMem = nullptr;
    EXPECT_EQ(page.getMemPixel(pic.x2, pic.y2), k.picPrinted ? kPic : kWhite);
    EXPECT_EQ(page.getMemPixel(ink.x, ink.y), k.inkPrinted ? kInk : (k.picPrinted ? kPic : kWhite));
    // Beyond the picture the component prints nothing (colour 0 transparent).
    EXPECT_EQ(page.getMemPixel(30 + 20, 20 + 14), kWhite);
    if (!t.targets.empty()) {
      EXPECT_EQ(t.seen, VRect(0, 0, 24, 16));
      EXPECT_NE(t.targets[0], &c.memory);
    }
    EXPECT_EQ(c.memory.getMemPixel(3, 3), kFace);  // the screen face is untouched
    EXPECT_EQ(tempHeapObj.usedBytes(), 0);
  }
}

TEST_F(CmpPrintTest, PictureWithAlphaPrintsThroughItsPlaneAndLeavesTheScreenPairAlone) {
  // 16 x 12 of kPic, opaque in the left half only.
  testkit::ProjectBuilder::Picture rec;
  rec.width = 16;
  rec.height = 12;
  rec.bpp = 16;
  for (int i = 0; i < 16 * 12; ++i) {
    rec.pixels.push_back(static_cast<unsigned char>(kPic & 0xFF));
    rec.pixels.push_back(static_cast<unsigned char>(kPic >> 8));
    rec.alpha.push_back(i % 16 < 8 ? 255 : 0);
  }
  const testkit::ProjectBuilder::Bytes bytes = testkit::ProjectBuilder::pictureRecord(rec, 16);
  VTmpBgBuf src;
  src.setDepths(16, 16);
  src.setMemSource(bytes.data(), bytes.size());
  ASSERT_EQ(src.readBgData(0), 1);
  VImage img;
  ASSERT_EQ(img.prepare(&src, VRect(0, 0, 16, 12)), 1);
  ASSERT_NE(img.alphaMem(), nullptr);
  PrintCmp c(&win, VRect(0, 0, 16, 12), 0);
  EXPECT_EQ(c.outputBmpVectTextPrintData(page, 0x8, &img, nullptr, nullptr), 1);
  EXPECT_EQ(colours(VRect(30, 20, 8, 12)), std::set<uint32_t>{kPic});
  EXPECT_EQ(colours(VRect(38, 20, 8, 12)), std::set<uint32_t>{kWhite});
  EXPECT_EQ(c.imgAlpha[0].image, nullptr);
  EXPECT_FALSE(c.imgAlpha[0].hasAlpha());
}

// A picture of 1 bit a pixel prints its palette colours, as the screen
// draws them, not its packed bits.
TEST_F(CmpPrintTest, PalettePicturePrintsThroughItsPalette) {
  testkit::ProjectBuilder::Picture rec;
  rec.width = 16;
  rec.height = 12;
  rec.bpp = 1;
  rec.palette = {kPic, kInk};
  for (int y = 0; y < 12; ++y)
    for (int b = 0; b < 4; ++b) rec.pixels.push_back(b == 0 ? 0x0F : 0x00);  // pixels 0..3 of each row: index 1
  const testkit::ProjectBuilder::Bytes bytes = testkit::ProjectBuilder::pictureRecord(rec, 16);
  VTmpBgBuf src;
  src.setDepths(16, 16);
  src.setMemSource(bytes.data(), bytes.size());
  ASSERT_EQ(src.readBgData(0), 1);
  VImage img;
  ASSERT_EQ(img.prepare(&src, VRect(0, 0, 16, 12)), 1);
  ASSERT_EQ(img.bpp, 1);
  PrintCmp c(&win, VRect(0, 0, 16, 12), 0);
  EXPECT_EQ(c.outputBmpVectTextPrintData(page, 0x8, &img, nullptr, nullptr), 1);
  EXPECT_EQ(colours(VRect(30, 20, 4, 12)), std::set<uint32_t>{kInk});
  EXPECT_EQ(colours(VRect(34, 20, 12, 12)), std::set<uint32_t>{kPic});
}

TEST_F(CmpPrintTest, EachPartIsBinarisedWithFlag10000) {
  Picture p;
  InkText t;
  PrintCmp c(&win, VRect(0, 0, 24, 16), 0);
  EXPECT_EQ(c.outputBmpVectTextPrintData(page, 0x10009, &p.img, nullptr, &t), 1);
  const std::set<uint32_t> seen = colours(VRect(30, 20, 24, 16));
  for (uint32_t v : seen) EXPECT_TRUE(v == kWhite || v == kDark) << std::hex << v;
  EXPECT_TRUE(seen.count(kDark) == 1);
}

TEST_F(CmpPrintTest, MemoryThroughImageAlphaRecord) {
  PrintCmp c(&win, VRect(0, 0, 24, 16), 0);
  VMemory src(10, 4, 16);
  fill(src, kFace);
  for (int y = 0; y < 4; ++y) src.setMemPixel(0, y, 0, 5);  // left half transparent
  ASSERT_TRUE(c.imgAlpha[1].createMem(VSize(10, 4)));
  fill(*c.imgAlpha[1].image, kPic);
  fill(*c.imgAlpha[1].mask, 255);
  c.imgAlpha[1].flags |= VImgAlphaInf::kHasAlpha;
  EXPECT_EQ(c.mem2PrintData(page, 0, src, VRect(2, 3, 10, 4), 1), 1);
  EXPECT_EQ(page.getMemPixel(32, 23), kPic);
  EXPECT_EQ(page.getMemPixel(38, 26), kFace);
  EXPECT_EQ(page.getMemPixel(42, 23), kWhite);
  EXPECT_EQ(c.mem2PrintData(page, 0, src, VRect(), 1), 0);
  EXPECT_EQ(tempHeapObj.usedBytes(), 0);
}

TEST_F(CmpPrintTest, ScratchTheTemporaryHeapRefusesLeavesThatPartOutAndThePrintGoesOn) {
  // 60 x 40 needs 4800 bytes, 4 x 4 needs 32: only the small ones fit.
  win.frame = VRect(0, 0, 200, 100);
  Picture p;
  PrintCmp big(&win, VRect(0, 0, 60, 40), 0);
  big.face = true;
  big.picture = &p.img;
  big.insert(&win.cmpList);
  PrintCmp small(&win, VRect(64, 0, 4, 4), 0);
  small.face = true;
  small.picture = &p.img;
  small.insert(&win.cmpList);
  PrintCmp bigCopy(&win, VRect(0, 44, 60, 10), VCmpBase::kPrintPicture);
  bigCopy.insert(&win.cmpList);
  PrintCmp smallCopy(&win, VRect(64, 44, 4, 4), VCmpBase::kPrintPicture);
  smallCopy.insert(&win.cmpList);

  ASSERT_EQ(tempHeapObj.create(4096), 1);
  void* hog = tempHeapObj.allocate(4096 - 64);
  ASSERT_NE(hog, nullptr);
  VUxHmiScr::curPrintFunc = 0x10008;  // monochrome: the copies need scratch too
  EXPECT_EQ(win.collectPrintData(page, 0x8), 1);
  EXPECT_EQ(colours(VRect(0, 0, 60, 40)), std::set<uint32_t>{kWhite});
  EXPECT_EQ(colours(VRect(0, 44, 60, 10)), std::set<uint32_t>{kWhite});
  EXPECT_EQ(colours(VRect(64, 0, 4, 4)), std::set<uint32_t>{kPic});
  EXPECT_EQ(colours(VRect(64, 44, 4, 4)), std::set<uint32_t>{kDark});  // kFace binarised
  VMemory src(60, 40, 16);
  fill(src, kFace);
  EXPECT_EQ(big.mem2PrintData(page, 0, src, VRect(0, 0, 60, 40), 0), 0);
  EXPECT_EQ(tempHeapObj.usedBytes(), 4096 - 64);
  tempHeapObj.freeCell(hog);
}

}  // namespace
