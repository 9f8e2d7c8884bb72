// The media watcher on the host's stand-in media: partition search, mount and
// unmount passes with the LB bits, scripted mount failures, a busy medium,
// the free-space countdown, mouse and USB printer checks, the pre-read.
#include "history/VUsbDev.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/PanelMount.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VThread.h"
#include "core/dev/VHwInfo.h"
#include "core/regs/VLwObj.h"
#include "history/VUsbMem.h"
#include "screen/VMWinKinds.h"
#include "testkit/SramFixture.h"

namespace {

// Gives each test a watcher in its starting state on model 100, with no medium inserted by the
// test yet. The static state of VUsbDev is set up separately from the object, so tests that start
// over within a loop repeat both staticInit() and reset().
class UsbDevTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    mapSegment(false);
    // The model comes before staticInit(), and the mount flags test keeps the same order when it
    // changes the model. Model 100 is expected to mount with flags 16, model 150 with 0.
    setHwModelForTest(100);
    VUsbDev::staticInit();
    dev.reset();
  }
  void TearDown() override {
    // A failed ASSERT leaves the mount flags test early with its hook still installed. That hook
    // refers to locals of the finished test, so it has to go before anything mounts again.
    board::setMountHook(nullptr);
    threadGroup[kThreadMouse] = 0;
    // Takes up a show or hide request that is still waiting, so the next test doesn't count it as
    // its own.
    VMouseMWin::applyShowRequest();
    LocalRegsFixture::TearDown();
  }
  int lb(int n) { return VLwObj::Instance()->readLBDat(n, 1); }
  bool isDir(const std::string& rel) {
    struct stat st;
    return stat(path(rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  VUsbDev dev;
};

// Bit 0 of the result stands for the SD card, bit 1 for sda1 and bit 2 for sdb1, so both USB disks
// together give 2 + 4 = 6. Partitions of 999 blocks are passed over. In the fourth row both part1
// and part3 are large enough and the later one is taken, although part1 is far bigger. The heading
// line of the table may be there or not.
TEST_F(UsbDevTest, TestMassFindsTheLargeSdPartitionAndTheUsbDisks) {
  struct Row {
    const char* table;
    int bits;
    const char* sd;
  } rows[] = {
      {"major minor  #blocks  name\n\n 179  1  999 mmcblk0p1\n", 0, ""},
      {"179 1 999 mmcblk0p2\n", 0, ""},
      {"major minor  #blocks  name\n\n 179  1  3862528 mmcblk0p1\n", 1, "/dev/mmc/blk0/part1"},
      {" 179 1 3862528 mmcblk0p1\n 179 2 999 mmcblk0p2\n 179 3 20480 mmcblk0p3\n", 1, "/dev/mmc/blk0/part3"},
      {"   8     1    7823360 sda1\n", 2, ""},
      {"   8     1    7823360 sda1\n   8    17    7823360 sdb1\n", 6, ""},
  };
  for (const Row& r : rows) {
    writeFile("proc/partitions", r.table);
    dev.reset();
    EXPECT_EQ(dev.testMass(), r.bits) << r.table;
    EXPECT_STREQ(dev.devName(0), r.sd) << r.table;
  }
  ASSERT_EQ(std::remove(path("proc/partitions").c_str()), 0);
  // The watcher isn't reset after the last row, so this also shows that the 6 found there isn't
  // carried over when the list can't be read.
  EXPECT_EQ(dev.testMass(), 0) << "unreadable";
}

TEST_F(UsbDevTest, InsertionMountsWithSixFoldersAndRemovalClearsTheBitAfterTheUnmount) {
  ASSERT_EQ(board::insertMediumStandIn("sd", 0, 0), 0);
  EXPECT_EQ(dev.checkBlkStore(), 1);
  EXPECT_EQ(dev.mountedMask(), 1u);
  // The LB bits follow the mask: mask bit 0 (SD) is LB 9153 and mask bit 1 (first USB disk) is LB
  // 9154.
  EXPECT_EQ(lb(9153), 1);
  EXPECT_TRUE(VUsbDev::isMounted(1));
  for (const char* sub : {"historystore", "trend", "event", "exmem", "log", "scr"}) {
    EXPECT_TRUE(isDir(std::string("media/sd/") + sub)) << sub;
    struct stat st;
    ASSERT_EQ(stat(path(std::string("media/sd/") + sub).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
  }
  // A pass returns 1 when it mounted or unmounted something and 0 when the media are as before.
  EXPECT_EQ(dev.checkBlkStore(), 0) << "nothing changed";

  ASSERT_EQ(board::removeMediumStandIn("sd"), 0);
  EXPECT_EQ(dev.checkBlkStore(), 1);
  EXPECT_EQ(dev.mountedMask(), 0u);
  EXPECT_EQ(lb(9153), 0);
  EXPECT_FALSE(exists("disk/sd")) << "mount point removed";
  // disk/sd is the mount point and media/sd the card itself. Clearing away the first must not
  // delete anything on the second.
  EXPECT_TRUE(isDir("media/sd/log")) << "the card keeps its files";
}

// Each pass makes at most two attempts. The second adds flag 1, read-only, to the flags of the
// first: 0 then 1 on model 150, 16 (synchronous) then 17 on model 100. A mount that succeeds
// read-only still sets the mask and the LB bit.
TEST_F(UsbDevTest, MountFlagsByModelAndFailedAttempts) {
  struct Row {
    int model;
    int failFirst;  // attempts that fail
    std::vector<unsigned long> flags;
    uint32_t mask;
  } rows[] = {
      {150, 0, {0}, 1}, {150, 1, {0, 1}, 1}, {100, 0, {16}, 1}, {100, 1, {16, 17}, 1}, {100, 2, {16, 17}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.model * 10 + r.failFirst);
    setHwModelForTest(static_cast<uint8_t>(r.model));
    VUsbDev::staticInit();
    dev.reset();
    // The last row expects LB 9153 to be 0, but the row before it leaves the bit at 1, so it is
    // cleared here.
    VLwObj::Instance()->clrLBDat(9153, 3);
    ASSERT_EQ(board::insertMediumStandIn("sd", 0, 0), 0);
    std::vector<unsigned long> seen;
    int failing = r.failFirst;
    board::setMountHook([&](const board::MountCall& c) {
      seen.push_back(c.flags);
      EXPECT_EQ(c.device, "/dev/mmc/blk0/part1");
      EXPECT_EQ(c.dir, "/disk/sd");
      EXPECT_EQ(c.fstype, "vfat");
      EXPECT_EQ(c.options, "iocharset=cp936");
      // With failFirst 1 the first call gets EIO and the second 0. With 2 both attempts of the
      // pass fail.
      return failing-- > 0 ? EIO : 0;
    });
    dev.checkBlkStore();
    EXPECT_EQ(seen, r.flags);
    EXPECT_EQ(dev.mountedMask(), r.mask);
    EXPECT_EQ(lb(9153), static_cast<int>(r.mask));
    if (r.mask == 0) {
      EXPECT_FALSE(exists("disk/sd")) << "mount point removed after two failures";
      seen.clear();
      failing = 0;
      EXPECT_EQ(dev.checkBlkStore(), 1) << "tried again next pass";
      // The new pass starts again with the writable flags 16 instead of going on with the
      // read-only ones.
      EXPECT_EQ(seen, std::vector<unsigned long>{16});
      EXPECT_EQ(lb(9153), 1);
    }
    board::setMountHook(nullptr);
  }
  EXPECT_NE(
      readFile("board/commands.log").find("mount -t vfat -o ro,sync,iocharset=cp936 /dev/mmc/blk0/part1 /disk/sd"),
      std::string::npos);
}

TEST_F(UsbDevTest, BusyUnmountKeepsTheMediumUntilItSucceeds) {
  ASSERT_EQ(board::insertMediumStandIn("usb1", 0, 0), 0);
  dev.checkBlkStore();
  ASSERT_EQ(lb(9154), 1);
  ASSERT_EQ(board::setMediumBusy("usb1", true), 0);
  ASSERT_EQ(board::removeMediumStandIn("usb1"), 0);
  // Two passes show that a refused unmount is tried again without harm: the mask stays 2 and the
  // LB bit stays up for as long as the medium is still mounted.
  for (int pass = 0; pass < 2; ++pass) {
    dev.checkBlkStore();
    EXPECT_EQ(dev.mountedMask(), 2u) << pass;
    EXPECT_EQ(lb(9154), 1) << pass;
  }
  ASSERT_EQ(board::setMediumBusy("usb1", false), 0);
  EXPECT_EQ(dev.checkBlkStore(), 1);
  EXPECT_EQ(dev.mountedMask(), 0u);
  EXPECT_EQ(lb(9154), 0);
}

// Of 3200 blocks, 99 free raise the low-space code and 100 don't. The countdown is the number of
// passes until the next look; it grows from 4 to 32 over the rows up to 2500 free, while a wholly
// free medium of 3200 gets 4 again.
TEST_F(UsbDevTest, FreeSpaceCountdownAndLowSpaceStatus) {
  struct Row {
    uint64_t blocks, free;
    int countdown;
    bool low;
  } rows[] = {
      {3200, 0, 4, true},      {3200, 99, 4, true},     {3200, 100, 4, false},  {3200, 900, 8, false},
      {3200, 1700, 16, false}, {3200, 2500, 32, false}, {3200, 3200, 4, false}, {3, 3, 32, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.blocks) + "/" + std::to_string(r.free));
    VPLCErrInfo::resetAll();
    VUsbDev::staticInit();
    // Starting over makes the pass look at the free space at once; a countdown still running from
    // the previous row would put that off.
    dev.reset();
    ASSERT_EQ(board::insertMediumStandIn("sd", r.blocks, r.free), 0);
    dev.checkBlkStore();
    EXPECT_EQ(dev.countdown(0), r.countdown);
    EXPECT_EQ(VPLCErrInfo::isErrorSet(25), r.low);
  }
  // The next look comes when the countdown has run down: space used up
  // after a look at a full card is seen on the fourth pass after it.
  VPLCErrInfo::resetAll();
  VUsbDev::staticInit();
  dev.reset();
  ASSERT_EQ(board::insertMediumStandIn("sd", 3200, 3200), 0);
  dev.checkBlkStore();
  ASSERT_EQ(dev.countdown(0), 4);
  // Inserting the same medium again only changes its figures, so the watcher has nothing to mount
  // and has to find the change by its countdown.
  ASSERT_EQ(board::insertMediumStandIn("sd", 3200, 0), 0);
  for (int pass = 1; pass <= 3; ++pass) {
    dev.checkBlkStore();
    EXPECT_FALSE(VPLCErrInfo::isErrorSet(25)) << pass;
  }
  dev.checkBlkStore();
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(25));

  // The second USB disk raises its own code.
  VPLCErrInfo::resetAll();
  ASSERT_EQ(board::insertMediumStandIn("usb2", 6400, 10), 0);
  dev.checkBlkStore();
  // The codes run with the media: 25 for the SD card and 27 for the second USB disk. 26 has to
  // stay down, as no medium sits between them.
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(27));
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(26));
}

