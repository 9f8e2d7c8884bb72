/*
 * Runs one set of checks against a 1000-byte project file, once opened from disk and once backed
 * by memory, so both forms must behave alike. Direct reads take an absolute offset and either
 * succeed whole or leave the caller's buffer alone. Cursors add a private position and a lasting
 * failure state on top of a shared file object, which is what allows two threads to read at once.
 */
#include "core/project/VHmiFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "testkit/PanelRootFixture.h"

namespace {

// Bytes repeat only after 256 positions, so a read from a slightly wrong offset shows up as a
// mismatch.
std::vector<unsigned char> pattern(size_t n) {
  std::vector<unsigned char> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7 + 1);
  return b;
}

// The same checks on a file on disk and on the memory-backed form.
class HmiFileTest : public PanelRootFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    bytes_ = pattern(1000);
    if (GetParam()) {
      file_.reset(VHmiFile::fromMemory(bytes_.data(), bytes_.size()));
    } else {
      const std::string p = path("p.hmi");
      // The temporary stream closes at the end of this statement, so the bytes are flushed before
      // open() looks at the file.
      std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()), 1000);
      file_.reset(VHmiFile::open(p.c_str()));
    }
    ASSERT_NE(file_, nullptr);
  }
  std::vector<unsigned char> bytes_;
  // Declared after bytes_ and therefore destroyed first, so the buffer handed to fromMemory()
  // outlives the file object.
  std::unique_ptr<VHmiFile> file_;
};

TEST_P(HmiFileTest, ReadsOnlyRangesThatLieWhollyInTheFile) {
  EXPECT_EQ(file_->size(), 1000u);
  struct Row {
    uint64_t offset;
    size_t n;
    bool ok;
  };
  // The limit is exact: 996 + 4 ends at 1000 and fits, 997 + 4 does not. An empty read is allowed
  // at 1000 but not at 1001. The huge offsets catch wrapped sums, as UINT64_MAX - 2 plus 4 becomes
  // 1, and 0x100000000 would turn into 0 if cut to 32 bits.
  const Row rows[] = {
      {0, 1000, true},
      {999, 1, true},
      {1000, 0, true},
      {996, 4, true},
      {997, 4, false},
      {1000, 1, false},
      {1001, 0, false},
      {UINT64_MAX, 1, false},
      {UINT64_MAX - 2, 4, false},
      {0x100000000ull, 4, false},
      {4, SIZE_MAX, false},
  };
  for (const Row& r : rows) {
    // Accepted reads get one spare byte to reveal an overrun. Refused ones get a fixed 8 bytes,
    // since a length such as SIZE_MAX cannot be allocated.
    std::vector<unsigned char> buf(r.ok ? r.n + 1 : 8, 0xEE);
    EXPECT_EQ(file_->readAt(r.offset, buf.data(), r.n), r.ok) << r.offset << "+" << r.n;
    if (r.ok) {
      for (size_t i = 0; i < r.n; ++i) ASSERT_EQ(buf[i], bytes_[r.offset + i]);
      EXPECT_EQ(buf[r.n], 0xEE);
    } else {
      for (unsigned char c : buf) ASSERT_EQ(c, 0xEE) << "a refused read wrote";
    }
  }
  uint32_t w = 0;
  ASSERT_TRUE(file_->readU32At(4, &w));
  EXPECT_EQ(w, uint32_t{bytes_[4]} | uint32_t{bytes_[5]} << 8 | uint32_t{bytes_[6]} << 16 | uint32_t{bytes_[7]} << 24);
  // A refused word read must leave the old value in place, not zero it.
  w = 77;
  EXPECT_FALSE(file_->readU32At(998, &w));
  EXPECT_EQ(w, 77u);
}

TEST_P(HmiFileTest, RecordBoundsNeverWrap) {
  struct Row {
    uint64_t offset, count, size;
    bool ok;
  };
  // Here 4 + 249 * 4 is exactly 1000. The large counts are chosen so that the product wraps: 2^61
  // * 8 becomes 0 in 64 bits and would seem to fit.
  const Row rows[] = {
      {0, 1000, 1, true},         {4, 249, 4, true},
      {4, 250, 4, false},         {1000, 0, 32, true},
      {1000, 1, 1, false},        {1001, 0, 4, false},
      {0, 0x7FFFFFFF, 32, false}, {8, 1ull << 62, 8, false},
      {8, 1ull << 61, 8, false},  {0, UINT64_MAX, UINT64_MAX, false},
      {UINT64_MAX, 1, 4, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(file_->fitsRecords(r.offset, r.count, r.size), r.ok) << r.offset << " " << r.count << "x" << r.size;
}

TEST_P(HmiFileTest, CursorReadsOnAndStaysFailedAfterTheEnd) {
  VHmiFile::Cursor c = file_->cursor(996);
  EXPECT_EQ(c.u16(), bytes_[996] | bytes_[997] << 8);
  EXPECT_EQ(c.pos(), 998u);
  EXPECT_EQ(c.u32(), 0u);  // two bytes left
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(c.pos(), 998u);
  EXPECT_EQ(c.u8(), 0u);  // failed for good, although one byte would fit
  // Offset 0 is valid, but seeking does not revive a failed cursor; a new one is needed.
  EXPECT_FALSE(c.seek(0));

  VHmiFile::Cursor d = file_->cursor(0);
  // Moving exactly to the end is allowed; one byte more fails.
  EXPECT_TRUE(d.skip(1000));
  EXPECT_FALSE(d.skip(1));
  VHmiFile::Cursor e = file_->cursor(0);
  EXPECT_FALSE(e.seek(1001));
}

// Each thread keeps its own position: no read moves another reader's place.
TEST_P(HmiFileTest, CursorsOfTwoThreadsDoNotMeet) {
  // If the threads shared a position, they would read each other's range. Bytes 500 apart differ
  // by 172 in this pattern, so a swapped read is noticed.
  auto reader = [this](uint64_t start, bool* good) {
    *good = true;
    for (int round = 0; round < 200; ++round) {
      VHmiFile::Cursor c = file_->cursor(start);
      for (uint64_t i = start; i < start + 400; ++i) {
        if (c.u8() != bytes_[i]) *good = false;
      }
    }
  };
  // Each thread writes its own flag, and the flags are read after both joins, so the test itself
  // has no data race.
  bool a = false, b = false;
  std::thread t1(reader, 0, &a), t2(reader, 500, &b);
  t1.join();
  t2.join();
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, HmiFileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

TEST(HmiFileOpen, MissingFileOrDirectoryIsRefused) {
  EXPECT_EQ(VHmiFile::open("/nonexistent/HMI0.hmi"), nullptr);
  EXPECT_EQ(VHmiFile::open("."), nullptr);
  EXPECT_EQ(VHmiFile::open(nullptr), nullptr);
  // An empty memory file is a valid object, unlike a failed open: reading zero bytes at 0 succeeds
  // and reading one fails.
  std::unique_ptr<VHmiFile> empty(VHmiFile::fromMemory(nullptr, 0));
  ASSERT_NE(empty, nullptr);
  unsigned char b = 0;
  EXPECT_TRUE(empty->readAt(0, &b, 0));
  EXPECT_FALSE(empty->readAt(0, &b, 1));
}

}  // namespace
