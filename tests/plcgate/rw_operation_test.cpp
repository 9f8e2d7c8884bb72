/*
 * Checks the arithmetic that changes a register value in place for read-modify-write requests. The
 * main test reads rows from a text file, builds an address record for each, lays the input out as
 * little-endian bytes and compares the resulting value and state, along with a guard byte behind
 * the value. The size of the value comes from the address record through rw_value_bytes, and
 * process_rw_operation changes both the buffer and the state in the operation, so inputs are
 * copied first. Further tests cover functions that change nothing, odd sizes, the BCD conversion
 * and the byte layout shared with VModeSetReg.
 */
#include "plcgate/rw_operation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/services/VModeSetReg.h"

namespace {

struct Case {
  std::string name;
  rw_operation op;
  int width = 0;
  int format = 0;
  uint32_t in = 0, out = 0;
  int32_t stateOut = 0;
  int line = 0;
};

// Base 0 accepts decimal and 0x forms. Going through 64 bits lets 0xFFFFFFFF be written for -1
// without being clamped to the largest 32-bit value. Text that is no number gives 0.
int32_t num(const std::string& s) { return static_cast<int32_t>(std::strtoll(s.c_str(), nullptr, 0)); }
uint32_t unum(const std::string& s) { return static_cast<uint32_t>(std::strtoull(s.c_str(), nullptr, 0)); }

// A file that can't be opened gives an empty list without an error, so the caller has to check for
// that.
std::vector<Case> loadCases() {
  std::ifstream f(RW_OPERATION_CASES);
  std::vector<Case> cases;
  std::string line;
  for (int n = 1; std::getline(f, line); ++n) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    // The empty test must come first, as w[0] does not exist on a blank line.
    if (w.empty() || w[0][0] == '#') continue;
    // One name, five operation fields, width, format, input, output and final state make 11. A
    // short row stops the run instead of being filled up with zeros.
    if (w.size() != 11) throw std::runtime_error("line " + std::to_string(n) + ": expected 11 columns");
    Case c;
    c.name = w[0];
    c.op = {num(w[1]), num(w[2]), num(w[3]), num(w[4]), num(w[5])};
    c.width = num(w[6]);
    c.format = num(w[7]);
    c.in = unum(w[8]);
    c.out = unum(w[9]);
    c.stateOut = num(w[10]);
    // Comment and blank lines are counted too, so the number matches the line in the file.
    c.line = n;
    cases.push_back(c);
  }
  return cases;
}

// Describes a single item. width goes into the register type, so 2 gives a two-byte value, 4 a
// four-byte value and 0 a bit held in one byte.
VRegAddr wordAddr(int width, int format) {
  VRegAddr a{};
  a.addr_unit = 2;
  a.reg_type = static_cast<uint8_t>(width);
  a.reg_id = 255;
  a.reg_data_width = 1;
  a.data_format = static_cast<uint8_t>(format);
  return a;
}

TEST(RwOperation, SharedCaseTable) {
  const std::vector<Case> cases = loadCases();
  ASSERT_FALSE(cases.empty()) << "no cases read from " << RW_OPERATION_CASES;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " (line " + std::to_string(c.line) + ")");
    const VRegAddr a = wordAddr(c.width, c.format);
    const int bytes = rw_value_bytes(a);
    ASSERT_GE(bytes, 1);
    uint8_t data[8] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8};
    // Taken before the value is stored. The filler bytes differ from one another, so a write of
    // the wrong size shows up just behind the value.
    const uint8_t guard = data[bytes];
    for (int i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(c.in >> (8 * i));
    rw_operation op = c.op;
    // The buffer size passed is the whole array, not the value's size, so staying within the value
    // is up to the function.
    ASSERT_EQ(process_rw_operation(a, data, sizeof data, &op), 1);
    uint32_t got = 0;
    for (int i = 0; i < bytes; ++i) got |= uint32_t{data[i]} << (8 * i);
    EXPECT_EQ(got, c.out) << std::hex << "0x" << got << " expected 0x" << c.out;
    EXPECT_EQ(op.state, c.stateOut);
    EXPECT_EQ(data[bytes], guard) << "wrote past the value";
    EXPECT_EQ(op.function, c.op.function);
    EXPECT_EQ(op.step, c.op.step);
    EXPECT_EQ(op.limit, c.op.limit);
    EXPECT_EQ(op.low_limit, c.op.low_limit);
  }
}

// What only the server does: the kinds that gui writes without reading (0, 7)
// and its pulse are plain "other" functions here.
TEST(RwOperation, ServerLeavesNonArithmeticFunctionsAlone) {
  // The result is still 1: it says the operation was acceptable, not that the value changed.
  for (int32_t f : {0, 7, 256, 255, -1}) {
    SCOPED_TRACE(f);
    uint8_t data[2] = {0x34, 0x12};
    rw_operation op{f, 42, 100, 0, 9};
    ASSERT_EQ(process_rw_operation(wordAddr(2, 0), data, sizeof data, &op), 1);
    EXPECT_EQ(vbytes::loadU16Le(data), 0x1234);
    EXPECT_EQ(op.state, 9);
  }
}

