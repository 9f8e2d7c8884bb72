// The numeric entry against an outside reference: Debian's python (decimal
// and struct) gives the legality results, raw values and IEEE bytes of a
// table of entries and the texts and values of their published limits;
// coreutils printf gives the float limit texts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/SceneCheck.h"
#include "tests/components/EntryWorld.h"

namespace {

using entrytest::Entry;
using testkit::ProjectBuilder;

// Gives a register of the wanted byte size. One byte needs a PLC register, as an LW register is at
// least one word of two bytes; the other sizes are counted in words, so 4 gives lw(100, 2) and 8
// gives lw(100, 4).
ProjectBuilder::RegAddrBytes regOfSize(int size) {
  return size == 1 ? entrytest::plc(10, 1) : entrytest::lw(100, static_cast<int16_t>(size == 2 ? 1 : size / 2));
}

class EntryCases : public Entry {};

TEST_F(EntryCases, PythonReferenceTables) {
  std::string out, err;
  // The script runs as a child process and its standard output is the table. A failed start or a
  // script error ends the test here with its error text, before any row is read.
  const int st = testkit::runProgram({"/usr/bin/python3", testkit::sourcePath("tests/components/data/entry_cases.py")},
                                     &out, &err);
  ASSERT_EQ(testkit::exitCode(st), 0) << err;
  std::istringstream in(out);
  int legalRows = 0, limitRows = 0;
  for (std::string line; std::getline(in, line);) {
    SCOPED_TRACE(line);
    std::istringstream w(line);
    std::string kind;
    w >> kind;
    int type = 0, scaling = 0, idig = 0, fdig = 0;
    if (kind == "legal") {
      std::array<double, 4> p{};
      int size = 0, result = 0;
      std::string text, lo, hi;
      w >> type >> scaling >> idig >> fdig >> p[0] >> p[1] >> p[2] >> p[3] >> size >> text >> result >> lo >> hi;
      auto d = entrytest::numeric(static_cast<uint8_t>(type), static_cast<uint8_t>(idig), static_cast<uint8_t>(fdig),
                                  p);
      d.digit.scaling = static_cast<uint8_t>(scaling);
      VCmpDigitSet* e = one(regOfSize(size), d, 12);
      ASSERT_NE(e, nullptr);
      e->setEditText(text.c_str());
      VCmpMessage::RecvDigitDat raw;
      EXPECT_EQ(e->isDataLegal(&raw), result);
      // A raw value is compared for legal entries only. It comes as hexadecimal words, low word
      // first, and only type 6, a double of 8 bytes, fills the second one.
      if (result == 1) {
        EXPECT_EQ(raw.w[0], std::stoul(lo, nullptr, 16));
        if (type == 6) {
          EXPECT_EQ(raw.w[1], std::stoul(hi, nullptr, 16));
        }
      }
      ++legalRows;
    } else if (kind == "limits") {
      double hiP = 0, loP = 0;
      std::string hiText, loText;
      int32_t hiVal = 0, loVal = 0;
      w >> type >> idig >> fdig >> hiP >> loP >> hiText >> loText >> hiVal >> loVal;
      VCmpDigitSet* e = one(entrytest::lw(100, 2),
                            entrytest::numeric(static_cast<uint8_t>(type), static_cast<uint8_t>(idig),
                                               static_cast<uint8_t>(fdig), {hiP, loP, 0, 0}));
      ASSERT_NE(e, nullptr);
      char t[2][32];
      e->limitTexts(t[0], t[1]);
      int32_t v[2] = {};
      e->limitValues(&v[0], &v[1]);
      // Texts are published without their leading blanks of the width.
      auto trim = [](std::string s) { return s.erase(0, s.find_first_not_of(' ')); };
      EXPECT_EQ(trim(t[0]), hiText);
      EXPECT_EQ(trim(t[1]), loText);
      EXPECT_EQ(v[0], hiVal);
      EXPECT_EQ(v[1], loVal);
      if (type == 5) {
        std::string pf;
        char fmt[16];
        // Builds the format from the digit counts: 5 and 2 give "%5.2f". The text is compared with
        // its leading blanks here, unlike above, so the padding to the width is checked as well.
        std::snprintf(fmt, sizeof fmt, "%%%d.%df", idig, fdig);
        ASSERT_EQ(testkit::exitCode(testkit::runProgram({"/usr/bin/printf", fmt, std::to_string(hiP)}, &pf)), 0);
        EXPECT_EQ(std::string(t[0]), pf) << "coreutils printf " << fmt;
      }
      ++limitRows;
    }
  }
  // The least number of rows of each kind. Without it, an empty output or lines of an unknown kind
  // would pass with nothing compared.
  EXPECT_GE(legalRows, 10);
  EXPECT_GE(limitRows, 3);
}

}  // namespace
