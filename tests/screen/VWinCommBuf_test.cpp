// Communication groups built over a list of components: grouping by server,
// slot and offset layout, local reads over every local area, unbound
// references, refused allocations, the id room of a component, address
// offsets, indirect PLC ids, statistics and block-read cancellation.
#include "screen/VWinCommBuf.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/base/VPLCErrInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/link/VComBase.h"
#include "core/link/VExComObj.h"
#include "core/link/VLinkFrame.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSignal.h"
#include "testkit/SramFixture.h"
#include "tests/core/link/LinkTestWorld.h"
#include "tests/core/regs/RecipeFileFixture.h"
#include "tests/screen/WidgetDoubles.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang announces its sanitizers through __has_feature, GCC through the __SANITIZE_ macros tested
// below; either way this one name tells the rest of the file.
#define COMMBUF_SAN_ALLOCATOR 1
#endif
#endif
#if (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)) && !defined(COMMBUF_SAN_ALLOCATOR)
#define COMMBUF_SAN_ALLOCATOR 1
#endif

#ifdef COMMBUF_SAN_ALLOCATOR
// The sanitizer's allocator refuses blocks above 16 MiB with null, as the C
// heap refuses what it cannot give (see HeapCeiling).
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=16"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=16"; }
#endif

namespace {

// 16 MiB, or 16777216 bytes. It has to agree with max_allocation_size_mb in the sanitizer options
// above, or the refusal tests would behave differently between builds.
constexpr size_t kCeiling = size_t{16} << 20;

// While one lives, the heap refuses any block above kCeiling: under a
// sanitizer by its allocator limit; otherwise a 32-bit process has its free
// address space taken by reservations of kCeiling bytes, and a 64-bit one
// gets an address-space limit of kCeiling beyond what it maps now.
class HeapCeiling {
 public:
  // Under a sanitizer the body is empty, since the allocator options already set the limit for the
  // whole process.
  HeapCeiling() {
#ifndef COMMBUF_SAN_ALLOCATOR
    if constexpr (sizeof(void*) == 4) {
      // The room is taken before the address space runs out, so push_back needs no heap inside the
      // loop. 512 blocks of 16 MiB make 8 GiB, more than 32 bits can address, so mmap fails before
      // the vector is full.
      held_.reserve(512);
      while (held_.size() < held_.capacity()) {
        // PROT_NONE with MAP_NORESERVE takes up addresses without committing memory. Once no gap
        // of kCeiling bytes is left, a larger heap block finds no place either.
        void* p = mmap(nullptr, kCeiling, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) break;
        held_.push_back(p);
      }
    } else {
      unsigned long pages = 0;
      // The first number in statm is the total mapped size in pages. If it cannot be read, pages
      // stays 0 and no limit is set.
      if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
      }
      if (pages != 0 && getrlimit(RLIMIT_AS, &saved_) == 0) {
        rlimit r = saved_;
        const rlim_t want = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kCeiling;
        // The soft limit is lowered, never raised. With 5000 pages of 4096 bytes mapped, want is
        // 20480000 + 16777216 = 37257216 bytes; an unlimited process compares as larger and gets
        // want.
        r.rlim_cur = std::min(r.rlim_cur, want);
        limited_ = setrlimit(RLIMIT_AS, &r) == 0;
      }
    }
#endif
  }
  // Undoes what the constructor managed to do: held_ is empty outside the 32-bit branch, and
  // limited_ is true only after setrlimit succeeded, when saved_ holds the former limit.
  ~HeapCeiling() {
    for (void* p : held_) munmap(p, kCeiling);
    if (limited_) setrlimit(RLIMIT_AS, &saved_);
  }
  // A copy would unmap the same reservations a second time.
  HeapCeiling(const HeapCeiling&) = delete;
  HeapCeiling& operator=(const HeapCeiling&) = delete;

 private:
  std::vector<void*> held_;
  rlimit saved_{};
  bool limited_ = false;
};

constexpr uint8_t kOwn = 3, kRemote = 2;
constexpr int kTag = 12;

// width fills both addr_unit and reg_type, and count is in elements of that width. Width 0 stands
// for bits, so count is then a number of bits, as in lbRun.
VRegAddr reg(uint8_t station, uint8_t area, uint32_t start, int16_t count = 1, uint8_t width = 2) {
  VRegAddr a{};
  a.station = station;
  a.addr_unit = width;
  a.reg_type = width;
  a.reg_id = area;
  a.reg_addr_start = start;
  a.reg_data_width = count;
  return a;
}
VRegAddr lw(uint32_t n, int16_t count = 1) { return reg(kOwn, VRegAddr::kLW, n, count); }
VRegAddr lbRun(uint32_t n, int16_t bits) { return reg(kOwn, VRegAddr::kLB, n, bits, 0); }
VRegAddr plc(uint8_t station, uint32_t n, int16_t count = 1) { return reg(station, 3, n, count); }

