/*
 * Serves one PLC port per thread. Each pass performs waiting one-shot requests, steps to the next
 * read area, rebuilds the areas of changed groups, then reads one area or a batch through the
 * port's driver and stores the outcome in the shared address cache. build_OPT_area merges a
 * group's neighbouring cached ranges into areas the driver can read in one call, and storeArea
 * spreads an area's data back over the ranges it overlaps. Groups and areas point at each other,
 * so both change only under the cache write lock, while a driver is called without it. Set-up
 * comes before loading, and loading before the first pass.
 */
#include "plcgate/port_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "board/PanelClock.h"
#include "core/base/VPanelSleep.h"
#include "plcgate/local_access.h"
#include "plcgate/pg_rwlock.h"
#include "plcgate/plcgate_globals.h"
#include "plcgate/port_internal.h"

using namespace port_detail;

pthread_mutex_t spi_mutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

// Indexed by the link's port number, which is not the tty number: index 0 is /dev/ttyS1 and index
// 2 is /dev/ttyS0.
const char* const ttyp[kPortDevices] = {"/dev/ttyS1",  "/dev/ttyS2",  "/dev/ttyS0", "/dev/ttyXR0",
                                        "/dev/ttyXR1", "/dev/ttyXR2", "/dev/ttyXR3"};
const char* const ttyp_change[4] = {"/dev/ttyS2", "/dev/ttyS1", "/dev/ttyS0", "/dev/ttyS4"};

constexpr unsigned kDriverOmronFirst = 1001, kDriverOmronLast = 1006;

// The list sentinels are not ranges; inKey tests this first, so a sentinel ends a walk before its
// address is looked at.
bool isRange(const ORG* r) { return r && r != ORT_link_head && r != ORT_link_tail; }
bool inKey(const ORG* r, uint64_t key) { return isRange(r) && group_key(r->reg_addr) == key; }
bool inGroup(const ORG* r, const FAT* g) { return inKey(r, group_key(g)); }
// The start is taken as signed 32 bits and widened to 64, so adding a width in endOf cannot
// overflow.
int64_t startOf(const ORG* r) { return static_cast<int32_t>(r->reg_addr.reg_addr_start); }
int64_t endOf(const ORG* r) { return startOf(r) + r->reg_addr.reg_data_width; }

// The caller holds the cache lock, since the groups are walked without taking it here.
FAT* groupOf(uint64_t key) {
  for (FAT* g = FAT_link_head->next; g != FAT_link_tail; g = g->next)
    if (group_key(g) == key) return g;
  return nullptr;
}

// Where a walk over an area's ranges starts. A group changed since its areas
// were built may have lost the area's first range (the request and service
// threads free ranges), so then the walk starts at the group's first range.
ORG* walkStart(const OPT* area) {
  FAT* g = groupOf(group_key(area));
  if (!g || g->state == kFatEmpty) return nullptr;
  return g->state == kFatBuilt && area->first_org ? area->first_org : g->first_org;
}

// Copies the overlap [m, w) between a range and the area data starting at a.
void copyOverlap(ORG* r, const uint8_t* data, int64_t a, int64_t m, int64_t w) {
  const uint8_t type = r->reg_addr.reg_type;
  const int64_t rs = startOf(r);
  const int64_t n = w - m;
  if (type == 0) {
    // Both ends are checked in bits, and an overlap that would run past either buffer is dropped
    // whole rather than cut.
    if (m - rs + n > int64_t{r->data_size} * 8 || m - a + n > int64_t{kPortIoBytes} * 8) return;
    // At most one side has an offset. When the range starts at or before the area, m equals a:
    // with the range at 10 and the area at 16, data bit 0 goes to range bit 6. Otherwise m equals
    // rs and the offset lies in the data.
    if (rs <= a)
      bit_cpy_to(r->data, data, static_cast<int32_t>(n), static_cast<int32_t>(m - rs));
    else
      bit_cpy(r->data, data, static_cast<int32_t>(n), static_cast<int32_t>(m - a));
    return;
  }
  // For other types reg_type is the element width in bytes. With type 2, a range at 100 and an
  // area at 98, the overlap starts at 100, so dst is 0 and src is 4.
  const int64_t dst = (m - rs) * type, src = (m - a) * type, len = n * type;
  if (dst + len > r->data_size || src + len > kPortIoBytes) return;
  std::memcpy(r->data + dst, data + src, static_cast<size_t>(len));
}

