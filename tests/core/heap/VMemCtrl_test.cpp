/*
 * Tests the allocator that sends requests up to 512 bytes to slab caches and larger ones to the C
 * heap, recording slabs and large blocks in a fixed pool that feeds the used-size figure. On top
 * of that come the marks worked out from meminfo, and the shortage check, which returns parked
 * slots and runs reapers. Each thread parks slots it has freed, and their slabs stay counted until
 * the thread flushes, ends or meets a shortage. VHeapTest::slabCount flushes the calling thread,
 * so its place in a test matters. Tests that need marks call fakeMeminfo before init.
 */
#include "core/heap/VMemCtrl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/VPLCErrInfo.h"
#include "core/base/VSystemInfo.h"
#include "core/heap/VCache.h"
#include "core/heap/VHeapLayout.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/heap/VUxGui.h"
#include "testkit/PanelRootFixture.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check is nested because a preprocessor without __has_feature cannot parse the call, even
// behind a defined() in the same condition.
#define HEAP_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(HEAP_TEST_ASAN)
// Covers compilers that announce the sanitizer by a macro; the guard prevents a second definition
// where both signals exist.
#define HEAP_TEST_ASAN 1
#endif

#ifdef HEAP_TEST_ASAN
// The failed-malloc case needs malloc to answer null instead of aborting.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
#if defined(__SANITIZE_THREAD__)
// The thread sanitizer brings its own allocator, which also has to be told to answer null.
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
#endif

using namespace heap_layout;

