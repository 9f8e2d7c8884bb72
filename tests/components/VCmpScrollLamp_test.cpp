// The scrolling lamps in a window of the component world: when their text is
// rendered and stepped, what the drawing state asks for, what paint and print
// put where, and the record parts behind the faces. The state texts are
// replaced by a pattern text whose pixels name their text column.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "components/VCmpScrollLamp.h"
#include "components/VCmptInstall.h"
#include "core/heap/VTempHeap.h"
#include "graphics/VDraw.h"
#include "graphics/VText.h"
#include "tests/components/CmpWorld.h"

namespace {

using cmptest::CmpWorld;
using cmptest::Rec;
using B = testkit::ProjectBuilder;

constexpr uint32_t kBlue = 0x001F, kRed = 0xF800, kGreen = 0x07E0;
constexpr uint32_t kTextBase = 0x4000;  // a text pixel: kTextBase + its column
constexpr int kWinX = 20, kWinY = 10;   // the window's corner on the screen
constexpr int kX = 10, kY = 10;         // the lamps' corner in the window (50 x 20)

// Fills its rectangle with kTextBase + column, into the alpha target when
// one is set.
class PatternText : public VText {
 public:
  PatternText(int w, int h) { rect = VRect(0, 5, w, h); }
  int output(const VRect& r, int, int, int) const override {
    VMemory* m = drawObj.alphaTarget != nullptr ? drawObj.alphaTarget : drawObj.pMem;
    for (int y = r.y1; y <= r.y2; ++y)
      for (int x = r.x1; x <= r.x2; ++x) m->setMemPixel(x, y, kTextBase + static_cast<uint32_t>(x - r.x1));
    return r.height();
  }
};

// A window stand-in for paint: its memory and the dirty rectangles given.
class PaintTarget : public VUxWidget {
 public:
  PaintTarget() : VUxWidget(nullptr) {
    memory.init(200, 100, 16);
    memory.clrMemory();
  }
  void initObjMem() override {}
  int scaning() override { return 0; }
  void update() override {}
  void paint(VUxWidget*) override {}
  const VRect* getDirtyRect(int i) const override {
    return i >= 0 && i < static_cast<int>(rects.size()) ? &rects[static_cast<size_t>(i)] : nullptr;
  }
  std::vector<VRect> rects{VRect(0, 0, 200, 100)};
};

// What a memory shows over the lamp at (ox, oy): text columns by x (-1 none)
// and the other colours seen.
struct Seen {
  int lo = -1, hi = -1;  // the x range (lamp coordinates) of text pixels
  int first = -1;        // the text column at lo
  int textPixels = 0;    // all of them lie on rows 5..14
  std::map<uint32_t, int> other;
  int pixels(uint32_t v) const {
    const auto it = other.find(v);
    return it == other.end() ? 0 : it->second;
  }
};

Seen look(const VMemory& m, int ox, int oy) {
  Seen s;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 50; ++x) {
      const uint32_t v = m.getMemPixel(ox + x, oy + y);
      if (v < kTextBase || v >= kTextBase + 0x100) {
        ++s.other[v];
        continue;
      }
      if (y < 5 || y > 14) ++s.other[v];
      ++s.textPixels;
      if (s.lo < 0 || x < s.lo) {
        s.lo = x;
        s.first = static_cast<int>(v - kTextBase);
      }
      s.hi = std::max(s.hi, x);
    }
  return s;
}

B::Picture solid(uint16_t colour) { return cmptest::solidPicture(colour, 50, 20); }

B::CmpFaceId label() { return B::labelFace({0, 5, 29, 14}, {0xFFFF, 16, 0, 0}, u"T"); }

B::RegAddrBytes lb0() { return B::regAddr(0, VRegAddr::kLB, 0, 1, 0); }

// The bit lamp: OFF blue with a text, ON red without one.
Rec bitLamp(const B::CmpScroll& sc, const B::RegAddrBytes& reg = lb0()) {
  B::CmpTwoState t;
  t.textKind = 1;
  t.pictures = B::CmpFaceList{{B::pictureFace(solid(kBlue), 16), B::pictureFace(solid(kRed), 16)}};
  t.texts[0] = label();
  Rec r(26);
  r.head(kX, kY, kX + 49, kY + 19).regAddr(reg).twoState(t).scrollLamp({sc, {}});
  return r;
}

