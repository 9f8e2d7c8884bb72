// The address cache: registration order and group states, the one-shot
// queue, the pools and block sizes. The invariant checker runs after every
// change the tests make.
#include "plcgate/address_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "plcgate/cache_check.h"

namespace {

// Tests the address cache through its global lists: groups (FAT) and ranges (ORG), each held
// between a head and a tail sentinel, areas (OPT) and the queue of one-shot requests. Records
// built here go through register_ORG, unregister_ORG or queue, and the results are read back as
// text lists or by the lookup functions. Ranges and one-shot requests draw on the same pool, which
// several tests rely on. The lists outlive a test, so links_init has to run before each test and
// between the cases of a table.
VRegAddr rec(int port, int plc, int type, int id, int32_t start, int count, int fmt = 0) {
  VRegAddr a{};
  a.deviceport_id = static_cast<uint8_t>(port);
  a.plc_id = static_cast<uint8_t>(plc);
  a.addr_unit = 2;
  a.reg_type = static_cast<uint8_t>(type);
  a.reg_id = static_cast<uint8_t>(id);
  // A negative start is kept as its unsigned pattern, -1 as 0xFFFFFFFF, and is cast back to
  // int32_t wherever it is shown or compared.
  a.reg_addr_start = static_cast<uint32_t>(start);
  a.reg_data_width = static_cast<int16_t>(count);
  a.data_format = static_cast<uint8_t>(fmt);
  return a;
}

// Works on a copy, so shared records such as A stay as they are. The offset travels in the
// reserved field and is part of the group key.
VRegAddr withOffset(VRegAddr a, uint16_t offset) {
  a.reserved = offset;
  return a;
}

uint64_t key(const VRegAddr& a) { return group_key(a); }

// A byte offset shows as " o<n>" when it is not 0.
std::string offsetText(uint16_t offset) { return offset ? " o" + std::to_string(offset) : ""; }

// Gives port/plc/type/id@start+count and the format, the form used in the expected lists: A shows
// as "1/0/2/5@10+4 f0", and with offset 2 it gains " o2".
std::string show(const VRegAddr& a) {
  char b[96];
  std::snprintf(b, sizeof b, "%d/%d/%d/%d@%d+%d f%d", a.deviceport_id, a.plc_id, a.reg_type, a.reg_id,
                static_cast<int32_t>(a.reg_addr_start), a.reg_data_width, a.data_format);
  return b + offsetText(a.reserved);
}

std::vector<std::string> rangeList() {
  std::vector<std::string> out;
  // The walk starts after the head and stops at the tail, so neither sentinel is listed and an
  // empty cache gives an empty vector.
  for (ORG* r = ORT_link_head->next; r != ORT_link_tail; r = r->next) out.push_back(show(r->reg_addr));
  return out;
}

// Group keys (as "p/plc/type/id") with their states.
std::vector<std::pair<std::string, int>> groupList() {
  std::vector<std::pair<std::string, int>> out;
  for (FAT* g = FAT_link_head->next; g != FAT_link_tail; g = g->next) {
    char b[32];
    std::snprintf(b, sizeof b, "%d/%d/%d/%d", g->deviceport_id, g->plc_id, g->reg_type, g->reg_id);
    out.emplace_back(b + offsetText(g->byte_offset), g->state);
  }
  return out;
}

// Uses EXPECT and not ASSERT, so a broken cache is reported with its place and reason while the
// test goes on.
void expectSound(const char* where) {
  std::string why;
  EXPECT_TRUE(check_cache_invariants(&why)) << where << ": " << why;
}

class AddressCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(links_init()); }
  void TearDown() override {
    // The check has to come before links_init, which empties the cache and would hide any damage
    // the test did. The two pool counts after it show that the reset gives back the slots still in
    // use.
    expectSound("end of test");
    links_init();
    EXPECT_EQ(FAT_Source.used(), 0);
    EXPECT_EQ(ORT_Source.used(), 0);
  }
};

// --- Registration table -----------------------------------------------------

enum Op { kReg, kUnreg, kBuilt, kDropEmpty };
// expect is not read for kBuilt and kDropEmpty; the tables put 0 there.
struct Step {
  Op op;
  VRegAddr addr;
  int expect;  // register_result for kReg, 1/0 removed for kUnreg
};
// ranges and groups describe the cache after the last step only. The group numbers are the states:
// 0 built, 1 changed, 2 empty.
struct SeqCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> ranges;
  std::vector<std::pair<std::string, int>> groups;
};