// A component with register references, bound the way components bind them:
// at most the caller's room of ids are marked. shortCount makes it report
// fewer ids than it marks, claim a count beyond the ids it wrote.
class RefCmpt : public TestWidget {
 public:
  RefCmpt(std::initializer_list<VCommParts> r) : refs(r) {}
  // With two references marked and shortCount 1 it reports 1, while both ids are written and both
  // references stay marked. A claim larger than that result replaces it.
  int getCommServerID(unsigned int* ids) override {
    int n = 0;
    for (VCommParts& p : refs) {
      // Tested before marking, so a reference beyond the room is neither written to ids nor
      // marked, and the later binding passes it by.
      if (n == VWinCommBuf::kMaxIdsPerCmp) break;
      n += p.markForBinding(ids + n);
    }
    return std::max(claim, n > shortCount ? n - shortCount : 0);
  }
  // Marked or not, each reference is offered the groups; the reference itself decides from its
  // mark whether to take a slot.
  void setWinComBufIndex(VWinCommBuf* groups, int n) override {
    for (VCommParts& p : refs) p.setWinComBufIndex(groups, n);
  }
  std::vector<VCommParts> refs;
  int shortCount = 0;
  int claim = 0;
};

VCommParts buffered(const VRegAddr& a) { return VCommParts(a, 1); }

class CommBufTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(linktest::resetLinkWorld(seg_, kOwn, 0)); }
  // Groups are released before the components whose references point into them, and the components
  // while the list they were inserted into still exists.
  void TearDown() override {
    VWinCommBuf::FreeComBuf(groups, count);
    cmps.clear();
    VComBase::releaseAllItems();
    VExComObj::PlcMask.clear();
    VPLCErrInfo::resetAll();
    local_ip_info = VLocalIPInfo{};
    timer_info.store(0);
    VLwObj::Instance()->unmapForTest();
  }
  // The component lives on the heap, so the returned reference and the list entry stay valid when
  // cmps grows with a later add.
  RefCmpt& add(std::initializer_list<VCommParts> r) {
    cmps.push_back(std::make_unique<RefCmpt>(r));
    cmps.back()->insert(&list);
    return *cmps.back();
  }
  void build() { groups = VWinCommBuf::BuildComBufs(&list, &count); }

  std::vector<uint8_t> seg_;
  VListHead list;
  std::vector<std::unique_ptr<RefCmpt>> cmps;
  VWinCommBuf* groups = nullptr;
  unsigned int count = 0;
};

// A slot takes one byte more than its value: 3 for a word, 5 for two words, 3 for ten bits. The
// local group therefore needs 3 + 3 + 3 = 9 bytes. Its id is 256, which places it after the
// stations 3 and 7.
TEST_F(CommBufTest, GroupsPerServerInIdOrderWithSlotsInBindingOrder) {
  RefCmpt& a = add({buffered(lw(10)), buffered(plc(7, 100)), buffered(plc(kOwn, 100, 2))});
  RefCmpt& b = add({buffered(lbRun(5, 10)), VCommParts(plc(kOwn, 300), 0), buffered(lw(10))});
  RefCmpt& c = add({});
  build();
  ASSERT_EQ(count, 3u);
  struct Want {
    int id;
    uint32_t items, size;
    std::vector<VRegAddr> slots;
  };
  // LB run of 10 bits: 2 bytes; LW10 named twice takes two slots.
  const Want want[] = {
      {kOwn, 1, 5, {plc(kOwn, 100, 2)}},
      {7, 1, 3, {plc(7, 100)}},
      {VWinCommBuf::kLocalId, 3, 9, {lw(10), lbRun(5, 10), lw(10)}},
  };
  for (unsigned g = 0; g < count; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(groups[g].commServerId, want[g].id);
    EXPECT_EQ(groups[g].itemCount, want[g].items);
    // nextItem counts the slots handed out, itemCount those provided; equal numbers mean that
    // counting and binding agreed on the references.
    EXPECT_EQ(groups[g].nextItem, want[g].items);
    EXPECT_EQ(groups[g].dataSize, want[g].size);
    ASSERT_NE(groups[g].data, nullptr);
    for (uint32_t i = 0; i < groups[g].nextItem; ++i) EXPECT_EQ(groups[g].addrs[i], want[g].slots[i]) << i;
  }
  struct Bound {
    const VCommParts* ref;
    const VWinCommBuf* group;
    int offset;
  };
  // Offsets follow the slots in the group's block. The second reference of b is not buffered, so
  // it has no group and leaves no gap: its neighbours lie at 3 and 6.
  const Bound bound[] = {
      {&a.refs[0], &groups[2], 0}, {&a.refs[1], &groups[1], 0}, {&a.refs[2], &groups[0], 0},
      {&b.refs[0], &groups[2], 3}, {&b.refs[1], nullptr, -1},   {&b.refs[2], &groups[2], 6},
  };
  for (const Bound& w : bound) {
    EXPECT_EQ(w.ref->group, w.group) << w.ref - &a.refs[0];
    EXPECT_EQ(w.ref->dataOffset, w.offset) << w.ref - &a.refs[0];
  }
  EXPECT_TRUE(c.refs.empty());
}

