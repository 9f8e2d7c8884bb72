// The program's shared state: the command line, the attached segment, the
// cache lock, the copies of the COM/link records by port index, and the
// timing of the waits (sped up by process tests through the host
// configuration file beside the program).
#pragma once
#include <cstdint>

#include "core/project/VGlobInfo.h"
#include "core/regs/VShareMem.h"
#include "plcgate/pg_rwlock.h"

// The cache lock (groups, ranges and their data).
extern pg_rwlock_t rwlock;

// argv[1]: 0 the plug-ins "./drv_p%d.so", anything else the simulation ones.
extern int plcgate_mode;
// argv[3]: the segment semaphore.
extern int plcgate_semid;
// The attached segment (empty view before plcgate_attach).
extern shm::View plcgate_segment;

// Port indexes are record byte 0.
inline constexpr int kPortIndexes = 256;
// The program's copies of the records, indexed by port index. An index
// without a record holds driver number VComInfo::kNoDriver.
extern VComInfo com_info[kPortIndexes];
extern bool com_info_present[kPortIndexes];
// Clears com_info (tests).
void com_info_reset();
// Stores rec at its port index (a later record of the same index wins).
void com_info_store(const VComInfo& rec);
// The driver number of a port index; kNoDriver when it has no record.
uint16_t com_info_driver(uint8_t port);

// Drivers that deliver byte-addressed double words whole (unit 1): their
// values are not patched into the cache, and read-modify-writes and answers
// work on the double word at the byte offset. All but 38, 39 and 57 also swap
// its word pairs.
inline bool driver_keeps_word_order_at_offset(unsigned drv) {
  switch (drv) {
    case 1:
    case 21:
    case 38:
    case 39:
    case 57:
    case 450:
    case 452:
    case 454:
    case 456:
    case 550: return true;
    default: return false;
  }
}
inline bool driver_swaps_word_pairs(unsigned drv) {
  return driver_keeps_word_order_at_offset(drv) && drv != 38 && drv != 39 && drv != 57;
}

// Attaches segment shmid, checks its header against its size and hands the
// LW/LB areas and semid to the local areas. False, with a console line, when
// the segment cannot be attached or its header is damaged.
bool plcgate_attach(int shmid, int semid);
// Tests: the same over a segment already in memory.
bool plcgate_attach_memory(void* segment, uint32_t size, int semid);

// The records to read: the count at info byte 2, bounded by the information
// area (48 + 32 x count <= 36 + header word 2); a larger count prints one
// line and is cut to what fits.
int plcgate_record_count(const shm::View& v);

// Waits of the program. Defaults are the system's; the host build lets the
// configuration file shorten them for process tests.
struct plcgate_timing {
  uint32_t port_stagger_ms = 1000;    // between port thread starts
  uint32_t service_period_ms = 2000;  // between service passes
  int32_t fresh_seconds = 15;         // a cached value older than this is stale
  int32_t idle_seconds = 600;         // a silent connection is closed
};
extern plcgate_timing plcgate_times;

// "./plcgate.cfg" beside the program: lines "key = value" with the keys
// port_stagger_ms, service_period_ms, fresh_seconds, idle_seconds; '#'
// starts a comment. Read once at start, on the host build only (the target
// keeps the defaults). A missing file is no error; a bad line prints a
// console line and is skipped. Returns the number of values taken.
inline constexpr const char* kPlcgateConfigFile = "./plcgate.cfg";
int plcgate_load_config(const char* path);
// Parses the text of such a file into t (any build; tests).
int plcgate_parse_config(const char* text, plcgate_timing& t);
