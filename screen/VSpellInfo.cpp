/*
 * Turns typed lowercase letters into pages of eight GB2312 candidates. Letters enter through
 * addLetter, are mirrored to VLwObj and looked up by the longest syllable that starts them;
 * updateSpellHzkCode then pushes the codes into the fields. The VSpellEntry methods drive the
 * mode: one flag bit belongs to the running entry, and both bits must be set for input to count.
 * Start sets its bit before startSpellMode and end clears it before endSpellMode, because both
 * calls test active() first.
 */
#include "screen/VSpellInfo.h"

#include <cstring>

#include "core/base/VPLCErrInfo.h"
#include "core/regs/VLwObj.h"
#include "graphics/VHzk.h"
#include "screen/VMWinKinds.h"
#include "screen/VPinyinTables.h"

VSpellInfo hzkSpellInfo;

namespace {

constexpr int kStatusSystemError = 0;

bool isLower(int c) { return c >= 'a' && c <= 'z'; }

// The entry of the longest syllable starting s; null when none.
const VPyEntry* findEntry(const char* s) {
  // The range test also bounds the PY_index subscript to 0..25.
  if (s == nullptr || !isLower(static_cast<unsigned char>(s[0]))) return nullptr;
  const char* rest = s + 1;
  const VPyEntry* best = nullptr;
  size_t bestLen = 0;
  for (const VPyEntry* e = PY_index[s[0] - 'a']; e->rest != nullptr; ++e) {
    const size_t n = std::strlen(e->rest);
    if (std::strncmp(rest, e->rest, n) != 0) continue;
    // The null test lets an entry with an empty rest win when nothing longer matches. After that
    // only a longer rest replaces it, so of two equal lengths the first stays.
    if (best == nullptr || n > bestLen) {
      best = e;
      bestLen = n;
    }
  }
  return best;
}

}  // namespace

unsigned char* FindHzkTab(const char* letters) {
  const VPyEntry* e = findEntry(letters);
  return e != nullptr ? e->cands : nullptr;
}

int FindNextPyIdx(const char* letters) {
  const VPyEntry* e = findEntry(letters);
  return e != nullptr ? 1 + static_cast<int>(std::strlen(e->rest)) : 0;
}

// --- candidates -------------------------------------------------------------------

int VSpellInfo::candidateCount() const {
  if (candidates == nullptr) return 0;
  // Two bytes make one character and a zero byte ends the string, so an odd last byte is not
  // counted.
  return static_cast<int>(std::strlen(reinterpret_cast<const char*>(candidates)) / 2);
}

uint16_t VSpellInfo::candidate(int i) const {
  if (i < 0 || i >= candidateCount()) return kNoCode;
  // Low byte first: the bytes B0 A1 give 0xA1B0.
  return static_cast<uint16_t>(candidates[2 * i] | candidates[2 * i + 1] << 8);
}

void VSpellInfo::updateHzkBySpell() {
  candidates = FindHzkTab(letters);
  // No valid index equals -1, so the call below cannot take its "same index" exit and the new
  // candidates reach the fields.
  index = -1;
  updateSpellHzkCode(0);
  VLwObj::Instance()->setSpellPages(0);
}

void VSpellInfo::updateSpellHzkCode(int idx) {
  // Tested before the index, so the fields are cleared even when idx is the current index;
  // endSpellMode relies on this.
  if (candidates == nullptr) {
    for (VSpellField* f : fields)
      if (f != nullptr) f->setSpellCode(kNoCode);
    return;
  }
  if (idx == index) return;
  index = idx;
  const int n = candidateCount();
  // With 10 candidates and idx 12, first becomes 9: field 0 shows the last character and the other
  // seven get kNoCode. index still holds the 12 that was asked for. An empty string gives -1 here,
  // raised to 0 below.
  int first = idx < n - 1 ? idx : n - 1;
  if (first < 0) first = 0;
  for (int i = 0; i < kFields; ++i)
    if (fields[i] != nullptr) fields[i]->setSpellCode(candidate(first + i));
}

// --- mode ---------------------------------------------------------------------------

bool VSpellInfo::fontOpen() { return VHzk::hzk16Open(); }

void VSpellInfo::startSpellMode() {
  if (!active()) return;
  if (!fontOpen()) {
    VPLCErrInfo::trigErrorInfo(kStatusSystemError);
    return;
  }
  index = 0;
  VLwObj::Instance()->setSpellPages(0);
  VSpellMWin::Instance()->maximize();
}