// The word lamp: values {10, 20, 30}, blue, red, green; texts for the first two.
Rec wordLamp(const B::CmpScroll& sc) {
  B::CmpMultiState m;
  m.textKind = 1;
  m.pictures = B::CmpFaceList{
      {B::pictureFace(solid(kBlue), 16), B::pictureFace(solid(kRed), 16), B::pictureFace(solid(kGreen), 16)}};
  m.texts = {label(), label(), B::CmpFaceId{0}};
  Rec r(26);
  r.head(kX, kY, kX + 49, kY + 19).regAddr(cmptest::lwBytes(0)).multiState(m).wordScrollLamp({{10, 20, 30}, sc, {}});
  return r;
}

class ScrollLamp : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    registerComponentRows();
    ASSERT_EQ(tempHeapObj.create(1 << 20), 1);
  }
  void TearDown() override {
    VTxtAlphaInf::flag = 0;
    CmpWorld::TearDown();
  }
  void openTyped(int32_t version, const std::vector<std::pair<int32_t, Rec>>& recs) {
    B::Window w = cmptest::window({});
    w.left = kWinX;
    w.top = kWinY;
    w.right = kWinX + 199;
    w.bottom = kWinY + 99;
    openRecords(version, recs, w);
  }
  // The state texts of test widths.
  static void patternTexts(VText** texts, std::initializer_list<int> widths) {
    int i = 0;
    for (int w : widths) {
      delete texts[i];
      texts[i++] = w > 0 ? new PatternText(w, 10) : nullptr;
    }
  }
  // One tick, the register set, the lamp's refresh: what it asks for ('U'
  // update, 'R' repaint, '-' nothing); then the rest of the component's scan
  // (update, state cleared).
  template <class T>
  char step(T* c, bool bit, int16_t word) {
    tick();
    VLwObj::Instance()->writeLBDat(0, bit ? 1 : 0, 1);
    VLwObj::Instance()->writeLwDat(0, word);
    win->scaning();
    return c->said;
  }
};

// Records what each refresh asked for.
template <class Lamp>
class Spy : public Lamp {
 public:
  using Lamp::Lamp;
  int isRefreshCmp() override {
    const uint32_t before = this->drawState();
    const int r = Lamp::isRefreshCmp();
    const uint32_t s = this->drawState();
    said = s == vcmp::kDrawUpdate && before != s ? 'U' : s == vcmp::kDrawRepaint && before != s ? 'R' : '-';
    return r;
  }
  char said = '?';
};
using SpyBit = Spy<VCmpBitScrollLamp>;
using SpyWord = Spy<VCmpWordScrollLamp>;

class ScrollLampSpies : public ScrollLamp {
 protected:
  void SetUp() override {
    ScrollLamp::SetUp();
    for (int32_t type : {VCmpBitScrollLamp::kType, VCmpWordScrollLamp::kType}) {
      VCmptFactory::Row row;
      row.type = type;
      row.make = type == VCmpBitScrollLamp::kType
          ? [](const VCmptArgs& a) -> VUxWidget* { return new SpyBit(a.offset); }
      : [](const VCmptArgs& a) -> VUxWidget* { return new SpyWord(a.offset); };
      row.install = VCmptInstall::Prepared;
      ASSERT_TRUE(VCmptFactory::registerRow(row));
    }
  }
};

