// Media on the booted demo panel: a card plugged into the panel root is
// mounted by the running gui with its folders and LB bit, and unplugged
// clears them; LB9157 written through plcgate wipes the first USB disk's
// histories and screenshots and raises status 35; a clear code of 6 set
// over the PC link is acted on by the next gui at its start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "ServoE2e.h"
#include "testkit/panelroot/PanelRootMedia.h"

namespace {

using e2e::lb;
using e2e::pclink;
using e2e::regtool;
using e2e::ServoPanel;
using e2e::waitFor;

constexpr int kWatchMs = 15000;  // a few watcher passes under the sanitizers

bool isDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool isFile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
void touch(const std::string& p) { std::ofstream(p) << "x"; }

class ServoMediaE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ok = e2e::bootSuitePanel(p); }
  static void TearDownTestSuite() { e2e::endSuitePanel(p); }
  void SetUp() override { ASSERT_TRUE(ok); }
  static int media(const std::vector<std::string>& args) { return testkit::mediaCommand(p->app(), args); }
  static bool bit(int n) { return p->view().lbBit(n); }

  static ServoPanel* p;
  static bool ok;
};

ServoPanel* ServoMediaE2e::p = nullptr;
bool ServoMediaE2e::ok = false;

TEST_F(ServoMediaE2e, InsertedCardIsMountedAndRemovedCardCleared) {
  ASSERT_EQ(media({"insert", "sd"}), 0);
  ASSERT_TRUE(waitFor([] { return bit(9153); }, kWatchMs)) << p->commands();
  for (const char* sub : {"historystore", "trend", "event", "exmem", "log", "scr"})
    EXPECT_TRUE(isDir(p->sysroot() + "/disk/sd/" + sub)) << sub;
  EXPECT_FALSE(
      e2e::linesWith(p->commands(), "mount -t vfat -o sync,iocharset=cp936 /dev/mmc/blk0/part1 /disk/sd").empty())
      << p->commands();

  ASSERT_EQ(media({"remove", "sd"}), 0);
  EXPECT_TRUE(waitFor([] { return !bit(9153); }, kWatchMs));
  EXPECT_TRUE(waitFor([] { return !isDir(p->sysroot() + "/disk/sd"); }, kWatchMs));
  EXPECT_EQ(media({"insert", "cd"}), 2) << "bad arguments";
}

TEST_F(ServoMediaE2e, Lb9157WipesTheFirstUsbDisk) {
  ASSERT_EQ(media({"insert", "usb1"}), 0);
  ASSERT_TRUE(waitFor([] { return bit(9154); }, kWatchMs)) << p->commands();
  const std::string disk = p->sysroot() + "/media/usb1/";
  ASSERT_TRUE(isDir(disk + "trend"));
  mkdir((disk + "trend/t").c_str(), 0700);
  const std::vector<std::string> gone = {"historystore/hevt0000.evt", "historystore/htrd0000.trd", "trend/t/1.csv",
                                         "scr/s.bmp"};
  for (const std::string& f : gone) touch(disk + f);
  touch(disk + "exmem/r.erp");
  std::string out;
  ASSERT_EQ(regtool(*p, {"write", lb(9157), "1"}, &out), 0) << out;
  ASSERT_EQ(out, "status=ok\n");
  EXPECT_TRUE(waitFor(
      [&] {
        for (const std::string& f : gone)
          if (isFile(disk + f)) return false;
        return true;
      },
      kWatchMs));
  EXPECT_TRUE(isFile(disk + "exmem/r.erp"));
  // Status 35: bit 3 of LW9552.
  EXPECT_TRUE(waitFor([] { return (p->view().lwWord(9552) & (1u << 3)) != 0; }, kWatchMs));
  EXPECT_FALSE(bit(9157));
}

// Code 6 (events and samples) written to LW9904 by the PC link; the gui that
// "end" launches deletes the event and trend files of every medium at its
// start and leaves LW9904 at 0. Other files stay.
TEST_F(ServoMediaE2e, ClearCode6AtTheNextStartDeletesEventAndTrendFiles) {
  ASSERT_EQ(media({"insert", "usb2"}), 0);
  ASSERT_TRUE(waitFor([] { return bit(9155); }, kWatchMs)) << p->commands();
  const std::string disk = p->sysroot() + "/media/usb2/";
  for (const char* sub : {"event/e", "trend/t", "log/oper"}) mkdir((disk + sub).c_str(), 0700);
  const std::vector<std::string> gone = {"historystore/hevt0000.evt", "historystore/htrd0000.trd", "event/e/1.csv",
                                         "trend/t/1.csv"};
  const std::vector<std::string> kept = {"exmem/r.erp", "log/oper/1.csv", "scr/s.bmp", "historystore/x.dat"};
  for (const std::string& f : gone) touch(disk + f);
  for (const std::string& f : kept) touch(disk + f);

  std::string out;
  ASSERT_EQ(pclink(*p, {"clear-log", "6"}, &out), 0) << out;
  EXPECT_NE(out.find("command 0x2E status 1"), std::string::npos) << out;
  ASSERT_TRUE(waitFor([] { return p->view().lwWord(9904) == 6; }, kWatchMs));
  // The running gui leaves the code for the next start.
  EXPECT_TRUE(isFile(disk + gone[0]));

  const pid_t firstGui = p->guiPid();
  ASSERT_EQ(pclink(*p, {"end"}, &out), 0) << out;
  EXPECT_NE(out.find("command 0x0F status 1"), std::string::npos) << out;
  ASSERT_TRUE(waitFor([&] { return p->guiPid() != firstGui && e2e::runs(p->guiPid(), "gui"); }, e2e::kBootMs))
      << p->console();
  ASSERT_TRUE(p->waitGuiTicking()) << p->console();
  EXPECT_TRUE(waitFor(
      [&] {
        for (const std::string& f : gone)
          if (isFile(disk + f)) return false;
        return true;
      },
      kWatchMs));
  for (const std::string& f : kept) EXPECT_TRUE(isFile(disk + f)) << f;
  EXPECT_EQ(p->view().lwWord(9904), 0);
  EXPECT_TRUE(waitFor([] { return bit(9155); }, kWatchMs)) << "mounted again by the new gui";
  EXPECT_FALSE(e2e::sanitizerReport(p->console())) << p->console();
}

}  // namespace
