// The writers' files byte for byte against files made from their layout by
// mkcsvfix.py, and as outside tools see them: iconv, Python's csv module,
// stat, and csvunscramble for a scrambled sample file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "history/VCsvLog.h"
#include "history/VGraphChannel.h"
#include "testkit/ChildProcess.h"
#include "testkit/SceneCheck.h"
#include "tests/history/CsvFixture.h"

namespace {

using namespace csvtest;

// Drives the event, log and sample writers with fixed times and data, then compares the bytes on
// disk with what independent programs make or read. Expected files come from a Python generator
// started on first need in a test, while scrambled samples go through a command-line tool and must
// return the text a plain writer leaves beside them. The helpers build the raw items the writers
// take, and the fixture supplies the temporary tree and creates the writers. Where counts are
// compared, a line is loaded first, because loading is what fills them.
class CsvFilesTest : public CsvFixture {
 protected:
  // The generator writes its whole set in one run, so madeGolden_ keeps later calls in the same
  // test from running it again. gtest builds a new fixture object for each test, so the flag
  // starts false every time.
  std::string golden(const std::string& rel) {
    if (!madeGolden_) {
      std::string err;
      const int st = testkit::runProgram({"/usr/bin/python3", testkit::sourcePath("tests/history/mkcsvfix.py"),
                                          "golden", path("golden")},
                                         nullptr, &err);
      EXPECT_EQ(testkit::exitCode(st), 0) << err;
      madeGolden_ = true;
    }
    return readFile("golden/" + rel);
  }

  // An event item is one action byte followed by the text. The count passed covers the text alone:
  // "Motor on" goes in as 9 bytes with a count of 8.
  void event(VCsvEvent* w, const timeval& t, int action, const std::string& ascii) {
    const std::string item = std::string(1, static_cast<char>(action)) + ascii;
    ASSERT_EQ(w->appendItem(&t, item.data(), static_cast<int>(ascii.size())), 1);
  }
  // For UTF-16 text the count is in units, not bytes. The text starts at offset 1, right after the
  // action byte, so the units lie at odd offsets in the item.
  void event(VCsvEvent* w, const timeval& t, int action, const std::u16string& text) {
    std::string item(1, static_cast<char>(action));
    item.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    ASSERT_EQ(w->appendItem(&t, item.data(), static_cast<int>(text.size())), 1);
  }
  int log(VCsvLog* l, const timeval& t, const std::u16string& text) {
    return l->appendItem(&t, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()));
  }

  // Two channels s16 and u16, v 1, m 3: {-1, 2, 3} and {65535, 5, 6}.
  static std::vector<unsigned char> twoChannels() {
    // Values are little-endian and grouped by channel: all three of the first, then all three of
    // the second. The same bytes FF FF read as -1 for s16 and 65535 for u16. appendItem gets no
    // length, so the data is padded to the full sample size.
    std::vector<unsigned char> d = {0xFF, 0xFF, 2, 0, 3, 0, 0xFF, 0xFF, 5, 0, 6, 0};
    d.resize(VCsvSamp::kSampleBytes);
    return d;
  }
  static std::vector<VGraphChannel> channels(std::initializer_list<uint8_t> types) {
    std::vector<VGraphChannel> ch(types.size());
    size_t i = 0;
    for (uint8_t t : types) ch[i++].dataType = t;
    return ch;
  }

  bool madeGolden_ = false;
};

// Two times one second apart and a third in the next minute, all on one day, so a daily writer
// puts them in one file.
const timeval kT[3] = {at(15, 14, 5, 9), at(15, 14, 5, 10), at(15, 14, 6, 0)};

