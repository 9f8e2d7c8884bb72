// The project's global tables as the loader reads them from the project file:
// the start area, the segment offsets and the lookup maps that the fonts, the
// sound clips and the station table read. The maps are kept as their file
// records; each owner builds its own form from them. Everything stays empty
// (zero, null) until the loader fills it and is never reloaded.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/base/VBytes.h"

// The 24 bytes at file offset 0.
struct VStartArea {
  static constexpr size_t kSize = 24;

  unsigned char start_code[8];
  int32_t version_code;  // format version; the layout gates compare with it
  uint32_t reserved;
  uint32_t check_sum;  // project checksum (LW10007..10008)
  uint32_t seg_tab;    // offset of the segment table

  static VStartArea load(const unsigned char* b) {
    VStartArea a{};
    for (int i = 0; i < 8; ++i) a.start_code[i] = b[i];
    a.version_code = vbytes::loadI32Le(b + 8);
    a.reserved = vbytes::loadU32Le(b + 12);
    a.check_sum = vbytes::loadU32Le(b + 16);
    a.seg_tab = vbytes::loadU32Le(b + 20);
    return a;
  }
};

// Indexes of the segment table.
enum HmiSegment : int { kSegSystem = 0, kSegStrLib = 1, kSegWindows = 2, kSegMacros = 3, kSegMaps = 4, kSegCount = 5 };
// Indexes of the system segment.
enum HmiSysSegment : int {
  kSysIpSeg = 0,
  kSysLinks = 1,
  kSysCounts = 2,
  kSysTaskBar = 3,
  kSysSettings = 4,
  kSysCount = 5
};
// Indexes of the map table.
enum HmiMapSlot : int {
  kMapStations = 0,
  kMapUnused = 1,
  kMapCodes = 2,   // version > 15
  kMapExMem = 3,   // version > 17
  kMapSounds = 4,  // version > 23
  kMapCodes2 = 5,  // version > 25
  kMapCount = 6
};

extern VStartArea glob_start_area;
extern uint32_t glob_seg_tab[kSegCount];
extern uint32_t globe_data_sub_table[kSysCount];
extern uint32_t glob_map_tab[kMapCount];

// Slots of the string-library table and the number the file gave (at most 16).
inline constexpr int kStrLibSlots = 16;
extern uint32_t str_lib_offset[kStrLibSlots];
extern int str_lib_count;

// One station record of the station map, as stored.
struct VIpMapRecord {
  static constexpr size_t kSize = 8;
  unsigned char raw[kSize];
};
static_assert(sizeof(VIpMapRecord) == VIpMapRecord::kSize);
extern int map_tab_len;
extern VIpMapRecord* pIpMapRecords;

// One entry of a character-code map: a code and its replacement.
struct VCodeMap {
  static constexpr size_t kSize = 4;
  uint16_t code;
  uint16_t replacement;

  static VCodeMap load(const unsigned char* b) { return {vbytes::loadU16Le(b), vbytes::loadU16Le(b + 2)}; }
};
static_assert(sizeof(VCodeMap) == VCodeMap::kSize);
// Slot 0: the map of slot 2 of the map table; slot 1: the map of slot 5.
extern int CodeMapLen[2];
extern VCodeMap* pCodeMap[2];

// One clip record of the sound map, as stored.
struct VAudioMapRecord {
  static constexpr size_t kSize = 16;
  unsigned char raw[kSize];
};
static_assert(sizeof(VAudioMapRecord) == VAudioMapRecord::kSize);
extern int AudioMapLen;
extern VAudioMapRecord* pAudioMap;

// Format version of the loaded project (0 before loading).
inline int32_t hmiVersion() { return glob_start_area.version_code; }