// A range longer than one area is filled piece by piece, in ascending order. Its status is settled
// only by the piece that reaches its end; the pieces before leave their outcome in part_status.
void storeRange(ORG* r, const uint8_t* data, int64_t a, int64_t n, int16_t status, time_t now) {
  const int64_t rs = startOf(r), re = endOf(r);
  const int64_t m = std::max(rs, a), w = std::min(re, a + n);
  if (w <= m) return;
  if (status == kOrgValid) copyOverlap(r, data, a, m, w);
  if (w == re) {
    // A range that began in an earlier area is good only when its earlier pieces were too. If the
    // first of three pieces fails with 3 and the others succeed, part_status stays 3 and the range
    // ends as 3.
    const int16_t s = rs >= a ? status : (r->part_status != kOrgValid ? r->part_status : status);
    r->status = s;
    if (s == kOrgValid) r->read_time = now;
  } else if (rs >= a || status != kOrgValid || r->part_status == kOrgNoValue || r->part_status == kOrgValid) {
    // The first piece starts a new record. After that a good piece cannot overwrite an earlier
    // failure, but another failure can.
    r->part_status = status;
  }
}

void storeArea(const OPT* area, const uint8_t* data, int16_t status) {
  const int64_t a = area->start, n = area->count;
  const time_t now = board::panelTime();
  const uint64_t key = group_key(area);
  for (ORG* r = walkStart(area); inKey(r, key); r = r->next) {
    // Ranges stand in ascending order of start, so the first one at or past the area's end
    // finishes the walk. Those ending before the area are passed over by storeRange.
    if (startOf(r) >= a + n) break;
    storeRange(r, data, a, n, status, now);
  }
}

// Ranges addressed in units other than their element width: the area starts
// at element i of the range when i x width / unit + range start = area start.
void storeAreaOmron(const OPT* area, const uint8_t* data, int16_t status) {
  const int64_t a = area->start, n = area->count;
  const uint8_t type = area->reg_type;
  const time_t now = board::panelTime();
  const uint64_t key = group_key(area);
  for (ORG* r = walkStart(area); inKey(r, key); r = r->next) {
    if (startOf(r) >= a + n) break;
    const uint8_t unit = r->reg_addr.addr_unit;
    // Here an address step is a whole element, or the range holds bits, so the plain overlap rule
    // applies.
    if (type == 0 || unit == 0 || unit == type) {
      storeRange(r, data, a, n, status, now);
      continue;
    }
    const int64_t rs = startOf(r), d = a - rs;
    if (d < 0) {
      storeRange(r, data, a, n, status, now);
      continue;
    }
    // An area start between two elements of the range gives no whole index. With type 4 and unit
    // 2, d = 3 is 6 bytes and is skipped, while d = 4 is 8 bytes and gives element 2.
    if ((d * unit) % type != 0) continue;
    const int64_t i = d * unit / type;
    if (i >= r->reg_addr.reg_data_width) continue;
    r->status = status;
    if (status != kOrgValid) continue;
    const int64_t dst = i * type;
    // The copy is cut to what is left of the range behind dst; when nothing is left, len is not
    // positive and no byte is copied.
    const int64_t len = std::min<int64_t>(n * type, r->data_size - dst);
    if (len > 0 && len <= kPortIoBytes) std::memcpy(r->data + dst, data, static_cast<size_t>(len));
    r->read_time = now;
  }
}

bool isCanPort(const VComInfo& rec) { return rec.work_mode == PLC_WORK_MODE_CAN; }

// Each slot holds a link record followed by the 4-byte descriptor. The thread gets a pointer into
// this storage, so it has to outlive the call that starts the thread.
struct can_slots_t {
  uint8_t bytes[kCanSlotMax][PLC_LINK_RECORD_SIZE + 4] = {};
  int used = 0;
};
can_slots_t can_slots;
VMutex can_slots_mutex;

}  // namespace

