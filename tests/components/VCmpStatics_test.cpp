// The static items in a window of the component world: the frame around a
// form (fill, bevel, its owner's visibility), the static text from its record
// (kinds, language switch), the picture, the vector map scaled to its
// rectangle, damaged records that leave them transparent, and print parts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/VCmpFrame.h"
#include "components/VCmpPicture.h"
#include "components/VCmpStaticText.h"
#include "components/VCmptInstall.h"
#include "core/heap/VTempHeap.h"
#include "graphics/VImage.h"
#include "graphics/VText.h"
#include "tests/components/CmpWorld.h"
#include "tests/components/ShapeWorld.h"

namespace {

using cmptest::CmpWorld;
using cmptest::Rec;
using B = testkit::ProjectBuilder;

constexpr uint32_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kBack = shapetest::kBack;

B::Picture solid(uint16_t colour, uint16_t w, uint16_t h) { return cmptest::solidPicture(colour, w, h); }

B::TextRect textRect(int16_t w, int16_t h) {
  return B::TextRect{0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1)};
}

// A record at (x, y) of w x h.
Rec at(int16_t x, int16_t y, int16_t w, int16_t h) {
  Rec r(26);
  r.head(x, y, static_cast<int16_t>(x + w - 1), static_cast<int16_t>(y + h - 1));
  return r;
}

Rec staticText(int16_t x, int16_t y, uint8_t kind, std::function<B::Bytes(uint32_t)> text) {
  Rec r = at(x, y, 40, 20);
  r.staticText(B::CmpStaticText{kind, {}, std::move(text)});
  return r;
}

Rec faceRef(int16_t x, int16_t y, int16_t w, int16_t h, B::CmpFaceId id) {
  Rec r = at(x, y, w, h);
  r.faceRef(id);
  return r;
}

// A picture text of 40 x 20 whose bitmap sets every pixel, in red.
std::function<B::Bytes(uint32_t)> redBlock() {
  return [](uint32_t at) {
    B::TextFont f;
    f.color = kRed;
    return B::pictureText(at, textRect(40, 20), f, B::Bytes(20 * 8, 0xFF));
  };
}

class Statics : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    registerComponentRows();
  }
  void TearDown() override {
    glob_append_info.setCurLanguage(0);
    CmpWorld::TearDown();
  }
  void openTyped(const std::vector<std::pair<int32_t, Rec>>& recs, int16_t languages = 1) {
    B b(26);
    b.settings().setLanguageCount(languages);
    B::Window w = cmptest::window({});
    for (const auto& [type, r] : recs) w.entries.push_back(r.entry(type));
    b.addWindow(w);
    const B::Image im = b.build();
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    ASSERT_NE(pfile, nullptr);
    ASSERT_EQ(VUxHmiScr::readGlobalData(), 1);
    win = new VManageWindow();
    ASSERT_EQ(win->open(0), 1);
  }
  template <class T>
  T* widget(int i) const {
    VListHead* l = win->cmpList.next;
    for (; i > 0 && l != &win->cmpList; --i) l = l->next;
    return l == &win->cmpList ? nullptr : dynamic_cast<T*>(VUxWidget::ofCmpNode(l));
  }
  // What c paints over a 400 x 300 background.
  static std::unique_ptr<shapetest::Target> painted(VUxWidget& c) {
    auto t = std::make_unique<shapetest::Target>(400, 300);
    t->dirty.push_back(VRect(0, 0, 400, 300));
    c.paint(t.get());
    return t;
  }
  static int changed(const std::unique_ptr<shapetest::Target>& t) { return shapetest::countNot(t->memory, kBack); }
};

std::u16string loaded(const VText* t) {
  uint16_t units[64] = {};
  const int n = t != nullptr ? t->loadText(units) : 0;
  return std::u16string(units, units + (n > 0 ? n : 0));
}

// --- frame ------------------------------------------------------------------------------