// The window is shown only if the mouse thread is there and the device list names a mouse, in
// upper or lower case. A missing list counts as no mouse.
TEST_F(UsbDevTest, MouseWindowFollowsTheInputDevicesList) {
  struct Row {
    bool thread;
    const char* devices;  // null: no file
    int request;          // 1 show, 2 hide
  } rows[] = {
      {true, "N: Name=\"USB Optical Mouse\"\n", 1},
      {true, "N: Name=\"gpio-keys\"\n", 2},
      {true, "N: Name=\"generic MOUSE\"\n", 1},
      {false, "N: Name=\"USB Optical Mouse\"\n", 2},
      {true, nullptr, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.devices != nullptr ? r.devices : "none");
    threadGroup[kThreadMouse] = r.thread ? 1 : 0;
    std::remove(path("proc/bus/input/devices").c_str());
    if (r.devices != nullptr) writeFile("proc/bus/input/devices", r.devices);
    // The last two rows both ask for hiding. Without the reset the watcher would see no change in
    // the last one and make no request.
    dev.reset();
    VMouseMWin::applyShowRequest();
    dev.checkMouse();
    VMouseMWin* w = VMouseMWin::Instance();
    // checkMouse() only leaves a request, so it has to be applied before the window's flags are
    // read.
    ASSERT_EQ(VMouseMWin::applyShowRequest(), 1);
    EXPECT_EQ((w->flags & VManageWindow::kShown) != 0, r.request == 1);
  }
  dev.checkMouse();
  EXPECT_EQ(VMouseMWin::applyShowRequest(), 0) << "no new request while nothing changes";
}

