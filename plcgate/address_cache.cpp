/*
 * Keeps register ranges sorted in one linked list, a second list of groups whose first_org marks
 * where each group's ranges begin, and a queue of single requests. links_init builds the sentinels
 * and must succeed before the lists are used. register_ORG finds the group with check_FAT and the
 * place with check_ORG, then links the new node; unregister_ORG removes a range but leaves its
 * group listed. Slot pools limit the nodes, and ranges and requests share one under ORG_mutex.
 * Apart from check_realtime_link, the list functions take no lock for the lists, so callers must
 * keep other threads out.
 */
#include "plcgate/address_cache.h"

#include <cstdio>
#include <new>

#include "plcgate/console_limit.h"

source_pool<kFatCapacity> FAT_Source;
source_pool<kOrtCapacity> ORT_Source;
source_pool<kOptCapacity> OPT_Source;

namespace {
// Port threads are detached and may still take these while the process
// exits, so they are never destroyed.
union Undestroyed {
  VMutex m;
  constexpr Undestroyed() : m() {}
  ~Undestroyed() {}
};
// constinit has the mutexes ready before any dynamic initialiser runs, and the union's empty
// destructor leaves m alive at exit.
constinit Undestroyed orgMutexStore;
constinit Undestroyed optMutexStore;
constinit Undestroyed realtimeMutexStore;
}  // namespace

constinit VMutex& ORG_mutex = orgMutexStore.m;
constinit VMutex& OPT_mutex = optMutexStore.m;
constinit VMutex& mutex = realtimeMutexStore.m;

FAT* FAT_link_head = nullptr;
FAT* FAT_link_tail = nullptr;
ORG* ORT_link_head = nullptr;
ORG* ORT_link_tail = nullptr;
realtime_req* RORT_link_head = nullptr;
realtime_req* RORT_link_tail = nullptr;
int real_link_len = 0;

namespace {

// Sentinels carry zeroed records, which look like the key 0/0/0/0, so every
// walk tests for them before it compares keys.
bool isRange(const ORG* r) { return r != ORT_link_head && r != ORT_link_tail; }
// A group's ranges lie next to each other in the range list, so a walk from the first one that
// runs while this holds covers exactly that group.
bool inGroup(const ORG* r, uint64_t key) { return isRange(r) && group_key(r->reg_addr) == key; }

// After a range was added to the non-empty group g: the empty groups that
// follow g up to the next non-empty one take g's last range as their
// insertion position. Without this, a group later created between g and such
// an empty group would be linked before g's new range, splitting g's ranges.
void settleEmptyAfter(FAT* g) {
  const uint64_t key = group_key(g);
  ORG* last = g->first_org;
  while (inGroup(last->next, key)) last = last->next;
  // Example: A holds a1, and the empty B behind it has first_org a1. Adding a2 to A moves B to a2,
  // so a new group sorted between A and B is linked after a2.
  for (FAT* e = g->next; e != FAT_link_tail && e->state == kFatEmpty; e = e->next) e->first_org = last;
}

void freeAllNodes() {
  for (FAT* g = FAT_link_head->next; g != FAT_link_tail;) {
    FAT* next = g->next;
    free_FAT(g);
    g = next;
  }
  for (ORG* r = ORT_link_head->next; r != ORT_link_tail;) {
    ORG* next = r->next;
    free_ORG(r);
    r = next;
  }
  for (realtime_req* q = RORT_link_head->next; q != RORT_link_tail;) {
    realtime_req* next = q->next;
    free_realtime_req(q);
    q = next;
  }
}

bool sameOperation(const rw_operation& a, const rw_operation& b) {
  return a.function == b.function && a.step == b.step && a.limit == b.limit && a.low_limit == b.low_limit;
}

}  // namespace