namespace port_detail {

// Readers hold the lock for a few instructions, but a writer that waits
// holds every new reader back until it has been woken and has run, which on
// a busy machine takes far longer. So tries for a few microseconds first,
// then the writer's wait, which no stream of readers can starve.
void cache_lock() {
  constexpr int kTries = 32;
  for (int i = 0; i < kTries; ++i) {
    if (Pg_rwlock_trywrlock(&rwlock) == 0) return;
    for (int k = 0; k < 4; ++k) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#else
      // An empty asm with a memory clobber keeps the compiler from removing the delay loop.
      __asm__ __volatile__("" ::: "memory");
#endif
    }
  }
  Pg_rwlock_wrlock(&rwlock);
}
void cache_unlock() { Pg_rwlock_unlock(&rwlock); }

void pause_after_work() { panelSleepMs(0); }
void pause_idle() { panelSleepMs(1); }

// The CAN entry takes the port's SPI mutex as one more argument. read_one_area calls this only
// when drv.can_run is set.
int port_read(port_thread& t, PLC_REQ* req, PLC_IO* io) {
  if (t.can) return t.drv.entry.can_plc_read(req, io, &t.drv.param, t.spi);
  return t.drv.entry.plc_read(req, io, &t.drv.param);
}

int port_write(port_thread& t, PLC_REQ* req, PLC_IO* io) {
  if (t.can) return t.drv.entry.can_plc_write(req, io, &t.drv.param, t.spi);
  return t.drv.entry.plc_write(req, io, &t.drv.param);
}

PLC_REQ request_of(const OPT* area) {
  PLC_REQ req{};
  req.plc_id = area->plc_id;
  req.reg_type = area->reg_type;
  req.reg_id = area->reg_id;
  req.start = area->start;
  req.byte_offset = area->byte_offset;
  return req;
}

void read_one_area(port_thread& t, OPT* area, bool omron) {
  // Clearing the buffer keeps the previous area's values out of bytes the driver leaves unwritten.
  std::memset(t.io, 0, sizeof t.io);
  // With a driver that cannot run this status is stored all the same, so clients get a failure
  // instead of waiting for a first value.
  int16_t status = kOrgFailed;
  if (t.drv.can_run) {
    PLC_REQ req = request_of(area);
    PLC_IO io{static_cast<uint32_t>(area->count), t.io};
    status = driver_status(port_read(t, &req, &io));
  }
  if (omron)
    refresh_ORG_buff_omron(area, t.io, status);
  else
    refresh_ORG_buff(area, t.io, status);
}

}  // namespace port_detail

int16_t driver_status(int result) {
  return result == PLC_RESULT_OK ? kOrgValid : result == PLC_RESULT_REPORTED ? kOrgDriver2 : kOrgFailed;
}

port_limits port_read_limits(const VComInfo& rec) {
  port_limits lim;
  if (rec.driver_no >= kDriverOmronFirst && rec.driver_no <= kDriverOmronLast) {
    lim.words = 1, lim.bits = 16, lim.word_gap = 0, lim.bit_gap = 16;
  } else {
    // A limit of 0 would give areas without length, so it counts as 1.
    lim.words = rec.max_words == 0 ? 1 : rec.max_words;
    lim.bits = rec.max_bits == 0 ? 1 : rec.max_bits;
    lim.word_gap = rec.word_gap;
    lim.bit_gap = rec.bit_gap;
  }
  // Every area goes through the port's one I/O buffer.
  lim.words = std::min(lim.words, kPortMaxWords);
  lim.bits = std::min(lim.bits, kPortMaxBits);
  // A batch item carries at most 32 bits.
  lim.bit_items = isCanPort(rec) || is_batch_driver(rec.driver_no);
  if (lim.bit_items) lim.bits = std::min(lim.bits, 32);
  return lim;
}

