// The scrolling lamps: a state's picture and vector symbol drawn as the face,
// its text rendered once into the component's VScrollItem and copied over
// the face at paint time, moved by the record's step every period.
//
// VCmpBitScrollLamp (0x20A) watches one bit: class part at D = C+20 (behind
// the two-state part): the 4-byte scroll record (u8 direction, u8 step, u16
// period in ticks), then the display control blocks (format above 24).
//
// VCmpWordScrollLamp (0x209) shows the state whose value equals the register
// (as the multi-state lamp): behind the state values the 4-byte scroll
// record, then the display control blocks (format above 24).
#pragma once
#include <cstdint>

#include "components/VCmpBitmode.h"
#include "components/VCmpMultimodeDisp.h"
#include "components/VScrollItem.h"

class VCmpBitScrollLamp : public VCmpBitmode {
 public:
  static constexpr int32_t kType = 0x20A;

  explicit VCmpBitScrollLamp(int offset);
  ~VCmpBitScrollLamp() override;

  // The per-pass step; always 1. A bit change (or the first valid read)
  // renders the new state's text and asks for update; else every period
  // one scroll step and a repaint, with or without a text.
  int isRefreshCmp() override;
  void update() override { dispState(lastMajor); }
  // Picture and vector symbol of state & 1; the text is the scroller's.
  int dispState(int state) override;
  // The face, then the visible part of the text, per dirty rectangle.
  void paint(VUxWidget* target) override;
  // Picture and symbol; with the text bit (0x1) also the text at its
  // current scroll position, result 1.
  int collectPrintData(VMemory& dst, int mode) override;

  // The text of state & 1 rendered into the scroller (nothing without one).
  void ready(int state);
  void scroll(int state);
  void scrollDisp(VMemory& dst, const VRect& clip, int state) const;

  const VScrollItem& scroller() const { return scroller_; }

 private:
  VScrollItem scroller_;
};

class VCmpWordScrollLamp : public VCmpMultimodeDisp {
 public:
  static constexpr int32_t kType = 0x209;

  explicit VCmpWordScrollLamp(int offset);
  ~VCmpWordScrollLamp() override;

  // The base refresh, then with n = getDispState(): on a pending update the
  // text of state n (n >= 0) is rendered; otherwise, every interval while a
  // state matches, one scroll step and a repaint. Always 1.
  int isRefreshCmp() override;
  // n < 0: hidden; else picture and symbol of state n, shown.
  int dispState(int n) override;
  void paint(VUxWidget* target) override;
  // As the multi-state lamp without its text; with the text bit (0x1) the
  // scroller's current view too, result 1.
  int collectPrintData(VMemory& dst, int mode) override;

  void ready(int n);
  void scroll(int n);
  void scrollDisp(VMemory& dst, const VRect& clip, int n) const;

  const VScrollItem& scroller() const { return scroller_; }

 private:
  VScrollItem scroller_;
};