// The port thread's two actions on a group: areas built, empty group removed.
void portThread(Op op, const VRegAddr& a) {
  for (FAT* g = FAT_link_head->next; g != FAT_link_tail; g = g->next) {
    if (group_key(g) != group_key(a)) continue;
    // Acts only on the matching state, as a built group has no areas to build and a group with
    // ranges must not be removed. In any other state the step changes nothing.
    if (op == kBuilt && g->state == kFatChanged) g->state = kFatBuilt;
    if (op == kDropEmpty && g->state == kFatEmpty) delete_FAT(g);
    // Leaves at once, because g may just have been deleted and the loop would read its next
    // pointer.
    return;
  }
}

// The three records differ in register id, 5, 6 and 7, so they make three neighbouring groups with
// B in the middle. That lets a case empty a group at either end or between two others.
const VRegAddr A = rec(1, 0, 2, 5, 10, 4);
const VRegAddr B = rec(1, 0, 2, 6, 0, 2);
const VRegAddr C = rec(1, 0, 2, 7, 3, 1);

// Each case replays its steps on an empty cache, checks every result, and then compares both
// lists. In the start order case, 8+2, 2+3, 8+6, 8+2 with format 1 and -1+1 end up as -1, 2, 8+6,
// 8+2 f0, 8+2 f1: starts compare as signed, the larger count leads, and the format does not affect
// order. In the refusal case, 1020 four-byte values (4080 bytes) and 32647 bits (4081 bytes) are
// accepted, while 1021 values (4084 bytes) are not. Type 3, which has no block size, is still
// registered.
TEST_F(AddressCacheTest, RegisterAndUnregisterSequences) {
  const std::vector<SeqCase> cases = {
      {"same record twice is one range",
       {{kReg, A, kRegAdded}, {kReg, A, kRegPresent}},
       {"1/0/2/5@10+4 f0"},
       {{"1/0/2/5", 1}}},
      {"format byte alone makes a second range",
       {{kReg, A, kRegAdded}, {kReg, rec(1, 0, 2, 5, 10, 4, 1), kRegAdded}},
       {"1/0/2/5@10+4 f0", "1/0/2/5@10+4 f1"},
       {{"1/0/2/5", 1}}},
      {"start order, same start larger count first, ties after",
       {{kReg, rec(1, 0, 2, 5, 8, 2), kRegAdded},
        {kReg, rec(1, 0, 2, 5, 2, 3), kRegAdded},
        {kReg, rec(1, 0, 2, 5, 8, 6), kRegAdded},
        {kReg, rec(1, 0, 2, 5, 8, 2, 1), kRegAdded},
        {kReg, rec(1, 0, 2, 5, -1, 1), kRegAdded}},
       {"1/0/2/5@-1+1 f0", "1/0/2/5@2+3 f0", "1/0/2/5@8+6 f0", "1/0/2/5@8+2 f0", "1/0/2/5@8+2 f1"},
       {{"1/0/2/5", 1}}},
      {"byte offset alone makes a second group, after offset 0",
       {{kReg, withOffset(rec(1, 0, 4, 5, 1, 2), 2), kRegAdded},
        {kReg, rec(1, 0, 4, 5, 1, 1), kRegAdded},
        {kReg, rec(1, 0, 4, 6, 0, 1), kRegAdded},
        {kReg, withOffset(rec(1, 0, 4, 5, 3, 2), 1), kRegAdded}},
       {"1/0/4/5@1+1 f0", "1/0/4/5@3+2 f0 o1", "1/0/4/5@1+2 f0 o2", "1/0/4/6@0+1 f0"},
       {{"1/0/4/5", 1}, {"1/0/4/5 o1", 1}, {"1/0/4/5 o2", 1}, {"1/0/4/6", 1}}},
      {"groups by key byte order, the port byte first",
       {{kReg, rec(2, 0, 0, 1, 0, 1), kRegAdded},
        {kReg, rec(1, 9, 4, 200, 0, 1), kRegAdded},
        {kReg, rec(1, 9, 0, 255, 0, 1), kRegAdded},
        {kReg, rec(0, 0, 0, 0, 5, 9), kRegAdded}},
       {"0/0/0/0@5+9 f0", "1/9/0/255@0+1 f0", "1/9/4/200@0+1 f0", "2/0/0/1@0+1 f0"},
       {{"0/0/0/0", 1}, {"1/9/0/255", 1}, {"1/9/4/200", 1}, {"2/0/0/1", 1}}},
      {"last range gone: state 2 in place; registering again: state 1",
       {{kReg, A, kRegAdded},
        {kReg, B, kRegAdded},
        {kReg, C, kRegAdded},
        {kBuilt, A, 0},
        {kBuilt, B, 0},
        {kBuilt, C, 0},
        {kUnreg, B, 1},
        {kUnreg, B, 0},
        {kReg, rec(1, 0, 2, 6, 50, 1), kRegAdded}},
       {"1/0/2/5@10+4 f0", "1/0/2/6@50+1 f0", "1/0/2/7@3+1 f0"},
       {{"1/0/2/5", 0}, {"1/0/2/6", 1}, {"1/0/2/7", 0}}},
      {"first range removed: the next one leads, state 1",
       {{kReg, A, kRegAdded},
        {kReg, rec(1, 0, 2, 5, 20, 1), kRegAdded},
        {kBuilt, A, 0},
        {kUnreg, A, 1},
        {kReg, rec(1, 0, 2, 5, 30, 1), kRegAdded}},
       {"1/0/2/5@20+1 f0", "1/0/2/5@30+1 f0"},
       {{"1/0/2/5", 1}}},
      {"an empty group between two full ones keeps its place",
       {{kReg, A, kRegAdded},
        {kReg, B, kRegAdded},
        {kReg, C, kRegAdded},
        {kUnreg, B, 1},
        // The neighbours grow on both sides of the empty group.
        {kReg, rec(1, 0, 2, 5, 90, 1), kRegAdded},
        {kReg, rec(1, 0, 2, 7, 0, 1), kRegAdded},
        {kReg, rec(1, 0, 2, 5, 0, 1), kRegAdded},
        {kReg, rec(1, 0, 2, 7, 99, 1), kRegAdded}},
       {"1/0/2/5@0+1 f0", "1/0/2/5@10+4 f0", "1/0/2/5@90+1 f0", "1/0/2/7@0+1 f0", "1/0/2/7@3+1 f0", "1/0/2/7@99+1 f0"},
       {{"1/0/2/5", 1}, {"1/0/2/6", 2}, {"1/0/2/7", 1}}},
      {"a group created before an empty one after its neighbour grew",
       {{kReg, A, kRegAdded},
        {kReg, C, kRegAdded},
        {kUnreg, C, 1},
        {kReg, rec(1, 0, 2, 5, 40, 1), kRegAdded},
        // 1/0/2/6 sorts before the empty 1/0/2/7: its range must follow all
        // of 1/0/2/5's, the one added after 1/0/2/7 emptied included.
        {kReg, B, kRegAdded}},
       {"1/0/2/5@10+4 f0", "1/0/2/5@40+1 f0", "1/0/2/6@0+2 f0"},
       {{"1/0/2/5", 1}, {"1/0/2/6", 1}, {"1/0/2/7", 2}}},
      {"empty groups at both ends and all empty",
       {{kReg, A, kRegAdded},
        {kReg, B, kRegAdded},
        {kUnreg, A, 1},
        {kUnreg, B, 1},
        {kReg, C, kRegAdded},
        {kReg, rec(1, 0, 2, 4, 0, 1), kRegAdded},
        {kUnreg, C, 1},
        {kReg, B, kRegAdded},
        {kReg, A, kRegAdded}},
       {"1/0/2/4@0+1 f0", "1/0/2/5@10+4 f0", "1/0/2/6@0+2 f0"},
       {{"1/0/2/4", 1}, {"1/0/2/5", 1}, {"1/0/2/6", 1}, {"1/0/2/7", 2}}},
      {"removed empty group comes back as a new group",
       {{kReg, A, kRegAdded}, {kReg, B, kRegAdded}, {kUnreg, A, 1}, {kDropEmpty, A, 0}, {kReg, A, kRegAdded}},
       {"1/0/2/5@10+4 f0", "1/0/2/6@0+2 f0"},
       {{"1/0/2/5", 1}, {"1/0/2/6", 1}}},
      {"bad records are refused, nothing else is registered",
       {{kReg, rec(1, 0, 2, 5, 0, 0), kRegRefused},
        {kReg, rec(1, 0, 2, 5, 0, -3), kRegRefused},
        {kReg, rec(1, 0, 4, 5, 0, 1021), kRegRefused},
        {kReg, rec(1, 0, 0, 5, 0, 32767), kRegRefused},
        {kReg, rec(1, 0, 4, 5, 0, 1020), kRegAdded},
        {kReg, rec(1, 0, 0, 5, 0, 32647), kRegAdded},
        {kReg, rec(1, 0, 3, 5, 0, 5), kRegAdded},
        {kUnreg, rec(1, 0, 2, 5, 0, 1), 0},
        {kUnreg, rec(1, 0, 4, 5, 0, 1019), 0}},
       {"1/0/0/5@0+32647 f0", "1/0/3/5@0+5 f0", "1/0/4/5@0+1020 f0"},
       {{"1/0/0/5", 1}, {"1/0/3/5", 1}, {"1/0/4/5", 1}}},
  };
  for (const SeqCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what the previous case left, so the expected lists hold nothing but this case's
    // records.
    links_init();
    int i = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE("step " + std::to_string(i++));
      switch (s.op) {
        case kReg: EXPECT_EQ(register_ORG(s.addr), s.expect); break;
        case kUnreg: EXPECT_EQ(unregister_ORG(s.addr) ? 1 : 0, s.expect); break;
        // Port thread steps return nothing to compare; their effect shows in the group states at
        // the end.
        default: portThread(s.op, s.addr);
      }
      // Checking after every step lets the trace name the step that broke the cache, not just the
      // case.
      expectSound(c.name);
    }
    EXPECT_EQ(rangeList(), c.ranges);
    EXPECT_EQ(groupList(), c.groups);
  }
}

