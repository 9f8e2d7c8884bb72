// Pinyin input: the built-in tables, the lookup of typed letters, the
// candidate paging through LW9150, the reordering of a chosen character,
// the letters' editing and their mirror in LW9152..9167, and the start and
// end of the mode with and without the 16-dot font file.
#include "screen/VSpellInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/VPLCErrInfo.h"
#include "core/base/VSystemInfo.h"
#include "core/regs/VLwObj.h"
#include "graphics/VHzk.h"
#include "screen/VMWinKinds.h"
#include "screen/VPinyinTables.h"
#include "testkit/AppDirFixture.h"
#include "testkit/SramFixture.h"
#include "tests/screen/SpellDoubles.h"

namespace {

using spelltest::Codes;
using spelltest::listOf;
using spelltest::RecEntry;
using spelltest::SpellFixture;

// The syllables and their candidate counts, by first letter.
constexpr const char* kListed[] = {
    "a 6 ai 25 an 19 ang 4 ao 25",
    "b 24 ba 28 bai 14 ban 21 bang 15 bao 31 bei 29 ben 9 beng 11 bi 67 bian 27 biao 18 bie 5 bin 16 bing 15 bo 39 "
    "bu 20",
    "c 23 ca 4 cai 11 can 13 cang 6 cao 11 ce 7 cen 3 ceng 8 ch 28 cha 25 chai 12 chan 27 chang 30 chao 15 che 12 "
    "chen 22 cheng 29 chi 40 chon 15 chong 15 chou 17 chu 28 chuai 6 chuan 14 chuang 8 chui 9 chun 11 chuo 9 ci 21 "
    "con 13 cong 13 cou 4 cu 12 cuan 8 cui 15 cun 7 cuo 15",
    "d 30 da 18 dai 22 dan 27 dang 12 dao 20 de 6 deng 14 di 39 dian 25 diao 17 die 17 ding 20 diu 2 don 19 dong 19 "
    "dou 13 du 25 duan 9 dui 9 dun 17 duo 21",
    "e 33 en 4 er 14",
    "f 31 fa 10 fan 24 fang 18 fei 30 fen 21 feng 21 fo 1 fou 3 fu 84",
    "g 39 ga 13 gai 12 gan 25 gang 13 gao 19 ge 37 gei 1 gen 6 geng 12 gon 20 gong 20 gou 22 gu 43 gua 12 guai 5 "
    "guan 20 guang 7 gui 30 gun 8 guo 19",
    "h 38 ha 4 hai 12 han 31 hang 11 hao 21 he 30 hei 3 hen 5 heng 9 hon 17 hong 17 hou 15 hu 47 hua 15 huai 7 "
    "huan 30 huang 25 hui 40 hun 11 huo 21",
    "i 0",
    "j 38 ji 109 jia 37 jian 69 jiang 24 jiao 47 jie 46 jin 34 jing 41 jion 6 jiong 6 jiu 27 ju 55 juan 16 jue 31 "
    "jun 16",
    "k 36 ka 7 kai 13 kan 15 kang 10 kao 8 ke 35 ken 6 keng 3 kon 7 kong 7 kou 10 ku 12 kua 6 kuai 12 kuan 3 "
    "kuang 16 kui 27 kun 11 kuo 9",
    "l 45 la 13 lai 11 lan 22 lang 14 lao 20 le 9 lei 20 leng 5 li 78 lian 26 liang 18 liao 21 lie 14 lin 25 ling 28 "
    "liu 23 lon 18 long 18 lou 16 lu 44 luan 11 lue 3 lun 8 luo 29 lv 21",
    "m 37 ma 16 mai 9 man 19 mang 10 mao 27 me 2 mei 29 men 7 meng 20 mi 30 mian 15 miao 16 mie 6 min 16 ming 13 "
    "miu 2 mo 36 mou 10 mu 24",
    "n 32 na 12 nai 11 nan 10 nang 5 nao 13 ne 5 nei 4 nen 2 neng 1 ni 21 nian 14 niang 2 niao 6 nie 14 nin 2 "
    "ning 10 niu 8 non 6 nong 6 nu 7 nuan 1 nue 2 nuo 9 nv 4",
    "o 3 ou 12",
    "p 36 pa 14 pai 10 pan 18 pang 12 pao 12 pei 15 pen 4 peng 19 pi 45 pian 13 piao 14 pie 5 pin 13 ping 14 po 20 "
    "pou 3 pu 26",
    "q 39 qi 76 qia 7 qian 45 qiang 21 qiao 28 qie 15 qin 24 qing 26 qiong 9 qiu 25 qu 35 quan 21 que 11 qun 4",
    "r 34 ran 7 rang 7 rao 6 re 5 ren 17 reng 2 ri 1 ron 15 rong 15 rou 6 ru 20 ruan 3 rui 8 run 2 ruo 4",
    "s 39 sa 8 sai 6 san 8 sang 6 sao 11 se 7 sen 2 seng 1 sh 30 sha 20 shai 4 shan 37 shang 14 shao 19 she 20 "
    "shen 29 sheng 17 shi 68 shou 14 shu 45 shua 5 shuai 6 shuan 4 shuang 5 shui 5 shun 7 shuo 10 si 35 son 16 "
    "song 16 sou 14 su 22 suan 4 sui 19 sun 8 suo 18",
    "t 40 ta 20 tai 18 tan 27 tang 26 tao 18 te 4 teng 5 ti 24 tian 15 tiao 16 tie 5 ting 18 ton 24 tong 24 tou 7 "
    "tu 16 tuan 5 tui 8 tun 9 tuo 25",
    "u 0",
    "v 0",
    "w 39 wa 11 wai 4 wan 29 wang 15 wei 62 wen 16 weng 5 wo 17 wu 55",
    "x 39 xi 76 xia 22 xian 48 xiang 31 xiao 32 xie 42 xin 18 xing 22 xion 8 xiong 8 xiu 19 xu 35 xuan 27 xue 11 "
    "xun 32",
    "y 37 ya 29 yan 67 yang 25 yao 36 ye 24 yi 111 yin 35 ying 39 yo 2 yon 25 yong 25 you 42 yu 95 yuan 36 yue 19 "
    "yun 25",
    "z 36 za 8 zai 10 zan 11 zang 7 zao 15 ze 15 zei 1 zen 3 zeng 9 zh 30 zha 27 zhai 12 zhan 21 zhang 24 zhao 19 "
    "zhe 21 zhen 32 zheng 22 zhi 80 zhon 17 zhong 17 zhou 24 zhu 49 zhua 2 zhuai 2 zhuan 11 zhuang 12 zhui 17 "
    "zhun 5 zhuo 22 zi 38 zon 11 zong 11 zou 9 zu 11 zuan 6 zui 8 zun 5 zuo 19",
};

// The one check of the characters' amount: every listed syllable in its
// letter's table in order with its count, 439 and 8380 in all; each string
// GB2312 pairs; a shortened syllable ("chon") lists what the full one does.
TEST(PinyinTables, HoldTheListedSyllablesWithTheirCounts) {
  int syllables = 0, characters = 0;
  // Table l belongs to the letter 'a' + l, and rest holds a syllable without that letter: "ban"
  // stands in table 1 as "an".
  for (int l = 0; l < 26; ++l) {
    std::istringstream in(kListed[l]);
    std::string syl;
    int count = 0, i = 0;
    const VPyEntry* t = PY_index[l];
    while (in >> syl >> count) {
      // Fatal on purpose: a table shorter than the list shows its null end here, and the next
      // check would build a string from that null.
      ASSERT_NE(t[i].rest, nullptr) << syl;
      EXPECT_EQ(std::string(1, static_cast<char>('a' + l)) + t[i].rest, syl);
      ASSERT_NE(t[i].cands, nullptr) << syl;
      const Codes codes = listOf(syl.c_str());
      EXPECT_EQ(static_cast<int>(codes.size()), count) << syl;
      // A candidate list is a zero-terminated byte string with two bytes per character, so the 21
      // characters of "ni" take 42 bytes. An odd length would betray a broken pair.
      EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(t[i].cands)), 2 * codes.size()) << syl;
      for (uint16_t c : codes) {
        // A code keeps the pair's first byte in its low half and the second in its high half:
        // bytes B0 A1 make 0xA1B0. Hence the low half is held to 0xF7, the last GB2312 row, and
        // the high half to 0xFE.
        EXPECT_TRUE((c & 0xFF) >= 0xA1 && (c & 0xFF) <= 0xF7 && (c >> 8) >= 0xA1 && (c >> 8) <= 0xFE)
            << syl << std::hex << " " << c;
      }
      // The listed syllables in "on" are all cut forms of one in "ong", such as "jion" of "jiong".
      // Both entries must keep the same characters in the same order, or the candidates would jump
      // when the g is typed.
      if (syl.size() > 2 && syl.back() == 'n' && syl[syl.size() - 2] == 'o') {
        EXPECT_EQ(codes, listOf((syl + "g").c_str())) << syl;
      }
      ++syllables;
      characters += count;
      // Table and list advance together, so an entry inserted, dropped or moved in a table fails
      // here even if the totals still agree.
      ++i;
    }
    // The entry after the last syllable ends the table with a null rest, and PY_index_len leaves
    // it out: the letter o has "o" and "ou", so its length is 2 and t[2] is the end.
    EXPECT_EQ(t[i].rest, nullptr) << static_cast<char>('a' + l);
    EXPECT_EQ(PY_index_len[l], i);
  }
  EXPECT_EQ(syllables, 439);
  // The sum counts a character once for each syllable listing it; the 15 of "chon" are counted
  // again under "chong". It is therefore not the number of different characters.
  EXPECT_EQ(characters, 8380);
}