// Flags 0 and 2 both leave a reference unmarked. With no id counted there is nothing to allocate,
// and TearDown passes the null array with count 0 to FreeComBuf.
TEST_F(CommBufTest, OwnerWithoutBufferedRegistersKeepsNoGroups) {
  add({VCommParts(lw(1), 0), VCommParts(plc(kOwn, 1), 2)});
  add({});
  build();
  EXPECT_EQ(groups, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(cmps[0]->refs[0].dataOffset, VCommParts::kUnbound);
}

TEST_F(CommBufTest, LocalSyncReadsTheSegment) {
  VLwObj& lwo = *VLwObj::Instance();
  lwo.writeLwDat(10, 0x1234);
  lwo.writeLwDat(11, 0x5678);
  // 0x205 has bits 0, 2 and 9 set, counted from LB5.
  lwo.writeLBDat(5, 0x205, 10);  // LB5, LB7 and LB14
  RefCmpt& a = add({buffered(lw(10, 2)), buffered(lbRun(5, 10))});
  build();
  ASSERT_EQ(count, 1u);
  unsigned char v[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(a.refs[0].readFromComBuf(v), 2);  // pending until the first sync
  EXPECT_EQ(a.refs[1].readFromComBuf(v), 2);
  // A local group is read within the call, so one sync is enough; a station group would need link
  // passes before its values turn valid.
  EXPECT_EQ(groups[0].syncComBuf(kTag), 1);
  ASSERT_EQ(a.refs[0].readFromComBuf(v), 1);
  EXPECT_EQ(vbytes::loadU16Le(v), 0x1234);
  EXPECT_EQ(vbytes::loadU16Le(v + 2), 0x5678);
  unsigned char bits[3] = {0xEE, 0xEE, 0xEE};
  ASSERT_EQ(a.refs[1].readFromComBuf(bits), 1);
  EXPECT_EQ(bits[0], 0x05);
  // Ten bits use two bits of the second byte. Bit 9 of 0x205 lands there as bit 1, giving 0x02;
  // the mask leaves the six unused bits open.
  EXPECT_EQ(bits[1] & 0x03, 0x02);
  EXPECT_EQ(bits[2], 0xEE);  // two bytes for ten bits, no more
  // A fresh value at the moment of a touch.
  lwo.writeLwDat(10, 0x4321);
  // No syncComBuf runs between the write and this read, so the block still held 0x1234;
  // syncReadComBuf has to fetch the register itself.
  ASSERT_EQ(a.refs[0].syncReadComBuf(v, kTag), 1);
  EXPECT_EQ(vbytes::loadU16Le(v), 0x4321);
}

TEST_F(CommBufTest, UnboundReferencesReadNothing) {
  RefCmpt& a = add({VCommParts(lw(1), 0), buffered(lw(2)), buffered(plc(kOwn, 5))});
  build();
  ASSERT_EQ(count, 2u);
  // A group left without its data block, as a refused one is.
  VWinCommBuf& local = groups[1];
  // The pointer is cleared right after the release, so that FreeComBuf in TearDown does not
  // release the block again.
  VFreeSysHeap(local.data, local.dataSize);
  local.data = nullptr;
  // Marking yields the local id 256 but assigns no group; that takes setWinComBufIndex, which is
  // left out here.
  VCommParts marked(lw(3), 1);
  unsigned int id = 0;
  ASSERT_EQ(marked.markForBinding(&id), 1);
  EXPECT_EQ(id, 256u);
  struct Case {
    const char* what;
    const VCommParts* ref;
  };
  const Case cases[] = {
      {"not buffered", &a.refs[0]},
      {"group without block", &a.refs[1]},
      {"marked, never bound", &marked},
  };
  for (const Case& c : cases) {
    // Filler bytes that must survive: a read returning 0 for an unbound reference does not touch
    // the caller's buffer.
    unsigned char v[2] = {0xEE, 0xEE};
    EXPECT_EQ(c.ref->readFromComBuf(v), 0) << c.what;
    EXPECT_EQ(c.ref->syncReadComBuf(v, kTag), 0) << c.what;
    EXPECT_EQ(v[0], 0xEE) << c.what;
    EXPECT_EQ(v[1], 0xEE) << c.what;
  }
  EXPECT_EQ(local.syncComBuf(kTag), 0);
  EXPECT_EQ(local.getObjBuf(0), nullptr);
  const VWinCommBuf& station = groups[0];
  // Valid offsets run from 0 to dataSize - 1. This block is 3 bytes long, so -1 and 3 give null
  // and 2 gives its last byte.
  EXPECT_EQ(station.getObjBuf(-1), nullptr);
  EXPECT_EQ(station.getObjBuf(static_cast<int>(station.dataSize)), nullptr);
  EXPECT_EQ(station.getObjBuf(static_cast<int>(station.dataSize) - 1), station.data + station.dataSize - 1);
}

TEST_F(CommBufTest, ReferenceOfAWidthTheRecordDoesNotHaveStaysOutOfTheBlock) {
  // Damaged records: 255-byte elements would ask 8 MB of the block.
  RefCmpt& a = add({buffered(reg(kOwn, VRegAddr::kLW, 1, 32767, 255)), buffered(reg(kOwn, VRegAddr::kLW, 5, 1, 3)),
                    buffered(lw(2))});
  // The first reference would ask for 32767 * 255 = 8355585 bytes. Both odd widths are turned away
  // without a slot, so the block holds the 3 bytes of LW2 alone.
  build();
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(groups[0].dataSize, 3u);
  EXPECT_EQ(groups[0].nextItem, 1u);
  for (int i = 0; i < 2; ++i) {
    unsigned char v[2] = {0xEE, 0xEE};
    EXPECT_EQ(a.refs[i].group, nullptr) << i;
    EXPECT_EQ(a.refs[i].syncReadComBuf(v, kTag), 0) << i;
    EXPECT_EQ(v[0], 0xEE) << i;
  }
  EXPECT_EQ(a.refs[2].group, &groups[0]);
}

TEST_F(CommBufTest, ReferenceWithoutRoomStaysUnbound) {
  // A block that would outgrow a signed offset takes no more references.
  unsigned int counters[VWinCommBuf::kCounters] = {};
  // Counters are indexed by server id. Two local references are provided for, so the refusal below
  // comes from the size and not from a lack of slots.
  counters[VWinCommBuf::kLocalId] = 2;
  VWinCommBuf* g = VWinCommBuf::CreatComBuf(counters, 1);
  ASSERT_NE(g, nullptr);
  // A forged size. The two words of big need 5 bytes, which would end 3 above INT32_MAX, and
  // offsets are signed.
  g->dataSize = INT32_MAX - 2;
  VCommParts big(lw(1, 2), 1);
  unsigned int id;
  // Without the mark, binding would skip the reference and the check of the size would not be
  // reached.
  big.markForBinding(&id);
  big.setWinComBufIndex(g, 1);
  EXPECT_EQ(big.group, nullptr);
  EXPECT_EQ(g->nextItem, 0u);
  EXPECT_EQ(g->dataSize, static_cast<uint32_t>(INT32_MAX - 2));
  // Takes the forged size back before the release, so that FreeComBuf meets no length that no
  // block ever had.
  g->dataSize = 0;
  VWinCommBuf::FreeComBuf(g, 1);

  // More marked references than counted ones: the extra one gets no slot
  // and no offset, and a debug build stops on it.
  RefCmpt& a = add({buffered(lw(1)), buffered(lw(2))});
  a.shortCount = 1;
  // A debug build runs build() in a child process that dies, so groups stays null here. A release
  // build runs it in this process, and the checks under NDEBUG look at its result.
  EXPECT_DEBUG_DEATH(build(), "beyond its group");
#ifdef NDEBUG
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(groups[0].dataSize, 3u);
  EXPECT_EQ(a.refs[1].group, nullptr);
#endif
}

TEST_F(CommBufTest, RefusedDataBlockRaisesTheStatusAndLeavesItsGroupUnread) {
  // 300 LW runs of 32767 words: a local block of about 19 MB, above the ceiling.
  RefCmpt& a = add({buffered(plc(kOwn, 1))});
  // Each run needs 32767 * 2 + 1 = 65535 bytes, so 300 of them make 19660500, above the 16777216
  // of the ceiling, while no single run comes near it.
  for (uint32_t i = 0; i < 300; ++i) a.refs.push_back(buffered(lw(i * 32767u, 32767)));
  // The status must be clear beforehand, or finding it set later would prove nothing about the
  // refusal.
  ASSERT_FALSE(VPLCErrInfo::isErrorSet(0));
  {
    // Lives for the build alone; the checks afterwards need a heap that works normally again.
    HeapCeiling ceiling;
    build();
  }
  ASSERT_EQ(count, 2u);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(0));
  VWinCommBuf& station = groups[0];
  VWinCommBuf& local = groups[1];
  ASSERT_EQ(local.commServerId, VWinCommBuf::kLocalId);
  EXPECT_EQ(local.data, nullptr);
  // Slots and total size are kept although the block was refused, so a group's size says nothing
  // about whether it can be read; the data pointer does.
  EXPECT_EQ(local.nextItem, 300u);
  EXPECT_EQ(local.dataSize, 300u * 65535u);
  EXPECT_EQ(local.syncComBuf(kTag), 0);
  EXPECT_EQ(local.getObjBuf(0), nullptr);
  unsigned char v[2] = {0xEE, 0xEE};
  // Index 0 is the station's word, so 1 and 300 are the first and the last reference of the local
  // group.
  for (size_t i : {size_t{1}, size_t{300}}) {
    EXPECT_FALSE(a.refs[i].isBound()) << i;
    EXPECT_EQ(a.refs[i].syncReadComBuf(v, kTag), 0) << i;
  }
  EXPECT_EQ(v[0], 0xEE);
  // The other group keeps its block.
  ASSERT_NE(station.data, nullptr);
  EXPECT_TRUE(a.refs[0].isBound());
}

TEST_F(CommBufTest, RefusedAddressArrayLeavesItsReferencesUnbound) {
  unsigned int counters[VWinCommBuf::kCounters] = {};
  counters[kOwn] = 1;
  // 2097152 entries of 16 bytes, twice the ceiling, while the single entry of the own station fits
  // easily.
  counters[VWinCommBuf::kLocalId] = 2u << 20;  // 32 MiB of addresses
  ASSERT_FALSE(VPLCErrInfo::isErrorSet(0));
  {
    HeapCeiling ceiling;
    groups = VWinCommBuf::CreatComBuf(counters, 2);
  }
  ASSERT_NE(groups, nullptr);
  // CreatComBuf was called directly and does not fill count; TearDown needs it to free both
  // groups.
  count = 2;
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(0));
  VWinCommBuf& local = groups[1];
  ASSERT_EQ(local.commServerId, VWinCommBuf::kLocalId);
  EXPECT_EQ(local.addrs, nullptr);
  // The capacity drops to 0 together with the null array, so binding can tell a refused group from
  // one that was counted wrongly.
  EXPECT_EQ(local.itemCount, 0u);
  ASSERT_NE(groups[0].addrs, nullptr);
  // Binding into it is no counting fault: no assert, no slot, no offset.
  VCommParts mine(lw(1), 1), other(plc(kOwn, 1), 1);
  unsigned int id;
  ASSERT_EQ(mine.markForBinding(&id), 1);
  ASSERT_EQ(other.markForBinding(&id), 1);
  mine.setWinComBufIndex(groups, 2);
  other.setWinComBufIndex(groups, 2);
  EXPECT_EQ(mine.group, nullptr);
  // The sign is what counts: a negative offset means that no place in a block was given.
  EXPECT_LT(mine.dataOffset, 0);
  EXPECT_EQ(local.nextItem, 0u);
  EXPECT_EQ(local.dataSize, 0u);
  EXPECT_EQ(other.group, &groups[0]);
  EXPECT_EQ(other.dataOffset, 0);
}