// The first call allocates the six sentinels; later calls free the nodes between them and keep the
// sentinels. If one allocation fails, all are deleted and the heads stay null, so the next call
// starts afresh.
bool links_init() {
  if (FAT_link_head) {
    freeAllNodes();
  } else {
    FAT* fh = new (std::nothrow) FAT{};
    FAT* ft = new (std::nothrow) FAT{};
    ORG* oh = new (std::nothrow) ORG{};
    ORG* ot = new (std::nothrow) ORG{};
    realtime_req* rh = new (std::nothrow) realtime_req{};
    realtime_req* rt = new (std::nothrow) realtime_req{};
    if (!fh || !ft || !oh || !ot || !rh || !rt) {
      delete fh;
      delete ft;
      delete oh;
      delete ot;
      delete rh;
      delete rt;
      return false;
    }
    FAT_link_head = fh, FAT_link_tail = ft;
    ORT_link_head = oh, ORT_link_tail = ot;
    RORT_link_head = rh, RORT_link_tail = rt;
    FAT_link_head->slot = FAT_link_tail->slot = -1;
    ORT_link_head->slot = ORT_link_tail->slot = -1;
    RORT_link_head->slot = RORT_link_tail->slot = -1;
  }
  FAT_link_head->prev = nullptr;
  FAT_link_head->next = FAT_link_tail;
  FAT_link_tail->prev = FAT_link_head;
  FAT_link_tail->next = nullptr;
  FAT_link_head->first_org = ORT_link_head;
  // Lets the tail stand in for a real group: its first_org->prev is the last range of the list, or
  // the head when there is none.
  FAT_link_tail->first_org = ORT_link_tail;
  ORT_link_head->prev = nullptr;
  ORT_link_head->next = ORT_link_tail;
  ORT_link_tail->prev = ORT_link_head;
  ORT_link_tail->next = nullptr;
  RORT_link_head->prev = nullptr;
  RORT_link_head->next = RORT_link_tail;
  RORT_link_tail->prev = RORT_link_head;
  RORT_link_tail->next = nullptr;
  real_link_len = 0;
  FAT_Source.reset();
  VMutexLock lock(ORG_mutex);
  ORT_Source.reset();
  return true;
}

// reg_data_width counts elements. Bits are packed and rounded up to whole bytes: 9 bits take (9 +
// 7) / 8 = 2 bytes, while 3 elements of type 2 take 6. Other types give 0.
int32_t cal_commbuf_size(const VRegAddr& addr) {
  const int32_t count = addr.reg_data_width;
  if (count < 1) return 0;
  switch (addr.reg_type) {
    case 0: return (count + 7) / 8;
    case 1: return count;
    case 2: return 2 * count;
    case 4: return 4 * count;
    default: return 0;
  }
}

// Null means there are no groups at all; the tail means all keys are smaller. With keys 10 and 20,
// a search for 15 returns the group of 20, so callers must compare keys before they take the
// result as the address's own group.
FAT* check_FAT(const VRegAddr& addr) {
  if (FAT_link_head->next == FAT_link_tail) return nullptr;
  const uint64_t key = group_key(addr);
  for (FAT* g = FAT_link_head->next; g != FAT_link_tail; g = g->next)
    if (group_key(g) >= key) return g;
  return FAT_link_tail;
}

ORG* check_ORG(ORG* first, const VRegAddr& addr) {
  const uint64_t key = group_key(addr);
  // Starting in front of first puts a new smallest range before it. The result is the exact match
  // or the node to insert behind, which may be another group's range or the head sentinel, so
  // callers test it again.
  ORG* after = first->prev;
  for (ORG* p = first; inGroup(p, key); p = p->next) {
    if (p->reg_addr == addr) return p;
    if (range_goes_before(addr, p->reg_addr)) break;
    after = p;
  }
  return after;
}

// Empty groups are skipped because their first_org is no range of their own; the next non-empty
// group marks where this one's ranges have to end.
ORG* find_ORG_instert(FAT* group) {
  FAT* g = group->next;
  while (g != FAT_link_tail && g->state == kFatEmpty) g = g->next;
  // The group tail's first range is the range tail: its predecessor is the
  // last range of the list.
  return g->first_org->prev;
}

FAT* find_FAT(const ORG* range) {
  const uint64_t key = group_key(range->reg_addr);
  for (FAT* g = FAT_link_head->next; g != FAT_link_tail; g = g->next)
    if (group_key(g) == key) return g;
  return nullptr;
}

// from itself is tested too, so a caller going on after a hit passes the next group. Empty groups
// are returned as well as changed ones.
FAT* find_FAT_new(FAT* from, int port) {
  for (FAT* g = from; g && g != FAT_link_tail; g = g->next)
    if (g != FAT_link_head && g->deviceport_id == port && g->state != kFatBuilt) return g;
  return nullptr;
}