// The longest listed syllable that begins the typed text wins: "shuangx" also begins with "sh",
// "shua" and "shuan", but "shuang" is taken and 6 letters are used. Unmatched letters after it do
// no harm. '`' and '{' are the neighbours of 'a' and 'z' in ASCII and check both ends of the
// range.
TEST(PinyinLookup, LongestSyllableOfTheFirstLetterStartingTheLetters) {
  struct Case {
    const char* typed;
    const char* found;  // null: none
    int length;
  } const cases[] = {
      {"ni", "ni", 2},    {"zhongw", "zhong", 5}, {"zzz", "z", 1},   {"nihao", "ni", 2},       {"chon", "chon", 4},
      {"hao", "hao", 3},  {"i", "i", 1},          {"x", "x", 1},     {"", nullptr, 0},         {"Ni", nullptr, 0},
      {"1a", nullptr, 0}, {"{", nullptr, 0},      {"`", nullptr, 0}, {"shuangx", "shuang", 6},
  };
  for (const Case& c : cases) {
    unsigned char* s = FindHzkTab(c.typed);
    EXPECT_EQ(FindNextPyIdx(c.typed), c.length) << c.typed;
    if (c.found == nullptr) {
      EXPECT_EQ(s, nullptr) << c.typed;
    } else {
      // "i" comes through here as well: its list is empty but not null, which differs from text
      // that matches no entry.
      ASSERT_NE(s, nullptr) << c.typed;
      EXPECT_EQ(spelltest::codesOf(s), listOf(c.found)) << c.typed;
    }
  }
}

