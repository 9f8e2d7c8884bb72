// The base of the entry components (numeric entry, text entry, notepad and
// their display-only variants): a two-state component with an edit
// rectangle and its own pixel memory for the edited text, the rules by which
// the one entry of the runtime starts and ends (oldInputMsg), the keypad
// pop-up an entry opens, the entry order of a window and the separate write
// register. Main thread only.
//
// Entry part at E (behind the VCmpBitmode part):
//   E+0  16 bytes input-trigger bit register (read below format 25, skipped
//        from 25 on)
//   E+16 s16 x1, y1, x2, y2: the edit rectangle, relative to the component
// The class part follows at E+24. From format 26 every entry class ends its
// part with the tail: u32 offset of the 16-byte keypad block (0 none), the
// 16-byte write register (bound only with option 0x100), u32 entry-order
// number.
#pragma once
#include <cstdint>

#include "components/VCmpBitmode.h"
#include "graphics/VGeometry.h"
#include "graphics/VMemory.h"
#include "screen/VSpellInfo.h"

struct VListHead;
class VManageWindow;

// The keypad block as stored in the project file (16 bytes): flags (bit 0
// valid), keypad window number, horizontal and vertical placement
// (0 start, 1 centre, 2 end, other: the window's own position).
struct VKeyWinInf {
  static constexpr int kSize = 16;
  static constexpr uint32_t kValid = 0x1;

  uint32_t flags = 0;
  int32_t winNo = -1;
  int32_t horz = 0;
  int32_t vert = 0;

  bool valid() const { return (flags & kValid) != 0; }
  // Reads the 16 bytes at the cursor; false (defaults kept) when they do
  // not fit.
  bool read(VHmiFile::Cursor& c);
};

// Where a keypad window w goes against the screen s (size kept); pure.
VRect placeKeyWin(const VRect& s, const VRect& w, int32_t horz, int32_t vert);

class VCmpInput : public VCmpBitmode, public VSpellEntry {
 public:
  // Option bits of digitOpts / textOpts.
  static constexpr uint32_t kOptDynamicBound = 0x1;  // digitOpts
  static constexpr uint32_t kOptUpflowBlink = 0x2;
  static constexpr uint32_t kOptDownflowBlink = 0x4;
  static constexpr uint32_t kOptDispSign = 0x8;
  static constexpr uint32_t kOptRevsTxt = 0x1;  // textOpts
  static constexpr uint32_t kOptUnicodeTxt = 0x2;
  static constexpr uint32_t kOptExAsc = 0x4;
  static constexpr uint32_t kOptRevsWord = 0x8;
  static constexpr uint32_t kOptWriteReg = 0x100;  // either word
  static constexpr uint32_t kOptNoKeyWin = 0x200;
  static constexpr uint32_t kOptSeq = 0x400;

  static constexpr int kPartSize = 24;
  static constexpr int kTailSize = 24;
  static constexpr int kEditChars = 32;  // the edit buffer of the entries
  // Register slots.
  static constexpr int kSlotWrite = 1;
  static constexpr int kSlotTrigger = 5;
  static constexpr int kSlotLimit = 8;
  // Message to a pop-up: close.
  static constexpr int kMsgCloseWin = 259;
  // Blink phase bit of the flags word: the edit memory is not painted.
  static constexpr uint32_t kFlagBlinkPhase = 0x2000;

  // Built in code: no record; edit rectangle empty.
  VCmpInput();
  // VCmpBitmode(offset), then the entry part; the record cursor stands at
  // the class part. The edit memory is created at the edit rectangle's size.
  explicit VCmpInput(int offset);
  ~VCmpInput() override;
  VCmpInput(const VCmpInput&) = delete;
  VCmpInput& operator=(const VCmpInput&) = delete;

  // --- Record --------------------------------------------------------------------
  // The format-26 tail at the cursor (nothing below format 26): keypad block,
  // write register, entry-order number. 1 when read.
  int readEntryTail(VHmiFile::Cursor& c);
  // The 16-byte address at the cursor bound as write register when option
  // 0x100 is set; 1 when bound.
  int initWriteReg(VHmiFile::Cursor& c);
  // (Re)creates the edit memory at the edit rectangle's size.
  void createEditMem();

