// Batch reading: drivers 404 and 1001 (one registered batch read in one
// call), 422 and 1002..1006 (items in calls of at most 70), and the CAN port
// (items in calls of at most 36). The last two take at most kPortBatchItems
// items per pass and go on with the next areas in the next pass.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/base/VPanelSleep.h"
#include "plcgate/port_internal.h"
#include "plcgate/port_thread.h"

using namespace port_detail;

namespace {

int itemsOf(const OPT* a) { return a->reg_type == 0 ? 1 : std::max<int>(a->count, 0); }

// The areas of the first k from first, with their statuses, as far as the
// list goes.
OPT* nthArea(port_thread& t, int k) {
  OPT* a = t.head.next;
  for (int i = 1; i < k && t.isArea(a->next); ++i) a = a->next;
  return a;
}

// The area at index i (0 the first); null past the list end.
OPT* areaAt(port_thread& t, int i) {
  OPT* a = t.head.next;
  for (; i > 0 && t.isArea(a); --i) a = a->next;
  return t.isArea(a) ? a : nullptr;
}

// The areas of this pass's batch, from t.batch_from of n_areas: the first
// area and how many follow it into the batch (those whose items fit).
// Advances t.batch_from past them, back to 0 after the last area.
struct batch_slice {
  OPT* first = nullptr;
  int areas = 0;
  int items = 0;
  bool whole = false;  // every one of the n_areas areas
};
batch_slice takeSlice(port_thread& t, int n_areas) {
  batch_slice b;
  if (t.batch_from >= n_areas) t.batch_from = 0;
  b.first = areaAt(t, t.batch_from);
  if (!b.first) return b;
  b.items = build_OMRON_buff(b.first, n_areas - t.batch_from, t.items, kPortBatchItems, &b.areas);
  b.whole = t.batch_from == 0 && b.areas == n_areas;
  t.batch_from += b.areas;
  if (t.batch_from >= n_areas || b.areas == 0) t.batch_from = 0;
  return b;
}

// The area data of one area from its items (copy_data): 4 bytes of bits for
// a bit area, else each item's element bytes.
void copy_data(const OPT* a, const PLC_BATCH_ITEM* items, uint8_t* buffer) {
  std::memset(buffer, 0, kPortIoBytes);
  if (a->reg_type == 0) {
    std::memcpy(buffer, items[0].value, 4);
    return;
  }
  const int es = std::min<int>(a->reg_type, 4);
  for (int j = 0; j < a->count && (j + 1) * es <= kPortIoBytes; ++j)
    std::memcpy(buffer + j * es, items[j].value, static_cast<size_t>(es));
}

void storeAreaItems(const OPT* a, const PLC_BATCH_ITEM* items, int16_t status) {
  uint8_t buffer[kPortIoBytes];
  copy_data(a, items, buffer);
  if (a->reg_type == 0)
    refresh_ORG_buff(a, buffer, status);
  else
    refresh_ORG_buff_omron(a, buffer, status);
}

// Items sent in calls of at most per_call, in order. call(off, n) returns the
// driver result of one call, or a negative value to stop before it (nothing
// sent). Every area whose items were all sent is stored with the worst status
// of its calls; an area cut short by a stop is stored only when a call of its
// items failed. Returns the number of items sent.
template <typename Call>
int chunkedCalls(port_thread& t, OPT* first, int n_areas, int n_items, int per_call, bool stop_on_failure, Call call) {
  static_assert(kPortBatchItems <= 0x7fff);
  int16_t worst[kPortBatchItems];
  int sent = 0;
  for (int off = 0; off < n_items; off += per_call) {
    const int cnt = std::min(per_call, n_items - off);
    const int r = call(off, cnt);
    if (r < 0) break;
    const int16_t s = driver_status(r);
    for (int i = off; i < off + cnt; ++i) worst[i] = s;
    sent = off + cnt;
    if (r != PLC_RESULT_OK && stop_on_failure) break;
  }
  OPT* a = first;
  for (int i = 0, k = 0; k < n_areas && t.isArea(a); ++k, a = a->next) {
    const int m = itemsOf(a);
    int16_t s = kOrgValid;
    for (int j = i; j < std::min(i + m, sent); ++j) s = std::max(s, worst[j]);
    if (i + m <= sent || (i < sent && s != kOrgValid)) storeAreaItems(a, t.items + i, s);
    i += m;
  }
  return sent;
}

}  // namespace

int build_OMRON_buff(const OPT* first, int k, PLC_BATCH_ITEM* items, int cap, int* areas_done) {
  int n = 0, done = 0;
  for (const OPT* a = first; done < k && a && a->next; a = a->next, ++done) {
    const int m = itemsOf(a);
    if (n + m > cap) break;
    for (int j = 0; j < m; ++j) {
      PLC_BATCH_ITEM& it = items[n++];
      it = PLC_BATCH_ITEM{};
      it.plc_id = static_cast<uint8_t>(a->plc_id);
      it.reg_type = a->reg_type;
      it.reg_id = a->reg_id;
      it.element = a->reg_type == 0 ? a->start : a->start + j;
      it.count = static_cast<uint16_t>(a->reg_type == 0 ? a->count : 1);
      it.byte_offset = a->byte_offset;
    }
  }
  if (areas_done) *areas_done = done;
  return n;
}

void refresh_bat_ORG(const OPT* first, const PLC_BATCH_ITEM* items, int k, int16_t status) {
  int i = 0;
  for (const OPT* a = first; k-- > 0 && a && a->next; a = a->next) {
    storeAreaItems(a, items + i, status);
    i += itemsOf(a);
  }
}