class SpellInfoTest : public SpellFixture {};

TEST_F(SpellInfoTest, LettersPageThroughTheirCandidatesWithLw9150) {
  RecEntry e;
  e.spellEntryStart();
  // No list exists yet, so this call has to cope with having nothing to page through.
  hzkSpellInfo.updateSpellHzkCode(5);  // paged before any letter
  // A leftover page index, so that the 0 expected after typing proves that new letters go back to
  // the first page.
  setLw(9150, 5);
  type(e, "ni");
  const Codes ni = listOf("ni");
  ASSERT_EQ(ni.size(), 21u);
  EXPECT_EQ(lw(9150), 0);
  EXPECT_EQ(shown(), Codes(ni.begin(), ni.begin() + 8));
  struct Page {
    // Index of the first character shown, not a page number. It is held within the list: 100
    // becomes 20, the last of the 21 characters, and -3 becomes 0. Places past the end of the list
    // show 0.
    int first;
    Codes expect;
  } const pages[] = {
      {8, Codes(ni.begin() + 8, ni.begin() + 16)}, {16, Codes{ni[16], ni[17], ni[18], ni[19], ni[20], 0, 0, 0}},
      {100, Codes{ni[20], 0, 0, 0, 0, 0, 0, 0}},   {20, Codes{ni[20], 0, 0, 0, 0, 0, 0, 0}},
      {-3, Codes(ni.begin(), ni.begin() + 8)},     {0, Codes(ni.begin(), ni.begin() + 8)},
  };
  for (const Page& p : pages) {
    hzkSpellInfo.updateSpellHzkCode(p.first);
    EXPECT_EQ(shown(), p.expect) << p.first;
  }
  // Every pass hands LW9150 on: the same index fills nothing again.
  fields[0].code = 0x1234;
  // The last page above was already index 0, so the planted code survives if the unchanged index
  // is skipped.
  hzkSpellInfo.updateSpellHzkCode(0);
  EXPECT_EQ(fields[0].code, 0x1234);

  // zhongw shows zhong, zzz the list of z, i nothing.
  for (const auto& [typed, list] : {std::pair{"zhongw", "zhong"}, {"zzz", "z"}, {"i", "i"}}) {
    // Typing appends. Without this, "zzz" would follow "zhongw", and the lookup would still find
    // "zhong".
    hzkSpellInfo.clrSpellInputBuf();
    type(e, typed);
    const Codes l = listOf(list);
    Codes first8(8, 0);
    // Places without a candidate stay 0, so "i" with its empty list expects eight empty fields.
    for (size_t i = 0; i < l.size() && i < 8; ++i) first8[i] = l[i];
    EXPECT_EQ(shown(), first8) << typed;
  }
  e.spellEntryEnd();
}

