/*
 * Checks the link protocol from both ends: request builders, strict and lenient request readers,
 * reply parsing, and block answers holding a record for each address asked. A frame is a ten-byte
 * head with the little-endian length L at bytes 8 and 9, then the command at byte 10, the body and
 * a one-byte sum, 10 + L bytes in total. Expected and broken frames are put together by small
 * helpers here, apart from the code under test, so a layout error on either side shows as a
 * mismatch. Block answers are written by one class and walked by another, and both must agree on
 * offsets counted from the command byte.
 */
#include "core/link/VLinkFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/base/VBytes.h"
#include "core/services/VModeSetReg.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Addresses a range of 16-bit registers: each of the count items takes two data bytes, so 8 of
// them make 16 in serverDataBytes. The count is narrowed to 16 bits.
VRegAddr word(uint8_t station, uint32_t start, int count = 1) {
  VRegAddr a{};
  a.station = station;
  a.deviceport_id = 1;
  a.plc_id = 2;
  a.addr_unit = 2;
  a.reg_type = 2;
  a.reg_id = 3;
  a.reg_addr_start = start;
  a.reg_data_width = static_cast<int16_t>(count);
  return a;
}

// The 16-byte wire form comes from VRegAddr::store itself, so the frame tests check where an
// address is placed, not how its fields are encoded.
Bytes addrBytes(const VRegAddr& a) {
  Bytes b(16);
  a.store(b.data());
  return b;
}

// L counts the command, the body and the sum, hence size + 2. The sum starts at byte 10, leaves
// out the head and keeps the low 8 bits. For frameOf(5, {1, 0}) L is 4, the sum is 6 and the frame
// has 14 bytes.
Bytes frameOf(uint8_t cmd, const Bytes& body) {
  Bytes f = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, cmd};
  vbytes::storeU16Le(&f[8], static_cast<uint16_t>(body.size() + 2));
  f.insert(f.end(), body.begin(), body.end());
  unsigned sum = 0;
  for (size_t i = 10; i < f.size(); ++i) sum += f[i];
  f.push_back(static_cast<unsigned char>(sum));
  return f;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(VLinkFrame, ReadRequestIsTwentyEightBytes) {
  const VRegAddr a = word(7, 100);
  unsigned char out[VLinkFrame::kBufBytes];
  // 11 bytes up to the command, 16 of address and 1 of sum make 28, and L is 18 or 0x12. The sum
  // is recomputed here by hand instead of through frameOf, so the helper's rule is checked as
  // well.
  ASSERT_EQ(VLinkFrame::buildAddrRequest(VLinkFrame::kRead, a, out, sizeof out), 28u);
  const Bytes expect = cat({{1, 0, 0, 0, 0, 0, 0, 0, 0x12, 0, 4}, addrBytes(a)});
  EXPECT_EQ(Bytes(out, out + 27), expect);
  unsigned sum = 0;
  for (int i = 10; i < 27; ++i) sum += out[i];
  EXPECT_EQ(out[27], static_cast<unsigned char>(sum));
}