namespace {

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * kKiB;
constexpr int64_t kGiB = 1024 * kMiB;

int64_t used() { return VSysHeapRecord::sysHeapUsedSize; }
int records() { return VSysHeapRecord::recordCountForTest(); }

// Holds the hook's calls in order. It is cleared after the heap reset, so values mirrored during a
// reset do not count.
std::vector<std::pair<int, uint32_t>> mirrors;
void recordMirror(int lw, uint32_t value) { mirrors.emplace_back(lw, value); }
// The last value mirrored to lw, or -1.
int64_t lastMirror(int lw) {
  for (auto it = mirrors.rbegin(); it != mirrors.rend(); ++it)
    if (it->first == lw) return it->second;
  // No uint32_t value widens to -1, so this cannot be mistaken for a mirrored 0xFFFFFFFF.
  return -1;
}

class HeapTest : public PanelRootFixture {
 protected:
  // The base class goes first because it supplies the panel root that fakeMeminfo writes into;
  // TearDown goes the opposite way.
  void SetUp() override {
    PanelRootFixture::SetUp();
    VHeapTest::reset();
    VPLCErrInfo::resetAll();
    // frameSize is shared by the whole process and sways CheckMem, so it is zeroed before and
    // after each test.
    system_info.frameSize = 0;
    mirrors.clear();
  }
  void TearDown() override {
    VHeapTest::reset();
    system_info.frameSize = 0;
    PanelRootFixture::TearDown();
  }
  // A fake meminfo in the panel root, figures in kB.
  void fakeMeminfo(int64_t totalBytes, int64_t freeBytes) {
    // MemFree and MemAvailable get the same number, so these tests do not tell which of the two is
    // read. The division drops anything below 1 KiB, so callers pass whole KiB.
    writeFile("proc/meminfo", "MemTotal:       " + std::to_string(totalBytes / kKiB) +
                                  " kB\nMemFree:        " + std::to_string(freeBytes / kKiB) + " kB\nMemAvailable:   " +
                                  std::to_string(freeBytes / kKiB) + " kB\nBuffers:           1234 kB\n");
  }
};

// ---- routes and layout

TEST_F(HeapTest, SizeSelectsCacheOrRecordedCHeap) {
  struct Case {
    size_t size;
    int cache;  // -1: C heap with a record
  };
  // Caches step by 16 bytes, so the index is (size - 1) / 16: 16 gives 0, 17 gives 1, 100 gives 6
  // and 512 gives 31. One byte more leaves the caches.
  const Case cases[] = {{1, 0}, {16, 0}, {17, 1}, {100, 6}, {511, 31}, {512, 31}, {513, -1}, {4096, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    VHeapTest::reset();
    void* p = VMallocSysHeap(c.size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHeapAlign, 0u);
    std::memset(p, 0xA5, c.size);
    EXPECT_EQ(records(), 1);  // the new slab, or the block itself
    if (c.cache >= 0) {
      // The count returns this thread's parked slots first, but p is still in use and holds its
      // slab.
      for (int i = 0; i < kCacheCount; ++i) EXPECT_EQ(VHeapTest::slabCount(i), i == c.cache ? 1 : 0) << i;
      EXPECT_EQ(used(), static_cast<int64_t>(slabSize(c.cache)));
    } else {
      EXPECT_EQ(used(), static_cast<int64_t>(c.size));
    }
    VFreeSysHeap(p, c.size);
    EXPECT_EQ(used(), c.cache >= 0 ? static_cast<int64_t>(slabSize(c.cache)) : 0);  // one slab stays
  }
  EXPECT_EQ(VMallocSysHeap(0), nullptr);
  VFreeSysHeap(nullptr, 16);  // ignored
}

TEST(HeapLayout, ObjectsPerSlabFollowTheLayout) {
  for (int i = 0; i < kCacheCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(slotSize(i), kSlotHeader + objSize(i));
    // Together the two checks pin the count from both sides: this many slots fit behind the slab's
    // head, and one more would not.
    EXPECT_LE(kFirstSlot + objsPerSlab(i) * slotSize(i), slabSize(i));
    EXPECT_GT(kFirstSlot + (objsPerSlab(i) + 1) * slotSize(i), slabSize(i));
  }
  EXPECT_EQ(objsPerSlab(0), sizeof(void*) == 8 ? 62u : 83u);
  EXPECT_EQ(objsPerSlab(31), 3u);
}

TEST_F(HeapTest, SlabBoundaryAddsASlabAndFreeingKeepsOne) {
  for (int cache : {0, 1, 15, 31}) {
    SCOPED_TRACE(cache);
    VHeapTest::reset();
    const size_t size = objSize(cache);
    const size_t per = objsPerSlab(cache);
    std::vector<unsigned char*> blocks;
    for (size_t i = 0; i < per; ++i) blocks.push_back(static_cast<unsigned char*>(VMallocSysHeap(size)));
    EXPECT_EQ(VHeapTest::slabCount(cache), 1);
    // The first slab is full, so one more block is enough to force a second.
    blocks.push_back(static_cast<unsigned char*>(VMallocSysHeap(size)));
    EXPECT_EQ(VHeapTest::slabCount(cache), 2);
    // Slabs are counted at full size when they are made, however few of their slots are in use.
    EXPECT_EQ(used(), 2 * static_cast<int64_t>(slabSize(cache)));
    // Distinct, aligned, and each keeps its own bytes.
    for (size_t i = 0; i < blocks.size(); ++i) {
      ASSERT_NE(blocks[i], nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % kHeapAlign, 0u);
      // All blocks are filled before any is checked, so an overlap shows up as a later block's
      // number inside an earlier one.
      std::memset(blocks[i], static_cast<int>(i & 0xFF), size);
    }
    for (size_t i = 0; i < blocks.size(); ++i)
      for (size_t b = 0; b < size; ++b) ASSERT_EQ(blocks[i][b], i & 0xFF) << i << " byte " << b;
    // An allocate-free cycle at the boundary keeps both slabs.
    VFreeSysHeap(blocks.back(), size);
    blocks.back() = static_cast<unsigned char*>(VMallocSysHeap(size));
    EXPECT_EQ(VHeapTest::slabCount(cache), 2);
    for (unsigned char* p : blocks) VFreeSysHeap(p, size);
    // Counting flushes the slots just parked; two slabs are then empty and one of them is
    // released.
    EXPECT_EQ(VHeapTest::slabCount(cache), 1);
    EXPECT_EQ(used(), static_cast<int64_t>(slabSize(cache)));
  }
}

TEST_F(HeapTest, BlockBeyondTheRecordPoolIsAllocatedButNotCounted) {
  // Above 512 bytes, so each block takes a record of its own.
  constexpr size_t kSize = 600;
  std::vector<void*> blocks;
  for (int i = 0; i < VSysHeapRecord::kPoolSize; ++i) blocks.push_back(VMallocSysHeap(kSize));
  EXPECT_EQ(records(), VSysHeapRecord::kPoolSize);
  EXPECT_EQ(used(), VSysHeapRecord::kPoolSize * static_cast<int64_t>(kSize));
  void* extra = VMallocSysHeap(kSize);
  ASSERT_NE(extra, nullptr);
  std::memset(extra, 1, kSize);
  EXPECT_EQ(records(), VSysHeapRecord::kPoolSize);
  EXPECT_EQ(used(), VSysHeapRecord::kPoolSize * static_cast<int64_t>(kSize));
  VFreeSysHeap(extra, kSize);  // unknown to the records: nothing changes
  EXPECT_EQ(used(), VSysHeapRecord::kPoolSize * static_cast<int64_t>(kSize));
  // These blocks do have records, so each free lowers the count by 600 until it reaches zero.
  for (void* p : blocks) VFreeSysHeap(p, kSize);
  EXPECT_EQ(records(), 0);
  EXPECT_EQ(used(), 0);
  // Freed records go back to the pool.
  void* again = VMallocSysHeap(kSize);
  EXPECT_EQ(records(), 1);
  VFreeSysHeap(again, kSize);
}

TEST_F(HeapTest, SecondAllocatorAlwaysUsesTheRecordedCHeap) {
  void* p = VMallocSysHeap2(16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(VHeapTest::slabCount(0), 0);
  EXPECT_EQ(used(), 16);
  // No size is passed, yet the count falls by 16, so the size must come from the record.
  VFreeSysHeap2(p);
  VFreeSysHeap2(nullptr);
  EXPECT_EQ(used(), 0);
}

TEST_F(HeapTest, FailedMallocAnswersNullAndRaisesSystemError) {
  // Too large for any allocator, but 4096 short of the top, so adding a small header would not
  // wrap round to a tiny request.
  EXPECT_EQ(VMallocSysHeap(SIZE_MAX - 4096), nullptr);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(0));
  EXPECT_EQ(used(), 0);
  // A failed request must not use up a record.
  EXPECT_EQ(records(), 0);
}

struct SmallObj : VUxGui {
  char bytes[40];
};
struct Counted : VUxGui {
  Counted() { ++alive; }
  ~Counted() { --alive; }
  static inline int alive = 0;
  double v[10];
};

TEST_F(HeapTest, UxGuiObjectsComeFromTheCaches) {
  SmallObj* o = new SmallObj;
  ASSERT_NE(o, nullptr);
  // The index comes from sizeof because the base class and padding add to the 40 bytes.
  EXPECT_EQ(VHeapTest::slabCount(cacheIndex(sizeof(SmallObj))), 1);
  delete o;
  // Each element holds at least 80 bytes of doubles, so 100 of them are far above the cache limit.
  Counted* arr = new Counted[100];  // 8000+ bytes: a recorded block
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(Counted::alive, 100);
  EXPECT_GE(used(), 100 * static_cast<int64_t>(sizeof(Counted)));
  const int64_t withArray = used();
  delete[] arr;
  EXPECT_EQ(Counted::alive, 0);
  // Not compared with zero: the slab made for the SmallObj is still held and counted.
  EXPECT_LT(used(), withArray);
}

// ---- checks on free

#ifndef NDEBUG
using HeapDeathTest = HeapTest;

// A death test runs its statement in a child process, so the aborted heap does not affect this
// one. Freeing a 16-byte block as 32 would put it into the next cache, while the 1000-byte block
// is checked against its record.
TEST_F(HeapDeathTest, FreeWithTheWrongSizeAborts) {
  EXPECT_DEATH(
      {
        void* p = VMallocSysHeap(16);
        VFreeSysHeap(p, 32);
      },
      "size does not match");
  EXPECT_DEATH(
      {
        void* p = VMallocSysHeap(1000);
        VFreeSysHeap(p, 2000);
      },
      "size does not match the record");
  EXPECT_DEATH(
      {
        void* p = VMallocSysHeap(48);
        VFreeSysHeap(p, 48);
        VFreeSysHeap(p, 48);
      },
      "freed twice");
}

TEST_F(HeapDeathTest, SecondFreeOnAnyThreadAborts) {
  // Parked in another thread's cache, or back in its slab after that thread
  // ended, or back after this thread's flush.
  EXPECT_DEATH(
      {
        void* p = VMallocSysHeap(64);
        VFreeSysHeap(p, 64);
        std::thread([p] { VFreeSysHeap(p, 64); }).join();
      },
      "freed twice");
  // The other thread has ended before the second free, so the slot is no longer parked but back in
  // its slab.
  EXPECT_DEATH(
      {
        void* p = VMallocSysHeap(64);
        std::thread([p] { VFreeSysHeap(p, 64); }).join();
        VFreeSysHeap(p, 64);
      },
      "freed twice");
  // slabCount is called here for its side effect: it flushes this thread's park, so the second
  // free meets a slot that lies in the slab.
  EXPECT_DEATH(
      {
        void* p = VMallocSysHeap(64);
        VFreeSysHeap(p, 64);
        VHeapTest::slabCount(cacheIndex(64));
        VFreeSysHeap(p, 64);
      },
      "freed twice");
}
#endif

#ifdef HEAP_TEST_ASAN
using HeapAsanDeathTest = HeapTest;

TEST_F(HeapAsanDeathTest, UseAfterFreeAndOverrunInsideASlabAreReported) {
  // The volatile pointer keeps the compiler from dropping a store whose result is not read.
  EXPECT_DEATH(
      {
        auto* volatile p = static_cast<volatile char*>(VMallocSysHeap(32));
        VFreeSysHeap(const_cast<char*>(p), 32);
        p[0] = 1;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        auto* volatile p = static_cast<volatile char*>(VMallocSysHeap(32));
        p[32] = 1;  // past the object, inside the slab
      },
      "use-after-poison");
  // 20 bytes occupy a 32-byte object, so bytes 20 to 31 belong to the slot but not to the caller
  // and have to be poisoned too.
  EXPECT_DEATH(
      {
        auto* volatile p = static_cast<volatile char*>(VMallocSysHeap(20));
        p[20] = 1;  // past the asked size, inside the slot
      },
      "use-after-poison");
  // Eight rounds of 600 live blocks raise the park's bound, so blocks[300] should be parked in the
  // grown part and still be poisoned.
  EXPECT_DEATH(
      {
        // Parked beyond the first bound, in a park grown by batches.
        std::vector<void*> blocks(600);
        for (int r = 0; r < 8; ++r) {
          for (void*& b : blocks) b = VMallocSysHeap(32);
          for (void* b : blocks) VFreeSysHeap(b, 32);
        }
        for (void*& b : blocks) b = VMallocSysHeap(32);
        for (void* b : blocks) VFreeSysHeap(b, 32);
        static_cast<volatile char*>(blocks[300])[0] = 1;
      },
      "use-after-poison");
}
#endif

// ---- memory figures and marks

TEST(AtoiNext, TakesTheFirstRunOfDigits) {
  struct Case {
    const char* text;
    int64_t value;
  };
  // Reading starts at the first digit and stops at the next non-digit, so "abc12x34" gives 12. A
  // number too big for 64 bits stops at INT64_MAX, and text without digits gives 0.
  const Case cases[] = {
      {"   16318504 kB", 16318504},
      {"abc12x34", 12},
      {"42", 42},
      {"no digits", 0},
      {"", 0},
      {"99999999999999999999999 kB", INT64_MAX},
      {"25165824 kB\n", 25165824},
  };
  for (const Case& c : cases) EXPECT_EQ(AtoiNext(c.text), c.value) << c.text;
  EXPECT_EQ(AtoiNext(nullptr), 0);
}

TEST_F(HeapTest, MeminfoFiguresAndMarksIn64Bits) {
  struct Case {
    int64_t total, free;
    int64_t high, norm;
    int64_t lwFree, lwHigh;  // clamped mirrors
  };
  // The high mark is free memory less a quarter of the total, capped at half the total: 900 - 256
  // = 644 MiB becomes 512. The norm is a quarter of the total. Mirrors hold 32 bits, so 20 GiB
  // shows as 0xFFFFFFFF and a negative mark as 0.
  const Case cases[] = {
      {1 * kGiB, 512 * kMiB, 256 * kMiB, 256 * kMiB, 512 * kMiB, 256 * kMiB},
      {1 * kGiB, 900 * kMiB, 512 * kMiB, 256 * kMiB, 900 * kMiB, 512 * kMiB},
      {24 * kGiB, 20 * kGiB, 12 * kGiB, 6 * kGiB, 0xFFFFFFFF, 0xFFFFFFFF},
      {1 * kGiB, 128 * kMiB, -128 * kMiB, 256 * kMiB, 128 * kMiB, 0},  // free below a quarter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    VHeapTest::reset();
    mirrors.clear();
    // Set again in each round because the heap has been reset since the last one.
    VSysHeapRecord::setLwMirrorHook(recordMirror);
    fakeMeminfo(c.total, c.free);
    const VMemInf mi = GetMemInf();
    EXPECT_EQ(mi.memTotal, c.total);
    EXPECT_EQ(mi.memFree, c.free);
    EXPECT_EQ(GetFreeMem(), c.free);
    VSysHeapRecord::init();
    EXPECT_EQ(VSysHeapRecord::guiHeapMemHigh, c.high);
    EXPECT_EQ(VSysHeapRecord::guiHeapMemNorm, c.norm);
    EXPECT_EQ(lastMirror(VSysHeapRecord::kLwHeapHigh), c.lwHigh);
    // Nothing is allocated yet, so the heap counts as short only if the mark itself is below zero.
    EXPECT_EQ(isHeapMemShort(), c.high < 0);
    // The free-memory mirror is read after this call, since CheckMem is what refreshes it.
    CheckMem();
    EXPECT_EQ(lastMirror(VSysHeapRecord::kLwMemFree), c.lwFree);
  }
}

TEST_F(HeapTest, DamagedMeminfoGivesZeroAndLeavesTheMarksUnset) {
  // None of these texts yields a total, and without a total no mark can be worked out, even where
  // a free figure is present.
  for (const char* text : {"", "garbage\n\n", "MemFree: 100 kB\n", "MemTotal:\nMemFree: x\n"}) {
    SCOPED_TRACE(text);
    VHeapTest::reset();
    writeFile("proc/meminfo", text);
    EXPECT_EQ(GetMemInf().memTotal, 0);
    VSysHeapRecord::init();
    EXPECT_EQ(VSysHeapRecord::guiHeapMemHigh, VSysHeapRecord::kNoMark);
    EXPECT_FALSE(isHeapMemShort());
    EXPECT_EQ(CheckMem(), 1);
  }
}

TEST_F(HeapTest, WithoutMarksTheHeapIsNeverShort) {
  // A valid file alone changes nothing: the marks are set by init, so a 64 MiB block is still no
  // shortage.
  fakeMeminfo(1 * kGiB, 512 * kMiB);  // present, but init has not run
  void* big = VMallocSysHeap(64 * kMiB);
  ASSERT_NE(big, nullptr);
  EXPECT_FALSE(isHeapMemShort());
  EXPECT_TRUE(isHeapMemNorm());
  EXPECT_EQ(CheckMem(), 1);
  EXPECT_EQ(CanAllocNow(1 * kMiB), 1);
  VFreeSysHeap(big, 64 * kMiB);
}

TEST_F(HeapTest, UsedSizeIsMirroredAsBlocksComeAndGo) {
  VSysHeapRecord::setLwMirrorHook(recordMirror);
  // Above the cache limit, so the mirror shows exactly the block's size and not that of a slab.
  void* p = VMallocSysHeap(5000);
  EXPECT_EQ(lastMirror(VSysHeapRecord::kLwHeapUsed), 5000);
  VFreeSysHeap(p, 5000);
  EXPECT_EQ(lastMirror(VSysHeapRecord::kLwHeapUsed), 0);
}

TEST_F(HeapTest, CanAllocNowWeighsFreeMemoryAndTheHighMark) {
  struct Case {
    int64_t total, free;
    size_t n;
    int expect;
  };
  // For 1 GiB with 512 MiB free, the high mark is 512 - 256 = 256 MiB. With nothing in use, a
  // request of exactly that size passes and one byte more fails.
  const Case cases[] = {
      {1 * kGiB, 512 * kMiB, 1 * kMiB, 1},
      {1 * kGiB, 512 * kMiB, 256 * kMiB, 1},
      {1 * kGiB, 512 * kMiB, 256 * kMiB + 1, 0},
      {1 * kGiB, 128 * kMiB, 1, 0},                              // free at an eighth
      {24 * kGiB, 20 * kGiB, static_cast<size_t>(3 * kGiB), 1},  // beyond 32 bits of marks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.total << " " << c.free << " " << c.n);
    VHeapTest::reset();
    fakeMeminfo(c.total, c.free);
    VSysHeapRecord::init();
    EXPECT_EQ(CanAllocNow(c.n), c.expect);
  }
}

TEST_F(HeapTest, MemoryShortageIsRaisedAndCleared) {
  // Tiny memory: the high mark is 16 KiB and 3/5 of the total is below 64 KiB.
  fakeMeminfo(64 * kKiB, 32 * kKiB);
  VSysHeapRecord::setLwMirrorHook(recordMirror);
  VSysHeapRecord::init();
  EXPECT_EQ(CheckMem(), 1);
  // 64 KiB is above both the 16 KiB mark and 3/5 of the total, about 38 KiB, so CheckMem has to
  // report the shortage.
  void* block = VMallocSysHeap(64 * kKiB);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(isHeapMemShort());
  EXPECT_EQ(CheckMem(), 0);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(9));
  VFreeSysHeap(block, 64 * kKiB);
  // The same check that raises error 9 clears it once the block is gone.
  EXPECT_EQ(CheckMem(), 1);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(9));
  EXPECT_EQ(lastMirror(VSysHeapRecord::kLwMemFree), 32 * kKiB);
}

