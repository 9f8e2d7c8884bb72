// Console lines a peer can repeat: one of a kind a second, the rest counted.
#include "plcgate/console_limit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board/PanelClock.h"

namespace {

constexpr time_t kT0 = 2000000000;

class ConsoleLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    board::freezePanelTime(kT0);
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    out();
    board::unfreezePanelTime();
  }
  std::string out() {
    std::fflush(stdout);
    std::string s = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return s;
  }
};

TEST_F(ConsoleLimit, OneLineOfAKindASecondAndTheCountOfTheRest) {
  console_limiter l;
  {
    console_scope scope(&l);
    for (int i = 0; i < 7999; ++i) console_line("bad frame", "bad frame %d\r\n", i);
    console_line("refused", "refused %s\r\n", "10.0.0.1");  // another kind goes out
    EXPECT_EQ(l.held("bad frame"), 7998u);
    board::freezePanelTime(kT0 + 1);
    // The next second: the count, this line included.
    console_line("bad frame", "bad frame again\r\n");
    board::freezePanelTime(kT0 + 2);
    console_line("bad frame", "bad frame %d\r\n", 3);  // nothing held: the line itself
    board::freezePanelTime(kT0 - 50);                  // a clock set back
    console_line("refused", "refused %s\r\n", "10.0.0.2");
    console_line("refused", "refused %s\r\n", "10.0.0.3");
    l.flush();
    l.flush();
  }
  EXPECT_EQ(out(),
            "bad frame 0\r\nrefused 10.0.0.1\r\nbad frame ... 7,999 more\r\nbad frame 3\r\n"
            "refused 10.0.0.2\r\nrefused ... 1 more\r\n");
  // Without a limiter in place, lines go out as they come.
  console_line("bad frame", "plain\r\n");
  console_line("bad frame", "plain\r\n");
  EXPECT_EQ(out(), "plain\r\nplain\r\n");
  EXPECT_EQ(l.held("bad frame"), 0u);
}

TEST(ConsoleCount, GroupsOfThree) {
  const std::pair<uint64_t, const char*> rows[] = {
      {0, "0"},        {999, "999"},           {1000, "1,000"},
      {8000, "8,000"}, {1234567, "1,234,567"}, {18446744073709551615ull, "18,446,744,073,709,551,615"}};
  for (const auto& [n, text] : rows) {
    char buf[32];
    console_count_text(n, buf, sizeof buf);
    EXPECT_STREQ(buf, text);
  }
  char small[4];
  console_count_text(12345, small, sizeof small);
  EXPECT_STREQ(small, "12,");
}

}  // namespace
