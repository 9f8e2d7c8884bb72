// plcmem's command line, its reads and writes against the simulated PLC's
// memory layout, the memory-file checks and the bit follower on a test clock.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/PanelRootFixture.h"
#include "testkit/plcmem/PlcMem.h"
#include "testkit/plcsim/plcsim_mem.h"

namespace {

using testkit::PlcmemCommand;
using Kind = PlcmemCommand::Kind;

// Checks the command line with tables of accepted and refused argument lists, then runs get and
// set on a real memory file and reads the bytes back with plain file streams, apart from the code
// under test. Ramp values and the bit follower take the time as an argument, so their tests step
// through seconds without sleeping. In the parse tables the expected fields count only for
// accepted rows; a refused row has to give an error text, and its remaining values are not looked
// at.
struct ParseCase {
  std::vector<std::string> args;
  bool ok;
  Kind kind;
  unsigned area, width, plc;
  uint32_t addr, dst, value;
  int64_t delay;
};

TEST(PlcmemParse, CommandLines) {
  // The first argument is the memory file, not a program name. Width 0 stands for a bit and is the
  // default of get and set. An area's space has 4096 bytes, hence 32768 bits or 2048 words, and
  // the refused addresses are the first ones past those. Follow keeps its source in addr and its
  // destination in dst.
  const ParseCase cases[] = {
      {{"m", "get", "0", "7"}, true, Kind::kGet, 0, 0, 0, 7, 0, 0, 0},
      {{"m", "get", "5", "10", "--width", "2", "--plc", "3"}, true, Kind::kGet, 5, 2, 3, 10, 0, 0, 0},
      {{"m", "set", "0", "1", "1"}, true, Kind::kSet, 0, 0, 0, 1, 0, 1, 0},
      {{"m", "set", "255", "0x10", "0xffff", "--width", "2"}, true, Kind::kSet, 255, 2, 0, 16, 0, 65535, 0},
      {{"m", "set", "9", "1023", "4294967295", "--width", "4"}, true, Kind::kSet, 9, 4, 0, 1023, 0, 4294967295u, 0},
      {{"m", "follow", "0", "1", "--delay", "1000"}, true, Kind::kFollow, 0, 0, 0, 0, 1, 0, 1000},
      {{"m", "follow", "3", "4", "--delay", "0", "--area", "2"}, true, Kind::kFollow, 2, 0, 0, 3, 4, 0, 0},
      // Refused.
      {{}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
      {{"m"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
      {{"m", "peek", "0", "0"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
      {{"m", "get", "0"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
      {{"m", "get", "256", "0"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
      {{"m", "get", "0", "32768"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},                 // past the bits
      {{"m", "get", "0", "2048", "--width", "2"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},  // past the words
      {{"m", "get", "0", "-1"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
      {{"m", "get", "0", "1", "--width", "3"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
      {{"m", "get", "0", "1", "--plc", "4"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
      {{"m", "get", "0", "1", "--width"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
      {{"m", "set", "0", "1", "2"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},  // a bit is 0 or 1
      {{"m", "set", "0", "1", "256", "--width", "1"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
      {{"m", "set", "0", "1", "4294967296", "--width", "4"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
      {{"m", "set", "0", "1"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
      {{"m", "follow", "0", "1"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},  // no delay
      {{"m", "follow", "0", "1", "--delay", "10", "--width", "2"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
      {{"m", "follow", "0", "32768", "--delay", "10"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
      {{"m", "get", "0", "1", "--delay", "10"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
      {{"m", "get", "0", "1", "--bogus", "1"}, false, Kind::kGet, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const ParseCase& c : cases) {
    // The joined arguments name the failing row in the messages.
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    PlcmemCommand cmd;
    std::string err;
    // Stops at the first wrong verdict, because the fields of a command that was wrongly refused
    // mean nothing.
    ASSERT_EQ(testkit::parsePlcmem(c.args, &cmd, &err), c.ok) << line << err;
    if (!c.ok) {
      EXPECT_FALSE(err.empty()) << line;
      continue;
    }
    EXPECT_EQ(cmd.file, "m") << line;
    EXPECT_EQ(cmd.kind, c.kind) << line;
    EXPECT_EQ(cmd.area, c.area) << line;
    EXPECT_EQ(cmd.width, c.width) << line;
    EXPECT_EQ(cmd.plc, c.plc) << line;
    EXPECT_EQ(cmd.addr, c.addr) << line;
    EXPECT_EQ(cmd.dst, c.dst) << line;
    EXPECT_EQ(cmd.value, c.value) << line;
    EXPECT_EQ(cmd.delayMs, c.delay) << line;
  }
}

class PlcmemFile : public PanelRootFixture {
 protected:
  std::string file() const { return path("plcsim_p0.mem"); }
  // Takes the same way as the command line: the file is put in front, the arguments are parsed,
  // then the command runs. A parse failure gives 2, which keeps it apart from the 1 of a command
  // that could not be carried out.
  int run(const std::vector<std::string>& args, std::string* out) {
    PlcmemCommand cmd;
    std::string err;
    std::vector<std::string> all{file()};
    all.insert(all.end(), args.begin(), args.end());
    if (!testkit::parsePlcmem(all, &cmd, &err)) return 2;
    return testkit::runPlcmemGetSet(cmd, out, &err);
  }
  std::string bytesAt(long off, size_t n) const {
    std::ifstream f(file(), std::ios::binary);
    std::string b(n, '\0');
    f.seekg(off);
    f.read(b.data(), static_cast<std::streamsize>(n));
    // A short read gives an empty string, so missing bytes cannot pass for zeros.
    return f ? b : std::string();
  }
  // Opening for both reading and writing keeps the rest of the content and needs the file to exist
  // already.
  void putByte(long off, char c) const {
    std::fstream f(file(), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(off);
    f.put(c);
  }
};

// Writes land where the plug-in reads: element e of width w at e * w of the
// (plc, area) space, little-endian; bit e in byte e / 8, bit e % 8.
TEST_F(PlcmemFile, SetAndGetFollowThePluginLayout) {
  struct Case {
    std::string area, addr, value;
    std::vector<std::string> opts;
    long at;            // file offset of the element
    std::string bytes;  // what set stores there
    std::string shown;  // what get prints
  };
  // Bit 11 is bit 3 of byte 1, so 0x08 lands one byte into the space; bit 32767 is the top bit of
  // byte 4095. Word 10 starts at byte 20 and the 4-byte element 3 at byte 12, both with the low
  // byte first. Values may be given in hex, but get prints decimal: 0x1234 comes back as 4660.
  const Case cases[] = {
      {"0", "0", "1", {}, plcsim_space_offset(0, 0), std::string("\x01", 1), "1\n"},
      {"0", "11", "1", {}, plcsim_space_offset(0, 0) + 1, std::string("\x08", 1), "1\n"},
      {"0", "32767", "1", {}, plcsim_space_offset(0, 0) + 4095, std::string("\x80", 1), "1\n"},
      {"5", "10", "0x1234", {"--width", "2"}, plcsim_space_offset(0, 5) + 20, "\x34\x12", "4660\n"},
      {"7",
       "3",
       "0xA1B2C3D4",
       {"--width", "4", "--plc", "2"},
       plcsim_space_offset(2, 7) + 12,
       "\xD4\xC3\xB2\xA1",
       "2712847316\n"},
      {"1", "4095", "200", {"--width", "1"}, plcsim_space_offset(0, 1) + 4095, "\xC8", "200\n"},
  };
  for (const Case& c : cases) {
    const std::string name = c.area + " " + c.addr;
    std::vector<std::string> set{"set", c.area, c.addr, c.value}, get{"get", c.area, c.addr};
    // Width and PLC go to both commands; without them get would read a bit of PLC 0 instead of the
    // element just written.
    set.insert(set.end(), c.opts.begin(), c.opts.end());
    get.insert(get.end(), c.opts.begin(), c.opts.end());
    std::string out;
    ASSERT_EQ(run(set, &out), 0) << name;
    // The bytes are checked in the file before get runs, because a set and a get that shared the
    // same wrong layout would still agree with each other.
    EXPECT_EQ(bytesAt(c.at, c.bytes.size()), c.bytes) << name;
    ASSERT_EQ(run(get, &out), 0) << name;
    EXPECT_EQ(out, c.shown) << name;
  }
  // Clearing a bit leaves its neighbours.
  std::string out;
  // Byte 1 still holds 0x08 from the table's bit 11. Setting bit 10 makes it 0x0c, and clearing
  // bit 11 must leave 0x04.
  ASSERT_EQ(run({"set", "0", "10", "1"}, &out), 0);
  ASSERT_EQ(run({"set", "0", "11", "0"}, &out), 0);
  EXPECT_EQ(bytesAt(plcsim_space_offset(0, 0) + 1, 1), std::string("\x04", 1));
}

TEST_F(PlcmemFile, MakesAMissingFileAndRefusesOthers) {
  std::string out;
  // Even a get creates the file, at full size, with a valid header and zeroed memory.
  ASSERT_EQ(run({"get", "0", "0"}, &out), 0);
  EXPECT_EQ(out, "0\n");
  ASSERT_EQ(std::filesystem::file_size(file()), PLCSIM_MEM_BYTES);
  const std::string header = bytesAt(0, PLCSIM_HEADER_BYTES);
  EXPECT_TRUE(plcsim_mem_header_ok(reinterpret_cast<const unsigned char*>(header.data())));

  // One wrong byte at the start is enough for the file to be refused.
  putByte(0, 'X');
  std::string err;
  EXPECT_EQ(testkit::openPlcmemFile(file(), &err), nullptr);
  EXPECT_NE(err.find("bad header"), std::string::npos) << err;
  // The header is repaired first, so that the next refusal can come from the size alone.
  putByte(0, header[0]);
  std::filesystem::resize_file(file(), 4096);  // would fault when mapped whole
  err.clear();
  EXPECT_EQ(testkit::openPlcmemFile(file(), &err), nullptr);
  EXPECT_NE(err.find("wrong size"), std::string::npos) << err;
  // The arguments are valid, so this is the failure to open the file, 1, and not a parse error, 2.
  EXPECT_EQ(run({"set", "0", "0", "1"}, &out), 1);
}

// ramp: area, element, bounds within the width (signed or unsigned), a
// period above 0, the shape; the default width is a word.
TEST(PlcmemParse, RampLines) {
  using Shape = PlcmemCommand::Shape;
  // The default values let a refused row consist of its arguments and false.
  struct Case {
    std::vector<std::string> args;
    bool ok;
    unsigned width = 0;
    int64_t min = 0, max = 0, period = 0;
    Shape shape = Shape::kSaw;
  };
  const std::vector<std::string> base{"m", "ramp", "0", "10"};
  // Copies the base for each row, so options added for one row do not reach another.
  auto with = [&base](std::vector<std::string> more) {
    std::vector<std::string> a = base;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  // A bound may use the signed or the unsigned range of the width, so a word takes -32768 to 65535
  // and a byte -128 to 255; the refused rows go one past an end, such as -32769 or 256. Equal
  // bounds are accepted and reversed ones are not. Width 0 is refused, as a ramp has no bit form.
  const Case cases[] = {
      {with({"--min", "0", "--max", "100", "--period", "2000"}), true, 2, 0, 100, 2000, Shape::kSaw},
      {with({"--min", "-32768", "--max", "65535", "--period", "1", "--shape", "sine"}), true, 2, -32768, 65535, 1,
       Shape::kSine},
      {with({"--min", "-128", "--max", "255", "--period", "50", "--width", "1", "--shape", "triangle"}), true, 1, -128,
       255, 50, Shape::kTriangle},
      {with({"--min", "0", "--max", "4294967295", "--period", "86400000", "--width", "4"}), true, 4, 0, 4294967295,
       86400000, Shape::kSaw},
      {with({"--min", "5", "--max", "5", "--period", "10"}), true, 2, 5, 5, 10, Shape::kSaw},
      // Refused.
      {with({"--max", "100", "--period", "2000"}), false},
      {with({"--min", "0", "--period", "2000"}), false},
      {with({"--min", "0", "--max", "100"}), false},
      {with({"--min", "0", "--max", "100", "--period", "0"}), false},
      {with({"--min", "10", "--max", "9", "--period", "10"}), false},
      {with({"--min", "0", "--max", "65536", "--period", "10"}), false},
      {with({"--min", "-32769", "--max", "0", "--period", "10"}), false},
      {with({"--min", "0", "--max", "256", "--period", "10", "--width", "1"}), false},
      {with({"--min", "0", "--max", "1", "--period", "10", "--width", "0"}), false},
      {with({"--min", "0", "--max", "1", "--period", "10", "--shape", "square"}), false},
      {with({"--min", "0x", "--max", "1", "--period", "10"}), false},
      {with({"--min", "0", "--max", "1", "--period", "10", "--delay", "5"}), false},
      {{"m", "ramp", "0", "2048", "--min", "0", "--max", "1", "--period", "10"}, false},  // past the words
      {{"m", "ramp", "0", "--min", "0", "--max", "1", "--period", "10"}, false},
      {{"m", "get", "0", "1", "--min", "0"}, false},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    PlcmemCommand cmd;
    std::string err;
    ASSERT_EQ(testkit::parsePlcmem(c.args, &cmd, &err), c.ok) << line << err;
    if (!c.ok) {
      EXPECT_FALSE(err.empty()) << line;
      continue;
    }
    EXPECT_EQ(cmd.kind, Kind::kRamp) << line;
    EXPECT_EQ(cmd.area, 0u) << line;
    EXPECT_EQ(cmd.addr, 10u) << line;
    EXPECT_EQ(cmd.width, c.width) << line;
    EXPECT_EQ(cmd.rampMin, c.min) << line;
    EXPECT_EQ(cmd.rampMax, c.max) << line;
    EXPECT_EQ(cmd.periodMs, c.period) << line;
    EXPECT_EQ(cmd.shape, c.shape) << line;
  }
}

// Each shape over a period of 1000 ms from 0 to 100 and the bounds kept
// for the widest range.
TEST(PlcmemRamp, ShapesOverOnePeriod) {
  using Shape = PlcmemCommand::Shape;
  // Filled in by hand, so the shapes are tested without the parser.
  PlcmemCommand c;
  c.kind = Kind::kRamp;
  c.rampMin = 0;
  c.rampMax = 100;
  c.periodMs = 1000;
  // The time wraps at the period, so the saw at 2500 is where it was at 500. Results are rounded,
  // not cut: the saw at 999 is 99.9 and gives 100, the triangle at 999 is 0.2 and gives 0. The
  // sine starts at the minimum and peaks at half the period, which is why 250 gives 50.
  struct Case {
    Shape shape;
    int64_t t, v;
  } cases[] = {
      {Shape::kSaw, 0, 0},         {Shape::kSaw, 500, 50},       {Shape::kSaw, 999, 100},
      {Shape::kSaw, 1000, 0},      {Shape::kSaw, 2500, 50},      {Shape::kTriangle, 0, 0},
      {Shape::kTriangle, 250, 50}, {Shape::kTriangle, 500, 100}, {Shape::kTriangle, 750, 50},
      {Shape::kTriangle, 999, 0},  {Shape::kSine, 0, 0},         {Shape::kSine, 250, 50},
      {Shape::kSine, 500, 100},    {Shape::kSine, 1500, 100},
  };
  for (const Case& k : cases) {
    c.shape = k.shape;
    EXPECT_EQ(testkit::rampValue(c, k.t), k.v) << static_cast<int>(k.shape) << " at " << k.t;
  }
  // The lowest signed and the highest unsigned 32-bit value span 6442450943, too much for 32 bits.
  // Multiplied by a time within a day's 86400000 ms it still fits in 64 bits, at about 5.6 x
  // 10^17.
  c.rampMin = -2147483648LL;
  c.rampMax = 4294967295LL;
  c.periodMs = 86400000;
  // Start, middle and last millisecond are where rounding could push a value past a bound.
  for (Shape s : {Shape::kSaw, Shape::kTriangle, Shape::kSine})
    for (int64_t t : {int64_t{0}, int64_t{43200000}, int64_t{86399999}}) {
      c.shape = s;
      const int64_t v = testkit::rampValue(c, t);
      EXPECT_GE(v, c.rampMin);
      EXPECT_LE(v, c.rampMax);
    }
}

// DST takes each value of SRC delay ms after SRC took it, in order, also
// when SRC changes again within the delay.
TEST(BitFollower, CopiesEachChangeAfterTheDelay) {
  struct Step {
    int64_t t;
    int src;   // -1: leave as is
    int want;  // dst after the poll at t
  };
  struct Case {
    const char* name;
    int dst0;
    std::vector<Step> steps;
  };
  // A source set at 100 reaches the destination at 1100, and at 1099 it has not yet. A pulse from
  // 0 to 300 comes out whole from 1000 to 1300, so a follower that remembered just the latest
  // value would lose it. A difference present at the first poll counts as a change at that moment
  // and is copied 1000 ms later.
  const Case cases[] = {
      {"one change", 0, {{0, -1, 0}, {100, 1, 0}, {1099, -1, 0}, {1100, -1, 1}, {5000, -1, 1}}},
      {"back within the delay", 0, {{0, 1, 0}, {300, 0, 0}, {999, -1, 0}, {1000, -1, 1}, {1299, -1, 1}, {1300, -1, 0}}},
      {"dst differs at the start", 1, {{0, -1, 1}, {1000, -1, 0}}},
      {"equal at the start", 1, {{0, 1, 1}, {2000, -1, 1}}},
  };
  for (const Case& c : cases) {
    unsigned char space[8] = {};
    // Bit 3 lies in byte 0 and bit 12 is bit 4 of byte 1, so mixing up the two bytes or their bit
    // positions would show.
    const uint32_t src = 3, dst = 12;
    // Changes one bit and keeps the other seven of its byte.
    auto setBit = [&](uint32_t n, int v) {
      space[n / 8] = static_cast<unsigned char>(v ? space[n / 8] | (1u << (n % 8)) : space[n / 8] & ~(1u << (n % 8)));
    };
    // The destination gets its starting value before the follower is built; the source is still 0
    // then.
    setBit(dst, c.dst0);
    testkit::BitFollower f(space, src, dst, 1000);
    for (const Step& s : c.steps) {
      // The source changes before the poll with the same time, so the follower sees the new value
      // at exactly that time and the delay counts from there.
      if (s.src >= 0) setBit(src, s.src);
      f.poll(s.t);
      EXPECT_EQ((space[dst / 8] >> (dst % 8)) & 1, s.want) << c.name << " at " << s.t;
    }
  }
}

}  // namespace
