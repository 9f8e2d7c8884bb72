/*
 * Checks the view that finds the information area, the LW words and the LB bits inside a shared
 * memory segment by reading offsets from the segment's header. Both segment layouts are tested,
 * first on plain vectors and then on a real System V segment. open() has to succeed before the
 * view is used, and a damaged header must leave it without pointers. The last test covers the test
 * kit's own clean-up of segments and semaphores left by ended processes.
 */
#include "core/regs/VShareMem.h"

#include <gtest/gtest.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/base/VBuildConst.h"
#include "core/base/VBytes.h"
#include "testkit/ShmSegment.h"

namespace {

// The areas follow each other: LB starts 20000 bytes after LW (300 + 20000 = 20300) and its 1250
// bytes end the segment. Records of 32 bytes start at offset 48, so the 7 of the older layout end
// at 272, below its LW area.
struct LayoutCase {
  const char* name;
  uint32_t size, infoSize, lwOffset, lbOffset, records;
};
const LayoutCase kLayouts[] = {
    {"current", build_const::kShmSizeCurrent, build_const::kShmInfoSizeCurrent, 4396, 24396, 135},
    {"older", build_const::kShmSizeOlder, build_const::kShmInfoSizeOlder, 300, 20300, 7},
};

// The information size is all that tells the layouts apart here. writeHeader derives the other
// header words from it.
std::vector<uint8_t> freshSegment(const LayoutCase& l) {
  std::vector<uint8_t> seg(l.size, 0);
  shm::writeHeader(seg.data(), l.infoSize);
  return seg;
}

TEST(ShmView, HeaderAndAreasOfBothLayouts) {
  for (const LayoutCase& l : kLayouts) {
    SCOPED_TRACE(l.name);
    std::vector<uint8_t> seg = freshSegment(l);
    // In order: total size, then offset and size of the information, LW and LB areas, then the end
    // of the segment and a zero. The 9 words fill the 36 bytes before the information area.
    const uint32_t words[9] = {l.size, 36, l.infoSize, l.lwOffset, 20000, l.lbOffset, 1250, l.size, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(vbytes::loadU32Le(seg.data() + 4 * i), words[i]) << i;

    shm::View v;
    ASSERT_TRUE(v.open(seg.data(), l.size));
    EXPECT_EQ(v.info, seg.data() + 36);
    EXPECT_EQ(v.lw, seg.data() + l.lwOffset);
    EXPECT_EQ(v.lb, seg.data() + l.lbOffset);
    EXPECT_EQ(v.recordCapacity(), l.records);
    EXPECT_EQ(v.record(0), seg.data() + 48);
    // The last record must end where the capacity says, and asking for one more gives null instead
    // of a pointer into unused space.
    EXPECT_EQ(v.record(l.records - 1) + 32, seg.data() + 36 + 12 + 32 * l.records);
    EXPECT_EQ(v.record(l.records), nullptr);

    v.setGuiPid(0x01020304);
    v.setPlcgatePid(-5);
    EXPECT_EQ(vbytes::loadU32Le(seg.data() + 40), 0x01020304u);
    EXPECT_EQ(vbytes::loadI32Le(seg.data() + 44), -5);
    EXPECT_EQ(v.guiPid(), 0x01020304);

    // 20000 bytes hold words 0 to 9999. Index 10000 would land in the LB area, so the write is
    // refused and the read gives 0.
    EXPECT_TRUE(v.setLwWord(9999, 0xBEEF));
    EXPECT_EQ(vbytes::loadU16Le(seg.data() + l.lwOffset + 2 * 9999), 0xBEEF);
    EXPECT_FALSE(v.setLwWord(10000, 1));
    EXPECT_EQ(v.lwWord(10000), 0);
    EXPECT_TRUE(v.setLbBit(9999, true));
    // Bit 9999 is in byte 9999 / 8 = 1249, at position 9999 % 8 = 7, hence 0x80.
    EXPECT_EQ(seg[l.lbOffset + 9999 / 8], 0x80);
    EXPECT_TRUE(v.lbBit(9999));
    EXPECT_FALSE(v.setLbBit(10000, true));
    EXPECT_EQ(seg.back(), 0x80);  // LB9999 is the last byte of the segment
  }
}

TEST(ShmView, DefaultInformationArea) {
  // Two serial records, ports 0 and 1: 9600 baud 8N1, driver 1, parameters
  // 5/0/0, 120 words and 1000 bits a read, gaps 4 and 32.
  const uint8_t rec[32] = {0, 0, 8, 0, 0x80, 0x25, 0, 0, 1, 0, 1,   0, 5,    0,    0, 0,
                           0, 0, 0, 0, 0,    0,    0, 0, 0, 0, 120, 0, 0xE8, 0x03, 4, 32};
  for (const LayoutCase& l : kLayouts) {
    SCOPED_TRACE(l.name);
    std::vector<uint8_t> seg = freshSegment(l);
    shm::View v;
    ASSERT_TRUE(v.open(seg.data(), l.size));
    ASSERT_TRUE(shm::writeDefaultInfo(v));
    EXPECT_EQ(vbytes::loadU16Le(seg.data() + 36), 4660);
    // The number of records that follow. A reader needs it to stop after the second.
    EXPECT_EQ(vbytes::loadU16Le(seg.data() + 38), 2);
    EXPECT_EQ(std::memcmp(seg.data() + 48, rec, 32), 0);
    uint8_t rec1[32];
    std::memcpy(rec1, rec, 32);
    // The second record differs from the first in its port byte alone.
    rec1[0] = 1;
    EXPECT_EQ(std::memcmp(seg.data() + 80, rec1, 32), 0);
    EXPECT_EQ(seg[112], 0);                             // nothing behind the two records
    EXPECT_EQ(vbytes::loadU32Le(seg.data() + 40), 0u);  // pids untouched
  }
}

TEST(ShmView, RefusesDamagedHeaders) {
  const LayoutCase& l = kLayouts[0];
  struct Damage {
    const char* name;
    int word;  // -1: no change
    uint32_t value;
    uint32_t sizeCut;  // bytes taken off the reported segment size
  };
  // Each entry breaks one rule on an otherwise good header. The limits are missed by as little as
  // possible: 19998 is one word short, 1249 one byte short, and a cut of size - 35 leaves 35 of
  // the 36 header bytes. For the wrapping offset, 0xFFFFFFF0 + 1250 is 1234 in 32 bits and would
  // pass a careless end check.
  const Damage damages[] = {
      {"segment shorter than the areas", -1, 0, 1},
      {"segment shorter than the header", -1, 0, l.size - 35},
      {"LW area past the end", shm::kLwOffset, l.size - 100, 0},
      {"LW area too small", shm::kLwSize, 19998, 0},
      {"LB area too small", shm::kLbSize, 1249, 0},
      {"information area too small", shm::kInfoSize, 11, 0},
      {"information area inside the header", shm::kInfoOffset, 0, 0},
      {"LB inside the LW area", shm::kLbOffset, l.lwOffset + 1000, 0},
      {"LB over the information area", shm::kLbOffset, 36, 0},
      {"misaligned LW area", shm::kLwOffset, l.lwOffset + 2, 0},
      {"offset wrapping around", shm::kLbOffset, 0xFFFFFFF0u, 0},
      {"size wrapping around", shm::kInfoSize, 0xFFFFFFF0u, 0},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> seg = freshSegment(l);
    if (d.word >= 0) vbytes::storeU32Le(seg.data() + 4 * d.word, d.value);
    shm::View v;
    EXPECT_FALSE(v.open(seg.data(), l.size - d.sizeCut)) << d.name;
    // After a refusal the pointers must stay null, so that a caller who ignores the result does
    // not write into a wrong area.
    EXPECT_EQ(v.lw, nullptr) << d.name;
  }
  shm::View v;
  EXPECT_FALSE(v.open(nullptr, l.size));
}

// A real segment made as the supervisor makes it, checked against the size
// the system reports for it.
TEST(ShmView, CreatedSegment) {
  for (const LayoutCase& l : kLayouts) {
    SCOPED_TRACE(l.name);
    testkit::ScopedSegment seg(l.infoSize != build_const::kShmInfoSizeCurrent);
    ASSERT_TRUE(seg.ok()) << seg.error();
    EXPECT_EQ(testkit::segmentSize(seg.shmid()), static_cast<long>(l.size));
    shmid_ds ds{};
    ASSERT_EQ(shmctl(seg.shmid(), IPC_STAT, &ds), 0);
    // The mode field also carries status flags, so it is masked to the permission bits before the
    // comparison.
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
    void* p = shmat(seg.shmid(), nullptr, 0);
    // shmat reports failure with -1 cast to a pointer, not with null.
    ASSERT_NE(p, reinterpret_cast<void*>(-1));
    shm::View v;
    EXPECT_TRUE(v.open(p, l.size));
    EXPECT_EQ(v.lw, static_cast<uint8_t*>(p) + l.lwOffset);
    // The system fills a new segment with zeros, and open() must not have changed that.
    EXPECT_EQ(v.lwWord(9034), 0);
    shmdt(p);
  }
}

// The clean-up sweep removes what a dead test left and spares the ids of
// processes that still run.
TEST(ShmSegmentSweep, RemovesOnlyWhatEndedProcessesLeft) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  // Waiting reaps the child. Until then its pid would still exist as a zombie, and the owner would
  // not be gone.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  testkit::ShmIds orphan;
  std::string err;
  // The child's pid is passed as the owner, so these ids look like the remains of an ended test.
  ASSERT_TRUE(testkit::createSegment(false, orphan, &err, child)) << err;
  testkit::ScopedSegment mine;
  ASSERT_TRUE(mine.ok()) << mine.error();

  // At least 1, since other ended runs may have left entries in the same log.
  EXPECT_GE(testkit::sweepIpcLog(testkit::ipcLogPath()), 1);
  EXPECT_EQ(testkit::segmentSize(orphan.shmid), -1);
  EXPECT_EQ(semctl(orphan.semid, 0, GETVAL), -1);
  EXPECT_EQ(testkit::segmentSize(mine.shmid()), static_cast<long>(build_const::kShmSizeCurrent));
  // The living process keeps both ids, and its semaphore still has the free value 1.
  EXPECT_EQ(semctl(mine.semid(), 0, GETVAL), 1);
}

}  // namespace