TEST_F(CommBufTest, AComponentCountsAtMostItsRoomOfIds) {
  // 6 references beyond the room stay unmarked; a count claimed beyond it
  // reads no ids past the room.
  RefCmpt& a = add({});
  // The room is 1024 ids, so 1030 references are set up: indexes 0 to 1023 are marked, 1024 to
  // 1029 are not.
  for (uint32_t i = 0; i < VWinCommBuf::kMaxIdsPerCmp + 6; ++i) a.refs.push_back(buffered(lw(i)));
  a.claim = 5000;
  RefCmpt& b = add({buffered(lw(9000)), buffered(plc(kOwn, 1))});
  build();
  ASSERT_EQ(count, 2u);
  const VWinCommBuf& local = groups[1];
  ASSERT_EQ(local.commServerId, VWinCommBuf::kLocalId);
  // 1024 from a, whose claim of 5000 is cut to the room, and one from b.
  EXPECT_EQ(local.itemCount, 1025u);
  EXPECT_EQ(local.nextItem, 1025u);
  EXPECT_EQ(groups[0].itemCount, 1u);
  EXPECT_EQ(a.refs[1023].group, &local);
  EXPECT_EQ(a.refs[1023].dataOffset, 1023 * 3);
  EXPECT_EQ(a.refs[1024].group, nullptr);
  EXPECT_EQ(a.refs[1024].dataOffset, VCommParts::kUnbound);
  // The slot of b follows directly on the last one of a, at 3072, so the unmarked references of a
  // left no gap.
  EXPECT_EQ(b.refs[0].dataOffset, 1024 * 3);
  EXPECT_EQ(local.addrs[1024], lw(9000));
  EXPECT_TRUE(b.refs[1].isBound());
}

