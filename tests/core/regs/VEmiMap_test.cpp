/*
 * Checks how the VEmiMap table is created, filled from project file records and locked. The record
 * test makes an in-memory file the current pfile, creates the table, then calls init on each entry
 * with its record's byte offset. TearDown restores pfile before deleting the file, so the global
 * never points to freed memory.
 */
#include "core/regs/VEmiMap.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/base/VBytes.h"
#include "core/project/VHmiFile.h"

namespace {

class EmiMapTest : public ::testing::Test {
 protected:
  void TearDown() override {
    VEmiMap::clearTable();
    pfile = saved_;
    delete file_;
  }
  // Call it once per test: a second call would overwrite the saved pfile.
  void useFile(const std::vector<unsigned char>& bytes) {
    saved_ = pfile;
    file_ = VHmiFile::fromMemory(bytes.data(), bytes.size());
    ASSERT_NE(file_, nullptr);
    pfile = file_;
  }

  VHmiFile* file_ = nullptr;
  VHmiFile* saved_ = nullptr;
};

TEST_F(EmiMapTest, EntriesFromTheirRecords) {
  std::vector<unsigned char> f(4 + 3 * 20 + 2, 0);
  for (int i = 0; i < 3; ++i) vbytes::storeU32Le(f.data() + 4 + 20 * i, static_cast<uint32_t>(i + 1));
  f[4 + 20 + 19] = 0xAB;
  // This is offset 62 of 66: it overlaps the tail of record 2 (bytes 44..63) but not its device
  // word.
  vbytes::storeU32Le(f.data() + f.size() - 4, 3);  // only its first word fits
  useFile(f);

  ASSERT_EQ(VEmiMap::createTable(4), 1);
  ASSERT_EQ(EmiMapLen, 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pEmiMap[i].init(4 + 20 * i), 1);
  EXPECT_EQ(pEmiMap[1].record()[19], 0xAB);
  EXPECT_EQ(pEmiMap[3].init(static_cast<int>(f.size()) - 4), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pEmiMap[i].device(), static_cast<uint32_t>(i < 3 ? i + 1 : 3));

  // Past the end, negative, or no file: the entry names no medium.
  EXPECT_EQ(pEmiMap[0].init(static_cast<int>(f.size()) - 3), 0);
  EXPECT_EQ(pEmiMap[0].device(), 0u);
  EXPECT_EQ(pEmiMap[1].init(-4), 0);
  pfile = nullptr;
  EXPECT_EQ(pEmiMap[2].init(4), 0);
  EXPECT_EQ(pEmiMap[2].device(), 0u);

  EXPECT_EQ(VEmiMap::createTable(-1), 0);
  EXPECT_EQ(EmiMapLen, 0);
  EXPECT_EQ(pEmiMap, nullptr);
  // Success with 0 entries still leaves a null table.
  EXPECT_EQ(VEmiMap::createTable(0), 1);
  EXPECT_EQ(pEmiMap, nullptr);
}

TEST_F(EmiMapTest, EntryLockSerialisesThreads) {
  ASSERT_EQ(VEmiMap::createTable(2), 1);
  long counter = 0;  // guarded by entry 1's lock
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counter] {
      for (int i = 0; i < 10000; ++i) {
        VEmiMapLock hold(pEmiMap[1]);
        ++counter;
      }
    });
  }
  // After the joins no thread can touch counter, so it is read without the lock.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
