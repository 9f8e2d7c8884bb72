/*
 * Checks the live cache from its global sentinels and stops at the first mismatch. The three
 * global lists are walked first, because the later loops follow next pointers with no bound of
 * their own. The range pass then collects the keys that have ranges, and the group pass compares
 * its groups with that set while following the range list alongside. Queue length and pool counts
 * come last, using the totals of the walks. No lock is taken here, so the caller must keep other
 * threads from changing the cache meanwhile.
 */
#include "plcgate/cache_check.h"

#include <cstdint>
#include <cstdio>
#include <set>

#include "plcgate/address_cache.h"

namespace {

// Returns false so that a check can report and leave in one statement. A negative n leaves the
// position out; otherwise it is the zero-based place in the list being checked.
bool fail(std::string* why, const char* what, long n = -1) {
  if (why) {
    char buf[160];
    if (n >= 0)
      std::snprintf(buf, sizeof buf, "%s (at %ld)", what, n);
    else
      std::snprintf(buf, sizeof buf, "%s", what);
    *why = buf;
  }
  return false;
}

// Walks a list from head to tail checking both links; counts the nodes
// between. False on a broken link or more than limit nodes (a cycle).
template <typename Node>
bool walk(const Node* head, const Node* tail, int limit, int& count) {
  count = 0;
  // The sentinels must be the true ends: nothing before head, nothing after tail. An empty list is
  // head linked straight to tail and gives count 0.
  if (!head || !tail || head->prev) return false;
  const Node* prev = head;
  for (const Node* n = head->next; n; n = n->next) {
    // Also catches a next that leads back to a node already passed, since that node's prev still
    // names its first predecessor.
    if (n->prev != prev) return false;
    if (n == tail) return !tail->next;
    if (++count > limit) return false;
    prev = n;
  }
  return false;
}

}  // namespace