// Offsets do not add up: each counts from loadedStart, so 5 followed by 2 gives 102 and not 107.
// Offset 0 restores the loaded address, and -100 reaches register 0.
TEST_F(CommBufTest, AddressOffsetStartsFromTheLoadedAddress) {
  VCommParts p(lw(100), 1);
  struct Step {
    int offset;
    uint32_t start;
  };
  const Step steps[] = {{5, 105}, {2, 102}, {0, 100}, {-100, 0}};
  for (const Step& s : steps) {
    EXPECT_EQ(p.offsetPlcAddr(s.offset), 1);
    EXPECT_EQ(p.addr.reg_addr_start, s.start) << s.offset;
    EXPECT_EQ(p.loadedStart, 100u);
  }
}

TEST_F(CommBufTest, IndirectPlcIdFollowsTheMap) {
  // Fills the map with zeros except for entry 2 of the PLC ids, entries being two bytes apart.
  // That is the entry the indirect reference looks up.
  auto setIds = [](uint8_t id2) {
    unsigned char m[VPlcMask::kBytes] = {};
    m[VPlcMask::kPlcIds + 2 * 2] = id2;
    VExComObj::PlcMask.setBytes(m);
  };
  setIds(9);
  VRegAddr indirect = plc(kOwn, 1);
  indirect.plc_id = 2;
  indirect.flags = VRegAddr::kFlagIndirectPlc;
  VRegAddr direct = indirect;
  direct.flags = 0;
  VCommParts in(indirect, 1), di(direct, 1);
  EXPECT_EQ(in.addr.plc_id, 9);  // resolved at construction
  // The id from the project is kept beside the resolved one; a later check looks up 2 again, not
  // the 9 it was resolved to.
  EXPECT_EQ(in.loadedPlcStation, 2);
  EXPECT_EQ(di.addr.plc_id, 2);
  struct Step {
    uint8_t mapped;
    int rebind;
    uint8_t id;
  };
  // checkPlcId returns 1 only when the mapped id differs from the current one: 9 to 9 gives 0, 9
  // to 4 gives 1, 4 to 4 gives 0. A mapped 0 is taken over like other ids.
  const Step steps[] = {{9, 0, 9}, {4, 1, 4}, {4, 0, 4}, {0, 1, 0}};
  for (const Step& s : steps) {
    setIds(s.mapped);
    EXPECT_EQ(in.checkPlcId(), s.rebind) << int{s.mapped};
    EXPECT_EQ(in.addr.plc_id, s.id);
    EXPECT_EQ(di.checkPlcId(), 0);
    EXPECT_EQ(di.addr.plc_id, 2);
  }
}

