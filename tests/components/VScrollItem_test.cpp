// The scrolling text: step by step, the band growing from the entry edge and
// the text columns (rows) it shows, with the wrap, for each direction; texts
// narrower than the component and steps larger than the text against a
// model of the moving text; the clip; alpha text painted in its font colour
// (also a real TrueType label) and plain text keeping 0 transparent; items
// left empty (empty text, refused or oversized bitmap, unknown direction)
// painting nothing.
#include "components/VScrollItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/VCmpBase.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VHmiFile.h"
#include "graphics/VDraw.h"
#include "graphics/VText.h"
#include "graphics/VTtf.h"
#include "testkit/AppDirFixture.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;

constexpr int kRecAt = 12;  // the record's offset in the file
constexpr int kOrgX = 10;   // the owner's place in the target
constexpr int kOrgY = 7;
constexpr int kAlong = 50;      // the owner's side along the flow
constexpr int kAcross = 20;     // and across it
constexpr int kTextAt = 4;      // T's start across the flow
constexpr int kTextThick = 10;  // T's side across the flow
constexpr uint32_t kBack = 0xF800;

bool horizontal(int dir) { return dir == 0 || dir == 1; }
int mod(int v, int n) { return ((v % n) + n) % n; }

// Each pixel of its rectangle gets value(column, row) in text coordinates,
// into the alpha target when one is set, else into the drawing target.
class PatternText : public VText {
 public:
  int output(const VRect& r, int, int, int) const override {
    VMemory* m = drawObj.alphaTarget != nullptr ? drawObj.alphaTarget : drawObj.pMem;
    targets.push_back({drawObj.pMem, drawObj.alphaTarget});
    for (int y = r.y1; y <= r.y2; ++y)
      for (int x = r.x1; x <= r.x2; ++x) m->setMemPixel(x, y, value(x - r.x1, y - r.y1));
    return r.height();
  }
  std::function<uint32_t(int, int)> value = [](int c, int r) { return 1u + c + 128u * r; };
  struct Targets {
    VMemory* mem;
    VMemory* alpha;
  };
  mutable std::vector<Targets> targets;
};

// What a paint of the pattern shows along the flow, in the owner's
// coordinates: the band and the text column (row) at each place of it.
struct Band {
  int lo = INT_MAX, hi = -1;
  std::map<int, int> along;
  int pixels = 0, bad = 0;
};

class ScrollItemTest : public ::testing::Test {
 protected:
  void TearDown() override {
    VHeapTest::setRefuseHook(nullptr);
    delete pfile;
    pfile = nullptr;
    drawObj.pMem = nullptr;
    drawObj.alphaTarget = nullptr;
  }

  // An owner along x kAlong (y kAcross) for horizontal directions, the other
  // way round for vertical ones, and an item on a record written at kRecAt;
  // T is tw long along the flow and kTextThick across, from kTextAt.
  void make(int dir, int step, int tw) {
    ProjectBuilder::Bytes file(kRecAt, 0xEE);
    const ProjectBuilder::Bytes rec = ProjectBuilder::cmpScroll(
        {static_cast<uint8_t>(dir), static_cast<uint8_t>(step), static_cast<uint16_t>(7)});
    file.insert(file.end(), rec.begin(), rec.end());
    delete pfile;
    pfile = VHmiFile::fromMemory(file.data(), file.size());
    horiz_ = horizontal(dir);
    owner_.frame = horiz_ ? VRect(kOrgX, kOrgY, kAlong, kAcross) : VRect(kOrgX, kOrgY, kAcross, kAlong);
    text_.rect = horiz_ ? VRect(0, kTextAt, tw, kTextThick) : VRect(kTextAt, 0, kTextThick, tw);
    item_ = std::make_unique<VScrollItem>(kRecAt, &owner_);
    ASSERT_NE(item_, nullptr);
  }
  void ready() { item_->ready(&text_, plain_); }
  VMemory paint(const VRect& clip = VRect(0, 0, 120, 120)) {
    VMemory m(120, 120, 16);
    m.clrMemory();
    item_->scrollDisp(m, clip, &text_);
    return m;
  }
  Band look(const VMemory& m) const {
    Band b;
    for (int y = 0; y < m.height(); ++y)
      for (int x = 0; x < m.width(); ++x) {
        const uint32_t v = m.getMemPixel(x, y);
        if (v == 0) continue;
        ++b.pixels;
        const int a = horiz_ ? x - kOrgX : y - kOrgY, c = horiz_ ? y - kOrgY : x - kOrgX;
        const int col = static_cast<int>((v - 1) % 128), row = static_cast<int>((v - 1) / 128);
        const int along = horiz_ ? col : row, across = horiz_ ? row : col;
        if (c - kTextAt != across || (b.along.count(a) != 0 && b.along[a] != along)) ++b.bad;
        b.along[a] = along;
        b.lo = std::min(b.lo, a);
        b.hi = std::max(b.hi, a);
      }
    return b;
  }
  // The band lo..hi, every pixel of its text rows painted, showing first at
  // lo and the text's next column (row) at each following place.
  static void expectBand(const Band& b, int lo, int hi, int first, int tw) {
    EXPECT_EQ(b.lo, lo);
    EXPECT_EQ(b.hi, hi);
    EXPECT_EQ(b.bad, 0);
    EXPECT_EQ(b.pixels, (hi - lo + 1) * kTextThick);
    int wrong = 0;
    for (const auto& [a, along] : b.along) wrong += along != mod(first + a - lo, tw);
    EXPECT_EQ(wrong, 0);
  }