ORG* find_ORG(const VRegAddr& addr) {
  FAT* k = check_FAT(addr);
  // An empty group must be turned away here: its first_org is an insertion position, not one of
  // its ranges.
  if (!k || k == FAT_link_tail || group_key(k) != group_key(addr) || k->state == kFatEmpty) return nullptr;
  ORG* p = check_ORG(k->first_org, addr);
  return isRange(p) && p->reg_addr == addr ? p : nullptr;
}

void insert_FAT(FAT* before, FAT* group) {
  group->prev = before->prev;
  group->next = before;
  // before->prev is still the old predecessor here; the next line replaces it, so the order
  // matters.
  before->prev->next = group;
  before->prev = group;
}

void insert_NULL_FAT(FAT* group) { insert_FAT(FAT_link_tail, group); }

void insert_ORG(ORG* after, ORG* range) {
  range->idle_count.store(0, std::memory_order_relaxed);
  range->status = kOrgNoValue;
  range->part_status = kOrgNoValue;
  range->prev = after;
  range->next = after->next;
  after->next->prev = range;
  after->next = range;
}

void insert_NULL_ORG(ORG* range) { insert_ORG(ORT_link_head, range); }

void delete_ORT_FAT(FAT* group, ORG* range) {
  ORG* before = range->prev;
  if (group->first_org == range) {
    if (inGroup(range->next, group_key(group))) {
      group->first_org = range->next;
      group->state = kFatChanged;
    } else {
      // That was the group's last range. The empty group stays listed and remembers the node in
      // front as its insertion position.
      group->first_org = before;
      group->state = kFatEmpty;
    }
  } else {
    group->state = kFatChanged;
  }
  // Empty groups further on may use this range as their insertion position. They move to the node
  // before it, or they would point at freed memory.
  for (FAT* g = FAT_link_head->next; g != FAT_link_tail; g = g->next)
    if (g->first_org == range) g->first_org = before;
  before->next = range->next;
  range->next->prev = before;
  free_ORG(range);
}

// Frees the group node alone; ranges it still has would stay in the range list, so they must be
// removed first.
void delete_FAT(FAT* group) {
  group->prev->next = group->next;
  group->next->prev = group->prev;
  free_FAT(group);
}

// The slot is taken first and given back if the allocation fails, so no slot is lost. first_org is
// still null; the caller must set it when linking the group.
FAT* new_FAT(const VRegAddr& key) {
  const int slot = FAT_Source.take();
  if (slot < 0) {
    console_line("plcgate: group pool full", "plcgate: group pool full (%d), block refused\r\n", kFatCapacity);
    return nullptr;
  }
  FAT* g = new (std::nothrow) FAT{};
  if (!g) {
    FAT_Source.release(slot);
    return nullptr;
  }
  g->deviceport_id = key.deviceport_id;
  g->plc_id = key.plc_id;
  g->reg_type = key.reg_type;
  g->reg_id = key.reg_id;
  g->byte_offset = key.reserved;
  g->state = kFatChanged;
  g->slot = static_cast<int16_t>(slot);
  return g;
}

void free_FAT(FAT* group) {
  FAT_Source.release(group->slot);
  delete group;
}

ORG* new_ORG(const VRegAddr& addr) {
  int slot;
  {
    VMutexLock lock(ORG_mutex);
    slot = ORT_Source.take();
  }
  if (slot < 0) {
    console_line("plcgate: range and request pool full", "plcgate: range and request pool full (%d), block refused\r\n",
                 kOrtCapacity);
    return nullptr;
  }
  const int32_t size = cal_commbuf_size(addr);
  ORG* r = new (std::nothrow) ORG{};
  // At least one byte, so that data is never null.
  uint8_t* data = r ? new (std::nothrow) uint8_t[size > 0 ? size : 1]() : nullptr;
  // data is null when either allocation failed, and deleting a null r does nothing.
  if (!data) {
    delete r;
    VMutexLock lock(ORG_mutex);
    ORT_Source.release(slot);
    return nullptr;
  }
  r->reg_addr = addr;
  r->data = data;
  r->data_size = size;
  r->slot = static_cast<int16_t>(slot);
  return r;
}

void free_ORG(ORG* range) {
  delete[] range->data;
  {
    VMutexLock lock(ORG_mutex);
    ORT_Source.release(range->slot);
  }
  delete range;
}

