/*
 * Exercises the widget base class through TestWidget doubles: default state, the refresh timer,
 * dirty-rectangle hits, forwarded presses, scroll bar installation, and BMP heads and files. The
 * code under test reads process-wide state (system_info, timer_info, drawObj.pMem, the current
 * window and the bar maker), so tests set what they need and put it back before their locals die.
 * The head tests fix the layout that the file tests then rely on: 54 bytes of heads, a mask or
 * grey table, and padded rows stored bottom up. The file tests paint a widget's memory, call
 * save2Bmp on a path inside the fixture and compare the raw bytes read back with slurp.
 */
#include "screen/VUxWidget.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VTimer.h"
#include "core/heap/VHashFrm.h"
#include "graphics/VDraw.h"
#include "testkit/PanelRootFixture.h"
#include "tests/screen/WidgetDoubles.h"

namespace {

// Sets the screen depth for one scope. The whole of system_info is copied before the depth changes
// and the whole is written back, so any other field a test alters meanwhile is undone too.
class ScreenDepth {
 public:
  explicit ScreenDepth(int bits) : saved_(system_info) { system_info.bitsPerPixel = bits; }
  ~ScreenDepth() { system_info = saved_; }

 private:
  VSystemInfo saved_;
};

// Reads the bytes unchanged in binary mode. A file that cannot be opened yields an empty string,
// so the size checks in the callers are what catch a missing file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- base state, slots, gates --------------------------------------------

TEST(VUxWidget, ConstructionAndDefaultSlots) {
  // A made-up address that must only be copied and compared; there is no object behind it.
  auto* parent = reinterpret_cast<VManageWindow*>(0x1000);
  VUxWidget::curOperWindow = parent;
  TestWidget w;
  // Cleared before the checks, so parentWin can only match if the widget took its own copy during
  // construction.
  VUxWidget::curOperWindow = nullptr;
  EXPECT_EQ(w.parentWin, parent);
  EXPECT_EQ(w.flags, 1u);
  EXPECT_EQ(w.recordOffset, 0);
  EXPECT_EQ(w.counter, 0);
  // Corners are inclusive, so a right edge of -1 with a left edge of 0 gives width -1 - 0 + 1 = 0:
  // a new widget covers nothing.
  EXPECT_EQ(w.frame, VRect::corners(0, 0, -1, -1));
  EXPECT_EQ(w.localRect, VRect::corners(0, 0, -1, -1));
  EXPECT_EQ(w.refreshStamp, 0u);
  EXPECT_EQ(w.holdCount, 0);
  EXPECT_EQ(w.idleCount, 0xFFFF);
  EXPECT_EQ(w.trigTarget, nullptr);

  const VPen pen = w.getFrame();
  EXPECT_EQ(pen.style, kPenSolid);
  EXPECT_EQ(pen.width, 0);
  EXPECT_EQ(pen.color.value, 0u);
  EXPECT_EQ(w.isLocking(), 0);
  w.flags |= VUxWidget::kBusy;
  // The answer is 2, not 1, so callers have to test for nonzero.
  EXPECT_EQ(w.isLocking(), 2);

  // Scroll computations divide by the content size.
  const VBrowseInfo bi = w.getBrowseInfo();
  EXPECT_EQ(bi.x, 0);
  EXPECT_EQ(bi.y, 0);
  EXPECT_EQ(bi.width, 1);
  EXPECT_EQ(bi.height, 1);

  // Names are looked up in the base class through this reference, so a TestWidget member that
  // hides one does not get in the way; virtual calls still dispatch.
  VUxWidget& base = w;
  EXPECT_EQ(base.canOffsetReg(), 1);
  EXPECT_EQ(base.doOffsetReg(), 1);
  VRect hot[4];
  EXPECT_EQ(base.hotRects(hot), 0);
  // The OR is 0 only if every call returned 0, which lets one expectation cover the group; a
  // failure does not tell which call it was.
  EXPECT_EQ(base.doUp() | base.doDown() | base.doNext() | base.doPrev() | base.doExe() | base.doEsc(), 0);
  EXPECT_EQ(base.dealButtonUp() | base.dealTouchMov() | base.dealDblClick() | base.wheel(3), 0);
  EXPECT_EQ(base.browseTo(5, 5) | base.browseBy(1, 1) | base.stepBrowsH(1) | base.stepBrowsV(1), 0);
}

TEST(VUxWidget, UpdateLocaltimeAcrossTheTickWrapAndWithZero) {
  TestWidget w;
  // Eight ticks before the 32-bit counter wraps to 0.
  const uint32_t start = 0xFFFFFFF8u;
  timer_info.store(start);
  // An interval of 0 passes at once and so seeds the stamp for the steps below.
  EXPECT_EQ(w.updateLocaltime(0), 1);
  EXPECT_EQ(w.refreshStamp, start);

  struct Step {
    uint32_t tick;
    int n;
    int expect;
    uint32_t stamp;
  };
  // The steps depend on their order, because the stamp left by one is the start of the next.
  // Elapsed time is an unsigned difference: at start + 9 the tick reads 1, and 1 - 0xFFFFFFF8 is
  // 9, still below 10. A refused call must leave the stamp alone, otherwise frequent polling would
  // keep pushing the refresh away.
  const Step steps[] = {
      {start + 9, 10, 0, start},  // one tick short
      {start + 10, 10, 1, 2},     // the tick wrapped to 2: ten ticks later
      {5, 10, 0, 2},
      {5, 0, 1, 5},  // n = 0 passes and restarts the stamp
      {14, 10, 0, 5},
      {15, 10, 1, 15},
  };
  for (const Step& s : steps) {
    timer_info.store(s.tick);
    EXPECT_EQ(w.updateLocaltime(s.n), s.expect) << "tick " << s.tick << " n " << s.n;
    EXPECT_EQ(w.refreshStamp, s.stamp) << "tick " << s.tick;
  }
  timer_info.store(0);
}

TEST(VUxWidget, IsInDirtyRts) {
  TestWidget w;
  EXPECT_EQ(w.isInDirtyRts(VRect(0, 0, 100, 100)), 0);  // no dirty rectangles
  // Two separate 10 x 10 areas, with pixels 10 to 19 free between them on both axes.
  w.dirty = {VRect::corners(0, 0, 9, 9), VRect::corners(20, 20, 29, 29)};
  struct Case {
    VRect r;
    int expect;
  };
  const Case cases[] = {
      {VRect::corners(9, 9, 15, 15), 1},                                     // shares the corner pixel
      {VRect::corners(10, 10, 19, 19), 0},                                   // the gap between them
      {VRect::corners(25, 25, 25, 25), 1},                                   // found in the second one
      {VRect::corners(30, 0, 40, 40), 0},  {VRect::corners(5, 5, 4, 4), 0},  // empty query
  };
  for (const Case& c : cases) EXPECT_EQ(w.isInDirtyRts(c.r), c.expect) << c.r.x1 << "," << c.r.y1;
}

// A widget without a target answers 0. With one, the target's own result comes back and only the
// target counts a press.
TEST(VUxWidget, TrigExeRunsTheTargetsPress) {
  TestWidget w;
  TestWidget target;
  EXPECT_EQ(w.trigExe(), 0);
  target.pressResult = 7;
  w.setTrigExe(&target);
  EXPECT_EQ(w.trigExe(), 7);
  EXPECT_EQ(target.presses, 1);
  EXPECT_EQ(w.presses, 0);
}

TEST(VUxWidget, ReadyToRedrawClearsAndTargetsTheMemory) {
  TestWidget w(VRect(0, 0, 4, 3));
  // Kept because readyToRedraw leaves the global draw target pointing into w, which is destroyed
  // at the end of the test.
  VMemory* saved = drawObj.pMem;
  w.readyToRedraw();
  EXPECT_EQ(drawObj.pMem, &w.memory);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(w.memory.getMemPixel(x, y), 0u);
  drawObj.pMem = saved;
}

// ---- browse bars -------------------------------------------------------------

class BarPart : public TestWidget {
 public:
  explicit BarPart(std::string n) : TestWidget(VRect(0, 0, 3, 3)), name(std::move(n)) {}
  std::string name;
};

// Stands in for the real bar maker and logs every call, so that the order of creation, display and
// insertion can be compared as text. It owns the parts it hands out and frees them in its
// destructor, so the checks on them have to run while the kit is alive.
class RecordingBarKit : public VBrowseBarKit {
 public:
  VUxWidget* createBar(VUxWidget* owner, unsigned opt, bool vertical) override {
    log.push_back(std::string("create bar ") + (vertical ? "V" : "H"));
    seenOwner = owner;
    seenOpt = opt;
    return keep(new BarPart("bar"));
  }
  VUxWidget* createArrow(VUxWidget* bar, int which, bool) override {
    log.push_back("create arrow " + std::to_string(which));
    // The bar is the first part kept, so this holds only if it was made before its arrows and
    // passed on to them.
    EXPECT_EQ(bar, parts.front());
    return keep(new BarPart("arrow" + std::to_string(which)));
  }
  void display(VUxWidget* part) override {
    // The cast is valid because this kit creates nothing but BarPart objects.
    auto* p = static_cast<BarPart*>(part);
    log.push_back("display " + p->name);
    // Drawn into its own cleared memory.
    EXPECT_EQ(drawObj.pMem, &p->memory);
    EXPECT_EQ(p->memory.getMemPixel(1, 1), 0u);
  }
  void insert(VListHead* list, VUxWidget* part) override {
    // Only the call is recorded; the part is not linked into the list, which therefore never holds
    // a pointer to a part the kit will delete.
    EXPECT_EQ(list, seenList);
    log.push_back("insert " + static_cast<BarPart*>(part)->name);
  }
  ~RecordingBarKit() override {
    for (VUxWidget* p : parts) delete p;
  }

