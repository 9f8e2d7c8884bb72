/*
 * Exercises a stack-like heap on one fixed buffer: requests round up to eight bytes, and freeing a
 * block lowers the used mark to its start. The fixture resets the shared heap record around each
 * test, and block positions are measured from base, which a test sets from its first allocation.
 */
#include "core/heap/VTempHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/heap/VMemCtrl.h"
#include "core/heap/VSysHeapRecord.h"

namespace {

class TempHeapTest : public ::testing::Test {
 protected:
  void SetUp() override { VHeapTest::reset(); }
  void TearDown() override {
    // The heap member outlives TearDown, so this must come before the reset.
    heap.create(0);
    VHeapTest::reset();
  }
  int offsetOf(void* p) { return static_cast<int>(static_cast<char*>(p) - static_cast<char*>(base)); }
  VTempHeap heap;
  void* base = nullptr;
};

TEST_F(TempHeapTest, RoundsUpAndRefusesBeyondTheCapacity) {
  ASSERT_EQ(heap.create(64), 1);
  // A zero-byte request returns the current position and uses nothing, so the first row still
  // lands at offset 0.
  base = heap.allocate(0);
  ASSERT_NE(base, nullptr);
  struct Step {
    int n;
    int offset;  // -1: refused
    int usedAfter;
  };
  // Rows share one heap, so order matters: 41 rounds to 48, and 24 + 48 = 72 is refused, while 40
  // fills it exactly.
  const Step steps[] = {
      {5, 0, 8},    {4, 8, 16},   {8, 16, 24}, {41, -1, 24},  // 48 would pass 64
      {-1, -1, 24}, {40, 24, 64}, {1, -1, 64}, {0, 64, 64},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.n);
    void* p = heap.allocate(s.n);
    if (s.offset < 0) {
      EXPECT_EQ(p, nullptr);
    } else {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(offsetOf(p), s.offset);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % VTempHeap::kRound, 0u);
    }
    EXPECT_EQ(heap.usedBytes(), s.usedAfter);
  }
}

TEST_F(TempHeapTest, FreeingABlockReleasesItAndEverythingAfter) {
  ASSERT_EQ(heap.create(1024), 1);
  base = heap.allocate(16);
  void* b = heap.allocate(100);
  heap.allocate(200);
  // In use here: 16 + 104 + 200 = 320 bytes; b starts at 16.
  heap.freeCell(b);
  EXPECT_EQ(heap.usedBytes(), 16);
  EXPECT_EQ(heap.allocate(8), b);  // the released room is reused
  int outside = 0;
  heap.freeCell(&outside);                         // not from this heap: ignored
  heap.freeCell(static_cast<char*>(base) + 1000);  // beyond the blocks in use
  heap.freeCell(nullptr);
  EXPECT_EQ(heap.usedBytes(), 24);
  heap.freeCell(base);
  EXPECT_EQ(heap.usedBytes(), 0);
}

TEST_F(TempHeapTest, BufferComesFromTheRuntimeHeap) {
  EXPECT_EQ(heap.allocate(4), nullptr);  // not created yet
  ASSERT_EQ(heap.create(131072), 1);
  EXPECT_EQ(heap.capacity(), 131072);
  EXPECT_EQ(VSysHeapRecord::sysHeapUsedSize, 131072);
  ASSERT_EQ(heap.create(4096), 1);  // the first buffer goes back
  EXPECT_EQ(VSysHeapRecord::sysHeapUsedSize, 4096);
  // The failed call still gives up the 4096-byte buffer.
  EXPECT_EQ(heap.create(-1), 0);
  EXPECT_EQ(VSysHeapRecord::sysHeapUsedSize, 0);
  EXPECT_EQ(heap.allocate(4), nullptr);
}

}  // namespace
