// TrueType through the run-time FreeType binding: nothing before the loading
// thread is done, then sizes, code 0, grey coverage into the alpha target or
// mono ink in the font colour, the one-line alignments, byte texts, TrueType
// label texts, a glyph larger than the old fixed buffer and the glyph cache.
// Skipped where the build has no FreeType.
#include "graphics/VTtf.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/VPLCErrInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/regs/VLwObj.h"
#include "graphics/VText.h"
#include "graphics/VTextDraw.h"
#include "testkit/AppDirFixture.h"
#include "testkit/SramFixture.h"

namespace {

using testkit::AppDir;

// Packs the font number above the colour, so the colour must stay within the lower 24 bits.
// Alignment 0 is the left edge.
VFont ttf(int number, int size, uint32_t colour = 0x1234, int align = 0) {
  VFont f;
  f.color = (static_cast<uint32_t>(number) << 24) | colour;
  f.size = static_cast<int16_t>(size);
  f.align = static_cast<uint8_t>(align);
  return f;
}

// Counts ink in the inclusive column range x1 to x2. A negative x2 means the last column, and
// passing the same value twice tests a single column.
int inked(const VMemory& m, int x1 = 0, int x2 = -1) {
  if (x2 < 0) x2 = m.width() - 1;
  int n = 0;
  for (int y = 0; y < m.height(); ++y)
    for (int x = x1; x <= x2; ++x) n += m.getMemPixel(x, y) != 0;
  return n;
}

// The loaded fonts are kept for the whole process: TearDown removes the directory but does not
// reset the loader. Tests that need fonts call load() first, and only the first such call does the
// work.
class Ttf : public LocalRegsFixture {
 protected:
  void SetUp() override {
    if (!AppDir::haveFreetype()) GTEST_SKIP() << "no FreeType in this build";
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 10));
    mapSegment(false);
    dir_ = std::make_unique<AppDir>();
    ASSERT_TRUE(dir_->ok());
    const std::string missing = dir_->populate(AppDir::Variant::kBadFont);
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  void TearDown() override {
    // The flag has to be set before dir_ is reset, or the files of a failed test would be gone.
    if (dir_ && HasFailure()) dir_->keep();
    dir_.reset();
    LocalRegsFixture::TearDown();
  }
  // Starts the loading thread once and waits for it (bounded).
  static std::string load() {
    // Returns an empty string if an earlier test already loaded the fonts, so the loader's
    // messages are available only to the first caller.
    if (VTtfInfo::Instance()->ready()) return "";
    testing::internal::CaptureStdout();
    // EXPECT and not ASSERT, because a fatal check cannot be used in a function that returns a
    // string.
    EXPECT_TRUE(StartTtfLoader());
    EXPECT_TRUE(VTtfInfo::Instance()->waitLoaded(20000));
    return testing::internal::GetCapturedStdout();
  }
  std::unique_ptr<AppDir> dir_;
};

// The first half depends on the fonts not being loaded yet, so this test has to be the first in
// its process to call load().
TEST_F(Ttf, NothingBeforeReadyThenLoadedFonts) {
  // Installs the TrueType measuring behind VFont::charSize. It already answers before loading,
  // with a size of 0 by 0.
  VTtfInstallCharSize();
  const VFont f = ttf(1, 24);
  EXPECT_EQ(f.charSize('A', kEncUnicode), VSize(0, 0));
  VMemory m(100, 40, 16);
  m.clrMemory();
  VDraw d;
  d.pMem = &m;
  const uint16_t text[] = {'A', 'b'};
  dispOneLineTtfStr(d, text, f, VRect(0, 0, 100, 40), 2);
  EXPECT_EQ(inked(m), 0);
  EXPECT_EQ(VLwObj::Instance()->readLBDat(9902, 2), 0);

  const std::string out = load();
  ASSERT_TRUE(VTtfInfo::Instance()->ready());
  // The two status bits are 0 before loading and both set afterwards, even though one of the fonts
  // failed.
  EXPECT_EQ(VLwObj::Instance()->readLBDat(9902, 2), 3);
  // font_4.ttf cannot be opened: its message and status code 0.
  EXPECT_NE(out.find("FT_New_Face:4 Error!"), std::string::npos) << out;
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(0));
  const VSize s = f.charSize('A', kEncUnicode);
  EXPECT_GT(s.width, 0);
  EXPECT_GT(s.height, 0);
  EXPECT_GT(ttf(3, 24).charSize(0x554A, kEncUnicode).width, 0);
  // The broken font measures nothing.
  EXPECT_EQ(ttf(4, 24).charSize('A', kEncUnicode), VSize(0, 0));
}