// Nine bits need two bytes, so this also covers rounding up.
TEST_F(AddressCacheTest, NewRangesStartZeroedWithTheirSize) {
  const VRegAddr bits = rec(0, 1, 0, 3, 7, 9);
  ASSERT_EQ(register_ORG(bits), kRegAdded);
  ORG* r = find_ORG(bits);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->data_size, 2);
  EXPECT_EQ(r->data[0] | r->data[1], 0);
  EXPECT_EQ(r->status, kOrgNoValue);
  EXPECT_EQ(r->idle_count, 0);
  // The group found from the range and the one found from the record must be the same node.
  EXPECT_EQ(find_FAT(r), check_FAT(bits));
  // A lookup compares the whole record: the same start with count 8 in place of 9 is not found.
  EXPECT_EQ(find_ORG(rec(0, 1, 0, 3, 7, 8)), nullptr);
}

// check_FAT returns the group with the record's key or else the first one after it. With groups
// present but none that far, it returns the tail; with no groups at all, it returns null. Callers
// have to tell these results apart.
TEST_F(AddressCacheTest, LookupsAtTheListEnds) {
  EXPECT_EQ(check_FAT(A), nullptr);
  ASSERT_EQ(register_ORG(B), kRegAdded);
  EXPECT_EQ(check_FAT(A), check_FAT(B));  // first greater key
  // C has id 7, past the only group's id 6.
  EXPECT_EQ(check_FAT(C), FAT_link_tail);
  ASSERT_EQ(register_ORG(rec(3, 0, 2, 6, 0, 2)), kRegAdded);
  ASSERT_TRUE(unregister_ORG(B));
  // The empty group's next range goes after the last range before it: the head.
  EXPECT_EQ(find_ORG_instert(check_FAT(B)), ORT_link_head);
  // Now no range is left at all, only two empty groups, and the head is still the position to
  // insert after.
  ASSERT_TRUE(unregister_ORG(rec(3, 0, 2, 6, 0, 2)));
  EXPECT_EQ(find_ORG_instert(check_FAT(B)), ORT_link_head);

  // find_FAT_new: groups of the port that are not built, from the given one on.
  links_init();
  ASSERT_EQ(register_ORG(A), kRegAdded);
  ASSERT_EQ(register_ORG(B), kRegAdded);
  ASSERT_EQ(register_ORG(rec(2, 0, 2, 5, 0, 1)), kRegAdded);
  FAT* ga = check_FAT(A);
  FAT* gb = check_FAT(B);
  // With A's group built, a search for port 1 from the start has to step over it to B's group.
  ga->state = kFatBuilt;
  EXPECT_EQ(find_FAT_new(FAT_link_head->next, 1), gb);
  // The search begins at the given group and does not wrap around, so B's group, now behind it, is
  // not found again.
  EXPECT_EQ(find_FAT_new(gb->next, 1), nullptr);
  EXPECT_EQ(find_FAT_new(FAT_link_head->next, 2), gb->next);
  EXPECT_EQ(find_FAT_new(FAT_link_head->next, 3), nullptr);
}

