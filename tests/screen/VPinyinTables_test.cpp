// The built-in pinyin tables: every syllable with its count in table order,
// 439 syllables and 8380 characters, GB2312 pairs of the character rows
// without repeats, cut syllables with their full syllable's list, and writable
// strings of their own.
#include "screen/VPinyinTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Expected keys and candidate counts in the order of the tables, since the first test compares
// them by index. The literals join into one string of "key count," pairs split at white space, so
// the space that ends each line is needed: without it "25," and "b" would read as one token and
// shift the pairs after it. A key with count 0, such as i, u or v, still has an entry, whose
// candidate string is empty.
constexpr const char* kSyllables =
    "a 6, ai 25, an 19, ang 4, ao 25, "
    "b 24, ba 28, bai 14, ban 21, bang 15, bao 31, bei 29, ben 9, beng 11, bi 67, bian 27, biao 18, bie 5, bin 16, "
    "bing 15, bo 39, bu 20, "
    "c 23, ca 4, cai 11, can 13, cang 6, cao 11, ce 7, cen 3, ceng 8, ch 28, cha 25, chai 12, chan 27, chang 30, "
    "chao 15, che 12, chen 22, cheng 29, chi 40, chon 15, chong 15, chou 17, chu 28, chuai 6, chuan 14, chuang 8, "
    "chui 9, chun 11, chuo 9, ci 21, con 13, cong 13, cou 4, cu 12, cuan 8, cui 15, cun 7, cuo 15, "
    "d 30, da 18, dai 22, dan 27, dang 12, dao 20, de 6, deng 14, di 39, dian 25, diao 17, die 17, ding 20, diu 2, "
    "don 19, dong 19, dou 13, du 25, duan 9, dui 9, dun 17, duo 21, "
    "e 33, en 4, er 14, "
    "f 31, fa 10, fan 24, fang 18, fei 30, fen 21, feng 21, fo 1, fou 3, fu 84, "
    "g 39, ga 13, gai 12, gan 25, gang 13, gao 19, ge 37, gei 1, gen 6, geng 12, gon 20, gong 20, gou 22, gu 43, "
    "gua 12, guai 5, guan 20, guang 7, gui 30, gun 8, guo 19, "
    "h 38, ha 4, hai 12, han 31, hang 11, hao 21, he 30, hei 3, hen 5, heng 9, hon 17, hong 17, hou 15, hu 47, "
    "hua 15, huai 7, huan 30, huang 25, hui 40, hun 11, huo 21, "
    "i 0, "
    "j 38, ji 109, jia 37, jian 69, jiang 24, jiao 47, jie 46, jin 34, jing 41, jion 6, jiong 6, jiu 27, ju 55, "
    "juan 16, jue 31, jun 16, "
    "k 36, ka 7, kai 13, kan 15, kang 10, kao 8, ke 35, ken 6, keng 3, kon 7, kong 7, kou 10, ku 12, kua 6, "
    "kuai 12, kuan 3, kuang 16, kui 27, kun 11, kuo 9, "
    "l 45, la 13, lai 11, lan 22, lang 14, lao 20, le 9, lei 20, leng 5, li 78, lian 26, liang 18, liao 21, "
    "lie 14, lin 25, ling 28, liu 23, lon 18, long 18, lou 16, lu 44, luan 11, lue 3, lun 8, luo 29, lv 21, "
    "m 37, ma 16, mai 9, man 19, mang 10, mao 27, me 2, mei 29, men 7, meng 20, mi 30, mian 15, miao 16, mie 6, "
    "min 16, ming 13, miu 2, mo 36, mou 10, mu 24, "
    "n 32, na 12, nai 11, nan 10, nang 5, nao 13, ne 5, nei 4, nen 2, neng 1, ni 21, nian 14, niang 2, niao 6, "
    "nie 14, nin 2, ning 10, niu 8, non 6, nong 6, nu 7, nuan 1, nue 2, nuo 9, nv 4, "
    "o 3, ou 12, "
    "p 36, pa 14, pai 10, pan 18, pang 12, pao 12, pei 15, pen 4, peng 19, pi 45, pian 13, piao 14, pie 5, "
    "pin 13, ping 14, po 20, pou 3, pu 26, "
    "q 39, qi 76, qia 7, qian 45, qiang 21, qiao 28, qie 15, qin 24, qing 26, qiong 9, qiu 25, qu 35, quan 21, "
    "que 11, qun 4, "
    "r 34, ran 7, rang 7, rao 6, re 5, ren 17, reng 2, ri 1, ron 15, rong 15, rou 6, ru 20, ruan 3, rui 8, "
    "run 2, ruo 4, "
    "s 39, sa 8, sai 6, san 8, sang 6, sao 11, se 7, sen 2, seng 1, sh 30, sha 20, shai 4, shan 37, shang 14, "
    "shao 19, she 20, shen 29, sheng 17, shi 68, shou 14, shu 45, shua 5, shuai 6, shuan 4, shuang 5, shui 5, "
    "shun 7, shuo 10, si 35, son 16, song 16, sou 14, su 22, suan 4, sui 19, sun 8, suo 18, "
    "t 40, ta 20, tai 18, tan 27, tang 26, tao 18, te 4, teng 5, ti 24, tian 15, tiao 16, tie 5, ting 18, "
    "ton 24, tong 24, tou 7, tu 16, tuan 5, tui 8, tun 9, tuo 25, "
    "u 0, "
    "v 0, "
    "w 39, wa 11, wai 4, wan 29, wang 15, wei 62, wen 16, weng 5, wo 17, wu 55, "
    "x 39, xi 76, xia 22, xian 48, xiang 31, xiao 32, xie 42, xin 18, xing 22, xion 8, xiong 8, xiu 19, xu 35, "
    "xuan 27, xue 11, xun 32, "
    "y 37, ya 29, yan 67, yang 25, yao 36, ye 24, yi 111, yin 35, ying 39, yo 2, yon 25, yong 25, you 42, yu 95, "
    "yuan 36, yue 19, yun 25, "
    "z 36, za 8, zai 10, zan 11, zang 7, zao 15, ze 15, zei 1, zen 3, zeng 9, zh 30, zha 27, zhai 12, zhan 21, "
    "zhang 24, zhao 19, zhe 21, zhen 32, zheng 22, zhi 80, zhon 17, zhong 17, zhou 24, zhu 49, zhua 2, "
    "zhuai 2, zhuan 11, zhuang 12, zhui 17, zhun 5, zhuo 22, zi 38, zon 11, zong 11, zou 9, zu 11, zuan 6, "
    "zui 8, zun 5, zuo 19";