TEST_F(Ttf, CodeZeroRendersASpace) {
  load();
  int zero[kTmCount] = {}, space[kTmCount] = {};
  // A null bitmap buffer asks for the metrics alone.
  ASSERT_EQ(VTtfInfo::Instance()->loadFontParam(ttf(1, 24), 0, nullptr, zero, 0), 1);
  ASSERT_EQ(VTtfInfo::Instance()->loadFontParam(ttf(1, 24), 32, nullptr, space, 0), 1);
  // Wrapped in vectors because comparing the arrays directly would compare their addresses.
  EXPECT_EQ(std::vector<int>(zero, zero + kTmCount), std::vector<int>(space, space + kTmCount));
  // A space has no ink but still moves the pen, so a code 0 inside a text leaves a gap.
  EXPECT_GT(zero[kTmAdvanceX], 0);
}

TEST_F(Ttf, GreyIntoTheAlphaTargetMonoInTheFontColourOtherwise) {
  load();
  const uint16_t text[] = {'W', 'g', 0x554A};
  const VFont f = ttf(3, 24, 0x1234);
  VMemory target(120, 40, 16);
  target.clrMemory();
  VDraw d;
  d.pMem = &target;
  dispOneLineTtfStr(d, text, f, VRect(0, 0, 120, 40), 3);
  int ink = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      const uint32_t v = target.getMemPixel(x, y);
      if (v == 0) continue;
      ++ink;
      // Without an alpha target there is no blending: a pixel is either untouched or has exactly
      // the font colour.
      ASSERT_EQ(v, 0x1234u) << x << "," << y;
    }
  EXPECT_GT(ink, 50);

  // Colour 0 is ink too (the scratch line keeps a mask, not the colour).
  target.clrMemory();
  VMemory black(120, 40, 16);
  black.clrMemory();
  black.setMemPixel(0, 0, 0xFFFF, 120 * 40);
  // A white ground is needed to see black ink; the count further down looks for pixels equal to 0.
  for (int y = 0; y < 40; ++y) black.setMemPixel(0, y, 0xFFFF, 120);
  d.pMem = &black;
  dispOneLineTtfStr(d, text, ttf(3, 24, 0), VRect(0, 0, 120, 40), 3);
  int blackInk = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) blackInk += black.getMemPixel(x, y) == 0;
  // The same glyphs must cover the same number of pixels whatever the colour is.
  EXPECT_EQ(blackInk, ink);

  VMemory alpha(120, 40, 8);
  alpha.setAalpha();
  alpha.clrMemory();
  target.clrMemory();
  d.pMem = &target;
  // Once an alpha target is set, the coverage goes there and pMem must stay blank.
  d.alphaTarget = &alpha;
  dispOneLineTtfStr(d, text, f, VRect(0, 0, 120, 40), 3);
  EXPECT_EQ(inked(target), 0);
  int partial = 0, full = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      const uint32_t v = alpha.getMemPixel(x, y);
      // Values between 0 and 255 are the smoothed edges; a mono rendering would give none.
      partial += v > 0 && v < 255;
      full += v == 255;
    }
  EXPECT_GT(partial, 20);
  EXPECT_GT(full, 20);
}

