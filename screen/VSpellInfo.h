// Pinyin input: the typed letters, the candidates they find in the built-in
// tables (screen/VPinyinTables.h) and the eight candidate fields of the
// pinyin window. One process-wide object, hzkSpellInfo; main loop only.
#pragma once
#include <cstdint>

class VSpellEntry;

// A candidate field of the pinyin window (the component that shows one
// GB2312 character).
class VSpellField {
 public:
  // The GB2312 code shown, first byte in the low byte; 0 none.
  virtual void setSpellCode(uint16_t gb) = 0;

 protected:
  ~VSpellField() = default;
};

// The candidate string of the typed letters: the longest syllable of the
// first letter's table that starts them; null when the first character is
// not a lowercase letter.
unsigned char* FindHzkTab(const char* letters);
// The length of that syllable (first letter counted); 0 when none.
int FindNextPyIdx(const char* letters);

class VSpellInfo {
 public:
  static constexpr uint32_t kEntryRunning = 0x1;  // a text entry is in progress
  static constexpr uint32_t kPinyinOn = 0x2;      // LB9100
  static constexpr int kFields = 8;
  static constexpr int kLetterBytes = 32;
  static constexpr int kLastLetter = 30;  // a further letter overwrites this place
  static constexpr uint16_t kNoCode = 0;

  bool active() const { return (flags & (kEntryRunning | kPinyinOn)) == (kEntryRunning | kPinyinOn); }

  // Candidates of the letters from the first; LW9150 := 0.
  void updateHzkBySpell();
  // Fields from candidate index idx (clamped into the string); nothing when
  // idx is the current index; with no candidates the fields are cleared.
  void updateSpellHzkCode(int idx);
  // Both flag bits set: status code 0 without the 16-dot font file, else
  // index 0, LW9150 := 0 and the pinyin window shown.
  void startSpellMode();
  // Not both bits set: letters and candidates dropped, LW9150 := 0, the
  // pinyin window hidden.
  void endSpellMode();
  // Letters and candidates dropped (LW9150 := 0).
  void clrSpellInputBuf();
  // The last letter removed, looked up again.
  void doBackSpace();
  // A lowercase letter appended (the 31st place is overwritten once full)
  // and looked up; 0 looks the letters up again; anything else is ignored.
  void addLetter(int c);
  // Moves the chosen character 8 places forward when it is the 10th or a
  // later one. -1 no string or not in it, 0 left in place, 1 moved.
  int adapt(unsigned int gb);
  // Drops the syllable just used from the front of the letters.
  void delOldPyItem();
  // The 16- / 24-dot bitmap of gb; 1 when read, else 0 with buf cleared.
  int putHzkMatrix(unsigned int gb, unsigned char* buf);
  int putHzk24Matrix(unsigned int gb, unsigned char* buf);
  // Whether the 16-dot font file is open (openHzkFile at start-up).
  static bool fontOpen();

  // The entry that receives chosen characters; null none.
  VSpellEntry* entry() const { return input_; }
  void bindEntry(VSpellEntry* e) { input_ = e; }
  // Forgets e when it is the bound entry.
  void unbindEntry(const VSpellEntry* e) {
    if (input_ == e) input_ = nullptr;
  }

  // A candidate field that the window made; removed when it goes.
  void addField(VSpellField* f);
  void removeField(const VSpellField* f);

  // The GB2312 code at candidate index i of the current string; 0 outside.
  uint16_t candidate(int i) const;
  int candidateCount() const;
  const char* letterText() const { return letters; }

  uint32_t flags = 0;
  int32_t index = 0;
  char letters[kLetterBytes] = {};
  unsigned char* candidates = nullptr;
  VSpellField* fields[kFields] = {};

 private:
  void mirrorLetters() const;
  VSpellEntry* input_ = nullptr;
};

extern VSpellInfo hzkSpellInfo;

// The text entry side of pinyin, implemented by the text entry components.
// The entry's start and end go through spellEntryStart / spellEntryEnd; an
// entry that goes away is forgotten by hzkSpellInfo.
class VSpellEntry {
 public:
  virtual ~VSpellEntry();

  // Inserts the GB2312 character gb (first byte low) at the cursor.
  virtual void inputOrientChar(unsigned int gb) = 0;
  // Redraws the edited text.
  virtual void outPutEditor() = 0;
  // The entry edits a Unicode text (pinyin letters never reach it then).
  virtual bool isUnicodeTxt() const = 0;
  // A pinyin key: a lowercase letter, 0 to look up again; a Unicode entry
  // or inactive pinyin changes nothing.
  virtual void inputHzk(int c);

  // The entry starts: bit 0 set, bound, pinyin mode started.
  void spellEntryStart();
  // The entry ends: bit 0 cleared, unbound, pinyin mode ended.
  void spellEntryEnd();
};
