#include "core/regs/VErwObj.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base/VBytes.h"
#include "core/link/VComBase.h"
#include "tests/core/regs/RecipeFileFixture.h"

namespace {

using V = std::vector<uint16_t>;
using B = std::vector<unsigned char>;
constexpr uint8_t kFRW = VRegAddr::kFRW, kFRB = VRegAddr::kFRB;

class RecipeFileTest : public RecipeFileFixture {};

// Where the map puts the first page of a fresh file: directory at D, the
// table and the page appended after it.
constexpr long long kFirstPage = 0x10000 + 2 * 4096;

TEST_F(RecipeFileTest, FrwDirectAreaAndMapLayout) {
  // A missing file reads as zeros and is not created by the read.
  int r = -1;
  EXPECT_EQ(get(words(kFRW, 40000, 1), &r), V{0});
  EXPECT_EQ(r, 1);
  EXPECT_EQ(sizeOf(kFrw), -1);

  // FRW 0 count 2 is file bytes 0..3.
  ASSERT_EQ(put(words(kFRW, 0, 2), {0x1234, 0x5678}), 1);
  EXPECT_EQ(bytesAt(kFrw, 0, 4), (B{0x34, 0x12, 0x78, 0x56}));
  EXPECT_EQ(sizeOf(kFrw), 4);
  EXPECT_EQ(modeOf(kFrw), 0600u);

  // FRW 40000 (byte 80000): direct area padded, then directory, table, page.
  ASSERT_EQ(put(words(kFRW, 40000, 1), {0xBEEF}), 1);
  EXPECT_EQ(sizeOf(kFrw), kFrwD + 3 * kBlk);
  EXPECT_EQ(bytesAt(kFrw, kFrwD, 4), (B{0x00, 0x10, 0x01, 0x00}));                  // directory entry 0 -> table
  EXPECT_EQ(bytesAt(kFrw, kFrwD + kBlk + 4 * 19, 4), (B{0x00, 0x20, 0x01, 0x00}));  // 80000 >> 12 = 19 -> page
  EXPECT_EQ(bytesAt(kFrw, kFirstPage + (80000 & 0xFFF), 2), (B{0xEF, 0xBE}));
  // A second write in the same page allocates nothing.
  ASSERT_EQ(put(words(kFRW, 40001, 1), {0xCAFE}), 1);
  EXPECT_EQ(sizeOf(kFrw), kFrwD + 3 * kBlk);
  EXPECT_EQ(get(words(kFRW, 39999, 3)), (V{0, 0xBEEF, 0xCAFE}));
  EXPECT_EQ(get(words(kFRW, 0, 2)), (V{0x1234, 0x5678}));

  // A range across D: its direct word at 65534, its mapped word in a new page.
  ASSERT_EQ(put(words(kFRW, 32767, 2), {0x1111, 0x2222}), 1);
  EXPECT_EQ(sizeOf(kFrw), kFrwD + 4 * kBlk);
  EXPECT_EQ(bytesAt(kFrw, kFrwD - 2, 2), (B{0x11, 0x11}));
  EXPECT_EQ(get(words(kFRW, 32766, 3)), (V{0, 0x1111, 0x2222}));

  // The dispatch of the macro entries reaches the same file.
  unsigned char w[2];
  ASSERT_EQ(VInComObj::LocalRead(kFRW, 2, 40000, 1, w, 0), 1);
  EXPECT_EQ(vbytes::loadU16Le(w), 0xBEEF);
}

TEST_F(RecipeFileTest, EmptyFileReadsZerosAndStaysEmpty) {
  writeFile(kFrw, "");
  EXPECT_EQ(get(words(kFRW, 40000, 4)), (V{0, 0, 0, 0}));
  EXPECT_EQ(get(words(kFRW, 0, 2)), (V{0, 0}));
  EXPECT_EQ(sizeOf(kFrw), 0);
  ASSERT_EQ(put(words(kFRW, 40000, 1), {7}), 1);
  EXPECT_EQ(sizeOf(kFrw), kFrwD + 3 * kBlk);
}

TEST_F(RecipeFileTest, ReadsPastAllocatedPagesAppendNothing) {
  setEmiMap({1});
  setMedia(1);
  ASSERT_EQ(put(words(kFRW, 40000, 1), {0xA1}), 1);
  ASSERT_EQ(put(words(VRegAddr::kERW0, 0x80000 + 10, 1), {0xA2}), 1);
  const std::string erw = "disk/sd/exmem/ERW0.erp";
  const std::string frwBefore = readFile(kFrw), erwBefore = readFile(erw);
  ASSERT_EQ(static_cast<long long>(erwBefore.size()), kErwD + 3 * kBlk);

  struct Row {
    uint8_t area;
    uint32_t start;
    int count;
  };
  const Row rows[] = {
      {kFRW, 40000 + 2048, 4},   // next page of the same table
      {kFRW, 0x200000 + 5, 3},   // another table (position >> 22 = 1)
      {kFRW, 0x7FFFFFF0, 16},    // the last table
      {kFRW, 40958, 4},          // half in the allocated page, half beyond it
      {kFRB, 0x400000 * 8, 16},  // bits of an unallocated page
      {VRegAddr::kERW0, 0x100000, 2},
      {VRegAddr::kERW0, 0x7FFFFFFF, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    const VRegAddr a = row.area == kFRB ? bits(row.area, row.start, row.count) : words(row.area, row.start, row.count);
    int r = -1;
    const V got = get(a, &r);
    EXPECT_EQ(r, 1);
    for (size_t i = 0; i < got.size(); ++i) {
      const bool written = row.area == kFRW && row.start + i == 40000;
      EXPECT_EQ(got[i], written ? 0xA1 : 0) << i;
    }
  }
  EXPECT_EQ(readFile(kFrw), frwBefore);
  EXPECT_EQ(readFile(erw), erwBefore);
}

TEST_F(RecipeFileTest, FrbChangesOnlyTheAddressedBits) {
  struct Row {
    uint32_t start;
    int count;
    unsigned char fill;
    uint16_t value;
    B expect;  // file bytes 0..3
  };
  const Row rows[] = {
      {13, 4, 0xFF, 0x0, {0xFF, 0x1F, 0xFE, 0xFF}},   {13, 4, 0x00, 0xF, {0x00, 0xE0, 0x01, 0x00}},
      {13, 4, 0x00, 0x5, {0x00, 0xA0, 0x00, 0x00}},   {0, 16, 0xAA, 0x1234, {0x34, 0x12, 0xAA, 0xAA}},
      {7, 10, 0x00, 0x3FF, {0x80, 0xFF, 0x01, 0x00}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    writeFile(kFrw, std::string(4, static_cast<char>(row.fill)));
    ASSERT_EQ(put(bits(kFRB, row.start, row.count), {row.value}), 1);
    EXPECT_EQ(bytesAt(kFrw, 0, 4), row.expect);
    // Read back: the first bit is bit 0, bits past the count are 0.
    EXPECT_EQ(get(bits(kFRB, row.start, row.count))[0], row.value);
  }
  writeFile(kFrw, std::string(4, '\xFF'));
  EXPECT_EQ(get(bits(kFRB, 13, 4))[0], 0x0F);

  // Bits across a page boundary of the map: bytes 0x10FFF and 0x11000.
  const uint32_t start = 0x10FFF * 8 + 4;
  ASSERT_EQ(put(bits(kFRB, start, 8), {0xA5}), 1);
  EXPECT_EQ(get(bits(kFRB, start, 8))[0], 0xA5);
  EXPECT_EQ(get(bits(kFRB, start - 4, 16))[0], 0x0A50);
}

TEST_F(RecipeFileTest, IndexedAreasAddLw9000) {
  setEmiMap({1, 2, 3});
  setMedia(7);
  setIndex(10);
  ASSERT_EQ(put(words(VRegAddr::kERWI2, 5, 1), {0x0E15}), 1);
  setIndex(0);
  EXPECT_EQ(get(words(VRegAddr::kERW2, 15, 1)), V{0x0E15});
  EXPECT_EQ(sizeOf("disk/usb2/exmem/ERW2.erp"), 32);

  setIndex(10);
  ASSERT_EQ(put(words(VRegAddr::kFRWI, 5, 1), {0x0F15}), 1);
  ASSERT_EQ(put(bits(VRegAddr::kFRBI, 3, 1), {1}), 1);  // FRB 3 + 16 x 10 = 163
  setIndex(0);
  EXPECT_EQ(get(words(kFRW, 15, 1)), V{0x0F15});
  EXPECT_EQ(get(bits(kFRB, 163, 1))[0], 1);
  EXPECT_EQ(get(bits(kFRB, 160, 16))[0], 0x0008);

  // An index that moves the start below 0 or past 2^32 - 1 is refused.
  const std::string before = readFile(kFrw);
  struct Row {
    VRegAddr a;
    int32_t index;
  };
  const Row rows[] = {
      {words(VRegAddr::kFRWI, 5, 1), -6},
      {words(VRegAddr::kFRWI, 0xFFFFFFFF, 1), 1},
      {bits(VRegAddr::kFRBI, 0xFFFFFF00, 1), 16},
      {words(VRegAddr::kERWI0, 3, 1), -4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    setIndex(row.index);
    int r = -1;
    get(row.a, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(put(row.a, {1}), 0);
  }
  EXPECT_EQ(readFile(kFrw), before);
  EXPECT_EQ(sizeOf("disk/sd/exmem/ERW0.erp"), -1);
}

TEST_F(RecipeFileTest, PositionsBeyond4GiBAreRefused) {
  setEmiMap({1});
  setMedia(1);
  const VRegAddr refused[] = {
      words(kFRW, 0x80000000, 1),    // byte 2^32
      words(kFRW, 0x7FFFFFFF, 2),    // ends at 2^32 + 1
      words(kFRW, 0xFFFFFFFF, 1),    // would wrap to byte 0xFFFFFFFE
      addr(kFRW, 4, 0x7FFFFFFF, 1),  // a double word over the end
      words(VRegAddr::kERW0, 0x80000000, 1),
      words(kFRW, 0, 0),  // no data
      words(kFRW, 0, -1),
  };
  for (const VRegAddr& a : refused) {
    SCOPED_TRACE(a.reg_addr_start);
    unsigned char buf[16] = {};
    EXPECT_EQ(VComObj::TheComObj(a)->recvCommDat(a, buf, 0, 0), 0);
    EXPECT_EQ(VComObj::TheComObj(a)->sendCommDat(a, buf, 0, 0), 0);
  }
  EXPECT_EQ(sizeOf(kFrw), -1);
  EXPECT_EQ(sizeOf("disk/sd/exmem/ERW0.erp"), -1);

  // The last word of the range is served: a table and a page of the last
  // directory entry.
  ASSERT_EQ(put(words(kFRW, 0x7FFFFFFF, 1), {0x5AA5}), 1);
  EXPECT_EQ(sizeOf(kFrw), kFrwD + 3 * kBlk);
  EXPECT_EQ(bytesAt(kFrw, kFrwD + 4 * 1023, 4), (B{0x00, 0x10, 0x01, 0x00}));
  EXPECT_EQ(bytesAt(kFrw, kFirstPage + 4094, 2), (B{0xA5, 0x5A}));
  EXPECT_EQ(get(words(kFRW, 0x7FFFFFFF, 1)), V{0x5AA5});
  EXPECT_EQ(get(words(kFRW, 0, 1)), V{0});
}

TEST_F(RecipeFileTest, ErwFollowsItsMediumAndItsBit) {
  setEmiMap({1, 2, 3});
  struct Row {
    uint8_t area;
    int bit;
    const char* file;
  };
  const Row rows[] = {
      {VRegAddr::kERW0, 1, "disk/sd/exmem/ERW0.erp"},
      {VRegAddr::kERW1, 2, "disk/usb1/exmem/ERW1.erp"},
      {VRegAddr::kERW2, 4, "disk/usb2/exmem/ERW2.erp"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    // The other media's bits do not make this one present.
    setMedia(7 & ~row.bit);
    EXPECT_EQ(put(words(row.area, 100, 1), {0x4242}), 0);
    EXPECT_EQ(sizeOf(row.file), -1);

    setMedia(row.bit);
    ASSERT_EQ(put(words(row.area, 100, 1), {0x4242}), 1);
    EXPECT_EQ(bytesAt(row.file, 200, 2), (B{0x42, 0x42}));
    EXPECT_EQ(modeOf(row.file), 0600u);
    ASSERT_EQ(put(words(row.area, 0x80000, 1), {0x4343}), 1);  // byte 1 MiB: the first mapped position
    EXPECT_EQ(sizeOf(row.file), kErwD + 3 * kBlk);
    EXPECT_EQ(get(words(row.area, 100, 1)), V{0x4242});

    // Bit clear: reads give zeros, writes are not done and leave the file.
    const std::string before = readFile(row.file);
    setMedia(0);
    int r = -1;
    EXPECT_EQ(get(words(row.area, 100, 1), &r), V{0});
    EXPECT_EQ(r, 1);
    EXPECT_EQ(put(words(row.area, 100, 1), {0x9999}), 0);
    EXPECT_EQ(readFile(row.file), before);
  }
}

TEST_F(RecipeFileTest, ErwEntryMustExistAndNameAMedium) {
  setMedia(7);
  struct Row {
    std::vector<uint32_t> devices;
    uint8_t area;
  };
  const Row rows[] = {
      {{}, VRegAddr::kERW0},     {{1, 1}, VRegAddr::kERW2},       {{0}, VRegAddr::kERW0},
      {{1, 4}, VRegAddr::kERW1}, {{0xFFFFFFFF}, VRegAddr::kERW0}, {{1, 2, 0x80000001}, VRegAddr::kERWI2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.area));
    setEmiMap(row.devices);
    const VRegAddr a = words(row.area, 4, 1);
    int r = -1;
    get(a, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(put(a, {1}), 0);
  }
  for (const char* m : {"disk/sd", "disk/usb1", "disk/usb2"})
    for (const char* f : {"/exmem/ERW0.erp", "/exmem/ERW1.erp", "/exmem/ERW2.erp"})
      EXPECT_EQ(sizeOf(std::string(m) + f), -1) << m << f;
}

TEST_F(RecipeFileTest, ConversionsWorkOnACopy) {
  // BCD in the file, binary for the caller, whose data stays as it was.
  unsigned char d[2];
  vbytes::storeU16Le(d, 1234);
  const VRegAddr bcd = words(kFRW, 10, 1, VRegAddr::kFmtBcd);
  ASSERT_EQ(VFrwObj::Instance()->sendCommDat(bcd, d, 0, 0), 1);
  EXPECT_EQ(vbytes::loadU16Le(d), 1234);
  EXPECT_EQ(bytesAt(kFrw, 20, 2), (B{0x34, 0x12}));
  EXPECT_EQ(get(bcd), V{1234});

  // One-hot: bit number 5 is stored as 0x0020.
  const VRegAddr hot = words(kFRW, 11, 1, VRegAddr::kFmtOneHot);
  vbytes::storeU16Le(d, 5);
  ASSERT_EQ(VFrwObj::Instance()->sendCommDat(hot, d, 0, 0), 1);
  EXPECT_EQ(vbytes::loadU16Le(d), 5);
  EXPECT_EQ(bytesAt(kFrw, 22, 2), (B{0x20, 0x00}));
  EXPECT_EQ(get(hot), V{5});

  // 3000 BCD words (6000 bytes, more than one conversion piece) across D.
  const uint32_t start = 32768 - 1000;
  V values(3000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>((i * 7) % 10000);
  B data(values.size() * 2);
  for (size_t i = 0; i < values.size(); ++i) vbytes::storeU16Le(&data[2 * i], values[i]);
  const B copy = data;
  const VRegAddr big = words(kFRW, start, 3000, VRegAddr::kFmtBcd);
  ASSERT_EQ(VFrwObj::Instance()->sendCommDat(big, data.data(), 0, 0), 1);
  EXPECT_EQ(data, copy);
  EXPECT_EQ(get(big), values);
  EXPECT_EQ(get(words(kFRW, start, 3000)).at(2999), 0x0993);        // 2999 * 7 % 10000 = 993 in BCD
  EXPECT_EQ(bytesAt(kFrw, 2 * (start + 999), 2), (B{0x93, 0x69}));  // the last direct word: 6993
}

TEST_F(RecipeFileTest, DamagedMapIsRefused) {
  struct Row {
    const char* what;
    uint32_t dirEntry;
  };
  const Row rows[] = {
      {"points into the direct area", 100},
      {"points into the directory", 0x10000 + 8},
      {"points past the end", 0x10000 + 40 * 4096},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string file(static_cast<size_t>(kFrwD + 2 * kBlk), '\0');
    vbytes::storeU32Le(&file[static_cast<size_t>(kFrwD)], row.dirEntry);
    writeFile(kFrw, file);
    int r = -1;
    get(words(kFRW, 40000, 1), &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(put(words(kFRW, 40000, 1), {1}), 0);
    EXPECT_EQ(readFile(kFrw), file);
    // The direct area is still served.
    EXPECT_EQ(put(words(kFRW, 1, 1), {2}), 1);
  }
}

TEST_F(RecipeFileTest, FourWritersLoseNoWrite) {
  // Every write lands in a page of its own, a new table every 16, so the
  // threads allocate map blocks against each other; the FRB writes share
  // bytes and need their read-modify-write whole.
  constexpr int kThreads = 4, kWrites = 64;
  auto pos = [](int t, int i) { return 40000u + static_cast<uint32_t>(i * kThreads + t) * 2048u * 64u; };
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        if (put(words(kFRW, pos(t, i), 1), {static_cast<uint16_t>(t << 8 | i)}) != 1) ++failures[t];
        if (put(bits(kFRB, static_cast<uint32_t>(i * 8 + t), 1), {1}) != 1) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kWrites; ++i) ASSERT_EQ(get(words(kFRW, pos(t, i), 1))[0], t << 8 | i) << t << " " << i;
  EXPECT_EQ(bytesAt(kFrw, 0, kWrites), B(kWrites, 0x0F));
  // 256 pages over 16 tables (64 pages of 256 KiB each per 4 MiB table): one
  // block each, none allocated twice.
  EXPECT_EQ(sizeOf(kFrw), kFrwD + kBlk + 16 * kBlk + 256 * kBlk);
}

TEST_F(RecipeFileTest, PaddingHelpers) {
  const int fd = open(path("pad.bin").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "x", 1), 1);
  EXPECT_EQ(VErwObj::padZeros(fd, 40000), 1);
  EXPECT_EQ(sizeOf("pad.bin"), 40000);
  EXPECT_EQ(VErwObj::fillDefDat(fd, 100), 1);  // never shortens
  EXPECT_EQ(sizeOf("pad.bin"), 40000);
  close(fd);
  const std::string all = readFile("pad.bin");
  EXPECT_EQ(all[0], 'x');
  EXPECT_EQ(all.find_first_not_of('\0', 1), std::string::npos);
}

}  // namespace
