// The pinyin window with its candidate fields: a press hands the character
// to the bound entry only, an empty field starts moving the window, the
// window's picture for the letters "ni", and the information window's spell
// item.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "components/VCmpSpellItem.h"
#include "components/VCmpStaticText.h"
#include "graphics/VDraw.h"
#include "graphics/VHzk.h"
#include "screen/VInfoMWin.h"
#include "screen/VMWinKinds.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiDispatch.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinServices.h"
#include "testkit/PngFile.h"
#include "testkit/SceneCheck.h"
#include "tests/screen/SpellDoubles.h"

namespace {

using spelltest::Codes;
using spelltest::listOf;
using spelltest::RecEntry;

class SpellWindowTest : public spelltest::SpellFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first because it installs its own fields, which are then taken out so
    // that the window's items can fill the places.
    SpellFixture::SetUp();
    // The window's own fields instead of the fixture's.
    for (VSpellField*& f : hzkSpellInfo.fields) f = nullptr;
    setWinServices(&quiet);
    UxHmiObj.frame = VRect(0, 0, 800, 480);
    // The item maker has to be registered before the window is built, or it would have no spell
    // items to create.
    registerSpellItems();
    win = VSpellMWin::Instance();
    ASSERT_EQ(win->open(-1), 1);
  }
  void TearDown() override {
    // The window closes while the services and the screen's globals are still in place; the base
    // fixture, set up first, is torn down last.
    win->close();
    VSpellMWin::setItemMaker(nullptr);
    VInfoMWin::destroyInstance();
    VInfoMWin::setMakers(nullptr, nullptr);
    oldMovCtrMsg = VDragMsg{};
    VMsg::touchMoveStep.store(0);
    setWinServices(nullptr);
    UxHmiObj.frame = VRect();
    UxHmiObj.dirtyCount = 0;
    drawObj.pMem = nullptr;
    VManageWindow::curOperWindow = nullptr;
    SpellFixture::TearDown();
  }
  // Gives null when the place holds another kind of component, which the first test checks before
  // using the items.
  VCmpSpellItem* item(int i) const { return dynamic_cast<VCmpSpellItem*>(win->items[i]); }
  Codes codes() const {
    Codes c;
    for (int i = 0; i < VSpellMWin::kItems; ++i) c.push_back(item(i)->code);
    return c;
  }

  VWinServices quiet;
  VSpellMWin* win = nullptr;
};

TEST_F(SpellWindowTest, PressHandsTheCharacterToTheBoundEntryAndKeepsTheRest) {
  for (int i = 0; i < VSpellMWin::kItems; ++i) {
    ASSERT_NE(item(i), nullptr) << i;
    // Field i must be item i, since a lookup writes candidate i to fields[i] and a press reads it
    // from the item.
    EXPECT_EQ(hzkSpellInfo.fields[i], item(i)) << i;
  }
  RecEntry e;
  e.spellEntryStart();
  type(e, "nihao");
  const Codes ni = listOf("ni");
  setLw(9150, 8);
  EXPECT_EQ(item(2)->dealButtonDown(), 1);
  // The order matters: the character is delivered first, the editor call follows, and the lookup
  // for the remaining letters restarts at index 0.
  EXPECT_EQ(e.calls, (std::vector<std::string>{"char " + std::to_string(ni[2]), "editor", "hzk 0"}));
  EXPECT_EQ(mirrored(), "hao");
  EXPECT_EQ(lw(9150), 0);
  const Codes hao = listOf("hao");
  EXPECT_EQ(codes(), Codes(hao.begin(), hao.begin() + 8));

  // The 12th of ni, on the second page, becomes the 4th; nothing is left.
  hzkSpellInfo.clrSpellInputBuf();
  type(e, "ni");
  // The page starts at index 8, so the item at place 3 holds ni[11]. Choosing it moves it forward
  // by 8, to index 3.
  hzkSpellInfo.updateSpellHzkCode(8);
  // Drops the calls made while typing, so that the front entry belongs to the press.
  e.calls.clear();
  EXPECT_EQ(item(3)->dealButtonDown(), 1);
  EXPECT_EQ(e.calls.front(), "char " + std::to_string(ni[11]));
  EXPECT_EQ(listOf("ni")[3], ni[11]);
  EXPECT_EQ(mirrored(), "");
  EXPECT_EQ(codes(), Codes(8, 0));
  e.spellEntryEnd();
}

TEST_F(SpellWindowTest, PressReachesNoEntryOutsidePinyinModeOrAfterItWent) {
  const uint16_t gb = listOf("ni")[0];
  auto press = [&] {
    // The code is set anew for each press: an empty field would answer 1 by starting to move the
    // window and hide the expected 0.
    item(0)->code = gb;
    return item(0)->dealButtonDown();
  };
  {
    RecEntry e;
    e.spellEntryStart();
    hzkSpellInfo.flags &= ~VSpellInfo::kPinyinOn;  // LB9100 off
    EXPECT_EQ(press(), 0);
    hzkSpellInfo.flags |= VSpellInfo::kPinyinOn;
    e.spellEntryEnd();
    // The flag alone must not be enough; with no entry bound there is nobody to take the
    // character.
    hzkSpellInfo.flags |= VSpellInfo::kEntryRunning;  // bit set, no entry bound
    EXPECT_EQ(press(), 0);
    EXPECT_TRUE(e.calls.empty());
  }
  // The entry component goes while bound (and while pinyin is on).
  auto* gone = new RecEntry;
  gone->spellEntryStart();
  type(*gone, "ni");
  // Deleted without spellEntryEnd(), so the destructor has to release the binding. Otherwise the
  // next press would call into freed memory.
  delete gone;
  EXPECT_EQ(hzkSpellInfo.entry(), nullptr);
  EXPECT_EQ(press(), 0);
}