  VUxWidget* keep(VUxWidget* p) {
    parts.push_back(p);
    return p;
  }

  std::vector<std::string> log;
  std::vector<VUxWidget*> parts;
  VUxWidget* seenOwner = nullptr;
  unsigned seenOpt = 0;
  VListHead* seenList = nullptr;
};

TEST(VUxWidget, BrowseBarsInOrderHiddenAndKeepPressOnlyWithOption) {
  struct Case {
    unsigned opt;
    bool vertical;
    uint32_t keep;
  };
  // Bit 0x20000 alone asks for kKeepPress. The value 0x10001 has other bits set and must not turn
  // it on.
  const Case cases[] = {{0, false, 0}, {0x10001, false, 0}, {0x20000, true, VUxWidget::kKeepPress}};
  for (const Case& c : cases) {
    RecordingBarKit kit;
    VListHead list;
    kit.seenList = &list;
    VUxWidget::setBrowseBarKit(&kit);
    TestWidget owner(VRect(0, 0, 50, 40));
    const int r = c.vertical ? owner.installVScrollBar(&list, c.opt) : owner.installHScrollBar(&list, c.opt);
    // Unregistered before the first assertion, since the kit dies at the end of this loop turn and
    // the static pointer would outlive it.
    VUxWidget::setBrowseBarKit(nullptr);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(kit.seenOwner, &owner);
    EXPECT_EQ(kit.seenOpt, c.opt);
    // All three parts exist before any is drawn, and each is drawn before it goes into the list.
    const std::vector<std::string> expect = {std::string("create bar ") + (c.vertical ? "V" : "H"),
                                             "create arrow 0",
                                             "create arrow 1",
                                             "display bar",
                                             "insert bar",
                                             "display arrow0",
                                             "insert arrow0",
                                             "display arrow1",
                                             "insert arrow1"};
    EXPECT_EQ(kit.log, expect) << "opt " << std::hex << c.opt;
    ASSERT_EQ(kit.parts.size(), 3u);
    for (VUxWidget* p : kit.parts) {
      EXPECT_EQ(p->flags & VUxWidget::kShown, 0u);
      EXPECT_EQ(p->flags & VUxWidget::kKeepPress, c.keep) << "opt " << std::hex << c.opt;
    }
  }
  // Without a registered maker nothing is installed, and still 1.
  TestWidget owner(VRect(0, 0, 50, 40));
  VListHead list;
  EXPECT_EQ(owner.installHScrollBar(&list, 0), 1);
  EXPECT_TRUE(list.isEmpty());
}

// ---- BMP heads -----------------------------------------------------------------

TEST(VUxWidget, LoadBmpInfDepthsAndTables) {
  // screen is the panel's depth and bpp the depth asked for. A request of 0, or one above the
  // screen's depth, falls back to the screen's: 24 on a 16-bit screen gives 16, and 16 on an 8-bit
  // screen gives 8.
  struct Case {
    int screen;
    int bpp;
    int depth;
    int entries;
    uint32_t compression;
    uint32_t pixelOffset;
  };
  // The pixel offset is 14 + 40 bytes of heads plus four bytes per table entry: three channel
  // masks make 54 + 12 = 66, and 256 greys make 54 + 1024 = 1078. Compression 3 is the BMP code
  // for pixels described by masks, 0 for plain ones.
  const Case cases[] = {
      {16, 0, 16, 3, 3, 54 + 12},    {16, 16, 16, 3, 3, 54 + 12},
      {16, 24, 16, 3, 3, 54 + 12},  // above the screen depth
      {16, 8, 8, 256, 0, 54 + 1024}, {8, 0, 8, 256, 0, 54 + 1024},
      {8, 16, 8, 256, 0, 54 + 1024},
  };
  for (const Case& c : cases) {
    ScreenDepth sd(c.screen);
    TestWidget w(VRect(10, 20, 6, 4), c.screen);
    VBmpFileHead fh;
    VBmpInfoHead ih;
    // Sized for the larger table; the 16-bit case fills only the first three entries.
    uint32_t pal[256] = {};
    SCOPED_TRACE(testing::Message() << "screen " << c.screen << " bpp " << c.bpp);
    EXPECT_EQ(w.loadBmpInf(fh, ih, pal, c.bpp), c.entries);
    EXPECT_TRUE(fh.isBm());
    EXPECT_EQ(ih.headSize(), 40u);
    EXPECT_EQ(ih.planes(), 1);
    EXPECT_EQ(ih.bitCount(), c.depth);
    EXPECT_EQ(ih.width(), 6);
    EXPECT_EQ(ih.height(), 4);
    EXPECT_EQ(ih.compression(), c.compression);
    const uint32_t row = c.depth == 16 ? 12 : 8;  // 6 bytes of 8-bit pixels padded to 8
    // Four rows give 48 bytes at 16 bits and 32 at 8 bits, so the whole files come to 114 and 1110
    // bytes.
    EXPECT_EQ(ih.imageSize(), row * 4);
    EXPECT_EQ(fh.pixelOffset(), c.pixelOffset);
    EXPECT_EQ(fh.fileSize(), ih.imageSize() + c.pixelOffset);
    // The byte-wise fields of the unaligned file head.
    EXPECT_EQ(vbytes::loadU32Le(fh.raw + 10), c.pixelOffset);
    // At 16 bits the table holds the 5-6-5 masks for red, green and blue. At 8 bits entry i is i *
    // 0x010101, so a stored pixel value is directly its grey level.
    if (c.depth == 16) {
      EXPECT_EQ(pal[0], 0xF800u);
      EXPECT_EQ(pal[1], 0x07E0u);
      EXPECT_EQ(pal[2], 0x001Fu);
    } else {
      EXPECT_EQ(pal[0], 0u);
      EXPECT_EQ(pal[1], 0x010101u);
      EXPECT_EQ(pal[255], 0xFFFFFFu);
    }
  }
}

TEST(VUxWidget, FrameHeightAtMostZeroGivesBmpHeightOne) {
  ScreenDepth sd(16);
  // The inclusive corners give heights of 4 - 5 + 1 = 0 and 1 - 5 + 1 = -3. Both must end up as
  // one row of 8 pixels, which is 16 bytes.
  for (const VRect& f : {VRect::corners(0, 5, 7, 4), VRect::corners(0, 5, 7, 1)}) {
    TestWidget w(f);
    VBmpFileHead fh;
    VBmpInfoHead ih;
    // No table is wanted here, and a null pointer is accepted for it.
    w.loadBmpInf(fh, ih, nullptr, 0);
    EXPECT_EQ(ih.height(), 1);
    EXPECT_EQ(ih.imageSize(), 16u);
    EXPECT_EQ(fh.fileSize(), 16u + 66u);
  }
}

TEST(VUxWidget, GreyOfRgb565) {
  struct Case {
    uint32_t c;
    int grey;
  };
  // (R8 + G8 + B8) / 3 with the low bits of each channel 0.
  const Case cases[] = {{0x0000, 0},  {0xFFFF, 249}, {0xF800, 82},  {0x07E0, 84},
                        {0x001F, 82}, {0x0821, 6},   {0x8410, 128}, {0x1234, 81}};
  // For 0x1234 the channels are 2, 17 and 20, widened to 16, 68 and 160; their sum 244 divided by
  // 3 gives 81. White reaches only 249, because (248 + 252 + 248) / 3 drops the missing low bits.
  for (const Case& c : cases) EXPECT_EQ(rgb565ToGrey(c.c), c.grey) << std::hex << c.c;
}

// ---- save2Bmp on files ----------------------------------------------------------

class WidgetBmpFile : public PanelRootFixture {
 protected:
  // A member rather than a local, so the depth holds for the whole test body and a requested depth
  // of 0 means 16 bits.
  ScreenDepth depth_{16};
};

// Distinct value per pixel and generation.
uint16_t pattern(int x, int y, int gen) { return static_cast<uint16_t>(0x1000 * gen + 0x40 * y + x + 1); }

// Fills the whole memory. Pixel (2, 1) becomes 0x1043 in generation 1 and 0x2043 in generation 2,
// so a byte in a file tells both its position and which save wrote it.
void paintPattern(TestWidget& w, int gen) {
  for (int y = 0; y < w.memory.height(); ++y)
    for (int x = 0; x < w.memory.width(); ++x) w.setPixel16(x, y, pattern(x, y, gen));
}

TEST_F(WidgetBmpFile, NewFileIsWholeWithHeadsWhateverTheRectangle) {
  TestWidget w(VRect(0, 0, 6, 4));
  paintPattern(w, 1);
  const std::string p = path("shot.bmp");
  // The rectangle covers two pixels only, yet with no file to patch the full image has to be
  // written.
  ASSERT_EQ(w.save2Bmp(p.c_str(), VRect::corners(2, 1, 3, 1), 0), 1);
  const std::string f = slurp(p);
  ASSERT_EQ(f.size(), 66u + 12u * 4u);
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // Only the owner may read or write the new file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(f.data());
  // The mask table begins straight after the 54 bytes of heads, red first.
  EXPECT_EQ(vbytes::loadU32Le(b + 54), 0xF800u);
  // Rows are stored bottom up: the top row of four starts at 66 + 3 * 12 = 102.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(vbytes::loadU16Le(b + 66 + (3 - y) * 12 + 2 * x), pattern(x, y, 1)) << x << "," << y;
}

TEST_F(WidgetBmpFile, MatchingFileIsPatchedOnlyInTheRowsOfR) {
  TestWidget w(VRect(0, 0, 6, 5));
  paintPattern(w, 1);
  const std::string p = path("shot.bmp");
  ASSERT_EQ(w.save2Bmp(p.c_str(), VRect(), 0), 1);
  const std::string before = slurp(p);
  // Every pixel in memory changes, so anything still of generation 1 afterwards was really left
  // alone in the file.
  paintPattern(w, 2);
  // r reaches past the widget: it is clipped.
  const VRect r = VRect::corners(2, 1, 40, 2);
  ASSERT_EQ(w.save2Bmp(p.c_str(), r, 0), 1);
  const std::string after = slurp(p);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 66), before.substr(0, 66));
  const unsigned char* b = reinterpret_cast<const unsigned char*>(after.data());
  const unsigned char* o = reinterpret_cast<const unsigned char*>(before.data());
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      // Pixel (2, 1), the first one patched, lies at 66 + 3 * 12 + 4 = 106.
      const size_t at = 66 + static_cast<size_t>(4 - y) * 12 + 2 * static_cast<size_t>(x);
      const bool inR = y >= 1 && y <= 2 && x >= 2;
      EXPECT_EQ(vbytes::loadU16Le(b + at), inR ? pattern(x, y, 2) : vbytes::loadU16Le(o + at)) << x << "," << y;
    }
  }
}

