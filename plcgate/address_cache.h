// The server's address cache: groups (FAT) of ranges (ORG) keyed by link,
// station, width, area and byte offset (group_key); the read areas (OPT)
// that port threads build over them; the one-shot request queue (RORT); and
// the three node pools.
//
// Locking (the caller's part is noted at each function):
// - groups, ranges and their data: the cache read-write lock, which the
//   request, port and service threads take; nothing here takes it. A client
//   read holds the read lock and clears its range's idle count, an atomic;
//   the service thread counts and removes idle ranges under the write lock;
// - the one-shot queue and every request's status, age and data: `mutex`;
// - the range/request pool: ORG_mutex, the area pool: OPT_mutex, both taken
//   here, inside either of the above; the group pool: the cache write lock.
//
// Sentinels: FAT_link_head/tail, ORT_link_head/tail, RORT_link_head/tail. The
// group tail's first range is the range tail and the group head's the range
// head, so "the ranges of the next group" is defined at both list ends.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/base/VMutex.h"
#include "core/regs/VRegAddr.h"
#include "core/regs/VRwOperation.h"

struct ORG;
struct OPT;

// Group states.
inline constexpr int32_t kFatBuilt = 0;    // its read areas are up to date
inline constexpr int32_t kFatChanged = 1;  // ranges changed: rebuild the areas
inline constexpr int32_t kFatEmpty = 2;    // no range left: the port thread removes it

// Range and request statuses.
inline constexpr int16_t kOrgNoValue = 0;
inline constexpr int16_t kOrgValid = 1;
inline constexpr int16_t kOrgDriver2 = 2;  // the driver returned 2
inline constexpr int16_t kOrgFailed = 3;

// One-shot request types.
inline constexpr int16_t kRealRead = 0;
inline constexpr int16_t kRealWrite = 1;
inline constexpr int16_t kRealReadModifyWrite = 2;

// Capacities.
inline constexpr int kFatCapacity = 500;
inline constexpr int kOrtCapacity = 1000;  // ranges and one-shot requests together
inline constexpr int kOptCapacity = 500;   // areas of all port threads
inline constexpr int kRealLinkMax = 1000;
// Most data bytes an answer frame can carry; larger blocks are refused.
inline constexpr int32_t kMaxBlockBytes = 4081;

struct FAT {
  uint8_t deviceport_id;
  uint8_t plc_id;
  uint8_t reg_type;
  uint8_t reg_id;
  uint16_t byte_offset;  // bytes 6-7 of its ranges' records
  int32_t state;
  // First range; for an empty group the range after which its next one goes.
  ORG* first_org;
  FAT* prev;
  FAT* next;
  // First read area in the owning port thread's list; null until built.
  OPT* first_opt;
  int16_t slot;  // pool slot, -1 for sentinels
};

struct ORG {
  // Service passes since a client last read it. Readers clear it under the
  // read lock; the service thread counts it under the write lock.
  std::atomic<int16_t> idle_count;
  int16_t status;
  int16_t part_status;  // status of the areas covering its front part
  VRegAddr reg_addr;
  int64_t read_time;  // seconds of the system clock at the last complete good read
  uint8_t* data;      // data_size bytes, the value in the PLC's element order
  int32_t data_size;  // cal_commbuf_size(reg_addr)
  ORG* prev;
  ORG* next;
  int16_t slot;
};

struct OPT {
  uint8_t deviceport_id;
  uint8_t plc_id;
  uint8_t reg_type;
  uint8_t reg_id;
  uint16_t byte_offset;  // bytes 6-7 of its group's records
  int32_t start;
  int16_t count;
  ORG* first_org;  // the range where the area begins
  OPT* prev;
  OPT* next;
  int16_t slot;
};

struct realtime_req {
  int16_t type;
  int16_t status;
  VRegAddr reg_addr;
  int16_t age;             // service passes since it finished
  int16_t data_len;        // bytes at data
  rw_operation operation;  // type 2 only
  uint8_t* data;
  realtime_req* prev;
  realtime_req* next;
  int16_t slot;
};

// The group key: deviceport_id, plc_id, reg_type, reg_id and the byte offset
// of a byte-addressed double word (record bytes 6-7) as one number whose order
// is the byte-by-byte order of those fields. A read area is read at one
// offset, so ranges of different offsets never share a group.
inline uint64_t group_key(uint8_t port, uint8_t plc, uint8_t type, uint8_t id, uint16_t offset) {
  return uint64_t{port} << 40 | uint64_t{plc} << 32 | uint64_t{type} << 24 | uint64_t{id} << 16 | offset;
}
inline uint64_t group_key(const VRegAddr& a) {
  return group_key(a.deviceport_id, a.plc_id, a.reg_type, a.reg_id, a.reserved);
}
inline uint64_t group_key(const FAT* g) {
  return group_key(g->deviceport_id, g->plc_id, g->reg_type, g->reg_id, g->byte_offset);
}
inline uint64_t group_key(const OPT* a) {
  return group_key(a->deviceport_id, a->plc_id, a->reg_type, a->reg_id, a->byte_offset);
}

// The order of the ranges inside a group: a range for a goes before the
// range p when its start is smaller, or at the same start when p has the
// smaller count.
inline bool range_goes_before(const VRegAddr& a, const VRegAddr& p) {
  const auto as = static_cast<int32_t>(a.reg_addr_start);
  const auto ps = static_cast<int32_t>(p.reg_addr_start);
  return as < ps || (as == ps && p.reg_data_width < a.reg_data_width);
}

