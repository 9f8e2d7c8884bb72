/*
 * Checks how the sweep arena cuts blocks from recorded chunks, and how a thread picks the arena it
 * allocates from. The fixture owns one arena and resets the heap figures around each test, so the
 * recorded byte count can be compared exactly. Deleting one object gives nothing back: memory
 * returns when a whole arena is emptied. A test that used both arenas must therefore empty both
 * before the count is zero again.
 */
#include "core/heap/VAutoSweep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "core/heap/VMemCtrl.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/heap/VUxGui.h"

namespace {

constexpr int64_t kChunk = VAutoSweep::kLinkSize + VAutoSweep::kChunkData;

int64_t used() { return VSysHeapRecord::sysHeapUsedSize; }

class AutoSweepTest : public ::testing::Test {
 protected:
  void SetUp() override { VHeapTest::reset(); }
  void TearDown() override {
    arena.clear();
    VAutoSweep::globAutoSweep.clear();
    // The pointer may still name this fixture's arena, which is about to be destroyed, so later
    // tests must not inherit it.
    VAutoSweep::pCurAutoSweep = nullptr;
    VHeapTest::reset();
  }
  VAutoSweep arena;
};

TEST_F(AutoSweepTest, ChunkThresholds) {
  struct Step {
    size_t n;
    int64_t usedAfter;  // bytes of chunks held
    size_t roomAfter;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Sizes round up to 8. With 8000 data bytes in a chunk, 16 leaves 7984, 1 takes 8 and leaves
  // 7976, and a request for 7976 then fits exactly.
  const Case cases[] = {
      {"small blocks share a chunk", {{16, kChunk, 7984}, {1, kChunk, 7976}, {7976, kChunk, 0}}},
      {"7999 opens a new chunk", {{16, kChunk, 7984}, {7999, 2 * kChunk, 0}}},
      {"8000 gets its own chunk, the current keeps its room",
       {{16, kChunk, 7984}, {8000, 2 * kChunk, 7984}, {16, 2 * kChunk, 7968}}},
      {"own chunk in an empty arena leaves no room",
       {{9000, VAutoSweep::kLinkSize + 9000, 0}, {16, VAutoSweep::kLinkSize + 9000 + kChunk, 7984}}},
      {"7999 in an empty arena fills one chunk", {{7999, kChunk, 0}, {1, 2 * kChunk, 7992}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arena.clear();
    ASSERT_EQ(used(), 0);
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.n);
      auto* p = static_cast<unsigned char*>(arena.alloc(s.n));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % VAutoSweep::kRound, 0u);
      std::memset(p, 0x5A, s.n);
      EXPECT_EQ(used(), s.usedAfter);
      EXPECT_EQ(arena.room(), s.roomAfter);
    }
  }
  arena.clear();
  EXPECT_EQ(used(), 0);
  EXPECT_EQ(arena.room(), 0u);
}

TEST_F(AutoSweepTest, BlocksAreCutDownwardAndDoNotOverlap) {
  auto* a = static_cast<unsigned char*>(arena.alloc(3));
  auto* b = static_cast<unsigned char*>(arena.alloc(8));
  auto* c = static_cast<unsigned char*>(arena.alloc(20));
  // The later block lies lower: b is 8 bytes below a, and c is 24 below b because 20 rounds up to
  // 24.
  EXPECT_EQ(a - b, 8);
  EXPECT_EQ(b - c, 24);
  std::memset(c, 3, 20);
  std::memset(b, 2, 8);
  std::memset(a, 1, 3);
  EXPECT_EQ(c[19], 3);
  EXPECT_EQ(b[7], 2);
}

struct Sweepable : VUxGuiAutoSweep {
  double x[4];
};

TEST_F(AutoSweepTest, ArenaInForceIsPerThread) {
  EXPECT_NE(VAutoSweep::autoAlloc(16), nullptr);  // no arena set: the global one
  EXPECT_EQ(VAutoSweep::globAutoSweep.room(), 7984u);
  VAutoSweep::pCurAutoSweep = &arena;
  Sweepable* s = new Sweepable;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(arena.room(), VAutoSweep::kChunkData - sizeof(Sweepable));
  delete s;  // does nothing
  EXPECT_EQ(arena.room(), VAutoSweep::kChunkData - sizeof(Sweepable));
  // Starts non-null, so the null checked below must have been written by the other thread.
  VAutoSweep* seenByOther = &arena;
  std::thread([&] { seenByOther = VAutoSweep::pCurAutoSweep; }).join();
  EXPECT_EQ(seenByOther, nullptr);
  VAutoSweep::autoFree();
  EXPECT_EQ(arena.room(), 0u);
  EXPECT_EQ(VAutoSweep::globAutoSweep.room(), 7984u);
  VAutoSweep::pCurAutoSweep = nullptr;
  // With no arena in force this empties the global one, which the first autoFree left alone.
  VAutoSweep::autoFree();
  EXPECT_EQ(used(), 0);
}

}  // namespace