namespace port_detail {

namespace {

// Driver 1001: areas from the first while their words stay within 127,
// stopping before an area that it reads on its own.
int foud_bat_read_opt(port_thread& t) {
  int k = 0, words = 0;
  for (OPT* a = t.head.next; t.isArea(a); a = a->next, ++k) {
    if (a->reg_id == 0x80 || a->reg_id == 0x81 || a->reg_id == 0x83 || a->reg_id == 0x84) break;
    int w;
    if (a->reg_type == 0)
      w = ((a->start % 16 + 16) % 16 + a->count > 15) ? 2 : 1;
    else
      w = a->reg_type == 4 ? 2 * a->count : a->count;
    if (words + w > kBatch1001Words) break;
    words += w;
  }
  return k;
}

// Driver 404: every area, at most 100.
int foud_opto_num(port_thread& t) {
  int k = 0;
  for (OPT* a = t.head.next; t.isArea(a) && k < kBatch404Areas; a = a->next) ++k;
  return k;
}

// Areas before the first one of reg_id 0x80..0x85, and that one.
int foud_MQSC_bat_read_opt(port_thread& t, OPT** special) {
  int n = 0;
  *special = nullptr;
  for (OPT* a = t.head.next; t.isArea(a); a = a->next, ++n) {
    if (a->reg_id >= 0x80 && a->reg_id <= 0x85) {
      *special = a;
      break;
    }
  }
  return n;
}

}  // namespace

bool batch_pass_404_1001(port_thread& t) {
  const bool omron = t.rec.driver_no == 1001;
  int k = omron ? foud_bat_read_opt(t) : foud_opto_num(t);
  if (t.areas_changed && k > 0) {
    int done = 0;
    const int n = build_OMRON_buff(t.head.next, k, t.items, kPortBatchItems, &done);
    const int r = t.drv.entry.omron_plc_register(t.items, n, &t.drv.param);
    if (r == PLC_RESULT_REPORTED) refresh_bat_ORG(t.head.next, t.items, done, kOrgDriver2);
    if (r != PLC_RESULT_OK) return true;
    t.batch_done = false;
    t.batch_areas = done;
    t.batch_items = n;
    t.areas_changed = false;
  }
  k = std::min(k, t.batch_areas);
  if (!t.batch_done && k > 0) {
    const int r = t.drv.entry.omron_plc_read(t.items, t.batch_items, &t.drv.param);
    if (r != PLC_RESULT_OK) t.areas_changed = true;
    refresh_bat_ORG(t.head.next, t.items, k, driver_status(r));
    t.batch_done = true;
    t.current = nthArea(t, k);
    pause_after_work();
    return true;
  }
  if (omron && k > 0 && t.current == t.head.next) {
    t.current = nthArea(t, k)->next;
    if (!t.isArea(t.current)) {
      t.current = nthArea(t, k);
      return true;
    }
  }
  return false;
}

void batch_pass_422(port_thread& t) {
  if (t.empty()) {
    pause_idle();
    return;
  }
  OPT* special = nullptr;
  const int n = foud_MQSC_bat_read_opt(t, &special);
  if (n > 0) {
    // A failing call ends the pass; the next pass still goes on with the
    // next slice, so one failing slice does not keep the others unread.
    const batch_slice b = takeSlice(t, n);
    const int n_items = b.items;
    const bool one_call = b.whole && n_items <= kOmronCallItems;
    bool ended = false;
    const int sent = chunkedCalls(t, b.first, b.areas, n_items, kOmronCallItems, true, [&](int off, int cnt) {
      if (t.areas_changed) {
        const int r = t.drv.entry.omron_plc_register(t.items + off, cnt, &t.drv.param);
        if (r != PLC_RESULT_OK) {
          ended = true;
          return r == PLC_RESULT_REPORTED ? r : -1;  // 2 is stored as status 2
        }
      }
      const int r = t.drv.entry.omron_plc_read(t.items + off, cnt, &t.drv.param);
      if (r != PLC_RESULT_OK) ended = true;
      return r;
    });
    if (one_call && !ended) t.areas_changed = false;
    if (ended || sent < n_items) {
      t.areas_changed = true;
      return;
    }
  }
  if (!special) return;
  OPT* last = special;
  for (OPT* a = special; t.isArea(a); a = a->next) {
    read_one_area(t, a, false);
    last = a;
  }
  t.current = last;
  pause_after_work();
}

}  // namespace port_detail

void can_process_pass(port_thread& t) {
  for (int i = 0; i < 3 && perform_realtime_req(t); ++i) {
  }
  if (!t.empty()) {
    t.current = t.current->next;
    if (!t.isArea(t.current)) t.current = t.head.next;
  }
  update_changed_OPT_areas(t);
  if (t.empty()) {
    pause_idle();
    return;
  }
  int n_areas = 0;
  for (OPT* a = t.head.next; t.isArea(a); a = a->next) ++n_areas;
  const batch_slice b = takeSlice(t, n_areas);
  if (!t.drv.can_run) {
    chunkedCalls(t, b.first, b.areas, b.items, kCanCallItems, false, [](int, int) { return 3; });
    pause_idle();
    return;
  }
  chunkedCalls(t, b.first, b.areas, b.items, kCanCallItems, false, [&](int off, int cnt) {
    const int r = t.drv.entry.canopen_plc_read(t.items + off, cnt, &t.drv.param, t.spi);
    t.can_failures = r == PLC_RESULT_OK ? 0 : t.can_failures + 1;
    return r;
  });
  std::printf("1++++can_plc_no_response=%d\r\n", t.can_failures);
  if (t.can_failures > kCanReinitFailures) {
    std::printf("reinit LPC2119********************\r");
    t.drv.entry.can_plc_init(t.drv.config(), &t.drv.param, t.drv.ethernet ? nullptr : t.spi);
    t.can_failures = 0;
  }
  std::fflush(stdout);
  pause_after_work();
}
