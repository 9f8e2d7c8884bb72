// The counted 16-bit string of the text objects (UTF-16 for TrueType fonts,
// project character codes for bitmap fonts) and its in-place expansion of
// placeholders for local registers, the time and the date.
#pragma once
#include <cstdint>

#include "graphics/VFont.h"
#include "graphics/VGeometry.h"

class VString {
 public:
  static constexpr uint16_t kCr = 13;
  static constexpr uint16_t kMarker = '^';
  // Longest string a record may hold: the length is 16 bits.
  static constexpr uint32_t kMaxUnits = 65535;

  VString() = default;
  ~VString() { reset(); }
  VString(const VString&) = delete;
  VString& operator=(const VString&) = delete;

  // u32 count at file offset o, the units right behind it. 1 when read; 0
  // (string empty) when the count exceeds kMaxUnits or the units do not lie
  // in the file, or the heap refuses.
  int initLabelString(int o);
  // u32 count and u32 offset of the units at o; 1 / 0 as above.
  int initLibString(int o);
  // A copy of n units (n above kMaxUnits is refused). 1 done, 0 refused.
  int setUnits(const uint16_t* p, int n);
  // Releases owned units: length 0, owns 1, rows 0, text null.
  void reset();

  // 0 when n <= 0, else 1 + the number of units 13 among the n units.
  static int strRows(const uint16_t* p, int n);
  // Line height: for TrueType the height of the first unit that measures
  // positive both ways; else (and for bitmap fonts) the font size.
  int charHeit(const VFont& f) const;
  // (0, 0)-(w - 1, h - 1): the widest line including charGap per unit, and
  // rows x (line height + lineGap). A 13 as the very last unit is measured.
  VRect strRegion(const VFont& f, int lineGap, int charGap) const;

  // Bytes a backup of the units needs.
  int backupBytes() const { return length * 2; }
  // Marker blanking: "^x..^" becomes " x.. "; 1 when anything changed.
  int prsExFmtStr();
  // Copies the units into backup (when not null) and expands placeholders in
  // place, never changing the length; the forms depend on the project
  // format (hmiVersion). 1 when a placeholder was replaced.
  int parseFormatStr(uint16_t* backup);
  // The forms of format 23 and above.
  int prsFmtStr2(uint16_t* backup);
  // Copies length units from backup back.
  void resume(const uint16_t* backup);

  uint16_t length = 0;
  uint8_t owns = 1;
  uint8_t rows = 0;
  uint16_t* text = nullptr;

 private:
  int readUnits(uint64_t at, uint32_t n);
  int prsFmtStr1();
  // Writes the first n characters of s (spaces when s is shorter) at unit i.
  void put(int i, const char* s, int n);
};
