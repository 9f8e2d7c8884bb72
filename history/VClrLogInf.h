// History clearing: the clear code of LW9904 acted on once at start-up
// (files on the media, the history stores' own SRAM areas, the RW words
// outside the registered ranges), and the ClrDisk thread that deletes the
// history files of the media selected by LB9156..LB9158.
#pragma once
#include <cstdint>

class VClrLogInf {
 public:
  static constexpr int kMaxRanges = 1024;
  static constexpr uint32_t kClrRw = 0x1;
  static constexpr uint32_t kClrEvt = 0x2;
  static constexpr uint32_t kClrSamp = 0x4;
  static constexpr uint32_t kClrErw = 0x8;
  static constexpr uint32_t kClrFrw = 0x10;
  static constexpr int kDoneStatus = 35;

  // The record, allocated from the system heap on first use; null when the
  // heap refuses it.
  static VClrLogInf* Instance();
  // The record when it exists, without allocating one.
  static VClrLogInf* Current();

  // flags := LW9904, the ranges emptied, the files of the set bits deleted,
  // a sync when flags is not 0.
  void init();
  // Registers RW words start .. start + words - 1 as a history store's area
  // that the bit-0 clearing keeps (bit 0 set only). Overlapping entries
  // merge; a range beyond kMaxRanges entries is refused with a console line.
  void add2(int start, int words);
  // Bit 0: zeroes the RW words outside the ranges. Then LW9904 := 0 and the
  // record is freed (this object is gone afterwards).
  void finish();

  bool isClrRw() const { return (flags & kClrRw) != 0; }
  bool isClrEvt() const { return (flags & kClrEvt) != 0; }
  bool isClrSamp() const { return (flags & kClrSamp) != 0; }
  bool isClrErw() const { return (flags & kClrErw) != 0; }
  bool isClrFrw() const { return (flags & kClrFrw) != 0; }

  void clrEvt();
  void clrSamp();
  void clrErw();
  void clrFrw();
  void clrRw();

  // Deletes under mount + sub (and its direct sub-folders) the files whose
  // names contain pattern.
  static void delFiles(const char* mount, const char* sub, const char* pattern);
  // {start, length} ranges a and b overlap (touching ones do not).
  static bool isCross(const int* a, const int* b);
  // b := the union of a and b.
  static void merge(const int* a, int* b);

  // Thread body: the history files and screenshots of the media whose bits
  // are set in mask (bit 0 SD card, 1 first, 2 second USB disk), then status
  // 35. Returns 0.
  static int ClrDisk(void* mask);

  uint32_t flags = 0;
  int32_t count = 0;
  int32_t ranges[kMaxRanges][2] = {};
};

// Gui's wiring: the loader's clrLogInit/clrLogFinish bracket and the
// startHistoryClear hook (a detached ClrDisk thread).
void registerHistoryClear();
// The hook's body: starts ClrDisk for bits (1..7) detached. 1 started.
int startClrDisk(int bits);