// --- Randomized run against a plain sorted model ------------------------------

// Model order: key, start (signed), larger count first; equal places keep
// registration order.
bool modelLess(const VRegAddr& a, const VRegAddr& b) {
  // Compared unsigned, -1 would sort after every positive start.
  const auto as = static_cast<int32_t>(a.reg_addr_start);
  const auto bs = static_cast<int32_t>(b.reg_addr_start);
  // The negated count puts the larger one first. The format is left out on purpose of the
  // comparison: records that differ only there tie, and the insertion point decides their order.
  return std::make_tuple(key(a), as, -a.reg_data_width) < std::make_tuple(key(b), bs, -b.reg_data_width);
}

// Applies random registrations, removals and port thread passes to the cache and to a sorted
// vector with a map of group states, and requires both to agree. The value ranges are small, so
// repeats, ties and emptied groups come up often.
TEST_F(AddressCacheTest, RandomRunMatchesSortedModel) {
  // A fixed seed lets a failing step be reached again by rerunning the same build.
  std::mt19937 rng(20241221u);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<VRegAddr> model;
  std::map<uint64_t, int> groups;  // key -> expected state
  auto randomRec = [&] {
    static const int types[] = {0, 1, 2, 4, 3};
    int count = 1 + pick(3);
    if (pick(40) == 0) count = pick(2) ? 0 : 2000;  // refused
    return withOffset(rec(pick(2), pick(2), types[pick(5)], pick(2), pick(8) - 3, count, pick(5) == 0),
                      static_cast<uint16_t>(pick(6) == 0 ? 1 + pick(3) : 0));
  };
  for (int step = 0; step < 6000; ++step) {
    // Four in ten steps register, four remove, and two are a port thread's pass.
    const int what = pick(10);
    if (what < 4) {
      const VRegAddr a = randomRec();
      // Whether a large count is refused depends on the type: 2000 is too much for type 4 at 8000
      // bytes, but fits for type 2 at 4000.
      const bool bad = a.reg_data_width < 1 || cal_commbuf_size(a) > kMaxBlockBytes;
      const bool known = std::find(model.begin(), model.end(), a) != model.end();
      const bool full = static_cast<int>(model.size()) >= kOrtCapacity;
      // The order of the tests matters: a record already there counts as present even when the
      // pool is full, since it needs no new slot.
      const register_result want = bad ? kRegRefused : known ? kRegPresent : full ? kRegRefused : kRegAdded;
      ASSERT_EQ(register_ORG(a), want) << show(a) << " at step " << step;
      if (want == kRegAdded) {
        // upper_bound places the record after its equals, which keeps ties in registration order.
        model.insert(std::upper_bound(model.begin(), model.end(), a, modelLess), a);
        // A new range puts its group back to changed, whether it was built, empty or not there
        // before.
        groups[key(a)] = kFatChanged;
      }
    } else if (what < 8) {
      // Mostly records that are there.
      VRegAddr a = randomRec();
      // Three times in four the record is taken from the model, as a random one would seldom match
      // and few removals would succeed.
      if (!model.empty() && pick(4) != 0) a = model[pick(static_cast<int>(model.size()))];
      auto it = std::find(model.begin(), model.end(), a);
      ASSERT_EQ(unregister_ORG(a), it != model.end()) << show(a) << " at step " << step;
      if (it != model.end()) {
        model.erase(it);
        const bool left = std::any_of(model.begin(), model.end(), [&](const VRegAddr& m) { return key(m) == key(a); });
        // Losing one of several ranges also means a rebuild. A group without ranges stays in the
        // map as empty until a pass removes it.
        groups[key(a)] = left ? kFatChanged : kFatEmpty;
      }
    } else {
      // A port thread's pass over one port: build changed groups, drop empty ones.
      const int port = pick(2);
      for (FAT* g = find_FAT_new(FAT_link_head->next, port); g;) {
        // The next group is looked up first, since delete_FAT may take g away below. The key is
        // copied ahead of the deletion for the same reason.
        FAT* next = find_FAT_new(g->next, port);
        const uint64_t k = group_key(g);
        if (g->state == kFatEmpty) {
          delete_FAT(g);
          groups.erase(k);
        } else {
          g->state = kFatBuilt;
          groups[k] = kFatBuilt;
        }
        g = next;
      }
    }
    std::string why;
    ASSERT_TRUE(check_cache_invariants(&why)) << why << " at step " << step;
    // The invariants are checked at every step, but the full lists are built and compared only
    // every 50 steps and throughout the last 99.
    if (step % 50 == 0 || step > 5900) {
      std::vector<std::string> want;
      for (const VRegAddr& m : model) want.push_back(show(m));
      ASSERT_EQ(rangeList(), want) << "at step " << step;
      std::map<uint64_t, int> got;
      for (FAT* g = FAT_link_head->next; g != FAT_link_tail; g = g->next) got[group_key(g)] = g->state;
      ASSERT_EQ(got, groups) << "at step " << step;
    }
  }
  // Guards the test itself: with a nearly empty cache the comparisons above would prove little.
  EXPECT_GT(model.size(), 20u);  // the run did reach a crowded cache
}

