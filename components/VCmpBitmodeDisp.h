// The bit lamp (type 0x201): shows the OFF or the ON face of the bit it
// watches, steady or blinking by one of 13 lamp modes. No press action.
//
// Class part at D = C+20: u32 lamp mode (the low 16 bits as a signed number
// select 0..12), u32 blink period in ticks (below 1: 1), then the 8-byte
// display control-block record (format above 24).
#pragma once
#include <cstdint>

#include "components/VCmpBitmode.h"

class VCmpBitmodeDisp : public VCmpBitmode {
 public:
  static constexpr int32_t kType = 0x201;
  static constexpr int kModes = 13;

  explicit VCmpBitmodeDisp(int offset);
  ~VCmpBitmodeDisp() override;

  // The per-pass step; always 1.
  int isRefreshCmp() override;
  // The lamp members draw the face themselves.
  void update() override {}
  int collectPrintData(VMemory& dst, int mode) override;

  // The lamp members: changed 1 on a bit change (or the first valid read),
  // 0 on a blink step. 0 nothing, 0x200 the face was drawn, 0x300 only the
  // shown flag changed.
  int lampNorm(int changed);
  int lampOffGlitter0Anti(int changed);
  int lampOffGlitter1Anti(int changed);
  int lampOffSwitchAnti(int changed);
  int lampOffGlitter0(int changed);
  int lampOffGlitter1(int changed);
  int lampOffSwitch(int changed);
  int lampOnGlitter0(int changed);
  int lampOnGlitter1(int changed);
  int lampOnSwitch(int changed);
  int lampOnGlitter0Anti(int changed);
  int lampOnGlitter1Anti(int changed);
  int lampOnSwitchAnti(int changed);

  // The member table index of a record's mode word: its low 16 bits as a
  // signed number; outside 0..12 mode 0 (the face of the bit).
  static int modeIndex(uint32_t word);

  // Fields.
  int32_t lampMode = 0;  // the table index, 0..12
  int32_t period = 1;    // ticks, at least 1
  int32_t altFace = 0;   // face last shown by an alternating mode

 private:
  using Member = int (VCmpBitmodeDisp::*)(int);
  static const Member kMembers[kModes];

  // Blinking: on a change set shown and draw face; else invert the shown
  // flag while the bit is blinkOn.
  int blink(int changed, int face, int blinkOn);
  // Alternating: on a change the face start; else, while the bit is altOn,
  // switch the face.
  int alternate(int changed, int start, int altOn);
  int bit() const { return lastMajor & 1; }
};
