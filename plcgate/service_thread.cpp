/*
 * Ages the cached ranges and the finished one-shot requests, and removes those past their limit.
 * Each list is walked under its own lock, and the first lock is released before the second is
 * taken.
 */
#include "plcgate/service_thread.h"

#include <atomic>
#include <cstdio>

#include "core/base/VPanelSleep.h"
#include "plcgate/address_cache.h"
#include "plcgate/pg_rwlock.h"
#include "plcgate/plcgate_globals.h"

void service_pass() {
  Pg_rwlock_wrlock(&rwlock);
  for (ORG* r = ORT_link_head->next; r != ORT_link_tail;) {
    // Taken before the deletion, after which r must not be used.
    ORG* next = r->next;
    const int16_t idle = r->idle_count.load(std::memory_order_relaxed);
    // A count of 15 is still raised to 16; the pass that finds 16 removes the range.
    if (idle > kRangeIdleLimit) {
      FAT* group = find_FAT(r);
      std::printf("plcgate service: delete ort\r\n");
      if (group) delete_ORT_FAT(group, r);
    } else {
      r->idle_count.store(static_cast<int16_t>(idle + 1), std::memory_order_relaxed);
    }
    r = next;
  }
  Pg_rwlock_unlock(&rwlock);

  VMutexLock lock(mutex);
  for (realtime_req* q = RORT_link_head->next; q != RORT_link_tail;) {
    realtime_req* next = q->next;
    if (q->age > kRequestAgeLimit)
      delete_realtime_link(q);
    else if (q->status != 0)  // pending requests never age
      ++q->age;
    q = next;
  }
}

void* service_thread(void*) {
  for (;;) {
    panelSleepMs(plcgate_times.service_period_ms);
    service_pass();
    std::fflush(stdout);
  }
  return nullptr;
}
