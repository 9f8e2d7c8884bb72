// A real segment and semaphore attached to the local areas, and an SRAM file
// of 128 KB, in a fresh panel root. Every test ends with the semaphore free.
#pragma once
#include <gtest/gtest.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/VBytes.h"
#include "core/regs/VRegAddr.h"
#include "plcgate/local_access.h"
#include "testkit/ShmSegment.h"
#include "testkit/SramFixture.h"

// Gives each test a shared memory segment with its semaphore, attached to the local areas, and a
// zeroed SRAM file. SetUp goes from segment to mapping to attachment, and TearDown undoes these in
// reverse after checking the semaphore's value. The helpers build addresses and read or write
// single words, low byte first, without taking the semaphore themselves.
class LocalAreaFixture : public SramFixture {
 protected:
  static constexpr uint32_t kSramBytes = 128 * 1024;
  // (131072 - 1024) / 2 - 1 = 65023, the last two-byte word when 1024 bytes of the file are left
  // out.
  static constexpr uint32_t kLastRw = (kSramBytes - 1024) / 2 - 1;

  void SetUp() override {
    SramFixture::SetUp();
    seg_ = std::make_unique<testkit::ScopedSegment>();
    ASSERT_TRUE(seg_->ok()) << seg_->error();
    void* p = shmat(seg_->shmid(), nullptr, 0);
    ASSERT_NE(p, reinterpret_cast<void*>(-1));
    base_ = static_cast<uint8_t*>(p);
    ASSERT_TRUE(local_mem_attach(base_, static_cast<uint32_t>(testkit::segmentSize(seg_->shmid())), seg_->semid()));
    ASSERT_TRUE(testkit::createSram(kSramBytes, uint8_t{0}));
  }

  void TearDown() override {
    // gtest runs TearDown even after a failed ASSERT in SetUp, so seg_ and base_ may still be
    // null.
    if (seg_ && seg_->ok()) {
      EXPECT_EQ(semValue(), 1) << "the semaphore was not given back";
    }
    local_mem_detach();
    if (base_) shmdt(base_);
    base_ = nullptr;
    seg_.reset();
    SramFixture::TearDown();
  }

  int semValue() const { return semctl(seg_->semid(), 0, GETVAL); }

  static VRegAddr addr(uint8_t regId, uint8_t regType, int64_t start, int count) {
    VRegAddr a{};
    a.addr_unit = 2;
    a.reg_type = regType;
    a.reg_id = regId;
    a.reg_addr_start = static_cast<uint32_t>(start);
    a.reg_data_width = static_cast<int16_t>(count);
    return a;
  }

  static uint16_t lw(uint32_t n) { return vbytes::loadU16Le(local_short + 2 * n); }
  static void setLw(uint32_t n, uint16_t v) { vbytes::storeU16Le(local_short + 2 * n, v); }
  // Low half in LW9000, high half in LW9001: -2 is stored as 0xFFFE and 0xFFFF.
  static void setIndex(int32_t index) {
    setLw(9000, static_cast<uint16_t>(index));
    setLw(9001, static_cast<uint16_t>(static_cast<uint32_t>(index) >> 16));
  }
  static void setSramWord(uint32_t byteOffset, uint16_t v) {
    ASSERT_TRUE(testkit::writeSram(byteOffset, {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}));
  }
  static uint16_t sramWord(uint32_t byteOffset) {
    const auto b = testkit::readSram(byteOffset, 2);
    // A short read must not reach loadU16Le, which needs two bytes.
    return b.size() == 2 ? vbytes::loadU16Le(b.data()) : 0xDEAD;
  }

  std::vector<uint8_t> segmentBytes() const {
    return std::vector<uint8_t>(base_, base_ + testkit::segmentSize(seg_->shmid()));
  }
  static std::vector<unsigned char> sramBytes() { return testkit::readSram(0, kSramBytes); }

  std::unique_ptr<testkit::ScopedSegment> seg_;
  uint8_t* base_ = nullptr;
};