// Word limits count 16-bit words and are turned into elements of the group's width: 125 words
// allow 250 one-byte elements, or (125 + 1) / 2 = 63 four-byte ones.
void OPT_limits(const port_limits& lim, uint8_t reg_type, int32_t& longest, int32_t& gap) {
  switch (reg_type) {
    case 0: longest = lim.bits, gap = lim.bit_gap; break;
    case 1: longest = 2 * lim.words, gap = static_cast<uint8_t>(2 * lim.word_gap); break;
    case 4: longest = (lim.words + 1) / 2, gap = (lim.word_gap + 1) / 2; break;
    default:
      longest = lim.words, gap = lim.word_gap;
      // Widths the cache does not know still must fit the buffer.
      if (reg_type > 2) longest = std::max(1, std::min(longest, kPortIoBytes / reg_type));
      break;
  }
}

const char* port_device_name(unsigned port_index, bool swapped) {
  if (swapped && port_index < 4) return ttyp_change[port_index];
  return port_index < kPortDevices ? ttyp[port_index] : nullptr;
}

bool port_thread_setup(port_thread& t, const VComInfo& rec, bool can, int32_t spi_fd, bool swapped) {
  t.rec = rec;
  t.can = can;
  t.spi = can ? &spi_mutex : nullptr;
  t.head = OPT{};
  t.tail = OPT{};
  t.head.slot = t.tail.slot = -1;
  // With the two sentinels linked to each other, inserting or removing an area never meets a null
  // neighbour.
  t.head.next = &t.tail;
  t.tail.prev = &t.head;
  // Starting at the head makes the first pass step to the first area.
  t.current = &t.head;
  t.areas_changed = t.batch_done = false;
  t.batch_areas = t.batch_items = t.batch_from = 0;
  t.can_failures = 0;
  t.reads = 0;
  // The buffer is taken only when there is none, so setting up the same port again does not leak
  // it.
  if (!t.items) t.items = new (std::nothrow) PLC_BATCH_ITEM[kPortBatchItems];
  if (!t.items) return false;

  const char* dev = nullptr;
  // A CAN port is named from the unswapped table, a serial port follows the swap, and an Ethernet
  // port keeps a null device.
  if (can) {
    std::printf("can process thread\r");
    dev = port_device_name(rec.link_id, false);
  } else if (rec.work_mode != PLC_WORK_MODE_ETHERNET) {
    std::printf("process thread\r");
    dev = port_device_name(rec.link_id, swapped);
  }
  if (can || rec.work_mode != PLC_WORK_MODE_ETHERNET) std::printf("deviceport=%d\r\n", rec.link_id);
  std::fflush(stdout);
  driver_port_setup(t.drv, rec, dev, can ? spi_fd : 0);
  t.lim = port_read_limits(rec);
  return true;
}

bool port_thread_load(port_thread& t, int plcgate_mode, const driver_slave_side& slave) {
  return t.can ? load_can_port_driver(t.drv, plcgate_mode, slave, t.spi) : load_port_driver(t.drv, plcgate_mode, slave);
}

void port_thread_release(port_thread& t) {
  {
    cache_write_guard lock;
    for (OPT* a = t.head.next; t.isArea(a);) {
      OPT* next = a->next;
      free_OPT(a);
      a = next;
    }
    t.head.next = &t.tail;
    t.tail.prev = &t.head;
    t.current = &t.head;
    // The groups outlive this port's areas, so their pointers are cleared under the same lock that
    // covers the freeing.
    if (FAT_link_head)
      for (FAT* g = FAT_link_head->next; g != FAT_link_tail; g = g->next)
        if (g->deviceport_id == t.rec.link_id) g->first_opt = nullptr;
  }
  delete[] t.items;
  t.items = nullptr;
  unload_port_driver(t.drv);
}

// --- Area list ---

OPT* find_OPT_delete_start(port_thread& t, FAT* group) {
  // Looks back for the nearest earlier group of the same port that has areas and returns its last
  // one. New areas linked there keep the area list in the order of the group list.
  for (FAT* g = group->prev; g && g != FAT_link_head; g = g->prev) {
    if (g->deviceport_id != group->deviceport_id || !t.isArea(g->first_opt)) continue;
    OPT* last = g->first_opt;
    while (t.isArea(last->next) && same_key(last->next, last)) last = last->next;
    return last;
  }
  return &t.head;
}

