/*
 * Checks the byte-order helpers and the bounds-checked reader built for parsing records. Loads and
 * stores are tried in both byte orders at unaligned addresses. The reader advances through a span
 * and keeps a sticky failure state: once a read does not fit, later calls fail and numeric reads
 * return 0, so a caller can read a whole record and ask ok() once at the end.
 */
#include "core/base/VBytes.h"

#include <gtest/gtest.h>

using namespace vbytes;

namespace {
// Some bytes have the top bit set, so a wrong sign extension would change the results.
const unsigned char kBytes[] = {0x01, 0x82, 0x03, 0xF4, 0x05, 0x06, 0x07, 0x88, 0x09};
}

TEST(VBytes, LoadsBothOrdersAtAnyOffset) {
  // Offset 1 is odd on purpose: the loads must not depend on alignment.
  EXPECT_EQ(loadU8(kBytes + 1), 0x82);
  EXPECT_EQ(loadU16Le(kBytes + 1), 0x0382);
  EXPECT_EQ(loadU16Be(kBytes + 1), 0x8203);
  EXPECT_EQ(loadI16Le(kBytes + 0), static_cast<int16_t>(0x8201));
  EXPECT_EQ(loadI16Be(kBytes + 1), static_cast<int16_t>(0x8203));
  EXPECT_EQ(loadU32Le(kBytes + 1), 0x05F40382u);
  EXPECT_EQ(loadU32Be(kBytes + 1), 0x8203F405u);
  EXPECT_EQ(loadI32Le(kBytes + 0), static_cast<int32_t>(0xF4038201u));
  EXPECT_EQ(loadI32Be(kBytes + 3), static_cast<int32_t>(0xF4050607u));
  // Eight bytes from offset 1 reach exactly to the last element of the array.
  EXPECT_EQ(loadU64Le(kBytes + 1), 0x0988070605F40382ull);
  EXPECT_EQ(loadU64Be(kBytes + 1), 0x8203F40506078809ull);
}

TEST(VBytes, StoresInvertLoads) {
  // The fields start at b[1], so b[0] stays as a guard that is checked before storeU8 writes to
  // it.
  unsigned char b[9] = {};
  storeU16Le(b + 1, 0xBEEF);
  EXPECT_EQ(b[1], 0xEF);
  EXPECT_EQ(b[2], 0xBE);
  storeU16Be(b + 1, 0xBEEF);
  EXPECT_EQ(b[1], 0xBE);
  // Negative values must survive the way through unsigned bytes and back.
  storeI16Le(b + 1, -2);
  EXPECT_EQ(loadI16Le(b + 1), -2);
  storeI16Be(b + 1, -3);
  EXPECT_EQ(loadI16Be(b + 1), -3);
  storeU32Le(b + 1, 0x11223344);
  EXPECT_EQ(b[1], 0x44);
  EXPECT_EQ(b[4], 0x11);
  storeU32Be(b + 1, 0x11223344);
  EXPECT_EQ(b[1], 0x11);
  storeI32Le(b + 1, -5);
  EXPECT_EQ(loadI32Le(b + 1), -5);
  storeI32Be(b + 1, -6);
  EXPECT_EQ(loadI32Be(b + 1), -6);
  storeU64Le(b + 1, 0x0102030405060708ull);
  EXPECT_EQ(b[1], 0x08);
  EXPECT_EQ(b[8], 0x01);
  storeU64Be(b + 1, 0x0102030405060708ull);
  EXPECT_EQ(loadU64Be(b + 1), 0x0102030405060708ull);
  EXPECT_EQ(b[0], 0);  // nothing written before the field
  storeU8(b, 0x7F);
  EXPECT_EQ(b[0], 0x7F);
}

TEST(VByteReader, ReadsInOrder) {
  // The reads take 1 + 2 + 2 + 4 bytes, exactly the nine there are, so reaching the end is not a
  // failure.
  VByteReader r(kBytes, sizeof kBytes);
  EXPECT_EQ(r.u8(), 0x01);
  EXPECT_EQ(r.u16le(), 0x0382);
  EXPECT_EQ(r.i16be(), static_cast<int16_t>(0xF405));
  EXPECT_EQ(r.u32be(), 0x06078809u);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.pos(), 9u);
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(VByteReader, ShortReadFailsWithoutMovingAndSticks) {
  VByteReader r(kBytes, 5);
  EXPECT_TRUE(r.skip(2));
  // A partial value is not returned, and the position stays at 2, where the failed read began.
  EXPECT_EQ(r.u32le(), 0u);  // only 3 bytes left
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.pos(), 2u);
  // Once failed, reads that would fit fail too.
  EXPECT_EQ(r.u8(), 0u);
  EXPECT_EQ(r.take(1), nullptr);
  // Even going back to the start does not clear the failure; a new reader is needed.
  EXPECT_FALSE(r.seek(0));
}

TEST(VByteReader, BoundsOfSkipSeekTakeAndBytes) {
  {
    VByteReader r(kBytes, sizeof kBytes);
    EXPECT_TRUE(r.seek(9));  // the end is a valid position
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_FALSE(r.seek(10));
    EXPECT_FALSE(r.ok());
  }
  {
    VByteReader r(kBytes, sizeof kBytes);
    EXPECT_FALSE(r.skip(SIZE_MAX));  // no wrap-around of pos + n
    EXPECT_FALSE(r.ok());
  }
  {
    VByteReader r(kBytes, sizeof kBytes);
    unsigned char out[4] = {};
    EXPECT_TRUE(r.bytes(out, 4));
    EXPECT_EQ(out[3], 0xF4);
    // take returns a pointer into the source span rather than a copy, so the result is valid only
    // as long as the source.
    EXPECT_EQ(r.take(5), kBytes + 4);
    // The reader is at the end here: reading zero bytes still succeeds, reading one does not.
    EXPECT_TRUE(r.bytes(out, 0));
    EXPECT_FALSE(r.bytes(out, 1));
  }
  {
    // The given length of 100 is ignored when the pointer is null, so nothing is dereferenced.
    VByteReader r(nullptr, 100);  // a null span holds nothing
    EXPECT_EQ(r.size(), 0u);
    EXPECT_EQ(r.i32le(), 0);
    EXPECT_FALSE(r.ok());
  }
  {
    VByteReader r(kBytes, 8);
    // This uses up all 8 bytes, so the next read must fail.
    EXPECT_EQ(r.u64le(), 0x88070605F4038201ull);
    EXPECT_EQ(r.i32le(), 0);
    EXPECT_FALSE(r.ok());
  }
}