// Places are 0-based here: a character at 9 or later goes forward by 8, one at 8 or earlier stays.
// The result is 1 for moved, 0 for left in place and -1 for not found.
TEST_F(SpellInfoTest, ChosenCharacterMovesEightPlacesForwardFromTheTenth) {
  RecEntry e;
  e.spellEntryStart();
  type(e, "ni");
  const Codes ni = listOf("ni");
  struct Case {
    int chosen;  // 0-based
    int place;   // where it ends
    int result;
  } const cases[] = {{11, 3, 1}, {9, 1, 1}, {4, 4, 0}, {8, 8, 0}, {20, 12, 1}, {0, 0, 0}};
  for (const Case& c : cases) {
    // adapt() reorders the shared built-in table itself, so each case needs the original order
    // back or its places would be wrong.
    spelltest::restoreTables();
    Codes expect = listOf("ni");
    const uint16_t gb = expect[c.chosen];
    expect.erase(expect.begin() + c.chosen);
    // The characters passed over move back by one: when the one at 11 goes to 3, those at 3 to 10
    // end at 4 to 11.
    expect.insert(expect.begin() + c.place, gb);
    EXPECT_EQ(hzkSpellInfo.adapt(gb), c.result) << c.chosen;
    EXPECT_EQ(listOf("ni"), expect) << c.chosen;
  }
  spelltest::restoreTables();
  EXPECT_EQ(hzkSpellInfo.adapt(0xA1A1), -1);  // not in the list
  EXPECT_EQ(listOf("ni"), ni);
  hzkSpellInfo.clrSpellInputBuf();
  // Clearing the letters drops the candidate list, so even a character of "ni" is no longer found.
  EXPECT_EQ(hzkSpellInfo.adapt(ni[11]), -1);  // no list
  e.spellEntryEnd();
}

TEST_F(SpellInfoTest, LettersAreEditedAndMirroredToLw9152) {
  RecEntry e;
  e.spellEntryStart();
  type(e, "nihao");
  EXPECT_EQ(mirrored(), "nihao");
  hzkSpellInfo.doBackSpace();
  EXPECT_STREQ(hzkSpellInfo.letters, "niha");
  EXPECT_EQ(mirrored(), "niha");
  // None of the four characters lies in a to z; the digit, the space and 0x7F must not reach the
  // letters either.
  type(e, "A1 \x7f");  // not lowercase letters: ignored
  EXPECT_EQ(mirrored(), "niha");
  hzkSpellInfo.clrSpellInputBuf();
  EXPECT_EQ(mirrored(), "");
  EXPECT_EQ(hzkSpellInfo.candidates, nullptr);
  EXPECT_EQ(shown(), Codes(8, 0));
  hzkSpellInfo.doBackSpace();  // nothing left: stays empty
  EXPECT_EQ(mirrored(), "");

  // 40 letters keep 31: each letter beyond overwrites the 31st place.
  const std::string forty = "abcdefghijklmnopqrstuvwxyzabcdefghijklmn";
  type(e, forty.c_str());
  // The first 30 letters stay. Letters 31 to 40, "efghijklmn", all land on index 30, where the
  // final n remains.
  EXPECT_EQ(mirrored(), forty.substr(0, 30) + "n");
  // Sixteen registers mirror 32 bytes: 31 letters and this closing zero, which the overflow must
  // not touch.
  EXPECT_EQ(hzkSpellInfo.letters[31], 0);
  hzkSpellInfo.doBackSpace();
  // The overwritten letters are not kept anywhere, so one step back leaves 30 letters and does not
  // bring back the m.
  EXPECT_EQ(mirrored(), forty.substr(0, 30));

  // After a choice the syllable used goes; what is left is looked up anew.
  hzkSpellInfo.clrSpellInputBuf();
  type(e, "nihao");
  // A second-page index, so that the 0 expected below shows a real reset.
  setLw(9150, 8);
  // Takes off as many letters as the lookup matched: 2 for "ni", which leaves "hao". The
  // candidates are checked after inputHzk(0) has followed.
  hzkSpellInfo.delOldPyItem();
  EXPECT_EQ(mirrored(), "hao");
  e.inputHzk(0);
  EXPECT_EQ(lw(9150), 0);
  const Codes hao = listOf("hao");
  EXPECT_EQ(shown(), Codes(hao.begin(), hao.begin() + 8));
  // "hao" is matched whole, so all 3 letters go and the buffer ends empty.
  hzkSpellInfo.delOldPyItem();
  EXPECT_EQ(mirrored(), "");
  e.spellEntryEnd();
}