void VSpellInfo::endSpellMode() {
  if (active()) return;
  index = 0;
  std::memset(letters, 0, sizeof letters);
  mirrorLetters();
  // The candidates of the dropped letters go too.
  candidates = nullptr;
  updateSpellHzkCode(0);
  VLwObj::Instance()->setSpellPages(0);
  VSpellMWin* w = VSpellMWin::Instance();
  if (w->isShown()) w->minimize();
}

// --- letters ------------------------------------------------------------------------

void VSpellInfo::mirrorLetters() const { VLwObj::Instance()->storeSpellContent(letters); }

void VSpellInfo::clrSpellInputBuf() {
  std::memset(letters, 0, sizeof letters);
  mirrorLetters();
  updateHzkBySpell();
}

void VSpellInfo::doBackSpace() {
  const size_t n = std::strlen(letters);
  if (n > 0) letters[n - 1] = 0;
  mirrorLetters();
  updateHzkBySpell();
}

void VSpellInfo::addLetter(int c) {
  if (c != 0) {
    if (!isLower(c)) return;
    size_t n = std::strlen(letters);
    // A full buffer holds 31 letters. The next one goes to place 30 and the terminator to place
    // 31, the last byte of the array.
    if (n > kLastLetter) n = kLastLetter;
    letters[n] = static_cast<char>(c);
    letters[n + 1] = 0;
    mirrorLetters();
  }
  updateHzkBySpell();
}

void VSpellInfo::delOldPyItem() {
  const int used = FindNextPyIdx(letters);
  // If "ni" is the longest match in "nihao", used is 2, "hao" moves to the front and the 29 bytes
  // behind it are zeroed, which also ends the string. Without a syllable or a following letter
  // everything is dropped. The candidates still belong to the old letters until the next lookup.
  if (used > 0 && isLower(static_cast<unsigned char>(letters[used]))) {
    const size_t left = std::strlen(letters + used);
    std::memmove(letters, letters + used, left);
    std::memset(letters + left, 0, sizeof letters - left);
  } else {
    std::memset(letters, 0, sizeof letters);
  }
  mirrorLetters();
}

int VSpellInfo::adapt(unsigned int gb) {
  const int n = candidateCount();
  int at = -1;
  for (int i = 0; i < n && at < 0; ++i)
    if (candidate(i) == gb) at = i;
  if (at < 0) return -1;
  if (at < 9) return 0;
  // The eight characters before the hit move back one place and gb takes the first of these
  // places. For a hit at 9, characters 1..8 go to 2..9 and gb to 1, so character 0 keeps its place
  // and the length is unchanged. The bytes edited are those of the table entry itself, so later
  // lookups see the new order.
  unsigned char* p = candidates + 2 * (at - 8);
  std::memmove(p + 2, p, 16);
  p[0] = static_cast<unsigned char>(gb & 0xFF);
  p[1] = static_cast<unsigned char>(gb >> 8);
  return 1;
}

int VSpellInfo::putHzkMatrix(unsigned int gb, unsigned char* buf) {
  return VHzk::readHzk16(static_cast<uint16_t>(gb), buf);
}

int VSpellInfo::putHzk24Matrix(unsigned int gb, unsigned char* buf) {
  return VHzk::readHzk24(static_cast<uint16_t>(gb), buf);
}

// --- fields ---------------------------------------------------------------------------

void VSpellInfo::addField(VSpellField* f) {
  // The slot number decides which candidate a field shows. A new field takes the first free slot,
  // and is ignored when all eight are in use.
  for (VSpellField*& s : fields)
    if (s == nullptr) {
      s = f;
      return;
    }
}

void VSpellInfo::removeField(const VSpellField* f) {
  for (VSpellField*& s : fields)
    if (s == f) s = nullptr;
}

// --- the entry side -------------------------------------------------------------------

VSpellEntry::~VSpellEntry() { hzkSpellInfo.unbindEntry(this); }

void VSpellEntry::inputHzk(int c) {
  if (!hzkSpellInfo.active() || isUnicodeTxt()) return;
  hzkSpellInfo.addLetter(c);
}

void VSpellEntry::spellEntryStart() {
  hzkSpellInfo.flags |= VSpellInfo::kEntryRunning;
  hzkSpellInfo.bindEntry(this);
  hzkSpellInfo.startSpellMode();
}

void VSpellEntry::spellEntryEnd() {
  hzkSpellInfo.flags &= ~VSpellInfo::kEntryRunning;
  hzkSpellInfo.unbindEntry(this);
  hzkSpellInfo.endSpellMode();
}
