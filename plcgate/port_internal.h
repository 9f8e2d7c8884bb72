// Pieces the port thread's files share: driver calls, the cache write lock,
// short pauses. Not for other users.
#pragma once
#include <cstdint>

#include "plcgate/port_thread.h"

namespace port_detail {

// The cache write lock around area rebuilding and result storing.
void cache_lock();
void cache_unlock();

struct cache_write_guard {
  cache_write_guard() { cache_lock(); }
  ~cache_write_guard() { cache_unlock(); }
  cache_write_guard(const cache_write_guard&) = delete;
  cache_write_guard& operator=(const cache_write_guard&) = delete;
};

// The microsecond pauses between reads: a yield after work, one millisecond
// when idle (the sleep has millisecond steps).
void pause_after_work();
void pause_idle();

// Bytes of count elements of width reg_type (bits for 0); 64-bit so that a
// bad count cannot overflow.
inline int64_t block_bytes(uint8_t reg_type, int64_t count) {
  return reg_type == 0 ? (count + 7) / 8 : count * reg_type;
}

inline bool same_key(const OPT* a, const FAT* g) { return group_key(a) == group_key(g); }
inline bool same_key(const OPT* a, const OPT* b) { return group_key(a) == group_key(b); }

// Driver calls of either port kind (the port can run).
int port_read(port_thread& t, PLC_REQ* req, PLC_IO* io);
int port_write(port_thread& t, PLC_REQ* req, PLC_IO* io);

PLC_REQ request_of(const OPT* area);

// Reads one area with tn_plc_read into t.io and stores it (status 3 without
// a call when the port cannot run). omron: store through refresh_ORG_buff_omron.
void read_one_area(port_thread& t, OPT* area, bool omron);

// Serial batch drivers; true when the pass ended in the batch step.
bool batch_pass_404_1001(port_thread& t);
void batch_pass_422(port_thread& t);

}  // namespace port_detail
