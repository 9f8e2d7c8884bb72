// Text drawing rates in glyphs per second. A 40-character bitmap line of the
// synthetic project libraries at sizes 16 and 48, beside a raster-op-0 bitBlt
// of the finished line; a 40-character TrueType line of DejaVuSans 24 through
// the run-time binding, mono and grey, with the glyph cache warm and emptied
// before each line (cold), beside FreeType's own FT_Load_Glyph +
// FT_Render_Glyph of the same glyphs at the same char size and resolution,
// the size set once. Ratio lines at the end: line time over FreeType's.
#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VFont.h"
#include "graphics/VMemory.h"
#include "graphics/VTextDraw.h"
#include "graphics/VTtf.h"
#include "testkit/AppDirFixture.h"
#include "testkit/ProjectBuilder.h"

#if PANEL_BENCH_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace {

// The array has room for exactly 40 characters and the terminator, so a longer text does not
// compile and a shorter one would pad the line with zero characters.
constexpr int kChars = 40;
const char kLine[kChars + 1] = "The quick brown fox jumps over 1234567.,";

// The synthetic font segment as the open project, and the application
// directory with FreeType and the fonts, loaded once.
struct Env {
  std::unique_ptr<testkit::AppDir> dir;
  std::unique_ptr<testkit::ProjectBuilder::Image> image;
  // Empty when the TrueType fonts are ready, otherwise the reason that the TrueType rows report
  // when they skip themselves.
  std::string ttfMissing;

  Env() {
    testkit::ProjectBuilder b;
    b.setFontSegment({});
    image = std::make_unique<testkit::ProjectBuilder::Image>(b.build());
    pfile = VHmiFile::fromMemory(image->bytes().data(), image->size());
    const uint32_t tab = image->offsetOf(testkit::ProjectBuilder::Part::StrLibTable);
    // The table starts with its entry count, cut here to kStrLibSlots so the loop cannot write
    // past the slots of str_lib_offset.
    const uint32_t n = std::min<uint32_t>(image->u32At(tab), kStrLibSlots);
    // The 32-bit offsets follow the count, so entry 3 is read at tab + 16.
    for (uint32_t i = 0; i < n; ++i) str_lib_offset[i] = image->u32At(tab + 4 + 4 * uint64_t{i});
    str_lib_count = static_cast<int>(n);
    VFont::initFontTab();
    dir = std::make_unique<testkit::AppDir>();
    ttfMissing = !dir->ok() ? "no application directory" : dir->populate(testkit::AppDir::Variant::kFull);
    // The loader starts only when the step before left no error text, so the first failure is the
    // one reported.
    if (ttfMissing.empty() &&
        (!StartTtfLoader() || !VTtfInfo::Instance()->waitLoaded(20000) || !VTtfInfo::Instance()->ready()))
      ttfMissing = "the TrueType fonts did not load";
  }
};

// Built on the first call and then shared. Each benchmark calls it ahead of its timed loop, which
// keeps the loading out of the measured rates.
Env& env() {
  static Env e;
  return e;
}

// The top byte of the colour carries ttf and the low bits the text colour: ttf 1 gives 0x0100001F,
// ttf 0 gives 0x0000001F.
VFont font(int size, int ttf) {
  VFont f;
  f.color = VColor(static_cast<uint32_t>(ttf) << 24 | 0x001F);
  f.size = static_cast<int16_t>(size);
  return f;
}

void BM_BitmapLine(benchmark::State& state) {
  env();
  const int size = static_cast<int>(state.range(0));
  const VFont f = font(size, 0);
  // One size-wide cell per character: size 16 makes a 640 x 24 surface, size 48 one of 1920 x 56.
  VMemory m(kChars * size, size + 8, 16);
  VDraw d;
  d.pMem = &m;
  const VRect r(0, 0, m.width(), m.height());
  for (auto _ : state) {
    dispOneLineString(d, reinterpret_cast<const uint8_t*>(kLine), f, r, kChars, kTextSingleByte);
    benchmark::DoNotOptimize(m.data());
  }
  // Counting 40 items per iteration turns the reported items per second into glyphs per second.
  state.SetItemsProcessed(state.iterations() * kChars);
}

void BM_BitmapLineBlit(benchmark::State& state) {
  env();
  const int size = static_cast<int>(state.range(0));
  VMemory line(kChars * size, size + 8, 16), dst(kChars * size, size + 8, 16);
  line.clrMemory();
  VDraw d;
  d.pMem = &line;
  // The line is drawn once, before the loop, so only the copy is timed.
  dispOneLineString(d, reinterpret_cast<const uint8_t*>(kLine), font(size, 0), VRect(0, 0, line.width(), line.height()),
                    kChars, kTextSingleByte);
  for (auto _ : state) {
    bitBlt(line, dst, VPoint(0, 0), VPoint(0, 0), line.width(), line.height(), 0);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kChars);
}