// The bit lamp: the first valid read and each bit change render the state's
// text (the band restarts empty) and ask for update; each period one step of
// the text and a repaint, also in the ON state that has no text. The period
// clock runs on through a change (period 2: steps at ticks 2, 4, 6, 8).
TEST_F(ScrollLampSpies, BitLampRendersOnAChangeAndStepsEachPeriod) {
  link.status = vcmp::kAccError;
  openTyped(26, {{VCmpBitScrollLamp::kType, bitLamp({1, 5, 2})},
                 {VCmpBitScrollLamp::kType, bitLamp({1, 5, 0}, B::regAddr(0, 0, 7, 1, 0))}});
  auto* c = widgetAt<SpyBit>(0);
  auto* plc = widgetAt<SpyBit>(1);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(plc, nullptr);
  EXPECT_EQ(c->scroller().record().direction, 1);
  EXPECT_EQ(c->scroller().record().step, 5);
  EXPECT_EQ(c->scroller().record().period, 2);
  patternTexts(c->texts, {30, 0});
  patternTexts(plc->texts, {30, 0});
  PaintTarget t;

  struct Step {
    bool bit;
    char said;
    int band;  // text columns painted; -1: not checked
    uint32_t face;
  } steps[] = {
      {false, 'U', 0, kBlue},   // tick 1: rendered, the band empty
      {false, 'R', 5, kBlue},   // 2
      {false, '-', 5, kBlue},   // 3
      {false, 'R', 10, kBlue},  // 4
      {true, 'U', 0, kRed},     // 5: ON, no text
      {true, 'R', 0, kRed},     // 6: a repaint without a text
      {false, 'U', 0, kBlue},   // 7: OFF again, the band restarted
      {false, 'R', 5, kBlue},   // 8: the running clock's step, not 9
      {false, '-', 5, kBlue},   // 9
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("tick " + std::to_string(i + 1));
    EXPECT_EQ(step(c, s.bit, 0), s.said);
    t.memory.clrMemory();
    c->paint(&t);
    const Seen seen = look(t.memory, kX, kY);
    EXPECT_EQ(seen.textPixels, s.band * 10);
    if (s.band > 0) {
      // Entering at the right edge (its last column is never part of it),
      // text column 0 first.
      EXPECT_EQ(seen.hi, 48);
      EXPECT_EQ(seen.lo, 49 - s.band);
      EXPECT_EQ(seen.first, 0);
    }
    EXPECT_EQ(seen.other.size(), 1u);
    EXPECT_EQ(seen.other.count(s.face), 1u);
    // The register never read validly: nothing rendered, drawn or painted.
    EXPECT_EQ(plc->drawState(), vcmp::kDrawInitial);
    EXPECT_TRUE(plc->scroller().isEmpty());
    t.memory.clrMemory();
    plc->paint(&t);
    EXPECT_EQ(look(t.memory, kX, kY).pixels(0), 50 * 20);
  }
}

// Paint covers only the dirty rectangles (cut to the window's drawable
// area), nothing while hidden; print gives the picture, and with the text
// bit the text where the screen shows it, in screen coordinates.
TEST_F(ScrollLampSpies, BitLampPaintsItsDirtyRectanglesAndPrintsTheTextWhereItScrolled) {
  openTyped(26, {{VCmpBitScrollLamp::kType, bitLamp({1, 5, 1})}});
  auto* c = widgetAt<SpyBit>(0);
  ASSERT_NE(c, nullptr);
  patternTexts(c->texts, {30, 0});
  for (int i = 0; i < 4; ++i) step(c, false, 0);  // rendered, then 3 steps
  PaintTarget t;
  c->paint(&t);
  const Seen screen = look(t.memory, kX, kY);
  ASSERT_EQ(screen.textPixels, 15 * 10);

  // Two dirty rectangles: the lamp's left ten columns and two text columns.
  PaintTarget part;
  part.rects = {VRect(0, 0, kX + 10, 100), VRect(kX + 40, kY + 6, 2, 3)};
  c->paint(&part);
  const Seen p = look(part.memory, kX, kY);
  EXPECT_EQ(p.textPixels, 2 * 3);
  EXPECT_EQ(p.pixels(kBlue), 10 * 20);
  EXPECT_EQ(p.lo, 40);

  PaintTarget hidden;
  c->flags |= vcmp::kFlagHidden;
  c->paint(&hidden);
  EXPECT_EQ(look(hidden.memory, kX, kY).pixels(0), 50 * 20);
  c->flags &= ~vcmp::kFlagHidden;

  struct Case {
    int mode;
    int result;
    int text;     // text pixels printed
    int picture;  // picture pixels printed
  } cases[] = {{0x19, 1, 150, 1000 - 150}, {0x18, 1, 0, 1000}, {0x1, 1, 150, 0}, {0x10, 0, 0, 0}};
  const VRect frame = c->frame, local = c->localRect;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    VMemory print(400, 300, 16);
    print.clrMemory();
    EXPECT_EQ(c->collectPrintData(print, k.mode), k.result);
    const Seen s = look(print, kWinX + kX, kWinY + kY);
    EXPECT_EQ(s.textPixels, k.text);
    EXPECT_EQ(s.pixels(kBlue), k.picture);
    if (k.text > 0) {
      EXPECT_EQ(s.lo, screen.lo);
      EXPECT_EQ(s.first, screen.first);
    }
    EXPECT_EQ(c->frame, frame);
    EXPECT_EQ(c->localRect, local);
  }
}