TEST_F(WidgetBmpFile, OtherFilesAtThePathAreRewrittenWhole) {
  TestWidget w(VRect(0, 0, 6, 4));
  paintPattern(w, 1);
  TestWidget other(VRect(0, 0, 8, 4));
  paintPattern(other, 3);
  const std::string p = path("shot.bmp");
  struct Prep {
    const char* what;
    std::string content;
  };
  // Leaves an 8-pixel-wide picture at the path, so the save of w that follows already has to
  // replace a mismatched file.
  ASSERT_EQ(other.save2Bmp(p.c_str(), VRect(), 0), 1);
  const std::string otherWidth = slurp(p);
  ASSERT_EQ(w.save2Bmp(p.c_str(), VRect(), 0), 1);
  const std::string expect = slurp(p);
  // 66 bytes of heads and masks plus the first two pixels: the heads match, but the length does
  // not.
  std::string shortened = expect.substr(0, 70);
  std::string wrongDepth = expect;
  // Byte 28 is the low byte of the BMP bit count, so only the depth differs from a matching file.
  wrongDepth[28] = 8;
  const Prep preps[] = {{"garbage longer than the image", std::string(500, 'x')},
                        {"a BMP of another width", otherWidth},
                        {"the right heads, but cut short", shortened},
                        {"another bit count", wrongDepth}};
  // The inner block closes the stream, which flushes the prepared content before save2Bmp looks at
  // the file.
  for (const Prep& pr : preps) {
    { std::ofstream(p, std::ios::binary | std::ios::trunc) << pr.content; }
    // The rectangle is a single pixel, so patching instead of rewriting would leave the prepared
    // content visible in the comparison.
    ASSERT_EQ(w.save2Bmp(p.c_str(), VRect::corners(0, 0, 0, 0), 0), 1) << pr.what;
    EXPECT_EQ(slurp(p), expect) << pr.what;
  }
}