TEST_F(HeapTest, FreeMemoryBelowOneFrameIsAShortage) {
  // High mark 8 KiB; 3/5 of 1 GiB is far above the heap.
  fakeMeminfo(1 * kGiB, 256 * kMiB + 8 * kKiB);
  VSysHeapRecord::init();
  void* block = VMallocSysHeap(16 * kKiB);
  ASSERT_TRUE(isHeapMemShort());
  EXPECT_EQ(CheckMem(), 1);  // above the mark, but the system has room
  // One byte more than the free memory, so a single frame no longer fits and the mild excess
  // becomes a real shortage.
  system_info.frameSize = 256 * kMiB + 8 * kKiB + 1;
  EXPECT_EQ(CheckMem(), 0);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(9));
  system_info.frameSize = 0;
  EXPECT_EQ(CheckMem(), 1);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(9));
  VFreeSysHeap(block, 16 * kKiB);
}

// ---- reapers

std::vector<int> reaped;
// What each reaper answers: nonzero says the heap is back at the norm and ends the run.
int reapAnswer[kHeapReaperSlots];
// A reaper takes no argument, so its slot number is built in as a template parameter to let the
// log tell them apart.
template <int Slot>
int reaper() {
  reaped.push_back(Slot);
  return reapAnswer[Slot];
}
HeapReaper reaperFns[kHeapReaperSlots] = {reaper<0>, reaper<1>, reaper<2>, reaper<3>, reaper<4>};

