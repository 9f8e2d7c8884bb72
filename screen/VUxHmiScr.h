// The screen object. For now it holds the loading of the project's global data
// and the records that the screen runtime keeps from it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/VGlobInfo.h"

// The project's count block: a word the runtime skips, then the six words
// handed to the background objects.
struct VCountBlock {
  static constexpr size_t kSize = 28;
  enum Word : int { kPlcCtrl = 0, kEvents = 1, kAlarms = 2, kTrendsA = 3, kTrendsB = 4, kSixth = 5, kWords = 6 };
  uint32_t skipped;
  uint32_t counts[kWords];
};
extern VCountBlock glob_count_block;

// The task-bar record as stored; its owner reads its fields.
struct VTaskBarInfo {
  static constexpr size_t kSize = 44;
  unsigned char raw[kSize];
};
extern VTaskBarInfo taskbar_info;

// The macro table: one file offset per macro number, 0 = no macro.
extern int macro_tab_len;
extern uint32_t* macro_tab_offset;

// Owners whose code lands later; a null entry does nothing. They are set
// before readGlobalData runs. (The serial panel link of a link record goes
// through appendGlobHooks().serialLinkHmis.)
struct VHmiScrHooks {
  // The font tables from str_lib_offset (VFont::initFontTab).
  void (*initFontTab)() = nullptr;
  // pMacroCode from macro_tab_offset: VMacroCodeSeg::initMacroCodeSeg for
  // each non-zero offset, an empty entry for 0.
  void (*initMacroCode)() = nullptr;
  // pIpMapTab from the station records, VIpMapTable::initial on each.
  void (*initIpMapTab)() = nullptr;
  // The own station's entry of the station map (VIpMapTable::updateLocalIpAddr).
  void (*updateLocalIpAddr)() = nullptr;
  // The clip table from pAudioMap.
  void (*initAudioMap)() = nullptr;
  // The system registers (VLwObj::init).
  void (*lwObjInit)() = nullptr;
  // Queues a macro by number (VMacroCodeNum::sendMacroRequest).
  void (*sendMacroRequest)(int macro) = nullptr;
};

class VUxHmiScr {
 public:
  static VHmiScrHooks& hooks();

  // Loads the global data of pfile, in the project's order. The file is
  // outside input: every count and offset is bounded by the file size before
  // anything is allocated or read; a table that does not fit is left empty
  // and loading goes on, with one console line naming the first damage.
  // 1 when everything loaded; 0 when something was damaged or there is no
  // file (nothing is done then).
  static int readGlobalData();

  // Frees what readGlobalData allocated and empties every global it filled,
  // the threads it started excepted (tests, fuzzing).
  static void releaseGlobalData();
};

// Start-up: the temporary heap (the larger of one frame plus 4 KiB and
// 128 KiB), the project file and its global data. 1 when the project loaded
// whole; 0 when it is damaged or missing (status 0 is raised for a missing
// file), and the runtime goes on with what loaded.
int loadProject();