// The fill over the whole rectangle, the bevel in shades of the frame colour:
// the outer ring light at the top and left, dark at the bottom and right.
TEST_F(Statics, FrameFillsAndBevelsItsRectangle) {
  glob_append_info.setU32(AppendGlobInfo::kColorBits, 16);
  cmptest::TestCmp owner;
  VCmpFrame f(VRect(10, 10, 60, 40), 3, kRed, kGreen, &owner);
  EXPECT_FALSE(f.isShown());
  EXPECT_EQ(changed(painted(f)), 0);  // not shown yet
  f.flags |= VUxWidget::kShown;
  const auto t = painted(f);
  const VMemory& m = t->memory;
  EXPECT_EQ(m.getMemPixel(40, 30), kGreen);   // inside
  EXPECT_EQ(m.getMemPixel(13, 30), kGreen);   // just inside the border
  EXPECT_EQ(m.getMemPixel(40, 10), 0xF000u);  // top, outer ring: the full shade
  EXPECT_EQ(m.getMemPixel(10, 30), 0xF000u);  // left
  EXPECT_EQ(m.getMemPixel(69, 30), 0x5000u);  // right: the darkest shade
  EXPECT_EQ(m.getMemPixel(40, 49), 0x5000u);  // bottom
  EXPECT_EQ(m.getMemPixel(40, 12), 0x5000u);  // top, inner ring: dark
  EXPECT_EQ(m.getMemPixel(9, 30), kBack);
  EXPECT_EQ(m.getMemPixel(70, 30), kBack);
  glob_append_info.setU32(AppendGlobInfo::kColorBits, 0);
}

// A width below 0 draws no border; one above half the smaller side draws
// that half, and the fill still covers the rest.
TEST_F(Statics, FrameWidthIsHeldToHalfTheSmallerSide) {
  cmptest::TestCmp owner;
  const struct { int width, drawn; } cases[] = {{-5, 0}, {0, 0}, {3, 3}, {20, 20}, {21, 20}, {500, 20}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.width);
    VCmpFrame f(VRect(0, 0, 60, 40), k.width, kRed, kGreen, &owner);
    EXPECT_EQ(f.borderWidth(), k.drawn);
    f.flags |= VUxWidget::kShown;
    const auto t = painted(f);
    EXPECT_EQ(t->memory.getMemPixel(30, 0) == kGreen, k.drawn == 0);
    EXPECT_EQ(t->memory.getMemPixel(0, 0) != kBack, true);
  }
}

// The factory builds the frame around a form through the registered maker;
// it follows its owner hidden by a grade condition and back, asking for a
// repaint each time.
TEST_F(Statics, FrameFollowsItsOwnersVisibility) {
  VCmptFactory::Row form;
  form.type = 0x20F;
  form.make = [](const VCmptArgs& a) -> VUxWidget* { return new cmptest::TestCmp(a.offset); };
  form.install = VCmptInstall::Form;
  form.ops.formPrm = [](const VUxWidget*, int word) -> uint32_t { return word == 7 ? kGreen : 0; };
  ASSERT_TRUE(VCmptFactory::registerRow(form));
  Rec r = at(100, 100, 100, 60);
  r.regAddr(cmptest::lwBytes(0)).u32(0).u32(0).sound({}).ctrl({});
  openTyped({{0x20F, r}});
  auto* f = widget<VCmpFrame>(0);
  auto* owner = widget<cmptest::TestCmp>(1);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(f->owner, owner);
  EXPECT_EQ(f->fill, VColor(kGreen));
  EXPECT_EQ(f->frame, VRect::corners(100, 100, 199, 159) + owner->getFrame().width);
  auto* cond = new VRegGradeCtrl();
  cond->flags = vcmp::kCondGrade;
  cond->grade = 2;
  owner->visCtrl = cond;

  const struct {
    int grade;
    bool shown, repaint;
  } steps[] = {{2, true, true}, {2, true, false}, {0, false, true}, {0, false, false}, {3, true, true}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.grade);
    globSafeGrade = s.grade;
    owner->scaning();
    EXPECT_EQ(f->scaning(), s.repaint ? 1 : 0);
    EXPECT_EQ(f->isShown(), s.shown);
    EXPECT_EQ(changed(painted(*f)) != 0, s.shown);
  }
}

// --- static text ----------------------------------------------------------------------