// Draws the line once at the left of a wide memory and then expects each alignment to be that
// picture shifted and clipped to the rectangle.
TEST_F(Ttf, OneLineAlignmentsAndOverwideLines) {
  load();
  const uint16_t text[] = {'H', 'e', 'l', 'l', 'o', ' ', 'W', 'o', 'r', 'l', 'd'};
  const int n = 11;
  // Reference: the line at the left of a wide memory.
  VMemory ref(400, 40, 8);
  ref.clrMemory();
  VDraw rd;
  rd.pMem = &ref;
  dispOneLineTtfStr(rd, text, ttf(1, 24, 1), VRect(0, 0, 400, 40), n);
  // Ends as the last inked column plus one, and serves only to show that the reference really
  // contains a line.
  int w = 0;
  for (int x = 0; x < 400; ++x)
    if (inked(ref, x, x) > 0) w = x + 1;
  ASSERT_GT(w, 60);
  // Row 200 lies below the 40 rows of ref, so this call measures the line without changing the
  // reference picture.
  const VSize line = VTtfInfo::Instance()->loadOneLine(ref, ttf(1, 24, 1), text, n, 0, VPoint(0, 200));
  const int lw = line.width;  // the layout's width (pen or ink end)

  struct Case {
    int align;
    int rw;     // rectangle width
    // Positive moves the line right; negative hides its left part. With a line of 120 and a
    // rectangle of 60, right alignment gives -60 and centring -30.
    int shift;  // reference column shown at the rectangle's left edge: -shift
  };
  // Half the line's width, so the line is certain to overflow the rectangle.
  const int narrow = lw / 2;
  // In this one-line drawing 1 and 2 both align right and 3 centres, unlike label texts, where 2
  // centres.
  const std::vector<Case> cases = {
      {0, 300, 0},    {1, 300, 300 - lw},       {2, 300, 300 - lw},       {3, 300, (300 - lw) / 2},
      {0, narrow, 0}, {1, narrow, narrow - lw}, {2, narrow, narrow - lw}, {3, narrow, (narrow - lw) / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("align " + std::to_string(c.align) + " width " + std::to_string(c.rw));
    VMemory m(400, 40, 8);
    m.clrMemory();
    VDraw d;
    d.pMem = &m;
    const int left = 20;
    dispOneLineTtfStr(d, text, ttf(1, 24, 1, c.align), VRect(left, 0, c.rw, 40), n);
    int bad = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 400; ++x) {
        // Maps a column of the drawing back to the reference column it should show.
        const int rx = x - left - c.shift;
        const bool inside = x >= left && x < left + c.rw;
        const uint32_t want = inside && rx >= 0 && rx < 400 ? ref.getMemPixel(rx, y) : 0;
        // Compares ink against no ink, not the pixel values themselves.
        bad += (m.getMemPixel(x, y) != 0) != (want != 0);
      }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(inked(m), 0);
  }
}