bool check_cache_invariants(std::string* why, const OPT* const* area_heads, int area_lists) {
  if (!FAT_link_head) return fail(why, "links_init not called");
  int groups = 0, ranges = 0, requests = 0;
  if (!walk(FAT_link_head, FAT_link_tail, kFatCapacity, groups)) return fail(why, "group list broken");
  if (!walk(ORT_link_head, ORT_link_tail, kOrtCapacity, ranges)) return fail(why, "range list broken");
  if (!walk(RORT_link_head, RORT_link_tail, kOrtCapacity, requests)) return fail(why, "request list broken");
  if (FAT_link_head->first_org != ORT_link_head || FAT_link_tail->first_org != ORT_link_tail)
    return fail(why, "sentinel first ranges wrong");

  // Ranges in order; remember which keys have ranges.
  std::set<uint64_t> rangeKeys;
  long i = 0;
  for (const ORG* r = ORT_link_head->next; r != ORT_link_tail; r = r->next, ++i) {
    if (r->data_size != cal_commbuf_size(r->reg_addr) || !r->data) return fail(why, "range data size wrong", i);
    const ORG* p = r->prev;
    // The first range has no real neighbour to compare with; the head sentinel's record takes no
    // part in the order.
    if (p == ORT_link_head) {
      rangeKeys.insert(group_key(r->reg_addr));
      continue;
    }
    const uint64_t pk = group_key(p->reg_addr), rk = group_key(r->reg_addr);
    if (pk > rk) return fail(why, "ranges not ascending by key", i);
    // A higher key begins the next group's run, so start and count are compared only between
    // ranges of one key.
    if (pk < rk) {
      if (!rangeKeys.insert(rk).second) return fail(why, "ranges of a group not contiguous", i);
      continue;
    }
    // With start 10, a count of 4 followed by a count of 8 fails here: the 8 would have to go
    // before the 4.
    if (range_goes_before(r->reg_addr, p->reg_addr))
      return fail(why, "ranges of a group not by start, then larger count first", i);
    const auto rs = static_cast<int32_t>(r->reg_addr.reg_addr_start);
    // Equal records would be neighbours: same start and count sort together
    // only by insertion, so compare the whole run of that start and count.
    for (const ORG* q = p;
         q != ORT_link_head && group_key(q->reg_addr) == rk && static_cast<int32_t>(q->reg_addr.reg_addr_start) == rs &&
         q->reg_addr.reg_data_width == r->reg_addr.reg_data_width;
         q = q->prev)
      if (q->reg_addr == r->reg_addr) return fail(why, "record registered twice", i);
  }

  // Groups: ascending keys, first ranges, empty groups' positions.
  std::set<uint64_t> groupKeys;
  // Stays put across empty groups. If group A has ranges r1 and r2, B is empty and C begins at r3,
  // then B's first_org must be r2, and r3's prev must be r2 as well.
  const ORG* lastBefore = ORT_link_head;  // last range of the groups so far
  i = 0;
  for (const FAT* g = FAT_link_head->next; g != FAT_link_tail; g = g->next, ++i) {
    const uint64_t gk = group_key(g);
    // Strictly ascending also rules out two groups with one key.
    if (g->prev != FAT_link_head && group_key(g->prev) >= gk) return fail(why, "groups not strictly ascending", i);
    groupKeys.insert(gk);
    if (g->state < kFatBuilt || g->state > kFatEmpty) return fail(why, "group state unknown", i);
    if (!g->first_org) return fail(why, "group without first range", i);
    const bool hasRanges = rangeKeys.count(gk) != 0;
    if (g->state == kFatEmpty) {
      if (hasRanges) return fail(why, "group in state 2 still has ranges", i);
      if (g->first_org != lastBefore) return fail(why, "empty group's insertion position wrong", i);
      continue;
    }
    if (!hasRanges) return fail(why, "group without ranges not in state 2", i);
    const ORG* f = g->first_org;
    if (f == ORT_link_head || f == ORT_link_tail || group_key(f->reg_addr) != gk)
      return fail(why, "first range of another group", i);
    // Being linked right behind lastBefore proves two things at once: f is the first of its group,
    // and no range of an unlisted group lies between.
    if (f->prev != lastBefore) return fail(why, "first range not the group's first", i);
    const ORG* last = f;
    while (last->next != ORT_link_tail && group_key(last->next->reg_addr) == gk) last = last->next;
    lastBefore = last;
  }
  // With no groups at all lastBefore is still the head sentinel, so this passes only when the
  // range list is empty too.
  if (lastBefore != ORT_link_tail->prev) return fail(why, "ranges after the last group");
  for (uint64_t k : rangeKeys)
    if (!groupKeys.count(k)) return fail(why, "range without a group");

  // Queue.
  if (requests != real_link_len) return fail(why, "real_link_len differs from the queue");
  i = 0;
  for (const realtime_req* q = RORT_link_head->next; q != RORT_link_tail; q = q->next, ++i) {
    // A request with data_len 0 must still have a data pointer.
    if (q->type < kRealRead || q->type > kRealReadModifyWrite || !q->data || q->data_len < 0)
      return fail(why, "request malformed", i);
  }

  // Pools.
  int areas = 0;
  for (int l = 0; l < area_lists; ++l) {
    const OPT* head = area_heads[l];
    const OPT* tail = head;
    // Only the head of an area list is given, so its tail is found by following next. A full list
    // takes 501 moves and the loop allows 502; in a cycle it stops on a node that still has a
    // next, which walk then refuses.
    for (int steps = 0; tail && tail->next && steps <= kOptCapacity + 1; ++steps) tail = tail->next;
    int n = 0;
    if (!walk(head, tail, kOptCapacity, n)) return fail(why, "area list broken", l);
    areas += n;
  }
  if (FAT_Source.used() != groups) return fail(why, "group pool count differs from the groups");
  // Ranges and requests share one pool, and sentinels hold no slot. A request taken from the pool
  // but not yet queued counts as used and fails this check.
  if (ORT_Source.used() != ranges + requests) return fail(why, "range pool count differs from ranges and requests");
  // With the default arguments areas is 0, so a caller with live areas must pass each port
  // thread's list.
  if (OPT_Source.used() != areas) return fail(why, "area pool count differs from the areas");
  return true;
}