TEST_F(SpellWindowTest, PressOnAnEmptyFieldStartsMovingTheWindow) {
  curMsg.pos = VMsg::pack(30, 20);
  // No letters were typed, so the field's code is 0 and the press counts as one on the window
  // itself.
  EXPECT_EQ(item(5)->dealButtonDown(), 1);
  EXPECT_EQ(oldMovCtrMsg.kind, kDragWinArmed);
  EXPECT_EQ(oldMovCtrMsg.window, win);
  EXPECT_EQ(oldMovCtrMsg.point, VMsg::pack(30, 20));
  EXPECT_EQ(VMsg::touchMoveStep.load(), 1);
}

TEST_F(SpellWindowTest, LettersNiDrawTheFirstEightCandidates) {
  // Fixed first characters (the fixture restores the table), so the picture
  // does not follow the table's choice of characters.
  unsigned char* ni = spelltest::entryOf("ni")->cands;
  for (int i = 0; i < 8; ++i) {
    ni[2 * i] = 0xB0;
    // The codes step by 11 from B0A1 to B0EE, since 0xA1 + 77 is 0xEE, and so stay inside the row.
    ni[2 * i + 1] = static_cast<unsigned char>(0xA1 + 11 * i);
  }
  RecEntry e;
  e.spellEntryStart();
  ASSERT_TRUE(win->isShown());
  type(e, "ni");
  // The scan comes before the update, so that the changed codes are noticed and then drawn.
  win->scaning();
  win->update();
  for (int i = 0; i < VSpellMWin::kItems; ++i) EXPECT_EQ(item(i)->drawn, listOf("ni")[i]) << i;

  testkit::PngImage actual, expected;
  std::string err;
  ASSERT_TRUE(testkit::pngFromMemory(win->memory, actual, &err)) << err;
  const std::string ref = testkit::sourcePath("tests/screen/ref/pinyin_ni.png");
  const bool haveRef = testkit::readPng(ref, expected, &err);
  // A missing reference gives -1, which is not 0 either, so it fails like a differing picture and
  // still writes the actual one.
  const long diff = haveRef ? testkit::comparePng(actual, expected) : -1;
  if (diff != 0) {
    const std::string out = (std::filesystem::current_path() / "pinyin_ni.actual.png").string();
    testkit::writePng(out, actual);
    // Keeps the test's directory after the failure for inspection.
    dir.keep();
    FAIL() << (haveRef ? "pixels differ: " + std::to_string(diff) : err) << "; actual picture: " << out;
  }
  e.spellEntryEnd();
}

TEST_F(SpellWindowTest, WithoutTheFontFileFieldsDrawNothing) {
  ASSERT_TRUE(dir.remove("hzk16"));
  VHzk::closeHzk16();
  // The item is updated here without its window, so it needs its own picture memory first.
  item(0)->initObjMem();
  item(0)->code = listOf("ni")[0];
  // A planted pixel tells a cleared picture from one that was never touched.
  item(0)->memory.setMemPixel(0, 0, 0x1234, 1);
  EXPECT_EQ(item(0)->isRefreshCmp(), 1);
  // The first query already records the code as drawn, so a missing font does not ask for a
  // repaint on every pass.
  EXPECT_EQ(item(0)->isRefreshCmp(), 0);  // taken as drawn
  item(0)->update();
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) ASSERT_NE(item(0)->memory.getMemPixel(x, y), VCmpSpellItem::kColour) << x << "," << y;
  EXPECT_NE(item(0)->memory.getMemPixel(0, 0), 0x1234u);  // cleared
}

TEST_F(SpellWindowTest, InformationWindowHoldsARealSpellItem) {
  // Registered before the instance is fetched, so that the window can create its text component.
  registerInfoTextCmp();
  VInfoMWin* info = VInfoMWin::Instance();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->open(-1), 1);
  VCmpSpellItem* s = nullptr;
  for (VListHead* l = info->cmpList.next; l != &info->cmpList; l = l->next)
    if (auto* c = dynamic_cast<VCmpSpellItem*>(VUxWidget::ofCmpNode(l))) s = c;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->frame, VRect::corners(8, 8, 231, 51));
  EXPECT_EQ(s->parentWin, info);
  // Not a candidate field: lookups never write it.
  for (VSpellField* f : hzkSpellInfo.fields) EXPECT_NE(f, s);
  // The item holds no character, so the press starts moving the window it sits in, here the
  // information window.
  EXPECT_EQ(s->dealButtonDown(), 1);
  EXPECT_EQ(oldMovCtrMsg.window, info);
}

}  // namespace
