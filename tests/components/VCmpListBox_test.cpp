// The list box base: scrolling, selection and the drawing of a row tree,
// on a test list whose rows a test sets.
#include "components/VCmpListBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/VStrList.h"
#include "tests/components/CmpWorld.h"

namespace {

using cmptest::CmpWorld;
using cmptest::Rec;
using B = testkit::ProjectBuilder;

constexpr uint32_t kInk = 0x001F;

struct RowDef {
  int depth;
  const char* name;
  const char* icons;
};

class TestList : public VCmpListBox {
 public:
  explicit TestList(int offset) : VCmpListBox(offset) {}
  // Rows in depth-first order; each depth hangs below the last row one up.
  void fill(const std::vector<RowDef>& defs) {
    delStrList();
    std::vector<VListHead*> parents = {&rows};
    for (const RowDef& r : defs) {
      parents.resize(static_cast<size_t>(r.depth) + 1);
      auto* n = new VStrList(parents.back(), r.name, r.icons);
      parents.push_back(&n->children);
    }
    rowCount = VStrList::Items(&rows);
    contentWidth = strLenMax() * charWidth();
    topRow = 0;
    hOffset = 0;
    requestUpdate();
  }
  void flat(int n) {
    std::vector<RowDef> defs(static_cast<size_t>(n), RowDef{0, "row", ""});
    fill(defs);
  }
};

Rec listRecord(int16_t size, int16_t height = 100) {
  Rec r(26);
  r.head(0, 0, 99, static_cast<int16_t>(height - 1)).regAddr(cmptest::lwBytes(0)).multiState({});
  r.u32(kInk).u16(static_cast<uint16_t>(size)).u8(0).u8(0);
  return r;
}

class ListBox : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    VCmptFactory::Row row;
    row.type = cmptest::kTestType;
    row.make = [](const VCmptArgs& a) -> VUxWidget* { return new TestList(a.offset); };
    row.install = VCmptInstall::Prepared;
    ASSERT_TRUE(VCmptFactory::registerRow(row));
  }
  // Window 0 with one test list per record, in a project with glyphs.
  void openLists(const std::vector<Rec>& recs) {
    B b(26);
    b.setFontSegment(B::FontSegment{});
    b.addWindow(cmptest::window(recs));
    const B::Image im = b.build();
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    ASSERT_NE(pfile, nullptr);
    ASSERT_EQ(VUxHmiScr::readGlobalData(), 1);
    win = new VManageWindow();
    ASSERT_EQ(win->open(0), 1);
  }
  TestList* list(int i = 0) const { return widgetAt<TestList>(i); }
};

TEST_F(ListBox, BrowsingRoundsToTheNearestRowAndClamps) {
  openLists({listRecord(20)});
  TestList* l = list();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->pitch(), 20);
  // Empty: one row's height, width 1, the top row stays 0.
  const VBrowseInfo e = l->getBrowseInfo();
  EXPECT_EQ((std::vector<int>{e.x, e.y, e.width, e.height}), (std::vector<int>{0, 0, 1, 20}));
  EXPECT_EQ(l->browseTo(0, 50), 0);
  EXPECT_EQ(l->topRow, 0);
  l->flat(10);
  EXPECT_EQ(l->getBrowseInfo().height, 220);
  l->flat(30);
  struct Case {
    int y, top;
  } cases[] = {{29, 1}, {30, 2}, {9, 0}, {10, 1}, {-40, 0}, {100000, 26}};
  for (const Case& k : cases) {
    l->browseTo(0, k.y);
    EXPECT_EQ(l->topRow, k.top) << k.y;
  }
  EXPECT_EQ(l->browseTo(0, 100000), 0);  // unchanged
  l->flat(4);                            // all fit
  for (int y : {0, 20, 60, 1000}) {
    l->browseTo(0, y);
    EXPECT_EQ(l->topRow, 0) << y;
  }
  l->flat(30);
  EXPECT_EQ(l->wheel(3), 1);
  EXPECT_EQ(l->topRow, 3);
  l->wheel(-1);
  EXPECT_EQ(l->topRow, 2);
  EXPECT_EQ(l->stepBrowsV(0), 20);
  EXPECT_EQ(l->stepBrowsH(0), VFont::fontRow(20)[0].width);
}

TEST_F(ListBox, TouchSelectsARowAndBelowTheLastChangesNothing) {
  openLists({listRecord(20)});
  TestList* l = list();
  ASSERT_NE(l, nullptr);
  l->flat(3);
  l->setDrawState(0);
  EXPECT_EQ(l->chgSelNo(VPoint(5, 45)), 1);
  EXPECT_EQ(l->selRow, 2);
  EXPECT_EQ(l->drawState(), vcmp::kDrawUpdate);
  EXPECT_EQ(l->chgSelNo(VPoint(5, 41)), 0);
  l->setDrawState(0);
  EXPECT_EQ(l->chgSelNo(VPoint(5, 60)), -1);
  EXPECT_EQ(l->selRow, 2);
  EXPECT_EQ(l->drawState(), 0u);
  EXPECT_STREQ(l->getSelStr()->text(), "row");
}