  VCmpBase owner_{static_cast<VManageWindow*>(nullptr)};
  PatternText text_;
  VMemory plain_{kAlong, kAlong, 16};
  std::unique_ptr<VScrollItem> item_;
  bool horiz_ = true;
};

TEST_F(ScrollItemTest, ReadsItsRecord) {
  make(3, 9, 100);
  EXPECT_EQ(item_->record().direction, 3);
  EXPECT_EQ(item_->record().step, 9);
  EXPECT_EQ(item_->record().period, 7);
  EXPECT_TRUE(item_->isEmpty());
  EXPECT_TRUE(item_->window().isEmpty());
  // Past the end of the file: all 0.
  VScrollItem past(kRecAt + 1, &owner_);
  EXPECT_EQ(past.record().step, 0);
  EXPECT_EQ(past.record().period, 0);
}

// Step 2, 50 along the flow, T 100 long. Directions 1 and 3 enter at the far
// edge and never take the last column (row); 0 and 2 enter at the near edge
// with the text's end first. wrapAt: the place showing column 99, 0 after it.
TEST_F(ScrollItemTest, BandAndColumnsStepByStep) {
  struct Row {
    int steps, lo, hi, first, wrapAt;
  };
  const std::vector<Row> far = {{1, 47, 48, 0, -1}, {2, 45, 48, 0, -1}, {25, 0, 48, 1, -1}, {51, 0, 48, 53, 46}};
  const std::vector<Row> near = {{1, 0, 1, 97, -1}, {2, 0, 3, 95, -1}, {25, 0, 49, 49, -1}, {50, 0, 49, 99, 0}};
  for (int dir : {1, 3, 0, 2}) {
    SCOPED_TRACE("direction " + std::to_string(dir));
    make(dir, 2, 100);
    ready();
    EXPECT_EQ(look(paint()).pixels, 0);  // an empty band before the first step
    int done = 0;
    for (const Row& r : dir == 1 || dir == 3 ? far : near) {
      SCOPED_TRACE("after " + std::to_string(r.steps) + " steps");
      for (; done < r.steps; ++done) item_->scroll(&text_);
      const Band b = look(paint());
      expectBand(b, r.lo, r.hi, r.first, 100);
      if (r.wrapAt >= 0) {
        EXPECT_EQ(b.along.at(r.wrapAt), 99);
        EXPECT_EQ(b.along.at(r.wrapAt + 1), 0);
      }
    }
  }
}

// The text moves s per step from its entry: near-edge directions show
// column Tw - 1 - s k at place 0, far-edge ones column 0 at place
// 49 - s k; the offset stays in 0..Tw - 1. Covers texts narrower than the
// component (its start following its end) and steps larger than the text.
TEST_F(ScrollItemTest, FollowsTheMovingTextForAnyStepAndLength) {
  struct Case {
    int step, tw;
  } cases[] = {{2, 100}, {3, 20}, {7, 7}, {250, 7}, {255, 1}, {1, 121}};
  for (const Case& k : cases)
    for (int dir = 0; dir < 4; ++dir) {
      SCOPED_TRACE("direction " + std::to_string(dir) + " step " + std::to_string(k.step) + " Tw " +
                   std::to_string(k.tw));
      make(dir, k.step, k.tw);
      ready();
      const bool far = dir == 1 || dir == 3;
      for (int n = 1; n <= 60 && !HasFailure(); ++n) {
        item_->scroll(&text_);
        const int off = horiz_ ? item_->offset().x : item_->offset().y;
        EXPECT_GE(off, 0);
        EXPECT_LT(off, k.tw);
        const int64_t moved = int64_t{k.step} * n;
        const int lo = far ? static_cast<int>(std::max<int64_t>(0, kAlong - 1 - moved)) : 0;
        const int hi = far ? kAlong - 2 : static_cast<int>(std::min<int64_t>(kAlong - 1, moved - 1));
        const int first = far ? static_cast<int>(((lo - (kAlong - 1 - moved)) % k.tw + k.tw) % k.tw)
                              : static_cast<int>((((k.tw - 1 - moved) % k.tw) + k.tw) % k.tw);
        const Band b = look(paint());
        expectBand(b, lo, hi, first, k.tw);
        if (k.tw < hi - lo) {
          const int starts = static_cast<int>(
              std::count_if(b.along.begin(), b.along.end(), [](const auto& e) { return e.second == 0; }));
          EXPECT_GE(starts, (hi - lo + 1) / k.tw);  // the text repeats
        }
      }
    }
}

