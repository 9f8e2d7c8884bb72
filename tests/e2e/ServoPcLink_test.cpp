// The PC link of a booted panel: pclink, the editor's side, reads the
// identity over UDP from the port panelroot wrote to the EEPROM; the answer
// carries the root's EEPROM bytes 0..11 and 200..207.
#include <gtest/gtest.h>

#include <string>

#include "ServoE2e.h"
#include "testkit/PcLink.h"

namespace {

using e2e::ServoPanel;
using e2e::waitFor;

TEST(ServoPcLinkE2e, InfoOverUdpGivesTheEepromIdentity) {
  ServoPanel panel;
  ASSERT_FALSE(panel.dir().empty());
  std::string err;
  ASSERT_TRUE(panel.start(&err) && panel.attach()) << err << "\nconsole:\n" << panel.console();
  const std::string target = "127.0.0.1:" + std::to_string(panel.root().udpPort());
  std::string out, errText;
  // The link is polled once the state loop runs: the first answered request.
  const bool answered = waitFor(
      [&] {
        out.clear();
        errText.clear();
        return e2e::exitCode(testkit::runProgram({PANEL_PCLINK_PROGRAM, "--udp", target, "--timeout", "500", "info"},
                                                 &out, &errText)) == 0;
      },
      e2e::kBootMs);
  if (!answered) panel.keep();
  ASSERT_TRUE(answered) << out << errText << "\nconsole:\n" << panel.console();

  const std::string ee = e2e::readText(panel.sysroot() + "/dev/eeprom");
  ASSERT_GE(ee.size(), 208u);
  testkit::pclink::Bytes expect = {0x5A, 0xA5, 0x00, 0x1E, 0x03, 0x01, 0x02};
  expect.insert(expect.end(), ee.begin(), ee.begin() + 12);
  expect.insert(expect.end(), ee.begin() + 200, ee.begin() + 208);
  expect.push_back(1);
  expect.push_back(1);
  unsigned sum = 0;
  for (uint8_t b : expect) sum += b;
  expect.push_back(static_cast<uint8_t>(sum));
  EXPECT_NE(out.find("answer: " + testkit::pclink::hex(expect) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("gui version "), std::string::npos) << out;
  EXPECT_NE(panel.console().find("command=3, status=1\n"), std::string::npos);

  // Bad arguments: the usage line and 2.
  EXPECT_EQ(e2e::exitCode(testkit::runProgram({PANEL_PCLINK_PROGRAM, "--udp", target, "nonsense"}, &out, &errText)), 2);
  EXPECT_NE(errText.find("usage: pclink"), std::string::npos);
}

}  // namespace