TEST_F(HeapTest, ReapersRunInOrderUntilOneReachesTheNorm) {
  struct Case {
    int firstToReachNorm;  // -1 none
    std::vector<int> registered;
    std::vector<int> called;
    int result;
  };
  // The order is that of the slots and not of registration: 4 then 1 are registered, but 1 is
  // called before 4.
  const Case cases[] = {
      {-1, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, 0},
      {0, {0, 1, 2, 3, 4}, {0}, 1},
      {2, {0, 1, 2, 3, 4}, {0, 1, 2}, 1},
      {4, {4, 1}, {1, 4}, 1},  // empty slots are skipped
      {-1, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstToReachNorm);
    // The reset also empties the slots, or the case that registers two reapers would still run all
    // five.
    VHeapTest::reset();
    reaped.clear();
    for (int i = 0; i < kHeapReaperSlots; ++i) reapAnswer[i] = i == c.firstToReachNorm;
    for (int slot : c.registered) ASSERT_TRUE(RegisterHeapReaper(slot, reaperFns[slot]));
    EXPECT_EQ(ReapMemorys(), c.result);
    EXPECT_EQ(reaped, c.called);
  }
  EXPECT_FALSE(RegisterHeapReaper(-1, reaperFns[0]));
  EXPECT_FALSE(RegisterHeapReaper(kHeapReaperSlots, reaperFns[0]));
}