// Font size 0 with spacing 0, size 300, spacing -50: the pitch floor and the
// empty metrics row keep every operation defined (UBSan, ASan).
TEST_F(ListBox, DegenerateFontsNeverDivideByZeroOrReadOutsideTheTable) {
  struct Case {
    int16_t size;
    int spacing;
    int pitch;
  } cases[] = {{0, 0, 1}, {300, 0, 300}, {20, -50, 1}, {-5, 0, 1}};
  std::vector<Rec> recs;
  for (const Case& k : cases) recs.push_back(listRecord(k.size));
  openLists(recs);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].size);
    TestList* l = list(static_cast<int>(i));
    ASSERT_NE(l, nullptr);
    l->rowSpacing = cases[i].spacing;
    l->fill({{0, "alpha", "\x07"}, {1, "beta", ""}, {0, "gamma", "\x02\x03"}});
    EXPECT_EQ(l->pitch(), cases[i].pitch);
    if (cases[i].size >= 192 || cases[i].size < 0) {
      EXPECT_EQ(l->charWidth(), 0);
    }
    l->browseTo(7, 55);
    l->browseBy(3, -2);
    l->wheel(2);
    l->chgSelNo(VPoint(3, 30));
    l->dispState(0);
    const VBrowseInfo b = l->getBrowseInfo();
    EXPECT_GE(b.height, 1);
    EXPECT_GE(b.width, 1);
  }
}

class ListBoxDrawing : public ListBox {
 protected:
  // The pixels of row r (pitch 20) of the list's image.
  static std::vector<uint32_t> rowPixels(const TestList& l, int r) {
    std::vector<uint32_t> px;
    for (int y = 20 * r; y < 20 * r + 20; ++y)
      for (int x = 0; x < 100; ++x) px.push_back(l.memory.getMemPixel(x, y));
    return px;
  }
  static std::vector<uint32_t> band(const TestList& l, int r, int x1, int x2) {
    std::vector<uint32_t> px;
    for (int y = 20 * r; y < 20 * r + 20; ++y)
      for (int x = x1; x <= x2; ++x) px.push_back(l.memory.getMemPixel(x, y));
    return px;
  }
  static bool blank(const std::vector<uint32_t>& px) {
    for (uint32_t p : px)
      if (p != 0) return false;
    return true;
  }
};

// Only the name part of the selected row is inverted; a selected closed
// folder shows the open one while its stored code stays 7.
TEST_F(ListBoxDrawing, SelectionMarksTheNameOnlyAndOpensAFolderWhileShown) {
  openLists({listRecord(20)});
  TestList* l = list();
  ASSERT_NE(l, nullptr);
  l->fill({{0, "top", "\x02"}, {1, "sub", "\x07"}, {1, "open", "\x06"}});
  l->selRow = 1;
  l->dispState(0);
  // Row 1: indentation 0..19 untouched, icon 20..39 as the stored open
  // folder of row 2 draws it, the name from 40 on in the font colour.
  EXPECT_TRUE(blank(band(*l, 1, 0, 19)));
  EXPECT_EQ(band(*l, 1, 20, 39), band(*l, 2, 20, 39));
  EXPECT_FALSE(blank(band(*l, 1, 20, 39)));
  EXPECT_EQ(l->memory.getMemPixel(99, 20), kInk);
  EXPECT_EQ(l->memory.getMemPixel(99, 39), kInk);
  EXPECT_EQ(l->memory.getMemPixel(99, 40), 0u);  // row 2 is not marked
  EXPECT_EQ(VStrList::GetStrObj(&l->rows, 1)->icons[0], VStrList::kIconClosedFolder);
  // Unselected, the closed folder draws its own picture.
  l->selRow = -1;
  l->dispState(0);
  EXPECT_NE(band(*l, 1, 20, 39), band(*l, 2, 20, 39));
  EXPECT_EQ(l->memory.getMemPixel(99, 20), 0u);
}

// A horizontal offset takes the indentation first, then the icons, then the
// start of the name: the row is the unscrolled one moved left.
TEST_F(ListBoxDrawing, HorizontalOffsetCutsIndentationThenIconsThenName) {
  openLists({listRecord(20)});
  TestList* l = list();
  ASSERT_NE(l, nullptr);
  l->fill({{0, "a", ""}, {1, "b", ""}, {2, "WWWWWWWW", "\x02\x08"}});
  l->dispState(0);
  const std::vector<uint32_t> ref = rowPixels(*l, 2);
  ASSERT_FALSE(blank(ref));
  for (int h : {10, 40, 50, 70, 85}) {
    SCOPED_TRACE(h);
    l->hOffset = h;
    l->dispState(0);
    const std::vector<uint32_t> got = rowPixels(*l, 2);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x + h < 100; ++x)
        ASSERT_EQ(got[static_cast<size_t>(y * 100 + x)], ref[static_cast<size_t>(y * 100 + x + h)]) << x << "," << y;
  }
}

// The drawing stops at the first row reaching the bottom: on 10 x 100 rows
// only the five visible nodes are visited.
TEST_F(ListBoxDrawing, DrawingStopsAtTheFirstRowReachingTheBottom) {
  openLists({listRecord(20)});
  TestList* l = list();
  ASSERT_NE(l, nullptr);
  std::vector<RowDef> defs;
  for (int i = 0; i < 10; ++i) {
    defs.push_back({0, "folder", "\x07"});
    for (int j = 0; j < 100; ++j) defs.push_back({1, "file", "\x0A"});
  }
  l->fill(defs);
  ASSERT_EQ(l->rowCount, 1010);
  l->dispState(0);
  EXPECT_EQ(l->visited, 5);
  l->browseTo(0, 20 * 500);
  l->dispState(0);
  EXPECT_EQ(l->visited, 505);
}

}  // namespace
