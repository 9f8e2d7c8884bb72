// The event history record: 32 bytes, little-endian, the same bytes in the
// RAM ring, in SRAM and in event files.
//   +0 u16 event index (read as s16), +2 flags (bit 0 active, bit 1
//   acknowledged), +3 0, +4 u32 sequence number, +8 start time, +16
//   acknowledge time, +24 end time (each {s32 seconds, s32 microseconds},
//   0 while unset).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "graphics/VFont.h"
#include "graphics/VGeometry.h"

// The time of a record: seconds and microseconds, 8 bytes (the host's
// timeval is 16).
struct VEvtTime {
  int32_t sec = 0;
  int32_t usec = 0;
  bool isSet() const { return sec > 0; }
};
static_assert(sizeof(VEvtTime) == 8);

// The display format word of the event bar and the event display; the bits
// the line prefix reads.
using VEvtDispFormat = uint32_t;
namespace evtfmt {
inline constexpr VEvtDispFormat kSeq = 1u << 0;
inline constexpr VEvtDispFormat kStartTime = 1u << 1;
inline constexpr VEvtDispFormat kAckTime = 1u << 2;
inline constexpr VEvtDispFormat kEndTime = 1u << 3;
inline constexpr VEvtDispFormat kDayHourMin = 1u << 4;
inline constexpr VEvtDispFormat kLongDate = 1u << 5;
inline constexpr VEvtDispFormat kDate = 1u << 6;
inline constexpr VEvtDispFormat kHms = 1u << 7;
inline constexpr VEvtDispFormat kHmsMs = 1u << 8;
inline constexpr VEvtDispFormat kSeqPad = 1u << 18;
}  // namespace evtfmt

class VEventObj;

struct VEventRecord {
  static constexpr size_t kSize = 32;
  static constexpr uint8_t kActive = 0x1;
  static constexpr uint8_t kAcked = 0x2;

  uint16_t eventIdx = 0;
  uint8_t flags = 0;
  uint8_t zero = 0;
  uint32_t seqNum = 0;
  VEvtTime start;
  VEvtTime ack;
  VEvtTime end;

  static VEventRecord load(const void* bytes) {
    VEventRecord r;
    std::memcpy(&r, bytes, sizeof r);
    return r;
  }
  void store(void* bytes) const { std::memcpy(bytes, this, sizeof *this); }

  bool isActive() const { return (flags & kActive) != 0; }
  bool isAcked() const { return (flags & kAcked) != 0; }

  // The event the record names: null for an index at or beyond the event
  // table (or negative as s16). Every use of the index goes through here.
  VEventObj* event() const;

  // Draws the line prefix of format at rect in the record's event's text
  // font (sequence number, start date, start, acknowledge and end times);
  // rect's left edge moves past each part. A record without an event or
  // whose event has no text draws nothing and leaves rect unchanged.
  void dispFormatInfo(VRect& rect, VEvtDispFormat format) const;
  // One time column: draws it only for a set time; its length in any case,
  // so an unset time leaves an empty column of the same width.
  int dispTimeInfo(const VEvtTime& t, const VFont& font, const VRect& rect, VEvtDispFormat format) const;
  // The text of a time column (the length returned; out holds 16 bytes).
  static int formatTime(const VEvtTime& t, VEvtDispFormat format, char out[16]);
  // The parts of the prefix in drawing order: text, its length and whether
  // it is drawn (an unset time is not); the number of parts (at most 5).
  struct PrefixPart {
    char text[24];
    int len;
    bool drawn;
  };
  int prefixParts(VEvtDispFormat format, PrefixPart out[5]) const;
};
static_assert(sizeof(VEventRecord) == VEventRecord::kSize);
static_assert(std::is_trivially_copyable_v<VEventRecord>);
static_assert(offsetof(VEventRecord, seqNum) == 4 && offsetof(VEventRecord, start) == 8 &&
              offsetof(VEventRecord, ack) == 16 && offsetof(VEventRecord, end) == 24);