// A group's areas stand side by side, so the walk ends at the first area with another key.
void delete_OPT_area(port_thread& t, FAT* group) {
  for (OPT* a = group->first_opt; t.isArea(a) && same_key(a, group);) {
    OPT* next = a->next;
    a->prev->next = next;
    next->prev = a->prev;
    // Stepping back lets the next step forward land on whatever followed the removed area.
    if (t.current == a) t.current = a->prev;
    free_OPT(a);
    a = next;
  }
  group->first_opt = nullptr;
}

// Merges ranges greedily. With longest 10 and gap 2, the ranges [0,4), [5,8) and [20,35) give the
// areas [0,8), [20,30) and [30,35): the hole of one element is bridged, the one of twelve is not,
// and the long range is cut at the limit.
bool build_OPT_area(FAT* group, OPT* after, int32_t longest, int32_t gap) {
  group->first_opt = nullptr;
  ORG* first = group->first_org;
  // Nothing to build counts as success; false would leave the group changed and bring it back
  // every pass.
  if (!inGroup(first, group) || longest < 1) return true;
  OPT* prev = after;
  // The first range (in list order) that ends after a given start: it is
  // where the walk of an area's results begins. It only moves forward, as
  // areas are made in ascending order.
  ORG* began = first;
  auto beganAt = [&](int64_t s) {
    while (endOf(began) <= s && inGroup(began->next, group)) began = began->next;
    return began;
  };
  auto emit = [&](int64_t s, int64_t count) {
    OPT* a = new_OPT();
    if (!a) return false;
    a->deviceport_id = group->deviceport_id;
    a->plc_id = group->plc_id;
    a->reg_type = group->reg_type;
    a->reg_id = group->reg_id;
    a->byte_offset = group->byte_offset;
    a->start = static_cast<int32_t>(s);
    // Fits 16 bits with the limits from OPT_limits, where the largest is kPortMaxBits, 8192.
    a->count = static_cast<int16_t>(count);
    a->first_org = beganAt(s);
    a->prev = prev;
    a->next = prev->next;
    // The old neighbour is relinked before prev->next is overwritten, since it is reached through
    // that pointer.
    prev->next->prev = a;
    prev->next = a;
    prev = a;
    if (!group->first_opt) group->first_opt = a;
    return true;
  };
  // The open area [s, e) never exceeds longest: full areas are closed as soon
  // as a range reaches past them, so a later range inside them joins the
  // open one instead of making an overlapping area.
  auto closeFull = [&](int64_t& s, int64_t e) {
    // The strict comparison keeps the last full piece open, so the emit that follows has something
    // left: 20 elements with longest 10 close one area here, not two.
    for (; e - s > longest; s += longest)
      if (!emit(s, longest)) return false;
    return true;
  };
  int64_t s = startOf(first), e = endOf(first);
  if (!closeFull(s, e)) return false;
  for (ORG* r = first->next; inGroup(r, group); r = r->next) {
    const int64_t rs = startOf(r), re = endOf(r), limit = s + longest;
    const bool bridged = rs < e || rs - e <= gap;
    if (re <= limit && bridged) {
      // A range may end inside an earlier, longer one, so the end must not move back.
      e = std::max(e, re);
    } else if (re > limit && rs < limit && bridged) {
      e = std::max(e, re);
      if (!closeFull(s, e)) return false;
    } else {
      if (!emit(s, e - s)) return false;
      s = rs, e = re;
      if (!closeFull(s, e)) return false;
    }
  }
  return emit(s, e - s);
}

