// Console keyboard buffers parsed into messages: the single-byte and the
// escape-sequence tables, runs of a held key, and the bytes before an ESC.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "screen/VKeyBoardCtl.h"

namespace {

using Msgs = std::vector<std::pair<int32_t, uint32_t>>;  // type, code word

// Drives the parser as a caller would and collects what it reports. Each cvtBuf2Msg() call has to
// consume at least one byte, since the loop ends only when isValid() turns false. After the last
// message position must equal length, so no trailing bytes are left behind.
Msgs parseAll(const std::string& bytes) {
  VKeyBoardCtl ctl(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  Msgs out;
  while (ctl.isValid()) {
    const int before = ctl.position;
    const VMsg m = ctl.cvtBuf2Msg();
    EXPECT_GT(ctl.position, before);
    EXPECT_EQ(m.window, -1);
    EXPECT_EQ(m.size, 0u);
    EXPECT_EQ(m.target, nullptr);
    out.emplace_back(m.type, m.pos);
  }
  EXPECT_EQ(ctl.position, ctl.length);
  return out;
}

// An empty tail gives a lone ESC byte, which the group tests use.
std::string esc(const std::string& tail) { return "\x1b" + tail; }

// A byte without a key of its own comes out as type 261 with its own value as the code, so 0xFF
// must give 255 and not a sign-extended number. The control bytes 3, 24 and 22 share type 264 and
// differ only in the code, 0 to 2.
TEST(VKeyBoardCtl, SingleByteTable) {
  const struct {
    uint8_t byte;
    int32_t type;
    uint32_t code;
  } rows[] = {
      {13, 257, 0}, {127, 258, 0},   {27, 260, 0}, {3, 264, 0},   {24, 264, 1},      {22, 264, 2},
      {9, 265, 0},  {'a', 261, 'a'}, {0, 261, 0},  {10, 261, 10}, {0xFF, 261, 0xFF}, {'[', 261, '['},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.byte));
    // The count constructor keeps byte 0 as a buffer of length one; built from a C string it would
    // be empty and give no message.
    EXPECT_EQ(parseAll(std::string(1, static_cast<char>(r.byte))), (Msgs{{r.type, r.code}}));
    const VMsg m = VKeyBoardCtl::cvtCode2Msg(r.byte);
    EXPECT_EQ(m.type, r.type);
    EXPECT_EQ(m.pos, r.code);
  }
}

// Type 266 carries the key's number in the second byte of the code word: ESC [23~ gives 11 * 256 =
// 2816. The numbers in the sequences have a gap at 22, so 21 maps to key 10 and 23 to key 11.
TEST(VKeyBoardCtl, EscapeSequenceTable) {
  const struct {
    std::string seq;
    int32_t type;
    uint32_t code;
  } rows[] = {
      {esc("[A"), 262, 0},
      {esc("[B"), 262, 1},
      {esc("[D"), 262, 2},
      {esc("[C"), 262, 3},
      {esc("[1~"), 262, 4},
      {esc("[4~"), 262, 5},
      {esc("[3~"), 259, 0},
      {esc("[[A"), 266, 1 * 256},
      {esc("[[B"), 266, 2 * 256},
      {esc("[[C"), 266, 3 * 256},
      {esc("[[D"), 266, 4 * 256},
      {esc("[[E"), 266, 5 * 256},
      {esc("[17~"), 266, 6 * 256},
      {esc("[18~"), 266, 7 * 256},
      {esc("[19~"), 266, 8 * 256},
      {esc("[20~"), 266, 9 * 256},
      {esc("[21~"), 266, 10 * 256},
      {esc("[23~"), 266, 11 * 256},
      {esc("[24~"), 266, 12 * 256},
      // ESC [ 2 d ~ with another digit: a function key without a number.
      {esc("[22~"), 266, 0},
      {esc("[25~"), 266, 0},
      {esc("[29~"), 266, 0},
      // Matched on their leading bytes: Delete and End on the first three.
      {esc("[3"), 259, 0},
      {esc("[4x"), 262, 5},
      {esc("[Ax"), 262, 0},
      // Anything else is type 0.
      {esc("["), 0, 0},
      {esc("x"), 0, 0},
      {esc("[5~"), 0, 0},
      {esc("[1"), 0, 0},
      {esc("[16~"), 0, 0},
      {esc("[17"), 0, 0},
      {esc("[23"), 0, 0},
      {esc("[2x~"), 0, 0},
      {esc("[[F"), 0, 0},
      {esc("[["), 0, 0},
      {esc("OP"), 0, 0},
  };
  for (const auto& r : rows) {
    // Drops the ESC so that the trace prints as readable text.
    SCOPED_TRACE(r.seq.substr(1));
    EXPECT_EQ(parseAll(r.seq), (Msgs{{r.type, r.code}}));
    // The same bytes go straight to the table, without the buffer's grouping, and both ways must
    // agree.
    const VMsg m = VKeyBoardCtl::cvtCodes2Msg(reinterpret_cast<const uint8_t*>(r.seq.data()),
                                              static_cast<int>(r.seq.size()));
    EXPECT_EQ(m.type, r.type);
    EXPECT_EQ(m.pos, r.code);
  }
}