// The word lamp: a value change renders the new state's text at once,
// whatever the interval; each interval one step and a repaint while a state
// matches; a state without a text shows its picture and never scrolls; no
// match hides it without repaints. An interval of 0 steps on every scan.
TEST_F(ScrollLampSpies, WordLampRendersAtOnceAndStepsEachInterval) {
  openTyped(26, {{VCmpWordScrollLamp::kType, wordLamp({1, 4, 3})}, {VCmpWordScrollLamp::kType, wordLamp({1, 4, 0})}});
  auto* c = widgetAt<SpyWord>(0);
  auto* every = widgetAt<SpyWord>(1);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(every, nullptr);
  EXPECT_EQ(c->scroller().record().period, 3);
  EXPECT_EQ(c->states, 3);
  patternTexts(c->texts.data(), {30, 20, 0});
  patternTexts(every->texts.data(), {30, 20, 0});

  struct Step {
    int16_t value;
    char said;
    int width;  // the rendered bitmap's width
    int band;   // text columns painted (-1: hidden)
    uint32_t face;
  } steps[] = {
      {10, 'U', 30, 0, kBlue},   // tick 1
      {10, '-', 30, 0, kBlue},   // 2
      {10, 'R', 30, 4, kBlue},   // 3
      {20, 'U', 20, 0, kRed},    // 4: at once, inside the interval
      {20, '-', 20, 0, kRed},    // 5
      {20, 'R', 20, 4, kRed},    // 6
      {30, 'U', 20, 0, kGreen},  // 7: no text
      {30, '-', 20, 0, kGreen},  // 8
      {30, 'R', 20, 0, kGreen},  // 9: a repaint, no step
      {99, 'U', 20, -1, 0},      // 10: no match, hidden
      {99, '-', 20, -1, 0},      // 11
      {99, '-', 20, -1, 0},      // 12: no repaint while hidden
      {10, 'U', 30, 0, kBlue},   // 13: shown again
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("tick " + std::to_string(i + 1));
    EXPECT_EQ(step(c, false, s.value), s.said);
    EXPECT_EQ(c->scroller().bitmap().width(), s.width);
    EXPECT_EQ((c->flags & vcmp::kFlagShown) != 0, s.band >= 0);
    PaintTarget t;
    c->paint(&t);
    const Seen seen = look(t.memory, kX, kY);
    EXPECT_EQ(seen.textPixels, std::max(s.band, 0) * 10);
    EXPECT_EQ(seen.other.count(s.face), 1u);
  }

  // Interval 0: a step on every scan, also without a new tick.
  VLwObj::Instance()->writeLwDat(0, 10);
  for (int i = 1; i <= 3; ++i) {
    win->scaning();
    PaintTarget t;
    every->paint(&t);
    EXPECT_EQ(look(t.memory, kX, kY).textPixels, 4 * i * 10) << i;
  }
}