TEST_F(CommBufTest, ReferenceFromTheProjectFile) {
  std::vector<unsigned char> file(64, 0);
  const VRegAddr want = plc(kOwn, 77, 3);
  want.store(file.data() + 40);
  VHmiFile* saved = pfile;
  std::unique_ptr<VHmiFile> img(VHmiFile::fromMemory(file.data(), file.size()));
  pfile = img.get();
  struct Case {
    int offset;
    bool read;
  };
  // A stored address takes 16 bytes of the 64: offset 48 ends exactly at 64 and is read, 49 would
  // end at 65. INT_MAX shows that the bounds test must not overflow when the size is added.
  const Case cases[] = {{40, true}, {48, true}, {49, false}, {64, false}, {-16, false}, {INT_MAX, false}};
  for (const Case& c : cases) {
    VCommParts p(c.offset, 1);
    EXPECT_EQ(p.dataOffset, VCommParts::kUnbound);
    if (c.read) {
      EXPECT_EQ(p.comBufFlag, 1u) << c.offset;
      // At 48 the record begins in the middle of the stored one, so its content is not compared;
      // it is enough that it was read.
      if (c.offset == 40) {
        EXPECT_EQ(p.addr, want);
      }
      EXPECT_EQ(p.loadedStart, p.addr.reg_addr_start);
    } else {
      EXPECT_EQ(p.addr, VRegAddr{}) << c.offset;
      EXPECT_EQ(p.comBufFlag, 0u) << c.offset;  // never marked
    }
  }
  // Without a project file the constructor leaves an empty address. The former pointer must come
  // back before img is destroyed, and no ASSERT above can skip that.
  pfile = nullptr;
  VCommParts none(40, 1);
  EXPECT_EQ(none.addr, VRegAddr{});
  pfile = saved;
}