OPT* new_OPT() {
  int slot;
  {
    VMutexLock lock(OPT_mutex);
    slot = OPT_Source.take();
  }
  if (slot < 0) {
    console_line("plcgate: area pool full", "plcgate: area pool full (%d), area refused\r\n", kOptCapacity);
    return nullptr;
  }
  OPT* a = new (std::nothrow) OPT{};
  if (!a) {
    VMutexLock lock(OPT_mutex);
    OPT_Source.release(slot);
    return nullptr;
  }
  a->slot = static_cast<int16_t>(slot);
  return a;
}

// Nothing is unlinked here, so the area must already be out of its list.
void free_OPT(OPT* area) {
  {
    VMutexLock lock(OPT_mutex);
    OPT_Source.release(area->slot);
  }
  delete area;
}

register_result register_ORG(const VRegAddr& addr) {
  if (addr.reg_data_width < 1 || cal_commbuf_size(addr) > kMaxBlockBytes) return kRegRefused;
  const uint64_t key = group_key(addr);
  FAT* k = check_FAT(addr);
  const bool ownGroup = k && k != FAT_link_tail && group_key(k) == key;
  ORG* after = nullptr;
  if (ownGroup && k->state != kFatEmpty) {
    after = check_ORG(k->first_org, addr);
    if (isRange(after) && after->reg_addr == addr) return kRegPresent;
  }

  // Both nodes are taken before anything is linked, so a full pool leaves the
  // cache as it was.
  ORG* range = new_ORG(addr);
  if (!range) return kRegRefused;
  FAT* group = nullptr;
  if (!ownGroup) {
    group = new_FAT(addr);
    if (!group) {
      free_ORG(range);
      return kRegRefused;
    }
  }

  if (!k) {
    insert_NULL_ORG(range);
    insert_NULL_FAT(group);
    group->first_org = range;
    group->state = kFatChanged;
  } else if (ownGroup && k->state == kFatEmpty) {
    insert_ORG(find_ORG_instert(k), range);
    k->first_org = range;
    k->state = kFatChanged;
    settleEmptyAfter(k);
  } else if (ownGroup) {
    insert_ORG(after, range);
    // A new smallest range landed in front of the old first one; walks from first_org would miss
    // it if the group did not begin with it.
    if (range->next == k->first_org) k->first_org = range;
    k->state = kFatChanged;
    settleEmptyAfter(k);
  } else {
    // With no ranges at all the new one goes behind the head. If k is empty, its first_org is the
    // node to follow; otherwise the range goes right before k's first one: between groups holding
    // a1 and c1, b1 gives a1, b1, c1.
    if (ORT_link_head->next == ORT_link_tail)
      insert_NULL_ORG(range);
    else if (k != FAT_link_tail && k->state == kFatEmpty)
      insert_ORG(k->first_org, range);
    else
      insert_ORG(k->first_org->prev, range);
    insert_FAT(k, group);
    group->first_org = range;
    group->state = kFatChanged;
    settleEmptyAfter(group);
  }
  return kRegAdded;
}

bool unregister_ORG(const VRegAddr& addr) {
  FAT* k = check_FAT(addr);
  if (!k || k == FAT_link_tail || group_key(k) != group_key(addr) || k->state == kFatEmpty) return false;
  ORG* p = check_ORG(k->first_org, addr);
  if (!isRange(p) || !(p->reg_addr == addr)) return false;
  // When this empties the group, the node stays listed, and a later register_ORG with the same key
  // reuses it.
  delete_ORT_FAT(k, p);
  return true;
}

realtime_req* new_realtime_req(int data_len) {
  if (data_len < 0 || data_len > kMaxBlockBytes) return nullptr;
  int slot;
  {
    VMutexLock lock(ORG_mutex);
    // Requests count against the same kOrtCapacity as ranges, so a long queue leaves room for
    // fewer ranges.
    slot = ORT_Source.take();
  }
  if (slot < 0) {
    console_line("plcgate: range and request pool full",
                 "plcgate: range and request pool full (%d), request refused\r\n", kOrtCapacity);
    return nullptr;
  }
  realtime_req* q = new (std::nothrow) realtime_req{};
  uint8_t* data = q ? new (std::nothrow) uint8_t[data_len > 0 ? data_len : 1]() : nullptr;
  if (!data) {
    delete q;
    VMutexLock lock(ORG_mutex);
    ORT_Source.release(slot);
    return nullptr;
  }
  q->data = data;
  q->data_len = static_cast<int16_t>(data_len);
  q->slot = static_cast<int16_t>(slot);
  return q;
}