TEST_F(Ttf, ByteTextsCutAt1024UnitsAndAlignment3CountsToTheZero) {
  load();
  // d points at the m of the same object, so a Draw is used in place and must not be copied.
  struct Draw {
    VMemory m{300, 40, 8};
    VDraw d;
    Draw() {
      m.clrMemory();
      d.pMem = &m;
    }
    bool operator==(const Draw& o) const {
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x)
          if (m.getMemPixel(x, y) != o.m.getMemPixel(x, y)) return false;
      return true;
    }
  };
  const VRect r(10, 0, 200, 40);
  // 1023 dots, a W, then bars. Right-aligned, an overwide line shows its
  // right end: the W last when the bytes are cut at 1024.
  std::vector<uint8_t> bytes(1023, '.');
  // The W is unit 1024, the last one kept; the 76 bars after it bring the text to 1100 units.
  bytes.push_back('W');
  bytes.insert(bytes.end(), 76, '|');
  bytes.push_back(0);
  // Leaves out the terminating zero, because the unit version is given its length explicitly.
  const std::vector<uint16_t> all(bytes.begin(), bytes.end() - 1);
  Draw cut, first1024, whole;
  dispOneLineString(cut.d, bytes.data(), ttf(1, 24, 1, 1), r, -1, 0);
  dispOneLineTtfStr(first1024.d, all.data(), ttf(1, 24, 1, 1), r, 1024);
  dispOneLineTtfStr(whole.d, all.data(), ttf(1, 24, 1, 1), r, 1100);
  EXPECT_GT(inked(cut.m), 0);
  EXPECT_TRUE(cut == first1024);
  // Shows that the cut matters: the uncut line ends in bars at the right edge, not in the W.
  EXPECT_FALSE(cut == whole);

  // "AB\0CD", 5 bytes: alignment 3 centres the units before the 0, the
  // others draw all five (the 0 as a space).
  const uint8_t text[] = {'A', 'B', 0, 'C', 'D'};
  const uint16_t ab[] = {'A', 'B'};
  const uint16_t five[] = {'A', 'B', ' ', 'C', 'D'};
  for (int align : {0, 3}) {
    SCOPED_TRACE(align);
    Draw got, want;
    dispOneLineString(got.d, text, ttf(1, 24, 1, align), r, 5, 0);
    // Builds the expected picture from units: two of them when centred, all five with a space in
    // place of the 0 otherwise.
    dispOneLineTtfStr(want.d, align == 3 ? ab : five, ttf(1, 24, 1, align), r, align == 3 ? 2 : 5);
    EXPECT_GT(inked(got.m), 0);
    EXPECT_TRUE(got == want);
  }
}