void* cachedPicture = nullptr;
// It frees first and asks afterwards, so the answer already counts the 64 KiB just returned.
int reapPicture() {
  VFreeSysHeap(cachedPicture, 64 * kKiB);
  cachedPicture = nullptr;
  return isHeapMemNorm() ? 1 : 0;
}

TEST_F(HeapTest, CheckMemReapsOnlyWhenShortAndRecovers) {
  fakeMeminfo(64 * kKiB, 32 * kKiB);
  VSysHeapRecord::init();
  reaped.clear();
  for (int i = 0; i < kHeapReaperSlots; ++i) reapAnswer[i] = 0;
  // This reaper answers 0, so the run goes on to reapPicture, whose success keeps the third from
  // being called.
  RegisterHeapReaper(kReapImgBuf3, reaperFns[0]);
  RegisterHeapReaper(kReapFrmBuf, reapPicture);
  RegisterHeapReaper(kReapImgBuf6, reaperFns[2]);
  EXPECT_EQ(CheckMem(), 1);
  EXPECT_TRUE(reaped.empty());
  // 64 KiB against a 16 KiB mark makes the heap short; without the picture the used size is zero
  // again.
  cachedPicture = VMallocSysHeap(64 * kKiB);
  EXPECT_EQ(CheckMem(), 1);
  EXPECT_EQ(reaped, std::vector<int>{0});  // picture cache 6 is not needed
  EXPECT_EQ(cachedPicture, nullptr);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(9));
}