std::vector<std::pair<std::string, size_t>> listed() {
  std::vector<std::pair<std::string, size_t>> out;
  std::istringstream in(kSyllables);
  // Each round reads a key and then its count with the comma still attached. std::stoul stops at
  // the first character that is no digit, so "25," gives 25 and nothing has to be stripped.
  std::string s, n;
  while (in >> s >> n) out.emplace_back(s, std::stoul(n));
  return out;
}

// Every syllable entry of the tables as {syllable, candidate string}.
std::vector<std::pair<std::string, const VPyEntry*>> entries() {
  std::vector<std::pair<std::string, const VPyEntry*>> out;
  // The walk of a table ends at the entry whose rest is a null pointer. The test is on the
  // pointer, not the text, because a table's first entry has an empty rest and must not end it.
  // The key is the letter plus the rest: letter 2 and "hon" give "chon".
  for (int l = 0; l < 26; ++l)
    for (const VPyEntry* e = PY_index[l]; e->rest != nullptr; ++e)
      out.emplace_back(std::string(1, static_cast<char>('a' + l)) + e->rest, e);
  return out;
}

TEST(PinyinTables, HoldTheListedSyllablesAndCounts) {
  const auto want = listed();
  const auto got = entries();
  ASSERT_EQ(want.size(), 439u);
  // The loop further down uses positions of got to index want, so unequal lengths have to stop the
  // test here.
  ASSERT_EQ(got.size(), want.size());
  // The named tables in letter order, to check that slot l of PY_index points to that very table
  // and not to a copy with the same contents.
  const VPyEntry* const letters[26] = {PY_index_a, PY_index_b, PY_index_c, PY_index_d, PY_index_e, PY_index_f,
                                       PY_index_g, PY_index_h, PY_index_i, PY_index_j, PY_index_k, PY_index_l,
                                       PY_index_m, PY_index_n, PY_index_o, PY_index_p, PY_index_q, PY_index_r,
                                       PY_index_s, PY_index_t, PY_index_u, PY_index_v, PY_index_w, PY_index_x,
                                       PY_index_y, PY_index_z};
  for (int l = 0; l < 26; ++l) {
    SCOPED_TRACE(static_cast<char>('a' + l));
    EXPECT_EQ(PY_index[l], letters[l]);
    // Each table starts with the letter alone and ends after PY_index_len entries.
    EXPECT_STREQ(letters[l][0].rest, "");
    // PY_index_len leaves out the end mark, so the slot at that index is the end mark itself, with
    // both pointers null.
    EXPECT_EQ(letters[l][PY_index_len[l]].rest, nullptr);
    EXPECT_EQ(letters[l][PY_index_len[l]].cands, nullptr);
  }
  size_t total = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].first);
    EXPECT_EQ(got[i].first, want[i].first);
    // A key without candidates needs a string too, since strlen cannot take null.
    ASSERT_NE(got[i].second->cands, nullptr);
    const size_t bytes = std::strlen(reinterpret_cast<const char*>(got[i].second->cands));
    // Two bytes a character: "a 6" asks for 12 bytes.
    EXPECT_EQ(bytes, 2 * want[i].second);
    total += bytes / 2;
  }
  // The sum runs over keys, so a character listed under several keys counts for each of them: chon
  // and chong add 15 apiece.
  EXPECT_EQ(total, 8380u);
}

