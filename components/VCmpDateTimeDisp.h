// The date and time display (type 0x20B): the panel clock (SRAM words
// LW10000..10006) as one line of text, refreshed every 4 ticks.
//
// Record: the multi-state part at R+24 (u16 state count N, u8 text kind, u8
// key code, u32 symbol list, u32 picture list, N u32 text ids), then the
// class part: 8-byte text rectangle (component coordinates), 8-byte font,
// u32 date mode, s16 separator, 2 unused bytes, u32 time mode, u32 options,
// then the 8-byte display control-block record (format above 24).
#pragma once
#include <cstdint>

#include "components/VCmpMultimode.h"
#include "graphics/VFont.h"
#include "graphics/VGeometry.h"

class VCmpDateTimeDisp : public VCmpMultimode {
 public:
  static constexpr int32_t kType = 0x20B;
  static constexpr int kTextBytes = 32;
  static constexpr int kRefreshTicks = 4;
  static constexpr int kClockSramByte = 512;  // LW10000
  static constexpr int kClockWords = 7;       // s, min, h, day, month, year, weekday
  // Date modes.
  static constexpr uint32_t kDateNone = 0, kDateDmy = 1, kDateMdy = 2, kDateYmd = 3, kDateMd = 4;
  // Time modes.
  static constexpr uint32_t kTimeNone = 0, kTimeHms = 1, kTimeHm = 2;
  // Options.
  static constexpr uint32_t kOptLongYear = 0x1, kOptNoZeros = 0x2, kOpt12Hour = 0x4, kOptWeekday = 0x8;

  explicit VCmpDateTimeDisp(int offset);
  ~VCmpDateTimeDisp() override;

  // Every 4 ticks: the clock words read and the text built; a changed text
  // is stored with drawing state 0x200. Always 1.
  int isRefreshCmp() override;
  void update() override { dispState(0); }
  // State n of the multi-state part, then the text in the text rectangle
  // with the font; the result of the state's picture step.
  int dispState(int n) override;

  // The text of the clock words w (s, min, h, day, month, year, weekday)
  // into out, at most 31 characters and the terminator.
  static void clockText(const uint16_t w[kClockWords], uint32_t dateMode, int16_t separator, uint32_t timeMode,
                        uint32_t options, char out[kTextBytes]);

  VRect textRect;
  VFont font;
  uint32_t dateMode = kDateNone;
  int16_t separator = 0;
  uint32_t timeMode = kTimeNone;
  uint32_t options = 0;
  char last[kTextBytes] = {};
};