TEST_F(Ttf, LabelTextLinesAlignedInAnyColourIncludingBlack) {
  load();
  const VRect r(10, 5, 200, 80);
  const int gap = 3;
  const std::vector<std::vector<uint16_t>> lines = {{'H', 'i', 'g'}, {'W', 'o', 'r', 'l', 'd'}};
  // Reference ink of each line at the left of an r-high memory, and its size.
  std::vector<std::unique_ptr<VMemory>> refs;
  std::vector<VSize> sizes;
  for (const auto& l : lines) {
    refs.push_back(std::make_unique<VMemory>(r.width(), r.height(), 8));
    refs.back()->clrMemory();
    // Taken at no extra character gap, the size of each line gives the step to the next one and
    // the slack used for aligning.
    sizes.push_back(VTtfInfo::Instance()->loadOneLine(*refs.back(), ttf(1, 24, 1), l.data(), static_cast<int>(l.size()),
                                                      0, VPoint(0, 0)));
    ASSERT_GT(sizes.back().width, 0);
  }
  std::vector<uint16_t> units = lines[0];
  units.push_back(VString::kCr);
  units.insert(units.end(), lines[1].begin(), lines[1].end());

  struct Case {
    uint8_t align;  // 1 right, 2 centred, others left
    uint32_t colour;
  };
  for (const Case c : {Case{0, 0x001F}, Case{0, 0}, Case{1, 0}, Case{2, 0xF800}, Case{3, 0}}) {
    SCOPED_TRACE("align " + std::to_string(c.align) + " colour " + std::to_string(c.colour));
    VMemory m(240, 100, 16);
    // White ground, so that text in colour 0 can be told apart from untouched pixels.
    for (int y = 0; y < 100; ++y) m.setMemPixel(0, y, 0xFFFF, 240);
    drawObj.pMem = &m;
    // No record is read for offset -1; font and text are set by hand below.
    VLabeltext t(-1);
    t.font = ttf(1, 24, c.colour, c.align);
    ASSERT_EQ(t.str.setUnits(units.data(), static_cast<int>(units.size())), 1);
    // The line gap is counted after the last line too, as with bitmap fonts.
    EXPECT_EQ(t.output(r, gap, 0, 0), sizes[0].height + gap + sizes[1].height + gap);
    // m ends with this pass of the loop while drawObj is global, so the pointer must not outlive
    // it.
    drawObj.pMem = nullptr;

    int bad = 0, ink = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 240; ++x) {
        bool want = false;
        int ly = r.y1;
        for (size_t i = 0; i < lines.size(); ++i) {
          const int slack = r.width() - sizes[i].width;
          // Each line is shifted by its own slack: all of it for right alignment, half of it when
          // centred.
          const int lx = r.x1 + (c.align == 1 ? slack : c.align == 2 ? slack / 2 : 0);
          const int rx = x - lx, ry = y - ly;
          if (rx >= 0 && rx < sizes[i].width && ry >= 0 && ry < sizes[i].height)
            want = want || refs[i]->getMemPixel(rx, ry) != 0;
          ly += sizes[i].height + gap;
        }
        const uint32_t v = m.getMemPixel(x, y);
        ink += want;
        // Checks every pixel, so stray ink outside the lines counts as an error just like missing
        // ink.
        bad += v != (want ? c.colour : 0xFFFFu);
      }
    EXPECT_GT(ink, 200);
    EXPECT_EQ(bad, 0);
  }

  // With an 8-bit alpha target the coverage goes there, grey.
  VMemory m(240, 100, 16), alpha(240, 100, 8);
  m.clrMemory();
  alpha.setAalpha();
  alpha.clrMemory();
  drawObj.pMem = &m;
  drawObj.alphaTarget = &alpha;
  VLabeltext t(-1);
  t.font = ttf(1, 24, 0);
  t.str.setUnits(units.data(), static_cast<int>(units.size()));
  t.output(r, gap, 0, 0);
  drawObj.pMem = nullptr;
  // Both pointers refer to locals of this test, and a leftover alpha target would divert the
  // drawing of later tests.
  drawObj.alphaTarget = nullptr;
  EXPECT_EQ(inked(m), 0);
  int partial = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 240; ++x) partial += alpha.getMemPixel(x, y) > 0 && alpha.getMemPixel(x, y) < 255;
  EXPECT_GT(partial, 20);
}

TEST_F(Ttf, LargeCjkGreyGlyphIsSizedFromItsBitmap) {
  load();
  const VFont f = ttf(3, 144);
  int mt[kTmCount] = {};
  // Asks for the metrics only; width times rows is the size in bytes of the grey bitmap, one byte
  // a pixel.
  ASSERT_EQ(VTtfInfo::Instance()->loadFontParam(f, 0x9F98, nullptr, mt, kTtfGrey), 1);
  // The precondition of the test: the glyph has to exceed the fixed buffer, otherwise the checks
  // below prove nothing.
  ASSERT_GT(static_cast<int64_t>(mt[kTmWidth]) * mt[kTmRows], kTtfGlyphBytes);
  // The fixed-buffer form skips it rather than write past the buffer.
  std::vector<char> fixed(kTtfGlyphBytes);
  EXPECT_EQ(VTtf2Matrix(3, 0x9F98, 0, 144, kTtfGrey, fixed.data(), nullptr), 0);

  VMemory alpha(260, 260, 8);
  alpha.setAalpha();
  alpha.clrMemory();
  VSize out[2];
  // Measures the glyph from its own bitmap size, so the one refused above is drawn in full here.
  ASSERT_EQ(VTtfInfo::Instance()->loadOneChar(alpha, f, 0x9F98, VPoint(10, 10), out), 1);
  EXPECT_GT(out[0].width, 150);
  EXPECT_GT(out[1].width, 150);
  EXPECT_GT(inked(alpha), 5000);
  // Half off the memory: clipped, no write outside.
  VMemory small(64, 64, 8);
  small.setAalpha();
  small.clrMemory();
  // Clipping is not a failure: the call still returns 1 for a glyph that is partly outside.
  EXPECT_EQ(VTtfInfo::Instance()->loadOneChar(small, f, 0x9F98, VPoint(-40, -40), out), 1);
}