// A pool of N slots with a stack of released ones. Not locked itself.
template <int N>
class source_pool {
 public:
  // A free slot, or -1 when all N are taken.
  int take() {
    if (top_ > 0) return free_[--top_];
    if (fresh_ < N) return fresh_++;
    return -1;
  }
  void release(int slot) {
    if (slot >= 0 && slot < N && top_ < N) free_[top_++] = static_cast<int16_t>(slot);
  }
  int available() const { return top_ + (N - fresh_); }
  int used() const { return N - available(); }
  static constexpr int capacity() { return N; }
  void reset() { top_ = 0, fresh_ = 0; }

 private:
  int16_t free_[N] = {};
  int top_ = 0;
  int fresh_ = 0;
};

// The *_Source_available counts are the pools' available().
extern source_pool<kFatCapacity> FAT_Source;
extern source_pool<kOrtCapacity> ORT_Source;
extern source_pool<kOptCapacity> OPT_Source;
extern VMutex& ORG_mutex;
extern VMutex& OPT_mutex;
// The one-shot queue.
extern VMutex& mutex;

extern FAT* FAT_link_head;
extern FAT* FAT_link_tail;
extern ORG* ORT_link_head;
extern ORG* ORT_link_tail;
extern realtime_req* RORT_link_head;
extern realtime_req* RORT_link_tail;
extern int real_link_len;

// Allocates and links the six sentinels; false when memory is short. Called
// again (tests), it frees every group, range and request first and resets
// their pools; read areas belong to their port threads, which free them with
// free_OPT.
bool links_init();

// Byte size of an address's data: bits (count + 7) / 8, widths 1, 2 and 4 the
// count times the width, any other width 0; 0 for a count below 1. 32-bit.
int32_t cal_commbuf_size(const VRegAddr& addr);

// --- Lookups (cache lock held) ---
// Null when there is no group; else the group of addr's key, or the first one
// with a greater key (FAT_link_tail when none has).
FAT* check_FAT(const VRegAddr& addr);
// The range of first's group equal to addr in all 16 bytes, or else the range
// after which a new one for addr goes.
ORG* check_ORG(ORG* first, const VRegAddr& addr);
// For an empty group: the range after which its next range goes.
ORG* find_ORG_instert(FAT* group);
// The group of range's key, null when none.
FAT* find_FAT(const ORG* range);
// From `from` on, the next group of port whose state is not 0; null at the end.
FAT* find_FAT_new(FAT* from, int port);
// The registered range equal to addr, or null.
ORG* find_ORG(const VRegAddr& addr);
// A client read of range (cache lock held, read or write): its idle count
// back to 0. Written only when not 0 already, so readers of one range do not
// pass its cache line between them on every read.
inline void mark_read(ORG* range) {
  if (range->idle_count.load(std::memory_order_relaxed) != 0) range->idle_count.store(0, std::memory_order_relaxed);
}

// --- Linking (cache write lock held) ---
void insert_FAT(FAT* before, FAT* group);
void insert_NULL_FAT(FAT* group);
void insert_ORG(ORG* after, ORG* range);
void insert_NULL_ORG(ORG* range);
// Removes range from group (states and empty groups' positions as the cache
// keeps them) and frees it.
void delete_ORT_FAT(FAT* group, ORG* range);
// Unlinks and frees a group, for the port thread removing an empty one.
void delete_FAT(FAT* group);

// Nodes. new_* return null, printing one console line, when the pool is full
// (or the heap is exhausted, silently); free_* release the pool slot.
FAT* new_FAT(const VRegAddr& key);
void free_FAT(FAT* group);
ORG* new_ORG(const VRegAddr& addr);  // data zeroed, cal_commbuf_size bytes
void free_ORG(ORG* range);
OPT* new_OPT();  // takes OPT_mutex
void free_OPT(OPT* area);

// --- Registration (cache write lock held) ---
enum register_result : int { kRegRefused = -1, kRegPresent = 0, kRegAdded = 1 };
// Registers addr for cyclic reading. Refused, the cache unchanged, when its
// count is below 1, its data size above kMaxBlockBytes, or a pool is full.
register_result register_ORG(const VRegAddr& addr);
// Removes the range equal to addr; true when there was one.
bool unregister_ORG(const VRegAddr& addr);

// --- One-shot queue ---
// A request node with data_len zeroed data bytes; null (with one console
// line when the pool is full) when data_len is outside 0..kMaxBlockBytes or
// no slot or memory is left. Takes ORG_mutex.
realtime_req* new_realtime_req(int data_len);
// Frees a request that was never queued.
void free_realtime_req(realtime_req* req);
// Fills type, status 0, age 0 and the record and queues req; drops (frees) it
// when the queue already holds kRealLinkMax entries, or when it is a read and
// a pending read of the same record is queued. True when queued. Caller holds
// `mutex`.
bool insert_realtime_link(realtime_req* req, const VRegAddr& addr, int type);
// The first pending request of port in queue order; takes `mutex`.
realtime_req* check_realtime_link(int port);
// The first request of type whose record equals addr and, for type 2, whose
// operation matches op in function, step, limit and low limit. Caller holds
// `mutex`; op may be null for types 0 and 1.
realtime_req* find_realtime_link(const VRegAddr& addr, const rw_operation* op, int type);
// Unlinks and frees req. Caller holds `mutex`.
void delete_realtime_link(realtime_req* req);

// --- Console dumps ---
void through_FAT();
void through_ORG();
// One port thread's area list, from its head sentinel.
void through_OPT(const OPT* head);