// ---- threads

// Slab bytes of every cache; the caller's parked slots go back first.
int64_t slabBytes() {
  // Only the calling thread is flushed. Slots parked by other live threads keep their slabs in
  // this sum, as they do in the used size.
  int64_t n = 0;
  for (int i = 0; i < kCacheCount; ++i) n += VHeapTest::slabCount(i) * static_cast<int64_t>(slabSize(i));
  return n;
}

TEST_F(HeapTest, BlocksFreedOnAnotherThreadGoBackWhenItEnds) {
  const size_t per = objsPerSlab(0);
  std::vector<void*> blocks;
  std::thread([&] {
    for (size_t i = 0; i < 2 * per; ++i) blocks.push_back(VMallocSysHeap(16));
  }).join();
  EXPECT_EQ(VHeapTest::slabCount(0), 2);
  EXPECT_EQ(used(), 2 * static_cast<int64_t>(slabSize(0)));
  // freed tells this thread that all the frees are done; done holds the other thread alive, so its
  // park still exists while the figures are read.
  std::atomic<bool> freed{false}, done{false};
  std::thread other([&] {
    for (void* p : blocks) VFreeSysHeap(p, 16);
    freed = true;
    while (!done) std::this_thread::yield();
  });
  while (!freed) std::this_thread::yield();
  // Slots parked on the live thread keep their slabs counted.
  EXPECT_EQ(used(), slabBytes());
  EXPECT_GE(VHeapTest::slabCount(0), 1);
  done = true;
  // Ending the thread returns its park, which leaves one empty slab of the two.
  other.join();
  EXPECT_EQ(VHeapTest::slabCount(0), 1);
  EXPECT_EQ(used(), static_cast<int64_t>(slabSize(0)));
  EXPECT_EQ(records(), 1);
}