TEST_F(CsvFilesTest, WrittenFilesEqualTheFilesOfTheLayout) {
  // The last argument is the format number: 25 gives an ASCII event file, 26 below gives UTF-16.
  auto* a = make<VCsvEvent>(Csv{0, "evt", 0, 0, {}}, 1, 25);
  for (int i = 0; i < 3; ++i) event(a, kT[i], i, std::string("Motor on"));
  EXPECT_EQ(readFile("disk/sd/event/evt/20240115.csv"), golden("event/evt/20240115.csv"));

  auto* w = make<VCsvEvent>(Csv{VCsvFile::kMillis, "wevt", 0, 0, {}}, 1, 26);
  for (int i = 0; i < 3; ++i) event(w, kT[i], i, std::u16string(u"Förderband"));
  EXPECT_EQ(readFile("disk/sd/event/wevt/20240115.csv"), golden("event/wevt/20240115.csv"));

  auto* f = make<VCsvEvent>(Csv{VCsvFile::kFixedFile, "fix", 10, 0, {}}, 1, 25);
  for (int i = 0; i < 2; ++i) event(f, kT[i], i, std::string("Motor on"));
  EXPECT_EQ(readFile("disk/sd/event/fix/fix.csv"), golden("event/fix/fix.csv"));

  const std::vector<unsigned char> two = twoChannels();
  const std::vector<VGraphChannel> ch = channels({kSampS16, kSampU16});
  auto* s = make<VCsvSamp>(Csv{0, "two", 0, 0, {}});
  // The numbers after the data are v, m and the channel count: one value per channel on a line,
  // three lines, two channels.
  ASSERT_EQ(s->appendItem(&kT[0], two.data(), 1, 3, 2, ch.data()), 1);
  EXPECT_EQ(readFile("disk/sd/trend/two/20240115.csv"), golden("trend/two/20240115.csv"));

  auto* sf = make<VCsvSamp>(Csv{VCsvFile::kFixedFile, "twofix", 10, 0, {}});
  ASSERT_EQ(sf->appendItem(&kT[0], two.data(), 1, 3, 2, ch.data()), 1);
  EXPECT_EQ(readFile("disk/sd/trend/twofix/twofix.csv"), golden("trend/twofix/twofix.csv"));

  // A titled float with 2 decimals, a plain float and a double, v = 2.
  std::vector<VGraphChannel> fl = channels({kSampFloat, kSampFloat, kSampDouble});
  // Only the first channel is titled, so its 2 decimals apply to it alone and the second float
  // keeps the default form.
  fl[0].style = VGraphChannel::kStyleTitle;
  fl[0].ex.decimals = 2;
  std::vector<unsigned char> d;
  for (float x : {3.14159f, -0.5f, 2.5f, 1.0f}) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    // Shifting the bits out low byte first gives the little-endian layout whatever the byte order
    // of the host.
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<unsigned char>(u >> (8 * i)));
  }
  for (double x : {1234.56789, -0.125}) {
    uint64_t u;
    std::memcpy(&u, &x, 8);
    for (int i = 0; i < 8; ++i) d.push_back(static_cast<unsigned char>(u >> (8 * i)));
  }
  d.resize(VCsvSamp::kSampleBytes);
  auto* sd = make<VCsvSamp>(Csv{0, "flt", 0, 0, {}});
  ASSERT_EQ(sd->appendItem(&kT[0], d.data(), 2, 1, 3, fl.data()), 1);
  EXPECT_EQ(readFile("disk/sd/trend/flt/20240115.csv"), golden("trend/flt/20240115.csv"));
}