TEST(VLinkFrame, RequestLengthsAndBodies) {
  const VRegAddr a = word(7, 100), b = word(7, 200, 3);
  const VRegAddr list[2] = {a, b};
  VModeSetReg m;
  m.target = a;
  m.kind = VModeSetReg::kSwing;
  m.step = -2;
  m.limit = 0x01020304;
  m.lowerBound = 5;
  m.direction = 1;
  const Bytes data = {0x11, 0x22};
  // The operation is five little-endian 32-bit values in the order kind, step, limit, lower bound,
  // direction. Step -2 becomes FE FF FF FF and limit 0x01020304 becomes 4 3 2 1.
  const Bytes op = {4, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1, 5, 0, 0, 0, 1, 0, 0, 0};
  using Build = std::function<size_t(unsigned char*, size_t)>;
  // L follows from the body: a list of two addresses gives 2 + 1 count byte + 32 = 35, a write of
  // two bytes 2 + 16 + 2 = 20, and a read-modify-write 2 + 16 + 20 = 38.
  struct Case {
    const char* what;
    Build build;
    int len;  // L
    Bytes expect;
  } cases[] = {
      {"register", [&](auto o, auto c) { return VLinkFrame::buildAddrList(1, list, 2, o, c); }, 35,
       frameOf(1, cat({{2}, addrBytes(a), addrBytes(b)}))},
      {"unregister", [&](auto o, auto c) { return VLinkFrame::buildAddrList(2, list, 2, o, c); }, 35,
       frameOf(2, cat({{2}, addrBytes(a), addrBytes(b)}))},
      {"block read", [&](auto o, auto c) { return VLinkFrame::buildAddrList(19, list, 1, o, c); }, 19,
       frameOf(19, cat({{1}, addrBytes(a)}))},
      {"poll read", [&](auto o, auto c) { return VLinkFrame::buildAddrRequest(6, a, o, c); }, 18,
       frameOf(6, addrBytes(a))},
      {"poll write", [&](auto o, auto c) { return VLinkFrame::buildAddrRequest(7, a, o, c); }, 18,
       frameOf(7, addrBytes(a))},
      {"write", [&](auto o, auto c) { return VLinkFrame::buildWrite(a, data.data(), data.size(), o, c); }, 20,
       frameOf(5, cat({addrBytes(a), data}))},
      {"read-modify-write", [&](auto o, auto c) { return VLinkFrame::buildRmw(9, m, o, c); }, 38,
       frameOf(9, cat({addrBytes(a), op}))},
      {"poll read-modify-write", [&](auto o, auto c) { return VLinkFrame::buildRmw(10, m, o, c); }, 38,
       frameOf(10, cat({addrBytes(a), op}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char out[VLinkFrame::kBufBytes];
    const size_t n = c.build(out, sizeof out);
    ASSERT_EQ(n, c.expect.size());
    EXPECT_EQ(vbytes::loadU16Le(out + 8), c.len);
    EXPECT_EQ(Bytes(out, out + n), c.expect);
    EXPECT_EQ(VLinkFrame::checkFrame(out, n), 1);
  }
}

TEST(VLinkFrame, ModeSetRecordIsThirtySixBytes) {
  VModeSetReg m;
  m.target = word(9, 0x01020304);
  m.kind = 3;
  m.step = 10;
  m.limit = -1;
  m.lowerBound = 0x7FFFFFFF;
  m.direction = 0;
  unsigned char out[VLinkFrame::kBufBytes];
  // The record is the 16-byte address followed by the 20-byte operation, 36 bytes in all, and with
  // 11 bytes in front and the sum behind the frame is 48.
  ASSERT_EQ(VLinkFrame::buildRmw(9, m, out, sizeof out), 48u);
  VLinkFrame::Request r;
  ASSERT_EQ(VLinkFrame::parseRequest(out, 48, &r), 1);
  EXPECT_EQ(r.addr, m.target);
  // modeSet covers the record from its address on, which is why fromWire can restore the target as
  // well as the signed limits.
  const VModeSetReg back = VModeSetReg::fromWire(r.modeSet);
  EXPECT_EQ(back.target, m.target);
  EXPECT_EQ(back.kind, 3);
  EXPECT_EQ(back.step, 10);
  EXPECT_EQ(back.limit, -1);
  EXPECT_EQ(back.lowerBound, 0x7FFFFFFF);
}

TEST(VLinkFrame, BuildersRefuseWhatDoesNotFit) {
  // The buffer is 16 bytes larger than a frame may be, so a refusal of 8165 data bytes comes from
  // the frame limit and not from the capacity passed in.
  static unsigned char out[VLinkFrame::kBufBytes + 16];
  const VRegAddr a = word(1, 0);
  Bytes data(8165, 0x5A);
  EXPECT_EQ(VLinkFrame::buildWrite(a, data.data(), 8165, out, sizeof out), 0u);
  // 11 + 16 + 8164 + 1 is exactly 8192, the largest frame; one more data byte would make 8193.
  EXPECT_EQ(VLinkFrame::buildWrite(a, data.data(), 8164, out, sizeof out), VLinkFrame::kBufBytes);
  EXPECT_EQ(VLinkFrame::frameSize(out, VLinkFrame::kBufBytes), 8192);
  EXPECT_EQ(VLinkFrame::buildAddrRequest(4, a, out, 27), 0u);
  // 256 addresses would fit the buffer with 4096 bytes, but the count travels in one byte. The
  // pointer leads to a single address, so a bad count has to be refused before the list is read.
  EXPECT_EQ(VLinkFrame::buildAddrList(1, &a, 256, out, sizeof out), 0u);
  EXPECT_EQ(VLinkFrame::buildAddrList(1, &a, -1, out, sizeof out), 0u);
}

// The result has three meanings: 0 asks for more bytes because the length field is not complete, a
// positive value is the whole frame size 10 + L, and -1 means these bytes cannot start a frame. L
// must be at least 2 for command and sum, and at most 0x1FF6, since 8182 + 10 = 8192.
TEST(VLinkFrame, FrameSizeChecksTheHead) {
  struct Case {
    const char* what;
    Bytes head;
    int size;
  } cases[] = {
      {"short", {1, 0, 0, 0, 0, 0, 0, 0, 2}, 0},
      {"minimal", {1, 0, 0, 0, 0, 0, 0, 0, 2, 0}, 12},
      {"largest", {1, 0, 0, 0, 0, 0, 0, 0, 0xF6, 0x1F}, 8192},
      {"one beyond the buffer", {1, 0, 0, 0, 0, 0, 0, 0, 0xF7, 0x1F}, -1},
      {"L 1", {1, 0, 0, 0, 0, 0, 0, 0, 1, 0}, -1},
      {"L 0xFFFF", {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, -1},
      {"first byte 2", {2, 0, 0, 0, 0, 0, 0, 0, 2, 0}, -1},
      {"a non-zero pad byte", {1, 0, 0, 0, 0, 0, 0, 9, 2, 0}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(VLinkFrame::frameSize(c.head.data(), c.head.size()), c.size) << c.what;
}

TEST(VLinkFrame, ParseRequestRoundTripsAndRefusesOddBodies) {
  const VRegAddr list[3] = {word(1, 1), word(1, 2), word(1, 3)};
  unsigned char out[VLinkFrame::kBufBytes];
  const size_t n = VLinkFrame::buildAddrList(19, list, 3, out, sizeof out);
  VLinkFrame::Request r;
  ASSERT_EQ(VLinkFrame::parseRequest(out, n, &r), 1);
  EXPECT_EQ(r.cmd, 19);
  ASSERT_EQ(r.count, 3);
  EXPECT_EQ(r.listAddr(2), list[2]);
  const unsigned char data[3] = {7, 8, 9};
  const size_t w = VLinkFrame::buildWrite(list[0], data, 3, out, sizeof out);
  ASSERT_EQ(VLinkFrame::parseRequest(out, w, &r), 1);
  // The write carries no data length of its own: it is what remains of the body after the 16
  // address bytes.
  EXPECT_EQ(r.dataLen, 3u);
  EXPECT_EQ(r.data[2], 9);

  // frameOf gives these frames a matching L and sum, so each can be refused only for its command
  // or for a body size that does not suit it.
  const Bytes bad[] = {
      frameOf(19, cat({{2}, addrBytes(list[0])})),  // count says 2, one address
      frameOf(4, cat({addrBytes(list[0]), {0}})),   // a byte too many
      frameOf(9, addrBytes(list[0])),               // no operation
      frameOf(5, {1, 2, 3}),                        // shorter than an address
      frameOf(77, addrBytes(list[0])),              // unknown command
  };
  for (const Bytes& f : bad) EXPECT_EQ(VLinkFrame::parseRequest(f.data(), f.size(), &r), 0);
  Bytes wrongSum = frameOf(4, addrBytes(list[0]));
  wrongSum.back() ^= 1;
  EXPECT_EQ(VLinkFrame::parseRequest(wrongSum.data(), wrongSum.size(), &r), 0);
}

// The server's form: it framed the stream and checked the sum itself, so
// only 10 + L == held counts; a longer body is accepted, a short one is told
// apart from an unknown command.
TEST(VLinkFrame, ViewRequestTakesLongBodiesAndTellsShortOnes) {
  const VRegAddr a = word(1, 7);
  // Every operation byte is 3, which lets the end of this test recognize the operation inside the
  // record.
  const Bytes op(20, 3);
  Bytes badHead = frameOf(4, addrBytes(a));
  // A non-zero head byte is no reason for viewRequest to refuse, as it looks at the length and
  // what follows.
  badHead[3] = 9;
  Bytes wrongSum = frameOf(6, addrBytes(a));
  wrongSum.back() ^= 1;
  Bytes trailing = frameOf(4, addrBytes(a));
  // Added after L was written, so the held size is one above 10 + L. That is different from extra
  // bytes inside the body, which L includes.
  trailing.push_back(0);
  // A result of 1 is a usable request, -1 a known command whose body is too short, and 0 no
  // request at all. A block read with count 2 needs 1 + 32 bytes but has 17, so it gives -1; with
  // count 1 and two spare bytes its 19 are enough. The last row holds 11 bytes while L promises
  // 12.
  struct Case {
    const char* what;
    Bytes frame;
    int result;
    size_t bodyLen;
    int count;       // list commands
    size_t dataLen;  // command 5
  } cases[] = {
      {"cache read", frameOf(3, addrBytes(a)), 1, 16, 0, 0},
      {"cache or read, two extra bytes", frameOf(8, cat({addrBytes(a), {5, 6}})), 1, 18, 0, 0},
      {"read one byte short", frameOf(4, Bytes(15, 0)), -1, 15, 0, 0},
      {"poll write, empty body", frameOf(7, {}), -1, 0, 0, 0},
      {"write without data", frameOf(5, addrBytes(a)), 1, 16, 0, 0},
      {"write with data", frameOf(5, cat({addrBytes(a), {1, 2, 3}})), 1, 19, 0, 3},
      {"write shorter than an address", frameOf(5, {1, 2, 3}), -1, 3, 0, 0},
      {"rmw without a whole operation", frameOf(9, cat({addrBytes(a), Bytes(19, 0)})), -1, 35, 0, 0},
      {"poll rmw with an extra byte", frameOf(10, cat({addrBytes(a), op, {0}})), 1, 37, 0, 0},
      {"block read, count beyond the body", frameOf(19, cat({{2}, addrBytes(a)})), -1, 17, 0, 0},
      {"block read, bytes after the list", frameOf(19, cat({{1}, addrBytes(a), {9, 9}})), 1, 19, 1, 0},
      {"register, no count byte", frameOf(1, {}), -1, 0, 0, 0},
      {"unregister, none", frameOf(2, {0}), 1, 1, 0, 0},
      {"head bytes are the caller's", badHead, 1, 16, 0, 0},
      {"the sum is the caller's", wrongSum, 1, 16, 0, 0},
      {"unknown command", frameOf(11, addrBytes(a)), 0, 0, 0, 0},
      {"a byte beyond 10 + L", trailing, 0, 0, 0, 0},
      {"no command", {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 4}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VLinkFrame::Request r;
    ASSERT_EQ(VLinkFrame::viewRequest(c.frame.data(), c.frame.size(), &r), c.result);
    // With 0 nothing in the request may be relied on. With -1 the command and body length are
    // still filled in, so a caller can tell which command came short.
    if (c.result == 0) continue;
    EXPECT_EQ(r.cmd, c.frame[10]);
    EXPECT_EQ(r.bodyLen, c.bodyLen);
    if (c.result < 0) continue;
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.dataLen, c.dataLen);
    // The list commands carry a count and addresses in place of a single address, so r.addr is not
    // compared for them. A count of 0 is valid and leaves no element to read.
    if (r.cmd == 1 || r.cmd == 2 || r.cmd == 19) {
      if (r.count) {
        EXPECT_EQ(r.listAddr(0), a);
      }
      continue;
    }
    EXPECT_EQ(r.addr, a);
    if (r.cmd == 5 && r.dataLen) {
      EXPECT_EQ(r.data[2], 3);
    }
    if (r.cmd == 10) {
      ASSERT_NE(r.modeSet, nullptr);
      // Index 16 is the first operation byte, right behind the address at the start of the record.
      EXPECT_EQ(r.modeSet[16], 3);
    }
  }
}

TEST(VLinkFrame, RepliesAndTheirStatusKinds) {
  using R = VLinkFrame::Reply;
  Bytes withExtra = frameOf(4, {1, 2, 0, 0x34, 0x12});
  // Appended behind a complete frame, so unlike viewRequest's long bodies it lies outside L and
  // the reply is bad.
  withExtra.push_back(0);
  Bytes wrongSum = frameOf(5, {1, 0});
  wrongSum.back() ^= 0x80;
  // The first body byte tells success from failure. After 1 a read brings a 16-bit length and
  // data; after 0 comes a code, where 1 means pending. The kind depends on the command too: code 4
  // gives kind 2 for a read but 0 for a write. Registering has a lone status byte and needs no
  // code, while a read with 0 and no code is bad.
  struct Case {
    const char* what;
    uint8_t cmd;
    Bytes answer;
    R::Outcome outcome;
    int kind;  // -1: bad, no kind
  } cases[] = {
      {"read data", 4, frameOf(4, {1, 2, 0, 0x34, 0x12}), R::kOk, 1},
      {"poll read data", 6, frameOf(6, {1, 2, 0, 0x34, 0x12}), R::kOk, 1},
      {"read pending", 4, frameOf(4, {0, 1}), R::kPending, 0},
      {"read code 2", 4, frameOf(4, {0, 2}), R::kRefused, 2},
      {"read code 3", 6, frameOf(6, {0, 3}), R::kRefused, 3},
      {"read code 4 is no response", 4, frameOf(4, {0, 4}), R::kRefused, 2},
      {"read code 9", 4, frameOf(4, {0, 9}), R::kRefused, 0},
      {"write done", 5, frameOf(5, {1, 0}), R::kOk, 1},
      {"write done, no second byte", 7, frameOf(7, {1}), R::kOk, 1},
      {"write pending", 5, frameOf(5, {0, 1}), R::kPending, 0},
      {"write code 2", 5, frameOf(5, {0, 2}), R::kRefused, 2},
      {"write code 3", 7, frameOf(7, {0, 3}), R::kRefused, 3},
      {"write code 4 is no kind", 5, frameOf(5, {0, 4}), R::kRefused, 0},
      {"rmw done", 9, frameOf(9, {1, 1}), R::kOk, 1},
      {"rmw code 4", 10, frameOf(10, {0, 4}), R::kRefused, 0},
      {"register accepted", 1, frameOf(1, {1}), R::kOk, 1},
      {"unregister refused", 2, frameOf(2, {0}), R::kRefused, 0},
      {"data length above the request", 4, frameOf(4, {1, 3, 0, 0x34, 0x12, 0}), R::kOk, 1},
      {"data length below the request", 4, frameOf(4, {1, 1, 0, 0x34}), R::kBad, -1},
      {"data beyond the frame", 4, frameOf(4, {1, 2, 0, 0x34}), R::kBad, -1},
      {"wrong command", 4, frameOf(5, {1, 2, 0, 0x34, 0x12}), R::kBad, -1},
      {"wrong sum", 5, wrongSum, R::kBad, -1},
      {"bytes beyond the frame", 4, withExtra, R::kBad, -1},
      {"no status byte", 5, frameOf(5, {}), R::kBad, -1},
      {"code missing", 4, frameOf(4, {0}), R::kBad, -1},
      {"rmw done without direction", 9, frameOf(9, {1}), R::kBad, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The last argument is the number of data bytes wanted. A read may bring more, such as 3 for
    // 2, but not fewer. Replies to writes and registrations pass with it too although they carry
    // no data.
    const R r = VLinkFrame::parseReply(c.cmd, c.answer.data(), c.answer.size(), 2);
    EXPECT_EQ(r.outcome, c.outcome);
    if (c.kind >= 0) {
      EXPECT_EQ(VLinkFrame::statusKind(c.cmd, r), c.kind);
    }
  }
  const Bytes data = frameOf(4, {1, 2, 0, 0x34, 0x12});
  const R r = VLinkFrame::parseReply(4, data.data(), data.size(), 2);
  ASSERT_EQ(r.dataLen, 2);
  EXPECT_EQ(vbytes::loadU16Le(r.data), 0x1234);
  // A double word addressed in bytes at an unaligned start: the server sends
  // the next one too; the first four bytes are the value.
  const Bytes two = frameOf(6, {1, 8, 0, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB, 0xCC, 0xDD});
  const R u = VLinkFrame::parseReply(6, two.data(), two.size(), 4);
  ASSERT_EQ(u.outcome, R::kOk);
  EXPECT_EQ(vbytes::loadU32Le(u.data), 0x12345678u);
  const Bytes rmw = frameOf(9, {1, 1});
  // A finished read-modify-write returns the new direction in its second byte, so for this command
  // that byte may not be missing, whereas a write may end after the status.
  EXPECT_EQ(VLinkFrame::parseReply(9, rmw.data(), rmw.size(), -1).direction, 1);
}

// The bodies are {1, length, data} for data, {0, code} for a code, {1, direction} for a finished
// operation and one status byte for registration, the same forms that parseReply accepts above.
TEST(VLinkFrame, AnswerBuildersMatchTheParser) {
  unsigned char out[VLinkFrame::kBufBytes];
  const unsigned char d[2] = {0x34, 0x12};
  size_t n = VLinkFrame::buildDataAnswer(4, d, 2, out, sizeof out);
  EXPECT_EQ(Bytes(out, out + n), frameOf(4, {1, 2, 0, 0x34, 0x12}));
  n = VLinkFrame::buildCodeAnswer(5, 3, out, sizeof out);
  EXPECT_EQ(Bytes(out, out + n), frameOf(5, {0, 3}));
  n = VLinkFrame::buildDoneAnswer(9, 1, out, sizeof out);
  EXPECT_EQ(Bytes(out, out + n), frameOf(9, {1, 1}));
  n = VLinkFrame::buildLogAnswer(1, true, out, sizeof out);
  EXPECT_EQ(Bytes(out, out + n), frameOf(1, {1}));
}

// Block answer {n, offsets, records} as the server writes it.
TEST(VLinkFrame, BlockAnswerWriterAndWalk) {
  unsigned char out[VLinkFrame::kBufBytes];
  // The record count is needed up front, because the offset table stands before the records. Three
  // offsets take 6 bytes, so the first record has offset 8. Its 3 head bytes and 4 data bytes put
  // the next at 15, and the two-byte code record puts the last at 17.
  VLinkFrame::BlockAnswerWriter w(out, sizeof out, 3);
  const unsigned char d[4] = {1, 2, 3, 4};
  ASSERT_TRUE(w.addData(d, 4));
  ASSERT_TRUE(w.addCode(1));
  ASSERT_TRUE(w.addData(d, 2));
  const size_t n = w.finish();
  // 11 = n, table at 12..17, records from offset 18 (8 from 10).
  const Bytes expect = frameOf(19, {3, 8, 0, 15, 0, 17, 0, 1, 4, 0, 1, 2, 3, 4, 0, 1, 1, 2, 0, 1, 2});
  ASSERT_EQ(Bytes(out, out + n), expect);

  const VLinkFrame::BlockAnswer ans(out, n, 3);
  ASSERT_TRUE(ans.valid());
  const unsigned char* data;
  uint16_t len;
  uint8_t code;
  // 1 means a data record, 0 a code record, and -1 an index beyond the count. Only the outputs
  // that belong to the result are checked.
  ASSERT_EQ(ans.recordStatus(0, &data, &len, &code), 1);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(data[3], 4);
  ASSERT_EQ(ans.recordStatus(1, &data, &len, &code), 0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(ans.recordStatus(2, &data, &len, &code), 1);
  EXPECT_EQ(ans.recordStatus(3, &data, &len, &code), -1);
  // The caller's count must equal the one in the frame, since records are matched to addresses by
  // position alone.
  EXPECT_FALSE(VLinkFrame::BlockAnswer(out, n, 2).valid());
  // finish gives 0 unless each promised record was added or skipped, so a half-filled table never
  // goes out.
  EXPECT_FALSE(VLinkFrame::BlockAnswerWriter(out, sizeof out, 1).finish());  // no record added
}

// Server forms of the writer: skipped records (offset 0), a length field
// apart from the data size, and room kept for later code records.
TEST(VLinkFrame, BlockAnswerWriterServerForms) {
  // Ops run in order against one writer. 'f' only asks whether the data would fit and adds
  // nothing, so the writer stays usable for a code record in its place.
  struct Op {
    char kind;           // 'd' data of `bytes` zeroed bytes, 'f' such data does not fit, 'c' code, 's' skip
    size_t bytes = 0;    // d, f: data bytes; c: the code
    uint16_t field = 0;  // d: the length field
  };
  struct Case {
    const char* what;
    // A data record costs 3 bytes plus its data. With one record and a cap of 28, 12 + 2 + 3 + 10
    // + 1 uses it all, so 11 data bytes are refused and 10 are taken.
    size_t cap;
    int n;
    // When set, a data record must leave two bytes for each record still to come. At cap 25, four
    // data bytes would need 12 + 4 + 7 + 2 + 1 = 26 and are refused, but two code records fit in
    // 21. When clear, the same data is taken at 24 bytes, the code no longer fits and finish gives
    // 0.
    bool keepCodeRoom;
    std::vector<Op> ops;
    Bytes body;  // of the finished frame; empty: finish() gives 0
  } cases[] = {
      {"skip between records",
       64,
       3,
       false,
       {{'d', 2, 2}, {'s'}, {'c', 1}},
       {3, 8, 0, 0, 0, 13, 0, 1, 2, 0, 0, 0, 0, 1}},
      {"skipped only", 64, 2, false, {{'s'}, {'s'}}, {2, 0, 0, 0, 0}},
      {"length field apart from the data", 64, 1, false, {{'d', 4, 9}}, {1, 4, 0, 1, 9, 0, 0, 0, 0, 0}},
      // 12 + 4 table + 7 data + 2 code + 1 sum = 26.
      {"data leaving room for the later code",
       26,
       2,
       true,
       {{'d', 4, 4}, {'c', 3}},
       {2, 6, 0, 13, 0, 1, 4, 0, 0, 0, 0, 0, 0, 3}},
      {"data refused for the later code's room",
       25,
       2,
       true,
       {{'f', 4}, {'c', 3}, {'c', 1}},
       {2, 6, 0, 8, 0, 0, 3, 0, 1}},
      {"without kept room the later code is lost", 25, 2, false, {{'d', 4, 4}, {'c', 3}}, {}},
      {"data beyond the cap",
       28,
       1,
       false,
       {{'f', 11}, {'d', 10, 10}},
       {1, 4, 0, 1, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a skip past the count", 64, 1, false, {{'s'}, {'s'}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char out[VLinkFrame::kBufBytes];
    // The filler shows whether addDataRoom hands out zeroed bytes: the expected bodies have zeros
    // there, and any 0xEE left over would fail the comparison.
    std::memset(out, 0xEE, sizeof out);
    VLinkFrame::BlockAnswerWriter w(out, c.cap, c.n, c.keepCodeRoom);
    for (const Op& op : c.ops) {
      if (op.kind == 's') {
        // A skip uses up one table entry and leaves its offset 0 without writing a record, so the
        // next record follows directly. One skip more than the count spoils the answer.
        w.skip();
      } else if (op.kind == 'c') {
        w.addCode(static_cast<uint8_t>(op.bytes));
      } else if (op.kind == 'f') {
        EXPECT_FALSE(w.fitsData(op.bytes));
      } else {
        EXPECT_TRUE(w.fitsData(op.bytes));
        EXPECT_NE(w.addDataRoom(op.bytes, op.field), nullptr);
      }
    }
    const size_t n = w.finish();
    if (c.body.empty()) {
      EXPECT_EQ(n, 0u);
      continue;
    }
    EXPECT_EQ(Bytes(out, out + n), frameOf(19, c.body));
  }
  // A record that does not fit ends the answer.
  unsigned char out[32];
  VLinkFrame::BlockAnswerWriter w(out, sizeof out, 1);
  // 32 data bytes cannot fit a 32-byte frame. Unlike a question to fitsData, a failed add is
  // final: the code record afterwards is refused although it would need only 12 + 2 + 2 + 1 = 17
  // bytes.
  EXPECT_EQ(w.addDataRoom(32, 32), nullptr);
  EXPECT_FALSE(w.ok());
  EXPECT_FALSE(w.addCode(1));
}

// Length and sum are right in all these frames, so only the checks on table and records can refuse
// them. In {1, 4, 0, 0} offset 4 is frame byte 14, which starts a code record, but its code would
// fall on the sum at byte 15. A count of 5 needs ten table bytes where two are present.
TEST(VLinkFrame, HostileBlockAnswersAreInvalid) {
  struct Case {
    const char* what;
    Bytes body;
  } cases[] = {
      {"offset past the end", {1, 200, 0, 1, 1, 0, 7}},
      {"offset into the table", {1, 1, 0, 0, 2}},
      {"offset onto the check byte", {1, 4, 0, 0}},
      {"record length beyond the frame", {1, 4, 0, 1, 0xFF, 0x7F, 1}},
      {"table longer than the frame", {5, 8, 0}},
      {"code record cut short", {1, 4, 0, 0}},
      {"no count", {}},
  };
  for (const Case& c : cases) {
    const Bytes f = frameOf(19, c.body);
    EXPECT_FALSE(VLinkFrame::BlockAnswer(f.data(), f.size()).valid()) << c.what;
  }
  // The counterpart that must pass: offset 6 leads to the code record {0, 2}, and offset 8 to one
  // data byte that ends right before the sum.
  const Bytes good = frameOf(19, {2, 6, 0, 8, 0, 0, 2, 1, 1, 0, 9});
  EXPECT_TRUE(VLinkFrame::BlockAnswer(good.data(), good.size()).valid());
}

// The area goes into reg_id and the count is in bits. Unit and type stay 0, so these addresses
// differ from word ranges in more than the area.
VRegAddr bits(uint8_t area, uint32_t start, int count) {
  VRegAddr a{};
  a.reg_id = area;
  a.reg_addr_start = start;
  a.reg_data_width = static_cast<int16_t>(count);
  return a;
}

// With addr_unit 1 the start counts bytes, so a four-byte value can begin off a four-byte
// boundary, which changes how much the server sends.
VRegAddr byteDoubleWord(uint32_t start, int count = 1) {
  VRegAddr a{};
  a.addr_unit = 1;
  a.reg_type = 4;
  a.reg_id = 4;
  a.reg_addr_start = start;
  a.reg_data_width = static_cast<int16_t>(count);
  return a;
}

// A double word starting off a four-byte boundary brings one more double word: byte 3 gives 8
// bytes, and two from byte 6 give 2 * 4 + 4 = 12. Coils and inputs come in whole words: inputs 10
// to 29 lie in two words, hence 4 bytes. Other bit areas are packed, 8 bits to a byte.
TEST(VLinkFrame, ServerDataBytesOfEachAddressForm) {
  VRegAddr wordDw = byteDoubleWord(3);
  wordDw.addr_unit = 2;  // counted in words: no byte offset
  struct Case {
    const char* what;
    VRegAddr a;
    int bytes;
  } cases[] = {
      {"words", word(0, 7, 8), 16},
      {"double word at byte 4", byteDoubleWord(4), 4},
      {"double word at byte 3", byteDoubleWord(3), 8},
      {"two double words at byte 6", byteDoubleWord(6, 2), 12},
      {"double word in word units", wordDw, 4},
      {"8 coils from 0", bits(5, 0, 8), 2},
      {"20 inputs from 10", bits(6, 10, 20), 4},
      {"16 coils from 16", bits(5, 16, 16), 2},
      {"8 bits of another area", bits(3, 0, 8), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(VLinkFrame::serverDataBytes(c.a), c.bytes) << c.what;
}

// Coils and inputs of a Modbus link come as {1, bit count, whole words}: with
// the addresses the record spans its words; without, its length field.
TEST(VLinkFrame, WordReadBitRecordsSpanTheirWords) {
  // The length field holds a bit count here while dataBytes is what is really written. 20 inputs
  // need 4 bytes, so with only 2 the record is invalid. For area 3 the field 8 is taken as a byte
  // length, which also exceeds the 2 bytes present.
  struct Case {
    const char* what;
    VRegAddr a;
    uint16_t field;
    size_t dataBytes;  // behind the record head
    bool valid;
    uint16_t dataLen;  // as recordStatus gives it
  } cases[] = {
      {"8 coils in one word", bits(5, 0, 8), 8, 2, true, 2},
      {"20 inputs from 10 in two words", bits(6, 10, 20), 20, 4, true, 4},
      {"one coil: its field is its byte", bits(5, 3, 1), 1, 2, true, 1},
      {"words running past the frame", bits(5, 0, 20), 20, 2, false, 0},
      {"bits of another area keep their field", bits(3, 0, 8), 8, 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A word record first, the bit record last, as the server writes them.
    unsigned char out[64];
    VLinkFrame::BlockAnswerWriter w(out, sizeof out, 2);
    const unsigned char wd[2] = {0x39, 0x05};
    ASSERT_TRUE(w.addData(wd, 2));
    // As the last record, it has nothing but the sum behind it, so a length read too large runs
    // over the end of the frame instead of into another record.
    unsigned char* d = w.addDataRoom(c.dataBytes, c.field);
    ASSERT_NE(d, nullptr);
    d[0] = 0xA5;
    const size_t n = w.finish();
    ASSERT_GT(n, 0u);
    // The addresses must stand in the order of the records, because each one decides how the
    // record at the same index is measured.
    const VRegAddr addrs[2] = {word(0, 1), c.a};
    const VLinkFrame::BlockAnswer ans(out, n, 2, addrs);
    ASSERT_EQ(ans.valid(), c.valid);
    if (!c.valid) continue;
    const unsigned char* data = nullptr;
    uint16_t len = 0;
    ASSERT_EQ(ans.recordStatus(1, &data, &len, nullptr), 1);
    EXPECT_EQ(len, c.dataLen);
    EXPECT_EQ(data[0], 0xA5);
    // Read by its length field alone, the record would pass the frame.
    if (c.field > c.dataBytes) {
      EXPECT_FALSE(VLinkFrame::BlockAnswer(out, n, 2).valid());
    }
  }
}

// The server leaves an offset of 0 for an address it has no record for; that
// address alone is an error, the answer's other records stay good.
TEST(VLinkFrame, OffsetZeroIsAnErrorForThatAddressOnly) {
  // The second offset, 6, is frame byte 16, right after the two table entries, and starts {1, 2,
  // 0, 7, 8}.
  const Bytes f = frameOf(19, {2, 0, 0, 6, 0, 1, 2, 0, 7, 8});
  const VLinkFrame::BlockAnswer ans(f.data(), f.size(), 2);
  ASSERT_TRUE(ans.valid());
  const unsigned char* data = nullptr;
  uint16_t len = 0;
  // Starting at 0xFF shows that recordStatus really writes the code 0 for the address without a
  // record.
  uint8_t code = 0xFF;
  EXPECT_EQ(ans.recordStatus(0, &data, &len, &code), 0);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(ans.recordStatus(1, &data, &len, &code), 1);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(data[0], 7);
}

}  // namespace