// --- Pools --------------------------------------------------------------------

TEST_F(AddressCacheTest, FullRangePoolRefusesAndLeavesCacheIntact) {
  // All ranges go into one group, so the range pool runs out while just one group slot is in use.
  for (int i = 0; i < kOrtCapacity; ++i) ASSERT_EQ(register_ORG(rec(1, 0, 2, 5, i, 1)), kRegAdded);
  expectSound("full");
  const auto before = rangeList();
  const auto groupsBefore = groupList();

  ::testing::internal::CaptureStdout();
  // Start -7 would go to the front of the list, so a refusal that came after linking would show in
  // rangeList.
  EXPECT_EQ(register_ORG(rec(1, 0, 2, 5, -7, 1)), kRegRefused);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  // A new group needs a range too: refused without taking a group slot.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(register_ORG(rec(2, 0, 2, 5, 0, 1)), kRegRefused);
  // A one-shot request takes its slot from the range pool as well, so it is refused here too.
  EXPECT_EQ(new_realtime_req(2), nullptr);
  out = ::testing::internal::GetCapturedStdout();
  // One line for each of the two refusals.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
  EXPECT_EQ(FAT_Source.used(), 1);
  EXPECT_EQ(rangeList(), before);
  EXPECT_EQ(groupList(), groupsBefore);
  expectSound("after refusals");

  // A released slot is usable again.
  ASSERT_TRUE(unregister_ORG(rec(1, 0, 2, 5, 3, 1)));
  // The slot freed from one group serves a range in a new group on another port.
  EXPECT_EQ(register_ORG(rec(2, 0, 2, 5, 0, 1)), kRegAdded);
}

