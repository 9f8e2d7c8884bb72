// Doubles and the fixture of the pinyin tests: candidate fields and a text
// entry that record what they get, the tables' original strings, and a
// model-150 register segment with the synthetic HZK files in the working
// directory.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/VPLCErrInfo.h"
#include "core/base/VSystemInfo.h"
#include "core/regs/VLwObj.h"
#include "screen/VPinyinTables.h"
#include "screen/VSpellInfo.h"
#include "testkit/AppDirFixture.h"
#include "testkit/SramFixture.h"

namespace spelltest {

using Codes = std::vector<uint16_t>;

inline Codes codesOf(const unsigned char* s) {
  Codes c;
  for (; s != nullptr && s[0] != 0 && s[1] != 0; s += 2) c.push_back(static_cast<uint16_t>(s[0] | s[1] << 8));
  return c;
}

// The table entry of a syllable, read from the tables themselves.
inline VPyEntry* entryOf(const char* syl) {
  for (VPyEntry* e = PY_index[syl[0] - 'a']; e->rest != nullptr; ++e)
    if (std::strcmp(e->rest, syl + 1) == 0) return e;
  return nullptr;
}

inline Codes listOf(const char* syl) {
  const VPyEntry* e = entryOf(syl);
  return e != nullptr ? codesOf(e->cands) : Codes{};
}

// The strings as built, taken before any test reorders one.
inline std::vector<std::string>& originals() {
  static std::vector<std::string> all = [] {
    std::vector<std::string> v;
    for (int l = 0; l < 26; ++l)
      for (const VPyEntry* e = PY_index[l]; e->rest != nullptr; ++e) v.emplace_back(reinterpret_cast<char*>(e->cands));
    return v;
  }();
  return all;
}

inline void restoreTables() {
  size_t i = 0;
  for (int l = 0; l < 26; ++l)
    for (VPyEntry* e = PY_index[l]; e->rest != nullptr; ++e, ++i)
      std::memcpy(e->cands, originals()[i].data(), originals()[i].size());
}

struct Field : VSpellField {
  void setSpellCode(uint16_t gb) override { code = gb; }
  uint16_t code = 0xFFFF;
};

// A byte-text (or Unicode) entry that records its calls.
class RecEntry : public VSpellEntry {
 public:
  void inputOrientChar(unsigned int gb) override { calls.push_back("char " + std::to_string(gb)); }
  void outPutEditor() override { calls.push_back("editor"); }
  bool isUnicodeTxt() const override { return unicode; }
  void inputHzk(int c) override {
    if (c == 0) calls.push_back("hzk 0");
    VSpellEntry::inputHzk(c);
  }

  bool unicode = false;
  std::vector<std::string> calls;
};

class SpellFixture : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 150));
    mapSegment(false);
    system_info = VSystemInfo{800, 480, 16, 768000};
    VPLCErrInfo::resetAll();
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.writeHzk());
    originals();
    hzkSpellInfo = VSpellInfo{};
    hzkSpellInfo.flags = VSpellInfo::kPinyinOn;
    for (Field& f : fields) hzkSpellInfo.addField(&f);
  }
  void TearDown() override {
    restoreTables();
    hzkSpellInfo = VSpellInfo{};
    VPLCErrInfo::resetAll();
    system_info = VSystemInfo{};
    LocalRegsFixture::TearDown();
  }

  static void type(VSpellEntry& e, const char* keys) {
    for (const char* k = keys; *k != 0; ++k) e.inputHzk(static_cast<unsigned char>(*k));
  }
  Codes shown() const {
    Codes c;
    for (const Field& f : fields) c.push_back(f.code);
    return c;
  }
  static int lw(int n) { return VLwObj::Instance()->readLwDat(n); }
  static void setLw(int n, int v) { VLwObj::Instance()->writeLwDat(n, v); }
  // LW9152..9167 as text, first byte of a word low.
  static std::string mirrored() {
    char b[33] = {};
    for (int i = 0; i < 16; ++i) {
      const int w = lw(9152 + i);
      b[2 * i] = static_cast<char>(w & 0xFF);
      b[2 * i + 1] = static_cast<char>((w >> 8) & 0xFF);
    }
    return std::string(b);
  }

  testkit::AppDir dir;
  Field fields[VSpellInfo::kFields];
};

}  // namespace spelltest