TEST_F(ScrollItemTest, PaintsOnlyInsideTheClip) {
  for (int dir : {1, 2}) {
    SCOPED_TRACE(dir);
    make(dir, 4, 30);
    ready();
    for (int i = 0; i < 20; ++i) item_->scroll(&text_);
    const VMemory whole = paint();
    const VRect clip(kOrgX + 5, kOrgY + 6, 23, 17);  // target coordinates
    const VMemory part = paint(clip);
    int inside = 0, wrong = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 120; ++x) {
        const bool in = clip.contains(VPoint(x, y));
        inside += in && part.getMemPixel(x, y) != 0;
        wrong += part.getMemPixel(x, y) != (in ? whole.getMemPixel(x, y) : 0u);
      }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(ScrollItemTest, PlainTextKeepsItsPixelsAndZeroTransparent) {
  make(1, 5, 60);
  text_.value = [](int c, int) { return c % 2 == 0 ? 0x001Fu + static_cast<uint32_t>(c) : 0u; };
  drawObj.pMem = &plain_;
  item_->ready(&text_, plain_);
  ASSERT_FALSE(item_->isEmpty());
  EXPECT_EQ(item_->bitmap().depth(), 16);
  EXPECT_FALSE(item_->bitmap().isAlpha());
  ASSERT_EQ(text_.targets.size(), 1u);
  EXPECT_EQ(text_.targets[0].mem, &item_->bitmap());
  EXPECT_EQ(text_.targets[0].alpha, nullptr);
  EXPECT_EQ(drawObj.pMem, &plain_);                   // the caller's target back
  for (int i = 0; i < 4; ++i) item_->scroll(&text_);  // band 29..48, columns 0..19
  VMemory m(120, 120, 16);
  for (int y = 0; y < 120; ++y) m.setMemPixel(0, y, kBack, 120);
  item_->scrollDisp(m, VRect(0, 0, 120, 120), &text_);
  for (int c = 0; c < 20; ++c) {
    const int x = kOrgX + 29 + c, y = kOrgY + kTextAt;
    EXPECT_EQ(m.getMemPixel(x, y), c % 2 == 0 ? 0x001Fu + c : kBack) << c;
  }
  EXPECT_EQ(m.getMemPixel(kOrgX + 28, kOrgY + kTextAt), kBack);
}

TEST_F(ScrollItemTest, AlphaTextIsPaintedInItsFontColour) {
  make(1, 5, 60);
  const uint32_t colour = 0x07E0;
  text_.font.color = VColor(0x01000000u | colour);  // TrueType face 1
  text_.value = [](int c, int) { return c % 3 == 0 ? 255u : c % 3 == 1 ? 128u : 0u; };
  VMemory alpha(kAlong, kAcross, 8);
  alpha.setAalpha();
  drawObj.alphaTarget = &alpha;
  item_->ready(&text_, alpha);
  ASSERT_FALSE(item_->isEmpty());
  EXPECT_EQ(item_->bitmap().depth(), 8);
  EXPECT_TRUE(item_->bitmap().isAlpha());
  ASSERT_EQ(text_.targets.size(), 1u);
  EXPECT_EQ(text_.targets[0].alpha, &item_->bitmap());
  EXPECT_EQ(drawObj.alphaTarget, &alpha);
  for (int i = 0; i < 4; ++i) item_->scroll(&text_);
  VMemory m(120, 120, 16);
  for (int y = 0; y < 120; ++y) m.setMemPixel(0, y, kBack, 120);
  item_->scrollDisp(m, VRect(0, 0, 120, 120), &text_);
  const uint32_t half = CalScaleColor(kBack, colour, 128, 256, 16);
  ASSERT_NE(half, kBack);
  for (int c = 0; c < 20; ++c) {
    const uint32_t want = c % 3 == 0 ? colour : c % 3 == 1 ? half : kBack;
    EXPECT_EQ(m.getMemPixel(kOrgX + 29 + c, kOrgY + kTextAt), want) << c;
  }
}

// Nothing to scroll: each item stays empty, its window too, and paints nothing.
TEST_F(ScrollItemTest, EmptyItemsNeverScrollNorPaint) {
  struct Case {
    const char* what;
    int dir;
    VRect rect;
    bool refuse;
    bool nullText;
  } cases[] = {
      {"empty text", 1, VRect(), false, false},
      {"no text", 1, VRect(0, 0, 30, 10), false, true},
      {"direction 4", 4, VRect(0, 0, 30, 10), false, false},
      {"bitmap refused", 0, VRect(0, 0, 30, 10), true, false},
      {"32767 a side, refused", 1, VRect(0, 0, 32767, 32767), true, false},
      {"wider than 32767", 1, VRect::corners(-20000, 0, 19999, 9), false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    make(k.dir, 3, 30);
    // A bitmap of the text before: a later ready that cannot render drops it.
    item_->ready(&text_, plain_);
    text_.rect = k.rect;
    if (k.refuse) VHeapTest::setRefuseHook([](size_t n) { return n >= 30 * 10 * 2; });
    text_.targets.clear();
    item_->ready(k.nullText ? nullptr : &text_, plain_);
    VHeapTest::setRefuseHook(nullptr);
    EXPECT_TRUE(item_->isEmpty());
    EXPECT_TRUE(text_.targets.empty());
    for (int i = 0; i < 5; ++i) item_->scroll(k.nullText ? nullptr : &text_);
    EXPECT_TRUE(item_->window().isEmpty());
    EXPECT_EQ(look(paint()).pixels, 0);
  }
  // Granted again, the same text renders.
  make(0, 3, 30);
  VHeapTest::setRefuseHook([](size_t n) { return n == 30 * 10 * 2; });
  ready();
  VHeapTest::setRefuseHook(nullptr);
  EXPECT_TRUE(item_->isEmpty());
  ready();
  item_->scroll(&text_);
  EXPECT_EQ(look(paint()).pixels, 3 * kTextThick);
}

// A TrueType label rendered against the alpha memory: grey coverage in the
// bitmap, painted in the font colour over the background.
TEST(ScrollItemTtf, LabelRendersIntoTheAlphaPlane) {
  if (!testkit::AppDir::haveFreetype()) GTEST_SKIP() << "no FreeType in this build";
  testkit::AppDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string missing = dir.populate(testkit::AppDir::Variant::kFull);
  if (!missing.empty()) GTEST_SKIP() << missing;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(StartTtfLoader());
  ASSERT_TRUE(VTtfInfo::Instance()->waitLoaded(20000));
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(VTtfInfo::Instance()->ready());

  const uint32_t colour = 0x001F;
  VCmpBase owner{static_cast<VManageWindow*>(nullptr)};
  owner.frame = VRect(kOrgX, kOrgY, 200, 30);
  const ProjectBuilder::Bytes rec = ProjectBuilder::cmpScroll({1, 199, 1});
  pfile = VHmiFile::fromMemory(rec.data(), rec.size());
  VScrollItem item(0, &owner);
  VLabeltext t(-1);
  t.rect = VRect(0, 0, 160, 30);
  t.font.color = VColor(0x01000000u | colour);
  t.font.size = 24;
  const std::u16string s = u"Scroll";
  t.str.setUnits(reinterpret_cast<const uint16_t*>(s.data()), static_cast<int>(s.size()));
  VMemory alpha(200, 30, 8);
  alpha.setAalpha();
  item.ready(&t, alpha);
  delete pfile;
  pfile = nullptr;
  ASSERT_TRUE(item.bitmap().isAlpha());
  int partial = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 160; ++x) {
      const uint32_t a = item.bitmap().getMemPixel(x, y);
      partial += a > 0 && a < 255;
    }
  EXPECT_GT(partial, 20);

  item.scroll(&t);  // the band 0..198 at once, column 0 at place 0
  VMemory m(240, 60, 16);
  for (int y = 0; y < 60; ++y) m.setMemPixel(0, y, kBack, 240);
  item.scrollDisp(m, VRect(0, 0, 240, 60), &t);
  int full = 0, changed = 0, wrong = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 160; ++x) {
      const uint32_t a = item.bitmap().getMemPixel(x, y), v = m.getMemPixel(kOrgX + x, kOrgY + y);
      changed += v != kBack;
      full += a == 255;
      wrong += a == 0     ? v != kBack
               : a == 255 ? v != colour
                          : v != CalScaleColor(kBack, colour, static_cast<int>(a), 256, 16);
    }
  EXPECT_GT(full, 0);
  EXPECT_GT(changed, 20);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