TEST(RwOperation, ValueSizeAndBcdCodeComeFromTheRecord) {
  VRegAddr a = wordAddr(2, 0x11);  // BCD, one BCD byte recorded: still 4 digits
  // As BCD this is 99, and adding 1 gives 100, stored as 00 01. With two digits only the hundred
  // would be lost.
  uint8_t data[4] = {0x99, 0x00, 0xEE, 0xEE};
  rw_operation op{8, 1, 1000, 0, 0};
  ASSERT_EQ(process_rw_operation(a, data, sizeof data, &op), 1);
  EXPECT_EQ(vbytes::loadU16Le(data), 0x0100);

  a = wordAddr(2, 0);
  a.reg_data_width = 2;  // two words: one 32-bit value
  EXPECT_EQ(rw_value_bytes(a), 4);
  // All four bytes have to change. Treated as a 16-bit value, the upper ff ff would stay and the
  // result would not be 7.
  vbytes::storeU32Le(data, 0xFFFFFFFF);
  op = {6, 1, 7, 0, 0};
  ASSERT_EQ(process_rw_operation(a, data, sizeof data, &op), 1);
  EXPECT_EQ(vbytes::loadU32Le(data), 7u);

  a.reg_data_width = 3;  // 6 bytes: no value, nothing stored
  EXPECT_EQ(rw_value_bytes(a), 0);
  vbytes::storeU32Le(data, 0x01020304);
  op = {2, 1, 10, 0, 0};
  ASSERT_EQ(process_rw_operation(a, data, sizeof data, &op), 1);
  EXPECT_EQ(vbytes::loadU32Le(data), 0x01020304u);

  a = wordAddr(0, 0);
  a.reg_data_width = 12;  // a bit run: its first byte
  EXPECT_EQ(rw_value_bytes(a), 1);

  a = wordAddr(4, 0);
  op = {2, 1, 10, 0, 0};
  // A buffer of 3 bytes can't hold the 4-byte value. This is a failure with result 0, unlike the
  // 6-byte record above, which has no value to work on and still gives 1.
  EXPECT_EQ(process_rw_operation(a, data, 3, &op), 0) << "a buffer shorter than the value was used";
  EXPECT_EQ(op.state, 0);
  EXPECT_EQ(process_rw_operation(a, data, sizeof data, nullptr), 0);
}

TEST(RwOperation, BcdConversionUsesTwoDigitsPerByte) {
  EXPECT_EQ(cvtBcdToBin(0x1234, 2), 1234u);
  EXPECT_EQ(cvtBcdToBin(0x12345678, 4), 12345678u);
  EXPECT_EQ(cvtBcdToBin(0x1234, 1), 34u);
  EXPECT_EQ(cvtBcdToBin(0x0A, 1), 10u) << "a nibble above 9 counts with its value";
  EXPECT_EQ(cvtBinToBcd(1234, 2), 0x1234u);
  // Digits that don't fit are dropped from the front: two bytes hold four digits, so 12345 keeps
  // 2345.
  EXPECT_EQ(cvtBinToBcd(12345, 2), 0x2345u);
  EXPECT_EQ(cvtBinToBcd(99999999, 4), 0x99999999u);
  // 4294967295 has ten digits and four bytes hold eight, so the leading 42 is dropped.
  EXPECT_EQ(cvtBinToBcd(0xFFFFFFFFu, 4), 0x94967295u);
  EXPECT_EQ(cvtBinToBcd(5, 0), 0u);
  EXPECT_EQ(cvtBcdToBin(0x99999999u, 9), 99999999u) << "bytes are capped at 4";
}

// gui's mode-set wire form carries exactly this record after the address.
TEST(RwOperation, ModeSetWireFormCarriesTheRecord) {
  VModeSetReg m;
  m.target.reg_id = 255;
  m.kind = 4;
  m.step = -3;
  m.limit = 0x12345678;
  m.lowerBound = -100;
  m.direction = 1;
  uint8_t wire[VModeSetReg::kWireBytes];
  m.toWire(wire);
  // The record follows directly behind the address. kind, lowerBound and direction on one side are
  // function, low_limit and state on the other; negative values show that the sign survives.
  EXPECT_EQ(rw_operation::load(wire + sizeof(VRegAddr)), (rw_operation{4, -3, 0x12345678, -100, 1}));
  const rw_operation op{8, 2, 30, 1, 0};
  op.store(wire + sizeof(VRegAddr));
  const VModeSetReg back = VModeSetReg::fromWire(wire);
  EXPECT_EQ(back.kind, 8);
  EXPECT_EQ(back.step, 2);
  EXPECT_EQ(back.limit, 30);
  EXPECT_EQ(back.lowerBound, 1);
  EXPECT_EQ(back.direction, 0);
  const uint8_t le[4] = {0x78, 0x56, 0x34, 0x12};
  // Written to the start of the buffer, so the limit, third of the four-byte fields, is at offset
  // 8. The plain byte comparison fixes the little-endian order, which a store and load pair alone
  // would not show.
  rw_operation{0, 0, 0x12345678, 0, 0}.store(wire);
  EXPECT_EQ(0, std::memcmp(wire + 8, le, 4));
}

}  // namespace
