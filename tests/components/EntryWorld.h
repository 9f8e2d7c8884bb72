// The world of the entry tests: numeric entry records, window services
// with a keypad pop-up, the window-event counters of 201 and 202.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "components/VCmpDigitSet.h"
#include "components/VCmptInstall.h"
#include "screen/ModeSetCmpWinRecord.h"
#include "screen/VCursorInfo.h"
#include "screen/VFinishInput.h"
#include "screen/VUxHmiDispatch.h"
#include "tests/components/CmpWorld.h"

namespace entrytest {

using cmptest::CmpWorld;
using cmptest::Rec;
using testkit::ProjectBuilder;

constexpr int kFontRow = 2;  // size 16, '0' 8 pixels wide here
constexpr int kVersion = 26;

inline ProjectBuilder::RegAddrBytes lw(uint32_t n, int16_t count = 1) {
  return ProjectBuilder::regAddr(0, VRegAddr::kLW, n, count);
}
// A PLC word of width bytes (the register size of the limit tables).
inline ProjectBuilder::RegAddrBytes plc(uint32_t n, uint8_t width) {
  return ProjectBuilder::regAddr(0, 0, n, 1, width);
}

inline ProjectBuilder::CmpDigitSet numeric(uint8_t type, uint8_t idig, uint8_t fdig, std::array<double, 4> p,
                                           uint8_t align = 0) {
  ProjectBuilder::CmpDigitSet d;
  d.digit.type = type;
  d.digit.intDigits = idig;
  d.digit.fracDigits = fdig;
  d.digit.p = p;
  d.digit.font = {1, 16, 0, align};
  d.upColor = 0xF800;
  d.downColor = 0x001F;
  return d;
}

// A numeric entry at (x, y) with an edit rectangle of chars '0' widths.
inline Rec entryRec(const ProjectBuilder::RegAddrBytes& reg, const ProjectBuilder::CmpDigitSet& d, int chars = 10,
                    int16_t x = 10, int16_t y = 10, int32_t version = kVersion) {
  Rec r(version);
  const int16_t w = static_cast<int16_t>(chars * 8);
  // Corners are inclusive, hence the -1: the default 10 chars give w = 80 and a head from 10 to
  // 89, and the fixed height of 20 gives y 10 to 29. The edit rectangle below has the same size
  // counted from 0, so 0 to 79 and 0 to 19.
  r.head(x, y, static_cast<int16_t>(x + w - 1), static_cast<int16_t>(y + 19))
      .regAddr(reg)
      .twoState(ProjectBuilder::CmpTwoState{});
  r.entryPart({{}, 0, 0, static_cast<int16_t>(w - 1), 19}).digitSet(d);
  return r;
}

// Walks the whole field instead of stopping at the first zero byte, and leaves out zeros and
// blanks. Padding on either side therefore doesn't show: a field of blanks followed by 12 reads as
// "12".
inline std::string text(const VCmpDigitSet& e) {
  std::string s;
  for (int i = 0; i < e.fieldLen(); ++i) {
    const unsigned char c = e.editBuf()[i];
    if (c != 0 && c != ' ') s += static_cast<char>(c);
  }
  return s;
}

// Window services with one keypad pop-up (window 5) and window 0 a
// top-level window.
class EntrySvc : public cmptest::RecordingWin {
 public:
  VManageWindow* findPopMWin(int n) override { return n == 5 ? &keypad : nullptr; }
  bool isSysWin(int n) override { return n == 0; }
  bool hasTouchThread() override { return touch; }
  VManageWindow keypad;
  bool touch = true;
};

// Kept at namespace scope because the action set in SetUp() is a lambda without captures; SetUp()
// puts both back to 0 for each test.
inline int events201 = 0;
inline int events202 = 0;

class Entry : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    registerComponentRows();
    setWinServices(&esvc);
    // The font table is global, so the old width is kept here and TearDown() puts it back. The 8
    // has to match the 8 pixels per char that entryRec() uses for its rectangle.
    saved = VFont::globFontInfTab[kFontRow][0].width;
    VFont::globFontInfTab[kFontRow][0].width = 8;
    drain();
    oldInputMsg = VInputMsg{};
    events201 = events202 = 0;
    ModeSetCmpWinRecord::setAction(ModeSetCmpWinRecord::kKindBitSet, [](void*, int msg) {
      // kMsgEntryOk counts as 201 and any other message as 202, which holds because openEntries()
      // registers just these two.
      ++(msg == ModeSetCmpWinRecord::kMsgEntryOk ? events201 : events202);
      return 0;
    });
  }
  void TearDown() override {
    // An input still open is finished first, while its window, the services and the font width are
    // still in place.
    if (oldInputMsg.code != 0) finishInput();
    cursor_info.resetCursorInfo();
    ModeSetCmpWinRecord::removeItemFromRec(win);
    ModeSetCmpWinRecord::setAction(ModeSetCmpWinRecord::kKindBitSet, nullptr);
    VFont::globFontInfTab[kFontRow][0].width = saved;
    drain();
    setInputServices(nullptr);
    CmpWorld::TearDown();
  }
  static void drain() {
    VProcMsg m;
    while (procMsgList.take(&m)) {
    }
    while (lastMsgList.take(&m)) {
    }
  }
  // Closes what is open and opens window 0 with the records.
  void openEntries(const std::vector<std::pair<int32_t, Rec>>& recs, int32_t version = kVersion) {
    // A test may call this again for another project. The window's records come off while its
    // pointer is still valid, then the window goes before the global data and the file. The
    // pointers are nulled so that nothing later uses the old objects.
    if (win != nullptr) {
      ModeSetCmpWinRecord::removeItemFromRec(win);
      delete win;
      win = nullptr;
      VUxHmiScr::releaseGlobalData();
      delete pfile;
      pfile = nullptr;
    }
    openRecords(version, recs);
    ModeSetCmpWinRecord::appendItemToRec(win, this, ModeSetCmpWinRecord::kKindBitSet, ModeSetCmpWinRecord::kMsgEntryOk);
    ModeSetCmpWinRecord::appendItemToRec(win, this, ModeSetCmpWinRecord::kKindBitSet,
                                         ModeSetCmpWinRecord::kMsgEntryRefused);
  }
  VCmpDigitSet* one(const ProjectBuilder::RegAddrBytes& reg, const ProjectBuilder::CmpDigitSet& d, int chars = 10) {
    openEntries({{VCmpDigitSet::kType, entryRec(reg, d, chars)}});
    return widgetAt<VCmpDigitSet>(0);
  }
  void pass() {
    tick();
    win->scaning();
  }
  // The mask makes a negative word compare as its 16-bit pattern, so -1 reads as 65535.
  static int lw16(int n) { return VLwObj::Instance()->readLwDat(n) & 0xFFFF; }
  static void typeText(VCmpDigitSet* e, const char* s) {
    for (; *s; ++s) e->inputASC(*s);
  }
  static int closesPosted(VManageWindow* target) {
    int n = 0;
    VProcMsg m;
    // Empties the ring, so messages for other targets are lost too and a second call returns 0
    // until something new is posted.
    while (lastMsgList.take(&m))
      if (m.target == target && m.code == VCmpInput::kMsgCloseWin) ++n;
    return n;
  }

  EntrySvc esvc;
  uint8_t saved = 0;
};

}  // namespace entrytest
