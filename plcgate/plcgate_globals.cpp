/*
 * Holds the program's tables and timings and the code that fills them. Attaching goes from the
 * segment id to its size, then the mapping, then the header check, and the view and semaphore id
 * are published only when all of that succeeded. Timings from a file or from a text pass the same
 * filter, so both obey the same limits.
 */
#include "plcgate/plcgate_globals.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/PanelErrno.h"
#include "core/base/VHostConfig.h"
#include "plcgate/local_access.h"

pg_rwlock_t rwlock = PG_RWLOCK_INITIALIZER;

int plcgate_mode = 0;
int plcgate_semid = -1;
shm::View plcgate_segment;

VComInfo com_info[kPortIndexes];
bool com_info_present[kPortIndexes];

namespace {

// Clears the tables before main or any test uses them.
struct com_info_clear {
  // Defined below both arrays, so their own initialisation is over when this constructor runs.
  com_info_clear() { com_info_reset(); }
} clear_at_start;

}  // namespace

void com_info_reset() {
  for (int i = 0; i < kPortIndexes; ++i) {
    com_info[i] = VComInfo{};
    // An empty entry still carries its own index, so storing it again lands in the same place.
    com_info[i].link_id = static_cast<uint8_t>(i);
    com_info[i].driver_no = VComInfo::kNoDriver;
    com_info_present[i] = false;
  }
}

void com_info_store(const VComInfo& rec) {
  com_info[rec.link_id] = rec;
  com_info_present[rec.link_id] = true;
}

uint16_t com_info_driver(uint8_t port) {
  return com_info_present[port] ? com_info[port].driver_no : VComInfo::kNoDriver;
}

bool plcgate_attach_memory(void* segment, uint32_t size, int semid) {
  shm::View v;
  // Neither global changes unless both checks pass; a failed attach keeps the earlier view and
  // semaphore id. Detaching the memory is left to the caller.
  if (!v.open(segment, size) || !local_mem_attach(segment, size, semid)) {
    std::printf("plcgate: damaged shared segment header\r\n");
    std::fflush(stdout);
    return false;
  }
  plcgate_segment = v;
  plcgate_semid = semid;
  return true;
}

bool plcgate_attach(int shmid, int semid) {
  shmid_ds ds{};
  if (shmctl(shmid, IPC_STAT, &ds) != 0) {
    std::printf("plcgate: shared segment %d: %s\r\n", shmid, board::errnoText(errno));
    std::fflush(stdout);
    return false;
  }
  void* seg = shmat(shmid, nullptr, 0);
  // shmat reports failure as -1, so a null test would miss it.
  if (seg == reinterpret_cast<void*>(-1)) {
    std::printf("plcgate: shmat %d: %s\r\n", shmid, board::errnoText(errno));
    std::fflush(stdout);
    return false;
  }
  // The size test comes first because the cast would cut a larger size: 4 GiB + 64 bytes would
  // become 64. The mapping is detached only on failure; plcgate_segment goes on using it
  // otherwise.
  if (ds.shm_segsz > UINT32_MAX || !plcgate_attach_memory(seg, static_cast<uint32_t>(ds.shm_segsz), semid)) {
    shmdt(seg);
    return false;
  }
  return true;
}

int plcgate_record_count(const shm::View& v) {
  const uint32_t count = v.recordCount();
  const uint32_t room = v.recordCapacity();
  if (count <= room) return static_cast<int>(count);
  std::printf("plcgate: port_num %u does not fit the info area, %u read\r\n", count, room);
  std::fflush(stdout);
  return static_cast<int>(room);
}

plcgate_timing plcgate_times;

namespace {

bool take_value(const char* key, long value, plcgate_timing& t) {
  // Tested before the casts, so the value fits the signed and the unsigned 32-bit fields alike. A
  // refused value leaves t unchanged.
  if (value < 0 || value > 86400000L) return false;
  if (std::strcmp(key, "port_stagger_ms") == 0) {
    t.port_stagger_ms = static_cast<uint32_t>(value);
  } else if (std::strcmp(key, "service_period_ms") == 0) {
    t.service_period_ms = static_cast<uint32_t>(value);
  } else if (std::strcmp(key, "fresh_seconds") == 0) {
    t.fresh_seconds = static_cast<int32_t>(value);
  } else if (std::strcmp(key, "idle_seconds") == 0) {
    if (value < 1) return false;  // 0 would close every connection at once
    t.idle_seconds = static_cast<int32_t>(value);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int plcgate_parse_config(const char* text, plcgate_timing& t) {
  return vhostconf::parseLines(text, "plcgate", "\r\n",
                               [&t](const char* key, long value) { return take_value(key, value, t); });
}

int plcgate_load_config(const char* path) {
  return vhostconf::loadFile(path, "plcgate", "\r\n",
                             [](const char* key, long value) { return take_value(key, value, plcgate_times); });
}
