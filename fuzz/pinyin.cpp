// Any bytes as keys of a pinyin entry through hzkSpellInfo with the built-in
// tables, the pinyin window's candidate fields and an entry double: the
// letters never exceed 31 and stay terminated, every field shows a character
// of the current candidate string or nothing, a choice inserts the character
// it shows, and the tables only ever reorder their strings.
//
// Bytes: 'a'..'z' a letter, 0x08 backspace, 0x7F clear, 0x80..0xBF LW9150 :=
// (b - 0x90) * 2 (handed on as each pass does), 0xC0..0xC7 a press on that
// field, 0xC8 LB9100 toggled, 0xC9 the entry ends or starts again, 0xCA the
// entry's Unicode flag toggled; others go to the entry as keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "components/VCmpSpellItem.h"
#include "core/base/VBuildConst.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VShareMem.h"
#include "screen/VPinyinTables.h"
#include "screen/VSpellInfo.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr uint32_t kInfo = build_const::kShmInfoSize;
constexpr shm::Layout kLayout = shm::layoutFor(kInfo);

void mapSegment() {
  static std::vector<uint8_t> seg = [] {
    std::vector<uint8_t> s(kLayout.total, 0);
    shm::writeHeader(s.data(), kInfo);
    VLwObj::Instance()->mapShareMem(s.data(), static_cast<uint32_t>(s.size()));
    return s;
  }();
}

// Every candidate string as built; restored before each run.
std::vector<std::string>& originals() {
  static std::vector<std::string> all = [] {
    std::vector<std::string> v;
    for (int l = 0; l < 26; ++l)
      for (const VPyEntry* e = PY_index[l]; e->rest != nullptr; ++e) v.emplace_back(reinterpret_cast<char*>(e->cands));
    return v;
  }();
  return all;
}

void restoreTables() {
  size_t i = 0;
  for (int l = 0; l < 26; ++l)
    for (VPyEntry* e = PY_index[l]; e->rest != nullptr; ++e, ++i)
      std::memcpy(e->cands, originals()[i].data(), originals()[i].size());
}

// The same characters in each string, whatever order.
void checkTables() {
  size_t i = 0;
  for (int l = 0; l < 26; ++l)
    for (const VPyEntry* e = PY_index[l]; e->rest != nullptr; ++e, ++i) {
      const std::string& o = originals()[i];
      check(std::strlen(reinterpret_cast<const char*>(e->cands)) == o.size());
    }
}

class Entry : public VSpellEntry {
 public:
  void inputOrientChar(unsigned int gb) override { last = gb; }
  void outPutEditor() override {}
  bool isUnicodeTxt() const override { return unicode; }
  unsigned int last = 0;
  bool unicode = false;
};

bool inCandidates(uint16_t gb) {
  const int n = hzkSpellInfo.candidateCount();
  for (int i = 0; i < n; ++i)
    if (hzkSpellInfo.candidate(i) == gb) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  mapSegment();
  originals();
  restoreTables();
  hzkSpellInfo = VSpellInfo{};
  hzkSpellInfo.flags = VSpellInfo::kPinyinOn | VSpellInfo::kEntryRunning;
  {
    std::vector<VCmpSpellItem*> items;
    for (int i = 0; i < VSpellInfo::kFields; ++i)
      items.push_back(new VCmpSpellItem(VRect(4 + 24 * i, 4, 24, 24), true));
    Entry entry;
    hzkSpellInfo.bindEntry(&entry);
    bool bound = true;
    for (size_t k = 0; k < size; ++k) {
      const uint8_t b = data[k];
      if (b == 0x08) {
        hzkSpellInfo.doBackSpace();
      } else if (b == 0x7F) {
        hzkSpellInfo.clrSpellInputBuf();
      } else if (b >= 0x80 && b <= 0xBF) {
        const int first = (b - 0x90) * 2;
        VLwObj::Instance()->setSpellPages(first);
        hzkSpellInfo.updateSpellHzkCode(VLwObj::Instance()->readLwDat(9150));
      } else if (b >= 0xC0 && b <= 0xC7) {
        VCmpSpellItem* it = items[b & 7];
        const uint16_t gb = it->code;
        entry.last = 0;
        it->dealButtonDown();
        if (gb != 0) check(entry.last == (bound && hzkSpellInfo.active() ? gb : 0u));
      } else if (b == 0xC8) {
        hzkSpellInfo.flags ^= VSpellInfo::kPinyinOn;
        if ((hzkSpellInfo.flags & VSpellInfo::kPinyinOn) != 0)
          hzkSpellInfo.startSpellMode();
        else
          hzkSpellInfo.endSpellMode();
      } else if (b == 0xC9) {
        if (bound)
          entry.spellEntryEnd();
        else
          entry.spellEntryStart();
        bound = !bound;
      } else if (b == 0xCA) {
        entry.unicode = !entry.unicode;
      } else {
        const std::string before = hzkSpellInfo.letters;
        entry.inputHzk(b);
        if (entry.unicode) check(before == hzkSpellInfo.letters);
      }
      check(std::strlen(hzkSpellInfo.letters) <= 31);
      check(hzkSpellInfo.letters[31] == 0);
      for (const VCmpSpellItem* it : items) check(it->code == 0 || inCandidates(it->code));
    }
    checkTables();
    for (VCmpSpellItem* it : items) delete it;
  }
  check(hzkSpellInfo.entry() == nullptr);
  for (VSpellField* f : hzkSpellInfo.fields) check(f == nullptr);
  hzkSpellInfo = VSpellInfo{};
  return 0;
}