TEST_F(HeapTest, ShortageReturnsParkedSlots) {
  fakeMeminfo(64 * kKiB, 32 * kKiB);  // high mark 16 KiB
  VSysHeapRecord::init();
  auto twoSlabsFreed = [](size_t size) {
    std::vector<void*> blocks;
    // The bound is inclusive: one block more than a slab holds, which forces the second slab.
    for (size_t i = 0; i <= objsPerSlab(cacheIndex(size)); ++i) blocks.push_back(VMallocSysHeap(size));
    for (void* p : blocks) VFreeSysHeap(p, size);
  };
  // Odd steps are set by the other thread and even ones by this thread, so each waits for the
  // other and the order is fixed.
  std::atomic<int> step{0};
  std::thread other([&] {
    twoSlabsFreed(32);
    step = 1;
    while (step != 2) std::this_thread::yield();
    // The size is of a different cache, so the 32-byte slots come back because of the call itself
    // and not by being reused.
    VFreeSysHeap(VMallocSysHeap(100), 100);  // its next call returns the slots
    step = 3;
    while (step != 4) std::this_thread::yield();
  });
  twoSlabsFreed(16);
  while (step != 1) std::this_thread::yield();
  void* big = VMallocSysHeap(64 * kKiB);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(CheckMem(), 0);
  // This thread's slots went back at once: one slab of 16-byte blocks stays;
  // the other thread's are still parked, their slabs counted.
  const int64_t afterCheck = used();
  const int64_t otherSlabs = VHeapTest::slabCount(cacheIndex(32)) * static_cast<int64_t>(slabSize(cacheIndex(32)));
  EXPECT_EQ(afterCheck, 64 * kKiB + static_cast<int64_t>(slabSize(0)) + otherSlabs);
  step = 2;
  while (step != 3) std::this_thread::yield();
  EXPECT_EQ(VHeapTest::slabCount(0), 1);
  EXPECT_EQ(VHeapTest::slabCount(cacheIndex(32)), 1);
  // The other thread is let go only now; had it ended earlier, its exit would have returned the
  // slots and the checks above would prove nothing.
  step = 4;
  other.join();
  VFreeSysHeap(big, 64 * kKiB);
  EXPECT_EQ(used(), slabBytes());
}

// Rounds of n live blocks of a size, allocated and then freed on this thread.
void batchRounds(size_t size, int n, int rounds) {
  std::vector<void*> blocks(static_cast<size_t>(n));
  for (int r = 0; r < rounds; ++r) {
    // All n blocks are live before the first is freed, so a batch larger than the park has to be
    // refilled from the slabs.
    for (void*& p : blocks) p = VMallocSysHeap(size);
    for (void* p : blocks) VFreeSysHeap(p, size);
  }
}

// Reads the calling thread's current bound without flushing; VCache::parkBound gives the bound a
// thread starts with.
int parkBound(size_t size) { return VCache::parkBoundForTest(cacheIndex(size)); }