void update_OPT_areas(port_thread& t) {
  const int port = t.rec.link_id;
  for (FAT* g = find_FAT_new(FAT_link_head->next, port); g;) {
    // Taken first, because delete_FAT below may remove g.
    FAT* next = g->next;
    t.areas_changed = true;
    // The insertion point is found while the old areas are still linked; their predecessor
    // survives the deletion.
    OPT* after = t.isArea(g->first_opt) ? g->first_opt->prev : find_OPT_delete_start(t, g);
    const bool moved = t.isArea(t.current) && same_key(t.current, g);
    if (moved) t.current = after;
    delete_OPT_area(t, g);
    if (g->state == kFatEmpty) {
      delete_FAT(g);
      if (moved) {
        // The pass has already taken its step, so current must name the area to read now: the one
        // behind the removed group, or the head at the end of the list.
        t.current = after->next;
        if (t.current == &t.tail) t.current = &t.head;
      }
    } else {
      int32_t longest = 1, gap = 0;
      OPT_limits(t.lim, g->reg_type, longest, gap);
      // A refused area leaves the group changed: it is built again next pass.
      const bool built = build_OPT_area(g, after, longest, gap);
      if (moved && g->first_opt) t.current = g->first_opt;
      g->state = built ? kFatBuilt : kFatChanged;
    }
    g = find_FAT_new(next, port);
  }
}

void update_changed_OPT_areas(port_thread& t) {
  Pg_rwlock_rdlock(&rwlock);
  const bool changed = find_FAT_new(FAT_link_head->next, t.rec.link_id) != nullptr;
  Pg_rwlock_unlock(&rwlock);
  if (!changed) return;
  // Groups change under the write lock: one that changes after the look is
  // found by the walk below or by the next pass.
  cache_write_guard lock;
  update_OPT_areas(t);
}

// --- Storing results ---

void refresh_ORG_buff(const OPT* area, const uint8_t* data, int16_t status) {
  cache_write_guard lock;
  storeArea(area, data, status);
}

void refresh_ORG_buff_omron(const OPT* area, const uint8_t* data, int16_t status) {
  cache_write_guard lock;
  storeAreaOmron(area, data, status);
}

void refresh_writeOK_ORG(const VRegAddr& addr, const uint8_t* data, int32_t data_len) {
  cache_write_guard lock;
  FAT* g = groupOf(group_key(addr));
  if (!g || g->state == kFatEmpty) return;
  const int64_t c = static_cast<int32_t>(addr.reg_addr_start);
  const int64_t count = addr.reg_data_width;
  const uint8_t type = addr.reg_type;
  // Only ranges holding the first written element are patched, so the walk ends once ranges start
  // after it. Status and read_time are left alone: the value still ages from its last read.
  for (ORG* r = g->first_org; inGroup(r, g) && startOf(r) <= c; r = r->next) {
    const int64_t rs = startOf(r), re = endOf(r);
    if (c >= re || r->reg_addr.data_format != addr.data_format) continue;
    // A block that runs past the range is cut. Writing 4 elements at 10 into the range [8,12) with
    // type 2 patches 2 elements, 4 bytes from dst 4.
    const int64_t n = std::min(re, c + count) - c;
    if (type == 0) {
      if (c - rs + n > int64_t{r->data_size} * 8 || n > int64_t{data_len} * 8) continue;
      bit_cpy_to(r->data, data, static_cast<int32_t>(n), static_cast<int32_t>(c - rs));
    } else {
      const int64_t dst = (c - rs) * type, len = n * type;
      if (dst + len > r->data_size || len > data_len) continue;
      std::memcpy(r->data + dst, data, static_cast<size_t>(len));
    }
  }
}

void bit_cpy(uint8_t* dst, const uint8_t* src, int32_t n, int32_t k) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t b = k + i;
    const uint8_t m = static_cast<uint8_t>(1u << (i % 8));
    // The shift binds tighter than &, so this tests a single bit: with k = 10 and i = 0 it is bit
    // 2 of byte 1.
    if (src[b / 8] >> (b % 8) & 1)
      dst[i / 8] |= m;
    else
      dst[i / 8] &= static_cast<uint8_t>(~m);
  }
}

// Bits of dst outside k to k + n - 1 keep their values, which lets several areas fill one bit
// range.
void bit_cpy_to(uint8_t* dst, const uint8_t* src, int32_t n, int32_t k) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t b = k + i;
    const uint8_t m = static_cast<uint8_t>(1u << (b % 8));
    if (src[i / 8] >> (i % 8) & 1)
      dst[b / 8] |= m;
    else
      dst[b / 8] &= static_cast<uint8_t>(~m);
  }
}