TEST_F(AddressCacheTest, FullGroupPoolRefusesAndReleasesTheRange) {
  // Ids are one byte, so i is split over port and plc to keep every key distinct: 251 becomes port
  // 1, plc 1.
  for (int i = 0; i < kFatCapacity; ++i) ASSERT_EQ(register_ORG(rec(i / 250, i % 250, 2, 5, 0, 1)), kRegAdded);
  const auto before = rangeList();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(register_ORG(rec(9, 0, 2, 5, 0, 1)), kRegRefused);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  // There is one range per group, so any higher count would mean that the refused registration
  // kept its range slot.
  EXPECT_EQ(ORT_Source.used(), kFatCapacity);
  EXPECT_EQ(rangeList(), before);
  // Existing groups still take ranges.
  EXPECT_EQ(register_ORG(rec(0, 0, 2, 5, 1, 1)), kRegAdded);
  expectSound("after refusal");
}

// Areas hang on lists that belong to the ports, not on a global one. The checker has to be given
// the list heads to match the linked areas against the slots in use.
TEST_F(AddressCacheTest, AreaPoolCountsOverPortLists) {
  OPT head{}, tail{};
  head.next = &tail;
  tail.prev = &head;
  const OPT* heads[] = {&head};
  std::vector<OPT*> taken;
  for (int i = 0; i < kOptCapacity; ++i) {
    OPT* a = new_OPT();
    ASSERT_NE(a, nullptr);
    // Links each area in just before the tail, so the list stays whole while it grows.
    a->prev = tail.prev;
    a->next = &tail;
    tail.prev->next = a;
    tail.prev = a;
    taken.push_back(a);
  }
  std::string why;
  EXPECT_TRUE(check_cache_invariants(&why, heads, 1)) << why;
  // Without the heads, the slots in use have no areas to account for them, and the check must
  // fail.
  EXPECT_FALSE(check_cache_invariants(&why));  // areas not shown to it
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(new_OPT(), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStdout(), "");
  for (OPT* a : taken) free_OPT(a);
  // The sentinels still point at freed areas, so they are joined again before the checker walks
  // the list.
  head.next = &tail;
  tail.prev = &head;
  EXPECT_TRUE(check_cache_invariants(&why, heads, 1)) << why;
  EXPECT_EQ(OPT_Source.used(), 0);
}

// --- One-shot queue -----------------------------------------------------------

realtime_req* queue(const VRegAddr& a, int type, int len, rw_operation op = {}) {
  // The request is allocated before the lock is taken; only the insertion runs under mutex. Null
  // means that either step refused, and the caller then has no request to use or release.
  realtime_req* q = new_realtime_req(len);
  if (!q) return nullptr;
  q->operation = op;
  VMutexLock lock(mutex);
  return insert_realtime_link(q, a, type) ? q : nullptr;
}