TEST_F(HeapTest, ParkBoundGrowsForAThreadThatReusesItsSlots) {
  // The live blocks and what is left of a refill fit in the grown bound.
  struct Case {
    size_t size;
    int live;
    int grownTo;
  };
  // The bound grows by doubling and stops when the batch fits: 85 becomes 170, still too small for
  // 250 live blocks, then 340.
  const Case cases[] = {
      {16, 900, 1024},  // 128 doubled three times
      {48, 250, 340},   // 85 doubled until the batch fits
      {512, 1000, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    VHeapTest::reset();
    const int ci = cacheIndex(c.size);
    EXPECT_EQ(parkBound(c.size), VCache::parkBound(ci));
    // Twelve rounds are more than the doublings needed, so growth is over before the figures are
    // taken.
    batchRounds(c.size, c.live, 12);
    EXPECT_EQ(parkBound(c.size), c.grownTo);
    // Once the batch fits, a round changes no figure: the parked slots keep
    // their slabs counted, and no slab is made or released.
    const int64_t before = used();
    const int recordsBefore = records();
    batchRounds(c.size, c.live, 2);
    EXPECT_EQ(used(), before);
    EXPECT_EQ(records(), recordsBefore);
    // A flush returns the slots and the bound; one slab stays.
    EXPECT_EQ(VHeapTest::slabCount(ci), 1);
    EXPECT_EQ(used(), static_cast<int64_t>(slabSize(ci)));
    EXPECT_EQ(parkBound(c.size), VCache::parkBound(ci));
  }
}

TEST_F(HeapTest, ParkBoundStaysForAThreadThatOnlyFrees) {
  // Blocks made on another thread: this one never takes a refill, so what it
  // parks beyond its bound goes back to the slabs.
  for (int round = 0; round < 4; ++round) {
    std::vector<void*> blocks;
    std::thread([&] {
      for (int i = 0; i < 600; ++i) blocks.push_back(VMallocSysHeap(32));
    }).join();
    // 600 frees exceed the bound, but growth needs refills on this thread as well, so the surplus
    // goes back to the slabs.
    for (void* p : blocks) VFreeSysHeap(p, 32);
    EXPECT_EQ(parkBound(32), VCache::parkBound(cacheIndex(32)));
  }
  EXPECT_EQ(VHeapTest::slabCount(cacheIndex(32)), 1);
}

TEST_F(HeapTest, ParkBoundsOfAThreadStayWithinTheirByteLimit) {
  // Three caches of large slabs: 2048 objects of each would be 2.8 MiB.
  const size_t sizes[] = {496, 480, 464};
  size_t bytes = 0;
  for (size_t size : sizes) {
    batchRounds(size, 1100, 12);
    bytes += static_cast<size_t>(parkBound(size)) * size;
  }
  EXPECT_EQ(parkBound(496), VCache::kMaxParkSlots);
  EXPECT_LT(parkBound(464), VCache::kMaxParkSlots);
  EXPECT_LE(bytes, VCache::kMaxParkBytes);
  // The added term is the cost of doubling the last bound once more, which shows that the byte
  // limit is what stopped it.
  EXPECT_GT(bytes + 464 * static_cast<size_t>(parkBound(464)), VCache::kMaxParkBytes);
  for (size_t size : sizes) EXPECT_EQ(VHeapTest::slabCount(cacheIndex(size)), 1);
  EXPECT_EQ(used(), slabBytes());
}

TEST_F(HeapTest, ShortageReturnsAGrownParkAndItsBound) {
  fakeMeminfo(64 * kKiB, 32 * kKiB);  // high mark 16 KiB
  VSysHeapRecord::init();
  batchRounds(64, 400, 8);
  // Makes sure the bound really grew; otherwise its return to the starting value below would mean
  // nothing.
  ASSERT_GT(parkBound(64), VCache::parkBound(cacheIndex(64)));
  EXPECT_TRUE(isHeapMemShort());  // the parked slots hold 8 slabs, 32 KiB
  EXPECT_EQ(CheckMem(), 1);       // their return ends the shortage
  // One slab of 4 KiB is left, well under the 16 KiB mark.
  EXPECT_EQ(used(), static_cast<int64_t>(slabSize(cacheIndex(64))));
  EXPECT_EQ(parkBound(64), VCache::parkBound(cacheIndex(64)));
}

TEST_F(HeapTest, MixedSizesFromEightThreads) {
  constexpr int kThreads = 8;
  constexpr int kOps = 4000;
  constexpr size_t kLive = 48;  // 8 * 48 large blocks at most: all recorded
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed, and the results are checked
  // after the joins.
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &faults] {
      // Fixed seeds give each thread its own sequence of operations, the same in every run.
      std::mt19937 rng(1234u + static_cast<unsigned>(t));
      const size_t sizes[] = {1, 7, 16, 17, 33, 100, 255, 256, 400, 511, 512, 513, 1500, 5000};
      std::vector<std::pair<unsigned char*, size_t>> live;
      auto release = [&](size_t i) {
        // Copies the pair, because live[i] is overwritten by the last entry further down.
        auto [p, n] = live[i];
        // The tag is worked out from the address, so it needs no storage, and a block handed to
        // two threads or overrun by a neighbour is likely to show foreign bytes.
        const unsigned char tag = static_cast<unsigned char>(reinterpret_cast<uintptr_t>(p) >> 4);
        for (size_t b = 0; b < n; ++b)
          if (p[b] != tag) ++faults[t];
        VFreeSysHeap(p, n);
        live[i] = live.back();
        live.pop_back();
      };
      for (int op = 0; op < kOps; ++op) {
        // A full list forces a release; below that, about one operation in three is a release, so
        // the list tends to fill up.
        if (live.size() >= kLive || (!live.empty() && rng() % 3 == 0)) {
          release(rng() % live.size());
          continue;
        }
        const size_t n = sizes[rng() % std::size(sizes)];
        auto* p = static_cast<unsigned char*>(VMallocSysHeap(n));
        if (p == nullptr || reinterpret_cast<uintptr_t>(p) % kHeapAlign != 0) {
          ++faults[t];
          continue;
        }
        std::memset(p, static_cast<unsigned char>(reinterpret_cast<uintptr_t>(p) >> 4), n);
        live.emplace_back(p, n);
      }
      while (!live.empty()) release(live.size() - 1);
    });
  }
  // The joins come before the slab counts because a thread's parked slots go back when it ends.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
  // Only the one kept slab per cache remains.
  int64_t slabBytes = 0;
  for (int i = 0; i < kCacheCount; ++i) {
    // At most one, not exactly one: the sizes above reach only some of the caches, and the others
    // never made a slab.
    EXPECT_LE(VHeapTest::slabCount(i), 1) << i;
    slabBytes += VHeapTest::slabCount(i) * static_cast<int64_t>(slabSize(i));
  }
  // Equality also shows that no block above 512 bytes is still recorded.
  EXPECT_EQ(used(), slabBytes);
}

}  // namespace
