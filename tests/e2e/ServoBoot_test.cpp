// servo booting the demo panel in a root of its own: the launch line, the
// programs in their pid slots, the records handed to plcgate, the network
// set-up commands and the first frame; and the end without a frame buffer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ServoE2e.h"

namespace {

using e2e::readText;
using e2e::runs;
using e2e::ServoPanel;
using e2e::waitFor;

class ServoBootE2e : public ::testing::Test {
 protected:
  // One boot for the suite; its checks only look.
  static void SetUpTestSuite() {
    panel_ = new ServoPanel;
    std::string err;
    ok_ = panel_->start(&err) && panel_->attach();
    if (!ok_) why_ = err.empty() ? "servo made no segment; console:\n" + panel_->console() : err;
  }
  static void TearDownTestSuite() { e2e::endSuitePanel(panel_); }
  void SetUp() override { ASSERT_TRUE(ok_) << why_; }

  static ServoPanel& P() { return *panel_; }

  static inline ServoPanel* panel_ = nullptr;
  static inline bool ok_ = false;
  static inline std::string why_;
};

TEST_F(ServoBootE2e, LaunchesThePrograms_ItsSlotsHoldTheirPids) {
  EXPECT_TRUE(P().waitConsole("Launch plcgate & gui")) << P().console();
  struct Slot {
    const char* program;
    pid_t (ServoPanel::*pid)() const;
  };
  const Slot slots[] = {
      {"gui", &ServoPanel::guiPid},            // segment byte 40
      {"plcgate", &ServoPanel::plcgatePid},    // segment byte 44
      {"fbserver", &ServoPanel::fbserverPid},  // LW9900..9901
  };
  for (const Slot& s : slots) {
    EXPECT_TRUE(waitFor([&] { return runs((P().*s.pid)(), s.program); }, e2e::kBootMs))
        << s.program << ": slot holds " << (P().*s.pid)();
  }
  // gui runs in launch mode 0 on the segment servo made.
  EXPECT_EQ(testkit::processCmdline(P().guiPid()), (std::vector<std::string>{"./gui", "0", P().shm(), P().sem()}));
}

TEST_F(ServoBootE2e, InfoAreaRecordsEqualTheReference) {
  const std::string ref = readText(e2e::kDemoComRef);
  ASSERT_FALSE(ref.empty()) << e2e::kDemoComRef;
  ASSERT_TRUE(waitFor([&] { return P().view().recordCount() > 0; }, e2e::kBootMs));
  const shm::View& v = P().view();
  ASSERT_LE(v.recordCount(), v.recordCapacity());
  const std::string got(reinterpret_cast<const char*>(v.record(0)), v.recordCount() * size_t{shm::kRecordBytes});
  EXPECT_EQ(got.size(), ref.size());
  EXPECT_TRUE(got == ref) << "records differ from " << e2e::kDemoComRef;
  EXPECT_EQ(v.port(), P().root().tcpPort());
}

TEST_F(ServoBootE2e, NetworkSetUpIsRecordedInTheCommandLog) {
  ASSERT_TRUE(waitFor([&] { return !e2e::linesWith(P().commands(), "route").empty(); }, e2e::kBootMs))
      << P().commands();
  const std::vector<std::string> ifconfig = e2e::linesWith(P().commands(), "ifconfig");
  ASSERT_FALSE(ifconfig.empty()) << P().commands();
  EXPECT_EQ(ifconfig.front(), "/sbin/ifconfig eth0 127.0.0.1 netmask 255.0.0.0");
  EXPECT_EQ(e2e::linesWith(P().commands(), "route").front(), "route add default gw 127.0.0.1");
}

TEST_F(ServoBootE2e, FirstFrameEqualsTheReference) {
  EXPECT_TRUE(waitFor([&] { return P().frameEquals(e2e::kDemoBootRef, "boot"); }, e2e::kBootMs))
      << "frame (" << P().app() << "/boot.actual.png) differs from " << e2e::kDemoBootRef;
}

// Without "dev/fb0" servo ends with status 1 and says why.
TEST(ServoNoFrameBufferE2e, EndsWithStatusOne) {
  ServoPanel p;
  std::string err;
  ASSERT_TRUE(p.start(&err, false)) << err;
  const int st = p.root().waitServoExit(e2e::kBootMs);
  EXPECT_EQ(e2e::exitCode(st), 1) << p.console();
  EXPECT_NE(p.console().find("open frame buffer error"), std::string::npos) << p.console();
  EXPECT_FALSE(e2e::sanitizerReport(p.console())) << p.console();
  if (HasFailure()) p.keep();
}

}  // namespace