TEST_F(CsvFilesTest, ScrambledFileReadsBackThroughCsvunscramble) {
  const std::vector<unsigned char> two = twoChannels();
  const std::vector<VGraphChannel> ch = channels({kSampS16, kSampU16});
  // One pass for daily files and one for fixed files, since only the fixed file has a count line
  // in front that differs between plain and scrambled.
  for (uint32_t fixed : {0u, VCsvFile::kFixedFile}) {
    auto* plain = make<VCsvSamp>(Csv{fixed, "plain", 10, 0, {}});
    // Three samples of three lines make nine lines, which stay under the limit of 10 that a fixed
    // file enforces.
    for (const timeval& t : kT) ASSERT_EQ(plain->appendItem(&t, two.data(), 1, 3, 2, ch.data()), 1);
    auto* scr = make<VCsvSamp>(Csv{fixed | VCsvFile::kScrambled, "scr", 10, 0, {}});
    for (const timeval& t : kT) ASSERT_EQ(scr->appendItem(&t, two.data(), 1, 3, 2, ch.data()), 1);
    const std::string name = fixed != 0 ? "/scr.csv" : "/20240115.csv";
    const std::string scrambled = readFile("disk/sd/trend/scr" + name);
    EXPECT_EQ(scrambled.find("65535"), std::string::npos);

    std::string out, err;
    const int st = testkit::runProgram({testkit::buildToolPath("csvunscramble"), path("disk/sd/trend/scr" + name)},
                                       &out, &err);
    ASSERT_EQ(testkit::exitCode(st), 0) << err;
    std::string want = readFile("disk/sd/trend/plain" + std::string(fixed != 0 ? "/plain.csv" : "/20240115.csv"));
    // A fixed file counts a scrambled sample as one line.
    if (fixed != 0) want.replace(0, 9, "00000003,");
    EXPECT_EQ(out, want) << fixed;
  }
  // Files that are not scrambled sample files: one line, exit 1.
  writeFile("bad.csv", "TIME,CH0,\n14:05:09,1,\n");
  writeFile("nohead.csv", "hello\n");
  // The last name is the file that the fixed pass of the loop above left behind: a valid sample
  // file, but not a scrambled one.
  for (const char* f : {"bad.csv", "nohead.csv", "disk/sd/trend/plain/plain.csv"}) {
    std::string out, err;
    const int st = testkit::runProgram({testkit::buildToolPath("csvunscramble"), path(f)}, &out, &err);
    EXPECT_EQ(testkit::exitCode(st), 1) << f;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(out.empty()) << f;
  }
}

TEST_F(CsvFilesTest, OutsideToolsReadTheWrittenFiles) {
  auto* l = make<VCsvLog>(Csv{0, "ops", 0, 0, {}});
  ASSERT_EQ(log(l, kT[0], u"alice\tLog in"), 1);
  ASSERT_EQ(log(l, kT[1], u"bob\tSet 温度"), 1);
  const std::string file = "disk/sd/log/ops/20240115.csv";

  // glibc's iconv reads the UTF-16 file (the mark becomes U+FEFF).
  std::string out, err;
  ASSERT_EQ(testkit::exitCode(
                testkit::runProgram({"/usr/bin/iconv", "-f", "UTF-16LE", "-t", "UTF-8", path(file)}, &out, &err)),
            0)
      << err;
  // The first three bytes are U+FEFF in UTF-8. The columns are separated by TAB, also after the
  // last one, and the two Chinese characters show that units above ASCII survive.
  EXPECT_EQ(out, "\xEF\xBB\xBFTIME\tUSER\tCONTENT\t\n14:05:09\talice\tLog in\t\n14:05:10\tbob\tSet 温度\t\n");

  // Python's csv module counts what the reader counts.
  short info[7];
  unsigned char dst[256];
  // The counts belong to the last load, so a line must be read before countsOf() has something to
  // compare.
  ASSERT_GT(l->loadItem(&kT[0], info, dst, sizeof dst, 0, 0, 0), 0);
  EXPECT_EQ(pythonCounts(file), countsOf(*l));
  auto* s = make<VCsvSamp>(Csv{0, "two", 0, 0, {}});
  const std::vector<unsigned char> two = twoChannels();
  const std::vector<VGraphChannel> ch = channels({kSampS16, kSampU16});
  for (const timeval& t : kT) ASSERT_EQ(s->appendItem(&t, two.data(), 1, 3, 2, ch.data()), 1);
  ASSERT_GT(s->loadItem(&kT[0], info, dst, sizeof dst, 0, 0, 0), 0);
  EXPECT_EQ(pythonCounts("disk/sd/trend/two/20240115.csv"), countsOf(*s));

  // stat shows owner-only files and folders.
  EXPECT_EQ(testkit::shellOutput("stat -c '%a %F' '" + path(file) + "' '" + path("disk/sd/log/ops") + "'"),
            "600 regular file\n700 directory\n");
}

}  // namespace