// A second unfinished read of the same record is refused, but writes queue up side by side, as
// each may carry other data.
TEST_F(AddressCacheTest, OneShotReadsOnceWritesTwice) {
  const VRegAddr a = rec(1, 0, 2, 5, 4, 2);
  realtime_req* r1 = queue(a, kRealRead, 4);
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(queue(a, kRealRead, 4), nullptr);  // a second pending read
  // Another format byte makes it a different record, so this read is accepted.
  EXPECT_NE(queue(rec(1, 0, 2, 5, 4, 2, 1), kRealRead, 4), nullptr);
  realtime_req* w1 = queue(a, kRealWrite, 4);
  realtime_req* w2 = queue(a, kRealWrite, 4);
  ASSERT_NE(w1, nullptr);
  ASSERT_NE(w2, nullptr);
  EXPECT_EQ(real_link_len, 4);
  // Two reads and two writes: the refused read holds no slot.
  EXPECT_EQ(ORT_Source.used(), 4);
  expectSound("queued");

  VMutexLock lock(mutex);
  EXPECT_EQ(find_realtime_link(a, nullptr, kRealRead), r1);
  // Of two equal writes, the older one is found first.
  EXPECT_EQ(find_realtime_link(a, nullptr, kRealWrite), w1);
  EXPECT_EQ(r1->status, kOrgNoValue);
  EXPECT_EQ(r1->age, 0);
  EXPECT_EQ(r1->data_len, 4);
  // A finished read no longer blocks a new one.
  r1->status = kOrgValid;
  // Allocates and inserts directly, because queue would lock mutex again while this test holds it.
  realtime_req* r2 = new_realtime_req(4);
  ASSERT_NE(r2, nullptr);
  EXPECT_TRUE(insert_realtime_link(r2, a, kRealRead));
  delete_realtime_link(w1);
  EXPECT_EQ(find_realtime_link(a, nullptr, kRealWrite), w2);
  // One read was added and one write deleted, so the length is back at 4.
  EXPECT_EQ(real_link_len, 4);
}

// check_realtime_link gives a port its oldest unfinished request, while find_realtime_link looks
// one up by record, type and, when given, operation.
TEST_F(AddressCacheTest, OneShotPortOrderAndOperationLookup) {
  const VRegAddr a = rec(2, 0, 2, 5, 0, 1);
  const rw_operation up{2, 1, 10, 0, 1};
  rw_operation upOtherState = up;
  upOtherState.state = 0;
  rw_operation down = up;
  down.step = 5;
  // Older than the others but on port 1, so the searches for port 2 must pass over it.
  ASSERT_NE(queue(rec(1, 0, 2, 5, 0, 1), kRealWrite, 2), nullptr);
  realtime_req* m1 = queue(a, kRealReadModifyWrite, 2, up);
  realtime_req* m2 = queue(a, kRealReadModifyWrite, 2, down);
  ASSERT_NE(m1, nullptr);
  ASSERT_NE(m2, nullptr);
  EXPECT_EQ(check_realtime_link(2), m1);
  EXPECT_EQ(check_realtime_link(3), nullptr);
  {
    // The lock ends with this block, before check_realtime_link is called again without it.
    VMutexLock lock(mutex);
    m1->status = kOrgFailed;  // finished: no longer the port's next request
  }
  EXPECT_EQ(check_realtime_link(2), m2);
  VMutexLock lock(mutex);
  // The state word is not part of the match; the other four fields are.
  EXPECT_EQ(find_realtime_link(a, &upOtherState, kRealReadModifyWrite), m1);
  EXPECT_EQ(find_realtime_link(a, &down, kRealReadModifyWrite), m2);
  rw_operation other = up;
  other.function = 8;
  EXPECT_EQ(find_realtime_link(a, &other, kRealReadModifyWrite), nullptr);
  other = up;
  other.low_limit = 1;
  EXPECT_EQ(find_realtime_link(a, &other, kRealReadModifyWrite), nullptr);
  EXPECT_EQ(find_realtime_link(a, nullptr, kRealRead), nullptr);
}

TEST_F(AddressCacheTest, QueueRefusesThe1001stEntry) {
  // Each read has its own start, so none is refused as a duplicate before the queue is full.
  for (int i = 0; i < kRealLinkMax; ++i) ASSERT_NE(queue(rec(1, 0, 2, 5, i, 1), kRealRead, 2), nullptr) << i;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(queue(rec(1, 0, 2, 5, -1, 1), kRealWrite, 2), nullptr);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(real_link_len, kRealLinkMax);
  // Ranges share the pool: registration is refused too.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(register_ORG(A), kRegRefused);
  ::testing::internal::GetCapturedStdout();
  expectSound("full queue");
  EXPECT_EQ(new_realtime_req(-1), nullptr);
  EXPECT_EQ(new_realtime_req(kMaxBlockBytes + 1), nullptr);
}