TEST_F(CommBufTest, StatisticsCountPlcAreasOfStationGroupsOnly) {
  // The local group's LW and the station group's PLC word share a record key.
  const VRegAddr ownPlc = plc(kOwn, 1);
  const VRegAddr remoteLw = reg(kRemote, VRegAddr::kLW, 5);  // another station's LW: a station group
  add({buffered(lw(1)), buffered(lw(2)), buffered(ownPlc), buffered(plc(kOwn, 2)), buffered(remoteLw)});
  build();
  ASSERT_EQ(count, 3u);
  const VWinCommBuf& remote = groups[0];
  const VWinCommBuf& station = groups[1];
  const VWinCommBuf& local = groups[2];
  ASSERT_EQ(remote.commServerId, kRemote);
  ASSERT_EQ(local.commServerId, VWinCommBuf::kLocalId);
  // Looked up anew at each call, so every comparison below sees the current count.
  auto own = [&] { return VPLCErrInfo::seekPlcInfo(&ownPlc)->addrNum(); };
  auto other = [&] { return VPLCErrInfo::seekPlcInfo(&remoteLw)->addrNum(); };
  // Counts are compared with their starting values, so the test does not depend on the records
  // beginning at zero.
  const int base = own(), otherBase = other();
  local.login();
  EXPECT_EQ(own(), base);
  station.login();
  remote.login();
  // The own station's two PLC words raise its count by 2. The remote LW goes through a station
  // group too, yet its area is not a PLC area and its count stays.
  EXPECT_EQ(own(), base + 2);
  EXPECT_EQ(other(), otherBase);
  local.logout(kTag);
  EXPECT_EQ(own(), base + 2);
  station.logout(kTag);
  EXPECT_EQ(own(), base);
  // These two move the count by the same 2 as login and logout, but without either of them.
  station.addOnPlcRegItems();
  EXPECT_EQ(own(), base + 2);
  station.wipeOffPlcRegItems();
  EXPECT_EQ(own(), base);
}

TEST_F(CommBufTest, LogoutCancelsOwnStationItemsOfTheOwnerOnly) {
  add({buffered(plc(kOwn, 1)), buffered(plc(kRemote, 1)), buffered(lw(1))});
  build();
  ASSERT_EQ(count, 3u);
  struct Item {
    int owner, station;
    bool liveAfter;
  };
  // One item matches both owner and station and must go; each of the others differs in one of the
  // two and must stay.
  const Item items[] = {{kTag, kOwn, false}, {kTag, kRemote, true}, {kTag + 1, kOwn, true}};
  for (const Item& it : items) {
    const VRegAddr a = plc(static_cast<uint8_t>(it.station), 1);
    unsigned char req[VLinkFrame::kBufBytes];
    const size_t len = VLinkFrame::buildAddrList(VLinkFrame::kBlockRead, &a, 1, req, sizeof req);
    ASSERT_NE(VComBase::AddItem(req, static_cast<int>(len), it.owner, 0, it.station, 0), nullptr);
  }
  // The remote station's group logs out as well, and still its item survives: cancelling applies
  // to the own station.
  for (unsigned g = 0; g < count; ++g) groups[g].logout(kTag);
  for (const Item& it : items)
    EXPECT_EQ(VComBase::FindItem(it.owner, 0, it.station) != nullptr, it.liveAfter) << it.owner << " " << it.station;
}

// Local groups over the segment, SRAM and a recipe file together.
class LocalGroupTest : public RecipeFileFixture {
 protected:
  void SetUp() override {
    RecipeFileFixture::SetUp();
    // An ASSERT failing in the base SetUp returns from that function only, so the failure has to
    // be asked for here before going on.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testkit::createSram(524288, 150));
  }
  void TearDown() override {
    // Groups are released before the base fixture takes down the areas they were read from.
    VWinCommBuf::FreeComBuf(groups, count);
    RecipeFileFixture::TearDown();
  }
  VWinCommBuf* groups = nullptr;
  unsigned int count = 0;
};