TEST_F(WidgetBmpFile, EightBitFileHoldsTheGreyLevels) {
  TestWidget w(VRect(0, 0, 5, 2));
  const uint16_t colours[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F};
  for (int x = 0; x < 5; ++x) {
    w.setPixel16(x, 0, colours[x]);
    w.setPixel16(x, 1, 0x1234);
  }
  const std::string p = path("grey.bmp");
  // Asking for 8 bits on a 16-bit screen converts each pixel to its grey level on the way out.
  ASSERT_EQ(w.save2Bmp(p.c_str(), VRect(), 8), 1);
  const std::string f = slurp(p);
  ASSERT_EQ(f.size(), 54u + 1024u + 8u * 2u);  // rows of 5 padded to 8
  const unsigned char* b = reinterpret_cast<const unsigned char*>(f.data());
  // The same values that rgb565ToGrey gives for these five colours.
  const int greys[] = {0, 249, 82, 84, 82};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(b[1078 + 8 + x], greys[x]);  // top row is stored last
    EXPECT_EQ(b[1078 + x], 81);
  }
  for (int x = 5; x < 8; ++x) EXPECT_EQ(b[1078 + x], 0);  // padding
}

TEST_F(WidgetBmpFile, PathThatCannotBeCreatedGivesZero) {
  TestWidget w(VRect(0, 0, 6, 4));
  EXPECT_EQ(w.save2Bmp(path("missing/dir/shot.bmp").c_str(), VRect(), 0), 0);
  EXPECT_EQ(w.save2Bmp(path("disk").c_str(), VRect(), 0), 0);  // a folder
  // The failed save must not have created the parent folders either.
  EXPECT_FALSE(exists("missing"));
}

}  // namespace
