// The numeric format over the case table tests/components/data/format_cases.txt
// (written by its generator, format_cases.py).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "components/VCmpMessage.h"
#include "testkit/SceneCheck.h"

namespace {

// Runs the numeric formatter over a text table and tests its zero-filling helper on a few strings.
// loadCases() turns each table row into a Case with the format, the raw register bytes and the
// expected outcome; the test then formats into a buffer with guard bytes behind it and compares
// result code, text and guard. The line number and heading travel with each Case so that a failure
// points at its row.
struct Case {
  int line = 0;
  std::string name;
  VCmpMessage::DigitTrait trait;
  int reg = 0, maxDec = 0, minDec = 0, len = 0;
  VCmpMessage::RecvDigitDat raw;
  bool fails = false;
  std::string text;  // NUL as '~'
};

// A float parameter is passed as its bit pattern, so 1.0 becomes 0x3F800000. Integers are parsed
// as 64-bit and then narrowed, so -1 and 4294967295 both give 0xFFFFFFFF.
uint32_t paramWord(const std::string& tok, bool floats) {
  if (floats) {
    const float f = std::stof(tok);
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
  }
  return static_cast<uint32_t>(static_cast<int32_t>(std::stoll(tok)));
}

std::vector<Case> loadCases() {
  std::ifstream in(testkit::sourcePath("tests/components/data/format_cases.txt"));
  std::vector<Case> cases;
  std::string line, name;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      name = line.substr(2);
      continue;
    }
    std::istringstream s(line);
    Case c;
    c.line = n;
    c.name = name;
    int ver, type, scale, idig, fdig, align;
    std::string p[4], raw, text;
    s >> ver >> type >> c.reg >> scale >> p[0] >> p[1] >> p[2] >> p[3] >> idig >> fdig >> c.maxDec >> c.minDec >>
        align >> c.len >> raw;
    std::getline(s >> std::ws, text);  // a quoted text may hold blanks
    if (!s && text.empty()) {
      ADD_FAILURE() << "format_cases.txt:" << n << ": unreadable line";
      continue;
    }
    c.trait.type = static_cast<uint8_t>(type);
    c.trait.scaling = static_cast<uint8_t>(scale);
    c.trait.intDigits = static_cast<uint8_t>(idig);
    c.trait.fracDigits = static_cast<uint8_t>(fdig);
    c.trait.font.align = static_cast<uint8_t>(align);
    c.trait.version = ver;
    // Parameters are converted only now because the trait itself is asked whether they are floats,
    // so its other fields have to be set first.
    for (int i = 0; i < 4; ++i) c.trait.p[i] = paramWord(p[i], c.trait.isFloatParams());
    unsigned char bytes[8] = {};
    // Two hex digits make one byte, in memory order: 2A00 gives 0x2A, then 0x00. Bytes the row
    // leaves out stay zero, and digits past the eighth byte are ignored.
    for (size_t i = 0; i < 8 && 2 * i + 1 < raw.size(); ++i)
      bytes[i] = static_cast<unsigned char>(std::stoi(raw.substr(2 * i, 2), nullptr, 16));
    std::memcpy(c.raw.w, bytes, sizeof bytes);
    c.fails = text == "fail";
    if (!c.fails) c.text = text.substr(1, text.size() - 2);
    cases.push_back(c);
  }
  return cases;
}

// Every row gives its text (or fails with the buffer all zero), and nothing
// is written past len.
TEST(TransformDataToStr, EveryRowOfTheCaseTable) {
  const std::vector<Case> cases = loadCases();
  // A missing table gives no cases, and the loop below would then pass without checking anything.
  ASSERT_GE(cases.size(), 60u);
  for (const Case& c : cases) {
    SCOPED_TRACE("format_cases.txt:" + std::to_string(c.line) + " " + c.name);
    std::vector<unsigned char> buf(static_cast<size_t>(c.len) + 16, 0xA5);
    const int r = VCmpMessage::formatDigits(buf.data(), c.trait, c.raw, c.len, c.maxDec, c.minDec, c.reg);
    std::string got;
    for (int i = 0; i < c.len; ++i) got += buf[static_cast<size_t>(i)] == 0 ? '~' : static_cast<char>(buf[i]);
    if (c.fails) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(got, std::string(static_cast<size_t>(c.len), '~'));
    } else {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(got, c.text);
    }
    for (size_t i = static_cast<size_t>(c.len); i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5) << "past len at " << i;
  }
}

TEST(TransformDataToStr, HeadZerosAlignMovesTheSignToTheFront) {
  // Blanks and NULs become '0' where they stand and the length stays the same, so the trailing
  // blank of "  7 " yields 0070. In the first row the '-' at index 2 moves to index 0. That row
  // needs an explicit length, because a plain literal would end at its first NUL.
  struct Row {
    std::string in, out;
  } rows[] = {
      {std::string("\0\0-12", 5), "-0012"},
      {"  7 ", "0070"},
      {"", ""},
      {"42", "42"},
  };
  for (const Row& row : rows) {
    std::string b = row.in;
    EXPECT_EQ(VCmpMessage::HeadZerosAlign(reinterpret_cast<unsigned char*>(b.data()), static_cast<int>(b.size())), 1);
    EXPECT_EQ(b, row.out);
  }
}

}  // namespace