// Three conditions have to hold together: byte text, an entry in progress and pinyin switched on.
// Each part below breaks at least one, and the mirror must stay empty.
TEST_F(SpellInfoTest, LettersReachOnlyAnActivePinyinEntryOfByteText) {
  RecEntry unicode;
  unicode.unicode = true;
  unicode.spellEntryStart();
  type(unicode, "ni");
  EXPECT_EQ(mirrored(), "");
  unicode.spellEntryEnd();

  RecEntry e;
  hzkSpellInfo.flags = 0;
  type(e, "ni");  // no entry in progress, pinyin off
  // Sets the running bit by hand without kPinyinOn, so the letters are refused for the missing
  // pinyin bit alone. The check that follows covers this attempt and the one before it.
  hzkSpellInfo.flags = VSpellInfo::kEntryRunning;
  type(e, "ni");  // LB9100 off
  EXPECT_EQ(mirrored(), "");
}

TEST_F(SpellInfoTest, StartShowsTheWindowOnlyWithTheFontFileAndEndHidesIt) {
  VSpellMWin* w = VSpellMWin::Instance();
  // Opening builds the window but leaves it hidden; showing it is left to the start of an entry.
  ASSERT_EQ(w->open(-1), 1);
  ASSERT_FALSE(w->isShown());
  {
    ASSERT_TRUE(dir.remove("hzk16"));
    // Removing the file is not enough if the font is already open, so it is closed too and the
    // next use has to look for the file.
    VHzk::closeHzk16();
    RecEntry e;
    e.spellEntryStart();
    EXPECT_TRUE(VPLCErrInfo::isErrorSet(0));
    EXPECT_FALSE(w->isShown());
    unsigned char glyph[32];
    // Without the font a glyph request reports 0, here for a valid character code.
    EXPECT_EQ(hzkSpellInfo.putHzkMatrix(0xB0A1, glyph), 0);
    e.spellEntryEnd();
  }
  // The error of the first part would otherwise still be set and fail the check after the second
  // start.
  VPLCErrInfo::resetAll();
  ASSERT_TRUE(dir.writeHzk());
  RecEntry e;
  hzkSpellInfo.flags = VSpellInfo::kPinyinOn;
  e.spellEntryStart();
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(0));
  EXPECT_TRUE(w->isShown());
  type(e, "ni");
  setLw(9150, 8);
  // Moves to the second page, so that LW9150 and the fields hold something for the end of the mode
  // to clear.
  hzkSpellInfo.updateSpellHzkCode(8);
  // LB9100 cleared during the entry: the letters and candidates go.
  hzkSpellInfo.flags &= ~VSpellInfo::kPinyinOn;
  hzkSpellInfo.endSpellMode();
  EXPECT_FALSE(w->isShown());
  EXPECT_EQ(mirrored(), "");
  EXPECT_EQ(lw(9150), 0);
  EXPECT_EQ(shown(), Codes(8, 0));
  // Ending the mode does not unbind the entry, so data entry can continue without pinyin.
  EXPECT_EQ(hzkSpellInfo.entry(), &e);  // the entry itself goes on
  w->close();
}

}  // namespace