// Kinds 0 and 4 hold no text and draw nothing; 1 the label; 3 the picture
// text drawn into the component's image.
TEST_F(Statics, StaticTextKindsGiveTheirText) {
  auto label = [](uint32_t) { return B::labelText(textRect(40, 20), {}, u"READY"); };
  openTyped({{0x109, staticText(0, 0, 0, label)},
             {0x109, staticText(50, 0, 4, label)},
             {0x109, staticText(100, 0, 1, label)},
             {0x109, staticText(150, 0, 3, redBlock())}});
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto* c = widget<VCmpStaticText>(i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->text, nullptr);
    EXPECT_EQ(changed(painted(*c)), 0);
  }
  auto* l = widget<VCmpStaticText>(2);
  ASSERT_NE(l, nullptr);
  ASSERT_NE(dynamic_cast<const VLabeltext*>(l->text), nullptr);
  EXPECT_EQ(loaded(l->text), u"READY");
  auto* p = widget<VCmpStaticText>(3);
  ASSERT_NE(p, nullptr);
  const auto t = painted(*p);
  EXPECT_EQ(t->memory.getMemPixel(150, 0), kRed);
  EXPECT_EQ(t->memory.getMemPixel(189, 19), kRed);
  EXPECT_EQ(changed(t), 40 * 20);
}

// A library text gives the current language's string; the window's language
// switch redraws it in place.
TEST_F(Statics, StaticLibraryTextFollowsTheLanguage) {
  B::LibText lt;
  lt.rect = textRect(40, 20);
  lt.languages = {{u"Start", u"Start", {}}, {u"Go", u"Go", {}}};
  openTyped({{0x109, staticText(0, 0, 2, [lt](uint32_t a) { return B::libraryText(a, 26, lt); })}}, 2);
  auto* c = widget<VCmpStaticText>(0);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(dynamic_cast<const VLibtext*>(c->text), nullptr);
  EXPECT_EQ(loaded(c->text), u"Start");
  glob_append_info.setCurLanguage(1);
  c->memory.setMemPixel(0, 0, 0x1234, 1);
  win->invalidCount = 0;
  win->swLibText();  // the window asks each component
  EXPECT_EQ(loaded(c->text), u"Go");
  ASSERT_GE(win->invalidCount, 1);
  EXPECT_TRUE(win->invalidRects[0].contains(c->frame));
  EXPECT_NE(c->memory.getMemPixel(0, 0), 0x1234u);  // prepared afresh
}

// --- picture and vector map -------------------------------------------------------------

TEST_F(Statics, PictureDrawsAtItsSizeAndNoneIsTransparent) {
  openTyped({{0x108, faceRef(10, 10, 40, 20, B::pictureFace(solid(kBlue, 40, 20), 16))},
             {0x108, faceRef(60, 10, 40, 20, B::CmpFaceId{0})}});
  auto* p = widget<VCmpPicture>(0);
  auto* none = widget<VCmpPicture>(1);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(none, nullptr);
  const auto t = painted(*p);
  EXPECT_EQ(t->memory.getMemPixel(10, 10), kBlue);
  EXPECT_EQ(t->memory.getMemPixel(49, 29), kBlue);
  EXPECT_EQ(changed(t), 40 * 20);
  EXPECT_EQ(none->picture, 0u);
  EXPECT_EQ(none->dispState(0), 0);
  EXPECT_EQ(none->memory.data(), nullptr);
  EXPECT_EQ(changed(painted(*none)), 0);
}

// A rectangle and a polyline designed at 100 x 50, placed at 200 x 100:
// the rectangle's corners and the line's end land at twice their design
// places; position 0 draws nothing.
TEST_F(Statics, VectorMapIsScaledToItsRectangle) {
  B::Symbol s;
  s.width = 100;
  s.height = 50;
  B::SymbolEntry rect;
  rect.shape = shapetest::shape(0x103, 10, 10, 49, 29);
  B::SymbolEntry line;
  line.shape = shapetest::shape(0x101, 60, 10, 89, 39);
  line.shape->points = {{0, 0}, {29, 29}};
  s.entries = {rect, line};
  openTyped({{0x107, faceRef(0, 0, 200, 100, B::symbolFace(s))}, {0x107, faceRef(0, 150, 200, 100, B::CmpFaceId{0})}});
  auto* m = widget<VCmpVectmap>(0);
  auto* none = widget<VCmpVectmap>(1);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(none, nullptr);
  const auto shown = painted(*m);
  const VMemory& p = shown->memory;
  for (const VPoint& q : {VPoint(20, 20), VPoint(99, 20), VPoint(20, 59), VPoint(99, 59), VPoint(179, 79)})
    EXPECT_EQ(p.getMemPixel(q.x, q.y), kRed) << q.x << "," << q.y;
  EXPECT_EQ(p.getMemPixel(10, 10), kBack);  // the design place
  EXPECT_EQ(p.getMemPixel(49, 29), kBack);
  EXPECT_EQ(p.getMemPixel(89, 39), kBack);
  EXPECT_EQ(none->memory.data(), nullptr);
  EXPECT_EQ(changed(painted(*none)), 0);
}