void BM_TtfLine(benchmark::State& state) {
  Env& e = env();
  if (!e.ttfMissing.empty()) {
    state.SkipWithError(e.ttfMissing.c_str());
    return;
  }
  const bool grey = state.range(0) != 0;
  const bool cold = state.range(1) != 0;
  uint16_t units[kChars];
  // Going through uint8_t keeps a character above 0x7F from being sign-extended into a wrong
  // 16-bit unit.
  for (int i = 0; i < kChars; ++i) units[i] = static_cast<uint8_t>(kLine[i]);
  VMemory m(1000, 40, 16), alpha(1000, 40, 8);
  alpha.setAalpha();
  VDraw d;
  d.pMem = &m;
  // Only the grey rows attach the 8-bit surface; in the mono rows it stays allocated but
  // unattached.
  if (grey) d.alphaTarget = &alpha;
  const VFont f = font(24, 1);
  for (auto _ : state) {
    // Dropping the glyphs happens inside the timed loop, so the cold rows include its cost as well
    // as that of rendering the glyphs again.
    if (cold) VTtfDropGlyphs();
    dispOneLineTtfStr(d, units, f, VRect(0, 0, 1000, 40), kChars);
    benchmark::DoNotOptimize(m.data());
    benchmark::DoNotOptimize(alpha.data());
  }
  state.SetItemsProcessed(state.iterations() * kChars);
}

#if PANEL_BENCH_FREETYPE
void BM_FreetypeLine(benchmark::State& state) {
  Env& e = env();
  if (!e.ttfMissing.empty()) {
    state.SkipWithError(e.ttfMissing.c_str());
    return;
  }
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, e.dir->path("font_1.ttf").c_str(), 0, &face) != 0) {
    state.SkipWithError("FreeType cannot open font_1.ttf");
    // The library may already be initialised when opening the face fails, so it is released before
    // leaving.
    if (lib != nullptr) FT_Done_FreeType(lib);
    return;
  }
  // Char sizes are in 1/64 point: 24 * 64 = 1536 is 24 points, which at 96 dpi gives 32 pixels per
  // em. Width 0 means the same as the height.
  FT_Set_Char_Size(face, 0, 24 * 64, 96, 96);
  const FT_Render_Mode mode = state.range(0) != 0 ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
  FT_UInt index[kChars];
  // Character lookup is done ahead of the loop, so the baseline times loading and rendering only.
  for (int i = 0; i < kChars; ++i) index[i] = FT_Get_Char_Index(face, static_cast<uint8_t>(kLine[i]));
  for (auto _ : state) {
    for (int i = 0; i < kChars; ++i) {
      FT_Load_Glyph(face, index[i], FT_LOAD_DEFAULT);
      // The face has one glyph slot that the next load overwrites, so each glyph is rendered
      // before moving on.
      FT_Render_Glyph(face->glyph, mode);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * kChars);
  // The face belongs to the library and is released first.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
#endif

BENCHMARK(BM_BitmapLine)->Arg(16)->Arg(48);
BENCHMARK(BM_BitmapLineBlit)->Arg(16)->Arg(48);
// These argument names and values become part of the row names, such as
// "BM_TtfLine/grey:1/cold:0", which the pairs in main must match exactly.
BENCHMARK(BM_TtfLine)->ArgNames({"grey", "cold"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});
#if PANEL_BENCH_FREETYPE
BENCHMARK(BM_FreetypeLine)->ArgName("grey")->Arg(0)->Arg(1);
#endif

}  // namespace

// Warm and cold rows share one FreeType row per mode, since the baseline has no cache argument.
int main(int argc, char** argv) {
  return benchratio::runWithRatios(
      argc, argv,
      {
          {"text/freetype_mono_warm", "BM_TtfLine/grey:0/cold:0", "BM_FreetypeLine/grey:0"},
          {"text/freetype_grey_warm", "BM_TtfLine/grey:1/cold:0", "BM_FreetypeLine/grey:1"},
          {"text/freetype_mono_cold", "BM_TtfLine/grey:0/cold:1", "BM_FreetypeLine/grey:0"},
          {"text/freetype_grey_cold", "BM_TtfLine/grey:1/cold:1", "BM_FreetypeLine/grey:1"},
      });
}