// Word lamp print: picture, and with the text bit the scroller's view;
// nothing while no state matches.
TEST_F(ScrollLampSpies, WordLampPrintsItsStateAndTheScrolledText) {
  openTyped(26, {{VCmpWordScrollLamp::kType, wordLamp({1, 4, 1})}});
  auto* c = widgetAt<SpyWord>(0);
  ASSERT_NE(c, nullptr);
  patternTexts(c->texts.data(), {30, 20, 0});
  for (int i = 0; i < 3; ++i) step(c, false, 20);
  struct Case {
    int16_t value;
    int mode;
    int result;
    int text;
    uint32_t face;
    int picture;
  } cases[] = {{20, 0x19, 1, 80, kRed, 920},
               {20, 0x18, 1, 0, kRed, 1000},
               {30, 0x19, 1, 0, kGreen, 1000},
               {99, 0x19, 0, 0, kRed, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.value) + " " + std::to_string(k.mode));
    VLwObj::Instance()->writeLwDat(0, k.value);
    win->scaning();
    VMemory print(400, 300, 16);
    print.clrMemory();
    EXPECT_EQ(c->collectPrintData(print, k.mode), k.result);
    const Seen s = look(print, kWinX + kX, kWinY + kY);
    EXPECT_EQ(s.textPixels, k.text);
    EXPECT_EQ(s.pixels(k.face), k.picture);
  }
}

// With TrueType alpha on and a TrueType font the text is rendered into an
// alpha plane; otherwise at the lamp's own depth.
TEST_F(ScrollLamp, TextRendersAgainstTheAlphaMemoryWhenTrueTypeAlphaIsOn) {
  openTyped(26, {{VCmpBitScrollLamp::kType, bitLamp({1, 5, 1})}, {VCmpWordScrollLamp::kType, wordLamp({1, 4, 1})}});
  auto* bit = widgetAt<VCmpBitScrollLamp>(0);
  auto* word = widgetAt<VCmpWordScrollLamp>(1);
  ASSERT_NE(bit, nullptr);
  ASSERT_NE(word, nullptr);
  patternTexts(bit->texts, {30, 0});
  patternTexts(word->texts.data(), {30, 20, 0});
  for (VText* t : {bit->texts[0], word->texts[0]}) t->font.color = VColor(0x01000000u | kGreen);
  struct Case {
    uint32_t flag;
    int depth;
    bool alpha;
  } cases[] = {{0, 16, false}, {1, 8, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flag);
    VTxtAlphaInf::flag = k.flag;
    bit->ready(0);
    word->ready(0);
    for (const VScrollItem* s : {&bit->scroller(), &word->scroller()}) {
      EXPECT_EQ(s->bitmap().depth(), k.depth);
      EXPECT_EQ(s->bitmap().isAlpha(), k.alpha);
      EXPECT_EQ(s->bitmap().width(), 30);
    }
    EXPECT_EQ(drawObj.alphaTarget, nullptr);
  }
}

// The record parts behind the faces: the scroll record, then the display
// control blocks from format 25 (a visibility block read), none at 24.
TEST_F(ScrollLamp, ScrollRecordAndBlocksFollowTheFaces) {
  for (int32_t version : {24, 26}) {
    SCOPED_TRACE(version);
    B::CmpDispCtrl ctrl;
    ctrl.visibility.block = B::CmpCond{};
    B::CmpTwoState t;
    Rec bit(version);
    bit.head(0, 0, 49, 19).regAddr(lb0()).twoState(t).scrollLamp({{2, 7, 0x1234}, ctrl});
    B::CmpMultiState m;
    m.texts = {label(), label()};
    Rec word(version);
    word.head(0, 0, 49, 19).regAddr(cmptest::lwBytes(0)).multiState(m).wordScrollLamp({{5, 6}, {3, 9, 0x4321}, ctrl});
    openTyped(version, {{VCmpBitScrollLamp::kType, bit}, {VCmpWordScrollLamp::kType, word}});
    auto* b = widgetAt<VCmpBitScrollLamp>(0);
    auto* w = widgetAt<VCmpWordScrollLamp>(1);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(b->scroller().record().direction, 2);
    EXPECT_EQ(b->scroller().record().step, 7);
    EXPECT_EQ(b->scroller().record().period, 0x1234);
    EXPECT_EQ(w->values, (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(w->scroller().record().direction, 3);
    EXPECT_EQ(w->scroller().record().step, 9);
    EXPECT_EQ(w->scroller().record().period, 0x4321);
    EXPECT_EQ(b->visCtrl != nullptr, version > 24);
    EXPECT_EQ(w->visCtrl != nullptr, version > 24);
    delete win;
    win = nullptr;
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

}  // namespace