TEST(PinyinTables, StringsArePairsOfCharacterRowsWithoutRepeats) {
  for (const auto& [syllable, e] : entries()) {
    SCOPED_TRACE(syllable);
    // A new set for each key: a character may come back under another key, but not twice under the
    // same one.
    std::set<unsigned> seen;
    for (const unsigned char* p = e->cands; *p != 0; p += 2) {
      EXPECT_TRUE(p[0] >= 0xB0 && p[0] <= 0xF7 && p[1] >= 0xA1 && p[1] <= 0xFE) << std::hex << +p[0] << +p[1];
      // The pair is joined into one number, 0xB0 0xA1 into 0xB0A1, and insert reports false when
      // that number is already in the set. The unary plus prints the bytes as numbers instead of
      // characters.
      EXPECT_TRUE(seen.insert(p[0] << 8 | p[1]).second) << "repeated " << std::hex << +p[0] << +p[1];
      // In a string of odd length the second byte here is the terminator. The range check has
      // already reported it; the break keeps p += 2 from stepping over the end and reading on.
      if (p[1] == 0) break;
    }
  }
}

TEST(PinyinTables, CutSyllablesCarryTheFullListInStringsOfTheirOwn) {
  const auto all = entries();
  // Holds addresses, not text: two entries that point to the same string fail, while equal text in
  // two strings is what the cut keys should have.
  std::set<const unsigned char*> strings;
  int cut = 0;
  for (const auto& [syllable, e] : all) {
    EXPECT_TRUE(strings.insert(e->cands).second) << syllable << " shares its string";
    // The length test comes first because size() - 2 would wrap around for a one-letter key. What
    // passes ends in "on", such as "chon", and is matched with the key that has a g added,
    // "chong".
    if (syllable.size() < 3 || syllable.compare(syllable.size() - 2, 2, "on") != 0) continue;
    for (const auto& [full, f] : all)
      if (full == syllable + "g") {
        EXPECT_STREQ(reinterpret_cast<const char*>(e->cands), reinterpret_cast<const char*>(f->cands)) << syllable;
        ++cut;
      }
  }
  // A cut key without its full key is passed over silently above, so the count proves that the
  // comparisons ran. The list holds 16 such pairs, from chon to zon; qiong has no cut key.
  EXPECT_EQ(cut, 16);
  // Writable: a reordering stays in its own string.
  VPyEntry& chon = PY_index_c[19];
  // Slot 19 follows from the order of the list: c is 0, ch is 9, chi is 18, chon 19 and chong 20.
  // The assertion stops the test before it swaps bytes of some other key.
  ASSERT_STREQ(chon.rest, "hon");
  // Exchanges the first two characters, both bytes of each, so that the pairs stay whole.
  std::swap(chon.cands[0], chon.cands[2]);
  std::swap(chon.cands[1], chon.cands[3]);
  EXPECT_NE(std::memcmp(chon.cands, PY_index_c[20].cands, 4), 0);
  // The tables are global and would stay changed for tests that run later in the process, so the
  // same two swaps put the order back.
  std::swap(chon.cands[0], chon.cands[2]);
  std::swap(chon.cands[1], chon.cands[3]);
}

}  // namespace