// A buffer of equal bytes gives one message for each started five: 5 give one, 6 give two, 11 give
// three. "aab" is not such a run, so its two equal bytes stay two messages. Once an ESC is
// present, a group reaches from that ESC to the next one or to the end, which is why a trailing
// "x" adds no message.
TEST(VKeyBoardCtl, BufferGroups) {
  const struct {
    const char* what;
    std::string bytes;
    Msgs msgs;
  } rows[] = {
      {"empty", "", {}},
      {"five equal bytes: one message", "aaaaa", {{261, 'a'}}},
      {"six: two", "aaaaaa", {{261, 'a'}, {261, 'a'}}},
      {"ten: two", std::string(10, 'a'), {{261, 'a'}, {261, 'a'}}},
      {"eleven: three", std::string(11, 'a'), {{261, 'a'}, {261, 'a'}, {261, 'a'}}},
      {"a run of Enter", "\r\r\r", {{257, 0}}},
      {"a run of ESC", "\x1b\x1b\x1b", {{260, 0}}},
      {"no run: byte by byte", "aab", {{261, 'a'}, {261, 'a'}, {261, 'b'}}},
      {"bytes before an ESC are skipped", "x" + esc("[A"), {{262, 0}}},
      {"two before an ESC", "ab" + esc("[23~"), {{266, 11 * 256}}},
      {"each ESC starts a group", esc("[A") + esc("[B") + esc("[C"), {{262, 0}, {262, 1}, {262, 3}}},
      {"bytes after a sequence belong to it", esc("[A") + "x", {{262, 0}}},
      {"a lone ESC before a sequence", esc("") + esc("[D"), {{260, 0}, {262, 2}}},
      {"an ESC at the end", "ab" + esc(""), {{260, 0}}},
      {"held arrow", esc("[A") + esc("[A") + esc("[A"), {{262, 0}, {262, 0}, {262, 0}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(parseAll(r.bytes), r.msgs);
  }
}

// Returns the group's length and leaves position on its first byte. A run is stood for by its last
// byte: in "aaaaaa" the first five collapse to index 4 with length 1, and the sixth is left for
// the next call. With "xy" before ESC [A, position skips to 2 and the length is 3.
TEST(VKeyBoardCtl, FindKeyCodesMovesToTheGroup) {
  const struct {
    std::string bytes;
    int start;
    int length;
  } rows[] = {
      {"aaaaaa", 4, 1}, {"aaa", 2, 1}, {"ab", 0, 1}, {"xy" + esc("[A"), 2, 3}, {esc("[1~") + esc("[B"), 0, 4},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bytes);
    VKeyBoardCtl ctl(reinterpret_cast<const uint8_t*>(r.bytes.data()), static_cast<int>(r.bytes.size()));
    EXPECT_EQ(ctl.findKeyCodes(), r.length);
    EXPECT_EQ(ctl.position, r.start);
  }
  // Nothing left: no group, no message, no move.
  const uint8_t one = 'a';
  VKeyBoardCtl done(&one, 1);
  // Type 0 is also the answer to an unknown sequence, but there position moves on; here it has to
  // stay at the end.
  done.position = 1;
  EXPECT_EQ(done.findKeyCodes(), 0);
  EXPECT_EQ(done.cvtBuf2Msg().type, 0);
  EXPECT_EQ(done.position, 1);
  // A null buffer with a positive length and a negative length are both invalid from the start, so
  // a parse loop over them never runs.
  EXPECT_FALSE(VKeyBoardCtl(nullptr, 5).isValid());
  EXPECT_FALSE(VKeyBoardCtl(&one, -1).isValid());
}

}  // namespace