// Entries are told apart by font, character, size and mode. The test compares pointers to detect a
// hit and contents to show that a cached glyph equals a newly rendered one.
TEST_F(Ttf, GlyphCacheServesFreshRenderingsPerSizeAndIsReaped) {
  load();
  // Earlier tests in the process may have filled the cache, and the counts below start from zero.
  VTtfDropGlyphs();
  const int grey = kTtfGrey;
  const VGlyphPtr first = VTtfGlyph(1, 'g', 0, 24, grey);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(VTtfGlyph(1, 'g', 0, 24, grey), first);  // a hit
  EXPECT_EQ(VTtfGlyphCount(), 1u);
  // Another size and the other mode are entries of their own.
  const VGlyphPtr big = VTtfGlyph(1, 'g', 0, 30, grey), mono = VTtfGlyph(1, 'g', 0, 24, 0);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(mono, nullptr);
  EXPECT_GT(big->mt[kTmAdvanceX], first->mt[kTmAdvanceX]);
  EXPECT_EQ(VTtfGlyphCount(), 3u);
  EXPECT_EQ(VTtfGlyph(1, 'g', 0, 24, grey), first);
  // The hit is what a fresh rendering gives, the face set to another size
  // in between.
  VTtfDropGlyphs();
  // Renders at size 30 first, so that the face is set to another size when the 24 glyph is made
  // again.
  ASSERT_NE(VTtfGlyph(1, 'g', 0, 30, grey), nullptr);
  const VGlyphPtr fresh = VTtfGlyph(1, 'g', 0, 24, grey);
  ASSERT_NE(fresh, nullptr);
  // first is still held here, so a different pointer proves that the glyph was rendered anew and
  // not found in the cache.
  EXPECT_NE(fresh, first);
  EXPECT_EQ(std::vector<int>(fresh->mt, fresh->mt + kTmCount), std::vector<int>(first->mt, first->mt + kTmCount));
  EXPECT_EQ(fresh->bits, first->bits);

  // A line drawn warm is the line drawn cold.
  const uint16_t text[] = {'W', 'a', 'v', 'e', 0x554A, 'g'};
  VMemory cold(200, 40, 8), warm(200, 40, 8);
  for (VMemory* m : {&cold, &warm}) {
    m->setAalpha();
    m->clrMemory();
  }
  VTtfDropGlyphs();
  // The cache was just emptied, so this line renders its glyphs, and the identical call below
  // finds them cached.
  VTtfInfo::Instance()->loadOneLine(cold, ttf(3, 24), text, 6, 1, VPoint(2, 2));
  EXPECT_GT(VTtfGlyphCount(), 0u);
  VTtfInfo::Instance()->loadOneLine(warm, ttf(3, 24), text, 6, 1, VPoint(2, 2));
  EXPECT_GT(inked(cold), 100);
  int differ = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) differ += cold.getMemPixel(x, y) != warm.getMemPixel(x, y);
  EXPECT_EQ(differ, 0);

  // The memory-pressure reapers drain it.
  EXPECT_GT(VTtfGlyphBytes(), 0u);
  const int64_t oldNorm = VSysHeapRecord::guiHeapMemNorm;
  // The lowest possible norm makes whatever heap is in use count as too much, so the reapers have
  // to act.
  VSysHeapRecord::guiHeapMemNorm = INT64_MIN;
  ReapMemorys();
  // Restored before the checks, because the norm is global and later tests depend on it.
  VSysHeapRecord::guiHeapMemNorm = oldNorm;
  EXPECT_EQ(VTtfGlyphCount(), 0u);
  EXPECT_EQ(VTtfGlyphBytes(), 0u);
}

}  // namespace
