// The PC link's identity request as a fixed datagram from socat, without
// pclink: the golden request 5A A5 00 06 03 08 to the booted panel's UDP
// port gets the 30-byte answer with the root's EEPROM bytes 0..11 and
// 200..207.
#include <gtest/gtest.h>

#include <string>

#include "ServoE2e.h"
#include "testkit/ChildProcess.h"

namespace {

using e2e::ServoPanel;
using e2e::waitFor;

std::string hexOf(const std::string& bytes) {
  std::string s;
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

TEST(ServoPcLinkSocatE2e, GoldenIdentityRequest) {
  ServoPanel panel;
  std::string err;
  ASSERT_TRUE(panel.start(&err) && panel.attach()) << err << "\nconsole:\n" << panel.console();
  const std::string cmd = "printf '\\132\\245\\000\\006\\003\\010' | " PANEL_SOCAT " -t 1 - UDP4:127.0.0.1:" +
                          std::to_string(panel.root().udpPort()) + " | od -An -v -tx1 | tr -d ' \\n'";
  std::string got;
  // The link is polled once the state loop runs.
  const bool answered = waitFor(
      [&] {
        got = testkit::shellOutput(cmd);
        return !got.empty();
      },
      e2e::kBootMs);
  if (!answered) panel.keep();
  ASSERT_TRUE(answered) << panel.console();
  const std::string ee = e2e::readText(panel.sysroot() + "/dev/eeprom");
  ASSERT_GE(ee.size(), 208u);
  std::string answer = std::string("\x5a\xa5\x00\x1e\x03\x01\x02", 7) + ee.substr(0, 12) + ee.substr(200, 8) +
                       "\x01\x01";
  unsigned sum = 0;
  for (unsigned char c : answer) sum += c;
  answer += static_cast<char>(sum & 0xFF);
  EXPECT_EQ(got, hexOf(answer));
  panel.stop();
  EXPECT_FALSE(e2e::sanitizerReport(panel.console())) << panel.console();
}

}  // namespace
