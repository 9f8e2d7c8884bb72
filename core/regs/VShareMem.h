// Layout of the shared register segment, shared by gui, plcgate and servo.
// Every area is found through the header words, never through constants, so a
// segment of the older layout is read correctly.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/base/VBuildConst.h"

namespace shm {

// Header: nine little-endian s32 at byte 0.
enum HeaderWord : int {
  kTotalSize = 0,
  kInfoOffset = 1,
  kInfoSize = 2,
  kLwOffset = 3,
  kLwSize = 4,
  kLbOffset = 5,
  kLbSize = 6,
  kEnd = 7,
  kZero = 8,
};
inline constexpr uint32_t kHeaderBytes = 36;
inline constexpr uint32_t kLwWords = 10000;  // LW0..LW9999
inline constexpr uint32_t kLbBits = 10000;   // LB0..LB9999
inline constexpr uint32_t kLwBytes = kLwWords * 2;
inline constexpr uint32_t kLbBytes = kLbBits / 8;

// Information-area fields, offsets from the start of the area.
inline constexpr uint32_t kInfoPort = 0;        // u16 TCP port of plcgate
inline constexpr uint32_t kInfoCount = 2;       // u16 number of link records
inline constexpr uint32_t kInfoGuiPid = 4;      // s32
inline constexpr uint32_t kInfoPlcgatePid = 8;  // s32
inline constexpr uint32_t kInfoRecords = 12;    // 32-byte link records
inline constexpr uint32_t kRecordBytes = 32;
inline constexpr uint16_t kDefaultPort = 4660;

// The header words of a segment whose information area has infoSize bytes.
struct Layout {
  uint32_t total, infoOffset, infoSize, lwOffset, lwSize, lbOffset, lbSize, end;
};
constexpr Layout layoutFor(uint32_t infoSize) {
  const uint32_t lw = kHeaderBytes + infoSize;
  const uint32_t lb = lw + kLwBytes;
  const uint32_t end = lb + kLbBytes;
  return Layout{end, kHeaderBytes, infoSize, lw, kLwBytes, lb, kLbBytes, end};
}
static_assert(layoutFor(build_const::kShmInfoSizeCurrent).total == build_const::kShmSizeCurrent);
static_assert(layoutFor(build_const::kShmInfoSizeOlder).total == build_const::kShmSizeOlder);

constexpr uint32_t maxRecords(uint32_t infoSize) {
  return infoSize > kInfoRecords ? (infoSize - kInfoRecords) / kRecordBytes : 0;
}

// A checked view of an attached segment: every area pointer is taken from the
// header and bounded by the segment size the system reports.
struct View {
  uint8_t* base = nullptr;
  uint32_t size = 0;
  uint8_t* info = nullptr;
  uint32_t infoSize = 0;
  uint8_t* lw = nullptr;  // LW0..LW9999, little-endian words
  uint8_t* lb = nullptr;  // LB0..LB9999, bit n % 8 of byte n / 8

  // Refuses (returns false) a header whose areas do not fit in segmentSize
  // bytes, overlap, are too small for LW0..9999 / LB0..9999, or start off a
  // 4-byte boundary (the areas are also read as 32-bit words).
  bool open(void* segment, uint32_t segmentSize);
  uint32_t headerWord(int i) const;
  uint16_t port() const;
  uint16_t recordCount() const;
  int32_t guiPid() const;
  int32_t plcgatePid() const;
  void setGuiPid(int32_t pid);
  void setPlcgatePid(int32_t pid);
  uint32_t recordCapacity() const { return maxRecords(infoSize); }
  // Link record i (32 bytes) or null when i is beyond the information area.
  uint8_t* record(uint32_t i) const;

  // Plain area access for tools and peers; the caller holds the semaphore
  // where the protocol asks for it. Out-of-range numbers read 0 / write nothing
  // and return false.
  uint16_t lwWord(uint32_t n) const;
  bool setLwWord(uint32_t n, uint16_t v) const;
  bool lbBit(uint32_t n) const;
  bool setLbBit(uint32_t n, bool on) const;
};

// Writes the header of a zero-filled segment laid out for infoSize.
void writeHeader(void* segment, uint32_t infoSize);

// The information area the supervisor writes when there is no project: port
// 4660, two serial link records (ports 0 and 1, 9600 8N1). False when the area
// has no room for two records.
bool writeDefaultInfo(const View& v);

}  // namespace shm