// --- Sizes and dumps ------------------------------------------------------------

TEST(CalCommbufSize, WidthsAndCounts) {
  // Type 0 packs eight to a byte and rounds up, so 9 gives 2. Types 1, 2 and 4 take that many
  // bytes each, and 32767 of type 4 give 131068. Other types, and counts below 1, give 0.
  struct {
    int type, count;
    int32_t bytes;
  } cases[] = {
      {0, 9, 2},        {0, 8, 1}, {0, 1, 1}, {1, 7, 7},  {2, 3, 6},          {4, 3, 12},
      {3, 5, 0},        {8, 5, 0}, {2, 0, 0}, {4, -2, 0}, {4, 32767, 131068},  // not folded into 16 bits
      {0, 32767, 4096},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cal_commbuf_size(rec(0, 0, c.type, 0, 0, c.count)), c.bytes) << "type " << c.type << " count " << c.count;
}

TEST_F(AddressCacheTest, DumpsOneLinePerNode) {
  ASSERT_EQ(register_ORG(rec(1, 2, 4, 3, -5, 6)), kRegAdded);
  // Sets a status other than the initial one, so the dump has to print the range's real value, 3.
  find_ORG(rec(1, 2, 4, 3, -5, 6))->status = kOrgFailed;
  OPT head{}, area{}, tail{};
  // Links one area by hand between two local sentinels, as through_OPT walks the list from the
  // head it is given.
  head.next = &area;
  area.prev = &head;
  area.next = &tail;
  tail.prev = &area;
  area.deviceport_id = 1;
  area.plc_id = 2;
  area.reg_type = 4;
  area.reg_id = 3;
  area.start = -5;
  area.count = 6;
  ::testing::internal::CaptureStdout();
  through_FAT();
  through_ORG();
  through_OPT(&head);
  // The comparison is exact: each title ends in a carriage return alone, each node line in both
  // characters, and the start prints as signed -5.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "though FAT: \r"
            "deviceport_id=1, plc_id=2, reg_type=4, reg_id=3\r\n"
            "though ORG: \r"
            "deviceport_id=1, plc_id=2, reg_type=4, reg_id=3, reg_addr_start=-5,reg_data_width=6, "
            "temp->status=3\r\n"
            "though OPT: \r"
            "deviceport_id=1, plc_id=2, reg_type=4, reg_id=3, reg_addr_start=-5,reg_data_width=6, "
            "\r\n");
}

// Breaks one rule at a time, expects the checker to object, and repairs the damage before the
// next, so every failure has a single cause. A repair left out would also fail the check in
// TearDown.
TEST_F(AddressCacheTest, CheckerSeesBrokenCaches) {
  ASSERT_EQ(register_ORG(A), kRegAdded);
  ASSERT_EQ(register_ORG(rec(1, 0, 2, 5, 20, 1)), kRegAdded);
  ASSERT_EQ(register_ORG(C), kRegAdded);
  std::string why;
  FAT* ga = check_FAT(A);
  ORG* second = ga->first_org->next;
  ga->first_org = second;
  EXPECT_FALSE(check_cache_invariants(&why));
  EXPECT_NE(why.find("first range"), std::string::npos) << why;
  ga->first_org = second->prev;

  // Swaps starts 10 and 20, so the ranges stand in the wrong order while every link is still
  // right.
  std::swap(second->reg_addr.reg_addr_start, ga->first_org->reg_addr.reg_addr_start);
  EXPECT_FALSE(check_cache_invariants(&why));
  std::swap(second->reg_addr.reg_addr_start, ga->first_org->reg_addr.reg_addr_start);

  second->reg_addr.reserved = 2;  // another byte offset is another group
  EXPECT_FALSE(check_cache_invariants(&why));
  second->reg_addr.reserved = 0;

  ASSERT_TRUE(unregister_ORG(C));
  FAT* gc = check_FAT(C);
  gc->first_org = ga->first_org;  // stale insertion position
  EXPECT_FALSE(check_cache_invariants(&why));
  EXPECT_NE(why.find("insertion position"), std::string::npos) << why;
  // An empty group's first_org holds the last range before it, after which its next range will go.
  // For C's group that is the range at 20.
  gc->first_org = second;

  // The queue is empty here, so the length no longer agrees with it.
  --real_link_len;
  EXPECT_FALSE(check_cache_invariants(&why));
  ++real_link_len;
  EXPECT_TRUE(check_cache_invariants(&why)) << why;
}

}  // namespace