TEST_F(LocalGroupTest, EachAddressIsReadThroughItsOwnArea) {
  const VRegAddr lw10 = words(VRegAddr::kLW, 10, 1), lw11 = words(VRegAddr::kLW, 11, 1);
  const VRegAddr rw5 = words(VRegAddr::kRW, 5, 2), frw = words(VRegAddr::kFRW, 40000, 1);
  const VRegAddr lb3 = bits(VRegAddr::kLB, 3, 4);
  const VRegAddr rwOut = words(VRegAddr::kRW, 300000, 1);  // beyond the device
  ASSERT_EQ(put(lw10, {0x1111}), 1);
  ASSERT_EQ(put(lw11, {0x6666}), 1);
  ASSERT_EQ(put(rw5, {0x2222, 0x3333}), 1);
  ASSERT_EQ(put(frw, {0x4444}), 1);
  ASSERT_EQ(put(lb3, {0x5}), 1);
  VListHead list;
  // The address beyond the device stands before LW11, so that LW11 shows whether a refused read
  // stops those after it.
  RefCmpt c({buffered(lw10), buffered(rw5), buffered(frw), buffered(lb3), buffered(rwOut), buffered(lw11)});
  c.insert(&list);
  groups = VWinCommBuf::BuildComBufs(&list, &count);
  ASSERT_EQ(count, 1u);
  ASSERT_EQ(groups[0].commServerId, VWinCommBuf::kLocalId);
  ASSERT_EQ(groups[0].nextItem, 6u);
  // The sync reports 1 although one address fails; the failure appears in the status of that
  // reference alone.
  EXPECT_EQ(groups[0].syncComBuf(kTag), 1);
  struct Want {
    const char* what;
    int status;
    std::vector<unsigned char> value;
  };
  const Want want[] = {
      {"LW10", 1, {0x11, 0x11}},
      {"RW5, two words", 1, {0x22, 0x22, 0x33, 0x33}},
      {"FRW40000", 1, {0x44, 0x44}},
      {"LB3..6", 1, {0x05}},
      {"RW beyond the device", 0, {0x00, 0x00}},
      {"LW11 after the refused read", 1, {0x66, 0x66}},
  };
  for (size_t i = 0; i < c.refs.size(); ++i) {
    SCOPED_TRACE(want[i].what);
    // A bound reference copies its slot even with status 0, so the refused address replaces the
    // filler with zeros, unlike an unbound one.
    std::vector<unsigned char> v(want[i].value.size(), 0xEE);
    EXPECT_EQ(c.refs[i].readFromComBuf(v.data()), want[i].status);
    EXPECT_EQ(v, want[i].value);
  }
}

// The group's segment addresses are read in one section, so a writer that
// puts one number into LW20..LW69 in one write is never seen half done; the
// other areas are read after it.
TEST_F(LocalGroupTest, SegmentAddressesAreReadInOneSection) {
  constexpr uint32_t kWords = 50;
  VListHead list;
  // Index 0 is the RW reference, 1 to 50 are LW20 to LW69, and the LB run added last is 51; the
  // loops below rely on this order.
  RefCmpt c({buffered(words(VRegAddr::kRW, 5, 2))});
  for (uint32_t i = 0; i < kWords; ++i) c.refs.push_back(buffered(words(VRegAddr::kLW, 20 + i, 1)));
  c.refs.push_back(buffered(bits(VRegAddr::kLB, 3, 4)));
  c.insert(&list);
  groups = VWinCommBuf::BuildComBufs(&list, &count);
  ASSERT_EQ(count, 1u);
  // Taken before the writer starts, since its writes would be counted too. One take then has to
  // cover the 50 words and the LB run together.
  const uint64_t before = VSignal::takes();
  EXPECT_EQ(groups[0].syncComBuf(kTag), 1);
  EXPECT_EQ(VSignal::takes() - before, 1u);

  std::atomic<bool> stop{false};
  // Each round puts one number into all 50 words and hands them over in a single call; g may wrap,
  // as only equality within a round matters.
  std::thread writer([&stop] {
    unsigned char v[2 * kWords];
    for (uint16_t g = 1; !stop.load(); ++g) {
      for (uint32_t i = 0; i < kWords; ++i) vbytes::storeU16Le(v + 2 * i, g);
      VLwObj::Instance()->writeLwRegion(20, kWords, v);
    }
  });
  int torn = 0;
  for (int k = 0; k < 300; ++k) {
    groups[0].syncComBuf(kTag);
    unsigned char first[2], v[2];
    // LW20 is the yardstick: any other word differing from it after the same sync means that a
    // write was seen half done.
    c.refs[1].readFromComBuf(first);
    for (uint32_t i = 1; i < kWords; ++i) {
      c.refs[1 + i].readFromComBuf(v);
      if (std::memcmp(v, first, 2) != 0) ++torn;
    }
  }
  // The writer is stopped and joined before the verdict, and nothing after its start returns
  // early, as destroying a joinable thread would end the process.
  stop.store(true);
  writer.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