// --- Passes ---

void process_pass(port_thread& t) {
  for (int i = 0; i < 3 && perform_realtime_req(t); ++i) {
  }
  if (!t.empty()) {
    // The step comes before the rebuild: should the rebuild free the area stepped to,
    // update_OPT_areas repoints current.
    t.current = t.current->next;
    if (!t.isArea(t.current)) {
      t.current = t.head.next;
      t.batch_done = false;
    }
  }
  update_changed_OPT_areas(t);
  const unsigned drv = t.rec.driver_no;
  if (t.drv.can_run) {
    if (drv == 404 || drv == 1001) {
      // False means the batch pass left the current area to the single read below.
      if (batch_pass_404_1001(t)) return;
    } else if (drv == 422 || (drv >= 1002 && drv <= 1006)) {
      batch_pass_422(t);
      return;
    }
  }
  // A rebuild can leave no area to read. An empty port sleeps 10 ms so that its loop does not
  // spin.
  if (!t.isArea(t.current)) {
    if (t.empty()) panelSleepMs(10);
    return;
  }
  // Driver 1001 stores by the address-unit rule, except for reg_id 0x83 and 0x84, whose offsets
  // count elements.
  read_one_area(t, t.current, drv == 1001 && t.current->reg_id != 0x83 && t.current->reg_id != 0x84);
  if (++t.reads % 5 == 0) pause_after_work();
}

// --- Thread bodies ---

namespace {

driver_slave_side slaveSide() { return {local_bit, local_short, plcgate_semid}; }

}  // namespace

void* process_thread(void* record) {
  // Copied out before the record is freed; everything after uses rec.
  const VComInfo rec = VComInfo::load(record);
  delete[] static_cast<uint8_t*>(record);
  port_thread* t = new (std::nothrow) port_thread;
  const bool swapped = rec.work_mode != PLC_WORK_MODE_ETHERNET && read_sram_change_uart();
  if (!t || !port_thread_setup(*t, rec, false, 0, swapped)) {
    std::printf("plcgate: port %d: out of memory, port not served\r\n", rec.link_id);
    std::fflush(stdout);
    delete t;
    return nullptr;
  }
  // The result is not needed: a port whose driver fails to load keeps running, and its passes
  // store failures.
  port_thread_load(*t, plcgate_mode, slaveSide());
  for (;;) process_pass(*t);
}

void* can_process_thread(void* slot) {
  const uint8_t* bytes = static_cast<const uint8_t*>(slot);
  const VComInfo rec = VComInfo::load(bytes);
  int32_t fd;
  // Copied bytewise, as the descriptor sits right behind the record, where alignment is not
  // guaranteed.
  std::memcpy(&fd, bytes + PLC_LINK_RECORD_SIZE, sizeof fd);
  port_thread* t = new (std::nothrow) port_thread;
  if (!t || !port_thread_setup(*t, rec, true, fd, false)) {
    std::printf("plcgate: port %d: out of memory, port not served\r\n", rec.link_id);
    std::fflush(stdout);
    delete t;
    return nullptr;
  }
  port_thread_load(*t, plcgate_mode, slaveSide());
  for (;;) can_process_pass(*t);
}

uint8_t* fill_can_slot(const VComInfo& rec, int32_t spi_fd) {
  VMutexLock lock(can_slots_mutex);
  if (can_slots.used >= kCanSlotMax) {
    std::printf("plcgate: more than %d CAN ports, port %d not served\r\n", kCanSlotMax, rec.link_id);
    std::fflush(stdout);
    return nullptr;
  }
  uint8_t* slot = can_slots.bytes[can_slots.used++];
  rec.store(slot);
  std::memcpy(slot + PLC_LINK_RECORD_SIZE, &spi_fd, sizeof spi_fd);
  return slot;
}

void reset_can_slots() {
  VMutexLock lock(can_slots_mutex);
  can_slots.used = 0;
}
