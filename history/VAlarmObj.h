// Bit alarms: each watches one bit register; while the bit is at the alarm's
// level the alarm is active and, when it has a text to show, sits in the
// current alarm list (newest first) that the alarm bar and display read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/heap/VHashFrm.h"
#include "graphics/VGeometry.h"
#include "history/VBackCmpBase.h"

class VText;

class VAlarmObj : public VBackCmpBase {
 public:
  static constexpr size_t kHeadSize = 20;  // address, level, text kind, beep length
  static constexpr size_t kSoundSize = 16;
  static constexpr size_t kGroupSize = 32;
  static constexpr int32_t kSoundFormat = 24;  // sound settings from this format on
  static constexpr int32_t kGroupFormat = 25;  // group block from this format on
  static constexpr int32_t kNoSound = -1;

  VAlarmObj();
  // Unlinks the node when listed, frees the text.
  ~VAlarmObj() override;

  // Reads the item at offset; an item that does not fit in the file keeps
  // the defaults (no register: it never changes). 1 when read.
  int init(int offset);
  // The start half of one evaluation without the list: 1 when the alarm
  // started or ended in this call.
  int updateAlarmStatus();
  // 1 when low <= group <= high.
  int belong2(int low, int high) const;
  // The line prefix: with LB9124 set, the trigger count drawn at rect in the
  // text's font; rect's left edge then moves past it.
  void dispFormatInfo(VRect& rect) const;
  // The text has a rectangle that is not empty (x2 >= x1 and y2 >= y1).
  bool hasShownText() const;
  int32_t group() const;
  int32_t soundClip() const;
  static VAlarmObj* ofNode(VListHead* node);

  static void initAlarmList(int offset);
  static void refreshAlarmList();
  static void addItem(int i);
  static void removeItem(int i);
  static void freeAlarmList();

  // Fields, in the order the system keeps them.
  uint8_t level = 0;
  uint8_t listed = 0;
  uint16_t beepLength = 0;
  VText* text = nullptr;
  unsigned char soundInf[kSoundSize] = {};
  unsigned char groupBlock[kGroupSize] = {};
  VListHead node;
  uint32_t triggerCount = 0;
  // Active (bit at the level) apart from listed: an alarm without a shown
  // text is active but never listed.
  uint8_t active = 0;

  static VAlarmObj* pAlarmLogList;
  static int alarm_amount;
  static VAlmInfGList curAlarmList;
  static int32_t curAlarmItems;
  static int32_t isAlarmInfoChange;

 private:
  // One evaluation of the bit; list changes only when withList.
  int evaluate(int index, bool withList);
};

// A text object of kind 1..3 read from its record at offset o; *next the
// offset right after the record. Null (and *next 0) for another kind or a
// record that does not lie in the file.
VText* readTextRecord(int kind, int o, int64_t* next);