TEST_F(UsbDevTest, UsbPrinterSetsLb9143AndTheCursorShapeIsKept) {
  dev.checkUsbPrinter();
  EXPECT_EQ(lb(9143), 0);
  // An empty plain file will do, as only the presence of the device node is checked.
  writeFile("dev/usblp0", "");
  dev.checkUsbPrinter();
  EXPECT_EQ(dev.usbPrinter(), 1);
  EXPECT_EQ(lb(9143), 1);
  ASSERT_EQ(std::remove(path("dev/usblp0").c_str()), 0);
  dev.checkUsbPrinter();
  EXPECT_EQ(lb(9143), 0);

  // The result tells whether the shape changed: 1 for the first call, 0 when the same value comes
  // again.
  EXPECT_EQ(dev.updateMouseState(1), 1);
  EXPECT_EQ(dev.updateMouseState(1), 0);
  EXPECT_EQ(dev.mouseState(), 1);
}

TEST_F(UsbDevTest, PreReadReportsItsEndInTheStateWord) {
  writeFile("disk/sd/a/x.txt", "");
  writeFile("disk/sd/b.txt", "");
  std::atomic<int> state{0};
  VUsbDev::setPreReadState(&state);
  // State 2 means that the listing held a directory, 3 that it held none or couldn't be read.
  // Folder a/ has no subfolder, but its listing still contains the . and .. entries, hence 2.
  struct Row {
    const char* dir;
    int state;
  } rows[] = {{"/disk/sd/", 2}, {"/disk/sd/a/", 2}, {"/disk/none/", 3}};
  for (const Row& r : rows) {
    state = 0;
    VUsbDev::PreReadUsbFile(strdup(r.dir));
    EXPECT_EQ(state.load(), r.state) << r.dir;
  }
  // A listing without any directory entry.
  struct NoDirs : VDirReader {
    int forEach(const std::string&, const std::function<bool(const char*)>& each) override {
      each("b.txt");
      // Returning 0 reports a listing that worked, so the 3 expected below comes from the lack of
      // directories and not from a read error.
      return 0;
    }
  } noDirs;
  setDirReader(&noDirs);
  VUsbDev::PreReadUsbFile(strdup("/disk/sd/"));
  // The reader is a local object, so it has to be taken out before the test ends; the same goes
  // for the state word below.
  setDirReader(nullptr);
  EXPECT_EQ(state.load(), 3);
  VUsbDev::setPreReadState(nullptr);
}

}  // namespace
