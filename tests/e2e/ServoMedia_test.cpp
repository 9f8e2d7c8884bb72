// Media on the booted demo panel: a card plugged into the panel root is
// mounted by the running gui with its folders and LB bit, and unplugged
// clears them; LB9157 written through plcgate wipes the first USB disk's
// histories and screenshots and raises status 35.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "ServoE2e.h"
#include "testkit/panelroot/PanelRootMedia.h"

namespace {

using e2e::lb;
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
  static void SetUpTestSuite() {
    p = new ServoPanel;
    std::string err;
    ok = p->start(&err) && p->attach() && p->waitGuiTicking();
    if (!ok) std::cerr << "panel did not boot: " << err << "\n" << p->console();
  }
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

}  // namespace
