// The pinyin hooks of the system-register pass as the install fills them:
// LB9100 switches the spelling, LW9150 pages (every pass, the same page
// changing nothing), the end of an entry drops the letters and the binding.
#include <gtest/gtest.h>

#include "core/base/VPLCErrInfo.h"
#include "core/dev/VBeeper.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VSysRegHooks.h"
#include "gui/GuiWiring.h"
#include "screen/VPopUpMWin.h"
#include "screen/VServices.h"
#include "screen/VSpellInfo.h"
#include "screen/VUxHmiScr.h"
#include "tests/screen/SpellDoubles.h"

namespace {

using spelltest::Codes;
using spelltest::listOf;
using spelltest::RecEntry;

class PinyinWiring : public spelltest::SpellFixture {
 protected:
  void SetUp() override {
    SpellFixture::SetUp();
    installRuntimeWiring();
  }
  void TearDown() override {
    clearRuntimeWiring();
    SpellFixture::TearDown();
  }
};

TEST_F(PinyinWiring, HooksSwitchPageAndEndTheSpelling) {
  VSysRegHooks& h = sysRegHooks();
  hzkSpellInfo.flags = 0;
  RecEntry e;
  e.spellEntryStart();
  type(e, "ni");
  EXPECT_EQ(mirrored(), "");  // LB9100 off
  h.setSpellingMode(true);
  EXPECT_TRUE(hzkSpellInfo.active());
  type(e, "ni");
  const Codes ni = listOf("ni");
  h.showPinyinCandidates(8);
  EXPECT_EQ(shown(), Codes(ni.begin() + 8, ni.begin() + 16));
  fields[0].code = 0;
  h.showPinyinCandidates(8);  // the next pass: the same page fills nothing
  EXPECT_EQ(fields[0].code, 0);
  h.setSpellingMode(false);
  EXPECT_FALSE(hzkSpellInfo.active());
  EXPECT_EQ(mirrored(), "");
  EXPECT_EQ(shown(), Codes(8, 0));

  h.setSpellingMode(true);
  type(e, "hao");
  h.clearSpellPermit();
  h.endSpellMode();
  EXPECT_EQ(hzkSpellInfo.entry(), nullptr);
  EXPECT_EQ(hzkSpellInfo.flags, VSpellInfo::kPinyinOn);
  EXPECT_EQ(mirrored(), "");
}

}  // namespace