void free_realtime_req(realtime_req* req) {
  delete[] req->data;
  {
    VMutexLock lock(ORG_mutex);
    ORT_Source.release(req->slot);
  }
  delete req;
}

// Takes over req: on false it has been freed and must not be used again. Requests are appended, so
// check_realtime_link finds the oldest waiting one first.
bool insert_realtime_link(realtime_req* req, const VRegAddr& addr, int type) {
  req->type = static_cast<int16_t>(type);
  req->status = kOrgNoValue;
  req->age = 0;
  req->reg_addr = addr;
  bool drop = real_link_len >= kRealLinkMax;
  // A second read of the same address is dropped while the first still waits. Requests of other
  // types are not merged.
  if (!drop && type == kRealRead) {
    for (realtime_req* q = RORT_link_head->next; q != RORT_link_tail; q = q->next) {
      if (q->type == kRealRead && q->status == kOrgNoValue && q->reg_addr == addr) {
        drop = true;
        break;
      }
    }
  }
  if (drop) {
    free_realtime_req(req);
    return false;
  }
  req->next = RORT_link_tail;
  req->prev = RORT_link_tail->prev;
  RORT_link_tail->prev->next = req;
  RORT_link_tail->prev = req;
  ++real_link_len;
  return true;
}

realtime_req* check_realtime_link(int port) {
  // The lock ends with the return while the request stays queued, so the pointer holds only until
  // that request is deleted.
  VMutexLock lock(mutex);
  for (realtime_req* q = RORT_link_head->next; q != RORT_link_tail; q = q->next)
    if (q->status == kOrgNoValue && q->reg_addr.deviceport_id == port) return q;
  return nullptr;
}

realtime_req* find_realtime_link(const VRegAddr& addr, const rw_operation* op, int type) {
  for (realtime_req* q = RORT_link_head->next; q != RORT_link_tail; q = q->next) {
    if (q->type != type || !(q->reg_addr == addr)) continue;
    // Read-modify-write requests for one address can differ in their operation, so that must match
    // too; with a null op they are not found.
    if (type != kRealReadModifyWrite) return q;
    if (op && sameOperation(q->operation, *op)) return q;
  }
  return nullptr;
}

void delete_realtime_link(realtime_req* req) {
  req->prev->next = req->next;
  req->next->prev = req->prev;
  free_realtime_req(req);
  --real_link_len;
}

void through_FAT() {
  std::printf("though FAT: \r");
  for (const FAT* g = FAT_link_head->next; g != FAT_link_tail; g = g->next)
    std::printf("deviceport_id=%d, plc_id=%d, reg_type=%d, reg_id=%d\r\n", g->deviceport_id, g->plc_id, g->reg_type,
                g->reg_id);
}

void through_ORG() {
  std::printf("though ORG: \r");
  for (const ORG* r = ORT_link_head->next; r != ORT_link_tail; r = r->next) {
    const VRegAddr& a = r->reg_addr;
    std::printf(
        "deviceport_id=%d, plc_id=%d, reg_type=%d, reg_id=%d, reg_addr_start=%d,reg_data_width=%d, "
        "temp->status=%d\r\n",
        a.deviceport_id, a.plc_id, a.reg_type, a.reg_id, static_cast<int>(a.reg_addr_start), a.reg_data_width,
        r->status);
  }
}

// head is the head sentinel and is not printed; null prints the title alone.
void through_OPT(const OPT* head) {
  std::printf("though OPT: \r");
  if (!head) return;
  // The tail sentinel is the node without a successor.
  for (const OPT* a = head->next; a && a->next; a = a->next)
    std::printf(
        "deviceport_id=%d, plc_id=%d, reg_type=%d, reg_id=%d, reg_addr_start=%d,reg_data_width=%d, "
        "\r\n",
        a->deviceport_id, a->plc_id, a->reg_type, a->reg_id, static_cast<int>(a->start), a->count);
}