  // --- Options -----------------------------------------------------------------
  uint32_t opts() const { return digitOpts | textOpts; }
  bool isDynamicBound() const { return (digitOpts & kOptDynamicBound) != 0; }
  bool isUpflowBlink() const { return (digitOpts & kOptUpflowBlink) != 0; }
  bool isDownflowBlink() const { return (digitOpts & kOptDownflowBlink) != 0; }
  bool isDispSign() const { return (digitOpts & kOptDispSign) != 0; }
  int maxDec() const { return static_cast<int>((digitOpts >> 24) & 0xF); }
  int minDec() const { return static_cast<int>((digitOpts >> 28) & 0xF); }
  bool isRevsTxt() const { return (textOpts & kOptRevsTxt) != 0; }
  bool isUnicodeTxt() const override { return (textOpts & kOptUnicodeTxt) != 0; }
  bool isExAsc() const { return (textOpts & kOptExAsc) != 0; }
  bool isRevsWord() const { return (textOpts & kOptRevsWord) != 0; }
  bool hasWriteReg() const { return (opts() & kOptWriteReg) != 0; }
  bool isKeyBdValid() const { return (opts() & kOptNoKeyWin) == 0; }
  bool isSeqValid() const { return (opts() & kOptSeq) != 0; }
  // isRevsTxt or LB9137.
  bool isRevsBytes() const;
  // isRevsTxt and the major register's items are 4 bytes wide.
  bool isRevsWords() const;

  // --- The entry ------------------------------------------------------------------
  // oldInputMsg is active on this component.
  bool isInputNow() const;
  // The entry-allowed test: LB9135 with another active entry refuses; below
  // format 25 bit 0 of the trigger register, from 25 isEnable(0).
  int isTrigInputActive();
  // 0 when already the active entry; else ends another entry (closing its
  // keypad when the numbers differ), opens the keypad (or publishes the
  // centre with setInputLocalBit), makes this the active entry and returns 1.
  int tryStartInput();
  // 0 no keypad allowed, -1 none configured, 1 opened, 0 not opened.
  int openKeyWin();
  // Message 259 to the open keypad pop-up, when allowed and configured.
  void closeKeyWin();
  // 0 while the entry is allowed; else ends it, closes the keypad, drawing
  // state 0x100, 1.
  int tryEndInput();
  // The write register with 0x100 and one bound, else the major register.
  const VRegAddr& getWriteReg() const;
  // The open keypad pop-up of this component's number; null none.
  VManageWindow* keyWin() const;

  // --- Input slots (the keypad codes of keyboardInput call them) -----------------
  virtual int inputASC(int) { return 1; }
  virtual int inputUnicode(int) { return 2; }
  void inputOrientChar(unsigned int) override {}
  virtual int dealEnter() { return 1; }
  virtual void dealBackSpace() {}
  virtual void dealClear() {}
  virtual void dealEsc() {}
  void outPutEditor() override {}
  // inputHzk is the pinyin entry's (VSpellEntry).

  // --- Slots overridden --------------------------------------------------------------
  int dealButtonUp() override;
  int hotRects(VRect* out) const override { return loadHotRects(out); }
  int collectPrintData(VMemory& dst, int mode) override;
  void paint(VUxWidget* target) override;
  void inverseDispMemEx(VMemory& m) override;
  void display() override;
  int maxConfirmTime() const override { return 0; }
  int dispState(int state) override;
  VOpConfirmCtrl getOpCnfmInf() override;
  void go2Init() override;
  void insertSeqNd(VListHead* list) override;
  uint32_t seqNo() const override { return isSeqValid() ? seqNumber : 0; }

  // The memory the subclass draws its text into: the text-alpha memory for
  // a TrueType face with alpha (prepared), else the cleared edit memory.
  VMemory* getInnerMem(const VFont& font, const VRect& rect);
  // The edit memory cleared.
  void clearEditMem();
  // The edit rectangle in the window's coordinates: where the entry's text
  // lies in the window memory, the text area the cursor is bound with.
  VRect editArea() const;

  // Fields.
  VRect editRect;  // (0, 0, -1, -1) until read
  VMemory editMem;
  uint32_t digitOpts = 0;
  uint32_t textOpts = 0;
  VKeyWinInf keyWinInf;
  uint32_t seqNumber = 0;
  // TrueType text with alpha was drawn into the text-alpha memory.
  bool ttfEdit = false;

 protected:
  // Ends the entry if it is this one (finishInput, keypad closed).
  void endOwnInput();
  // The focus inverts the whole picture, then inverseDispMemEx.
  void markFocus(VMemory& marked) override;

 private:
  bool writeRegBound_ = false;
};

// An entry that only shows: no enable register, no press, no focus, no hot
// area, never in the entry order.
template <class Entry>
class VCmpShowOnly : public Entry {
 public:
  explicit VCmpShowOnly(int offset) : Entry(offset) {
    this->setSlotReg(vcmp::kSlotEnable, nullptr);
    this->flags &= ~vcmp::kFlagCanFocus;
  }
  int dealButtonDown() override { return 0; }
  int dealButtonUp() override { return 0; }
  int hotRects(VRect*) const override { return 0; }
  void insertSeqNd(VListHead*) override {}
};

// The entry classes' confirmation hooks (VOpConfirmCtrl::inputEnter /
// inputEsc): dealEnter / dealEsc of an entry component; 0 for others.
int inputConfirmEnter(VUxWidget* c);
int inputConfirmEsc(VUxWidget* c);