// --- damaged records --------------------------------------------------------------------

// A picture that does not exist, a map position past the end and a label
// whose units pass the end leave the components transparent; the window opens.
TEST_F(Statics, DamagedRecordsLeaveThemTransparent) {
  auto cut = [](uint32_t) { return B::labelText(textRect(40, 20), {}, u"A", 0x7FFFFFFF); };
  openTyped({{0x109, staticText(0, 0, 1, cut)},
             {0x108, faceRef(100, 0, 40, 20, B::CmpFaceId{9999})},
             {0x108, faceRef(150, 0, 40, 20, B::CmpFaceId{0xFFFFFFF0u})},
             {0x107, faceRef(200, 0, 40, 20, B::CmpFaceId{0x7FFFFFF0u})}});
  ASSERT_LT(pfile->size(), 9999u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    VUxWidget* c = widget<VUxWidget>(i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(changed(painted(*c)), 0);
  }
  EXPECT_EQ(loaded(widget<VCmpStaticText>(0)->text), u"");
  const VImage* none = widget<VCmpPicture>(1)->getImageBuf(0);
  EXPECT_TRUE(none == nullptr || none->pixels == nullptr);
}

// The text record itself running past the file's end: no text, nothing read
// beyond the file (ASan).
TEST_F(Statics, StaticTextRecordPastTheEndHasNoText) {
  for (uint8_t kind : {1, 2, 3}) {
    SCOPED_TRACE(int{kind});
    B::Bytes f(16, 0);
    const B::Bytes r = staticText(0, 0, kind, [](uint32_t) { return B::Bytes(6, 0x11); }).bytes(16);
    f.insert(f.end(), r.begin(), r.end());
    delete pfile;
    pfile = VHmiFile::fromMemory(f.data(), f.size());
    ASSERT_NE(pfile, nullptr);
    {
      VCmpStaticText c(16);
      EXPECT_EQ(c.text, nullptr);
      c.initObjMem();
      c.readyToRedraw();
      c.display();
      EXPECT_EQ(changed(painted(c)), 0);
    }
    delete pfile;
    pfile = nullptr;
  }
}

// --- print ------------------------------------------------------------------------------

// Each prints its own part, and only when the print mode asks for it.
TEST_F(Statics, PrintGivesEachPartOnlyWhenAsked) {
  B::Symbol s;
  s.width = 40;
  s.height = 20;
  B::SymbolEntry e;
  e.shape = shapetest::shape(0x103, 0, 0, 39, 19);
  e.shape->brush.style = 1;
  e.shape->brush.color1 = kGreen;
  s.entries = {e};
  openTyped({{0x109, staticText(0, 0, 3, redBlock())},
             {0x108, faceRef(50, 0, 40, 20, B::pictureFace(solid(kBlue, 40, 20), 16))},
             {0x107, faceRef(100, 0, 40, 20, B::symbolFace(s))}});
  ASSERT_EQ(tempHeapObj.create(1 << 20), 1);
  const struct {
    int mode;
    bool text, picture, map;
  } cases[] = {{0, false, false, false},
               {0x1, true, false, false},
               {0x8, false, true, false},
               {0x10, false, false, true},
               {0x19, true, true, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.mode);
    VMemory print(400, 300, 16);
    print.clrMemory();
    for (int i = 0; i < 3; ++i) widget<VUxWidget>(i)->collectPrintData(print, k.mode);
    EXPECT_EQ(print.getMemPixel(20, 10) == kRed, k.text);
    EXPECT_EQ(print.getMemPixel(70, 10) == kBlue, k.picture);
    EXPECT_EQ(print.getMemPixel(120, 10) == kGreen, k.map);
  }
}

}  // namespace
