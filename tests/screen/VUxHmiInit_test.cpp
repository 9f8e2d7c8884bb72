// The start-up sequence: the threads it starts by board model, the GPIO
// register change, the temporary heap from the frame size, the system
// windows in tree 0 by task-bar flags, and a start without display or
// project.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board/PanelFb.h"
#include "board/PanelGpio.h"
#include "board/PanelGpioMmap.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VThread.h"
#include "core/base/VTimer.h"
#include "core/heap/VTempHeap.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "graphics/VText.h"
#include "screen/VCmptFactory.h"
#include "screen/VInfoMWin.h"
#include "screen/VMWinKinds.h"
#include "screen/VMsg.h"
#include "screen/VTaskBar.h"
#include "screen/VUxDispDev.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinServices.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/RecordingCmpt.h"
#include "testkit/SramFixture.h"

namespace {

using testkit::ProjectBuilder;

// One recorded call of the thread starter. The argument is kept as an integer because the device
// slots pass a descriptor by value inside the pointer.
struct Start {
  int slot;
  VThreadBody body;
  intptr_t arg;
};
// Filled in call order by recordStart and emptied by SetUp, so after a boot it holds that boot's
// starts in sequence. The thread test compares that sequence as a whole.
std::vector<Start> starts;

// Records the start instead of starting; a device descriptor is closed.
int recordStart(int slot, VThreadBody body, void* arg) {
  const intptr_t a = reinterpret_cast<intptr_t>(arg);
  starts.push_back({slot, body, a});
  // No body runs here that could take over the descriptor, so it has to be closed at once. The
  // number stays in the record for checking, but must not be used as an open file afterwards.
  if (slot == kThreadMouse || slot == kThreadKeyboard) close(static_cast<int>(a));
  // The same value startThread returns for a thread it did start, so the start-up code carries on
  // as if the thread were running.
  return 1;
}

// Returns the first record for the slot, or null if it was not started. The pointer leads into the
// vector, so it is valid only until the next recorded start or the next SetUp.
const Start* started(int slot) {
  for (const Start& s : starts)
    if (s.slot == slot) return &s;
  return nullptr;
}

// Serves only as an address to compare with: recordStart keeps the body without calling it.
void* inputBody(void*) { return nullptr; }

// Right and bottom are the last pixels inside the window, so 0, 0, 799, 479 covers a display of
// 800 by 480.
ProjectBuilder::Window plainWin(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  ProjectBuilder::Window w;
  w.left = x1;
  w.top = y1;
  w.right = x2;
  w.bottom = y2;
  return w;
}

// Start window 1 (with entries), common window 2, quick window 3 and the
// task bar.
ProjectBuilder project(uint8_t barFlags, const std::vector<ProjectBuilder::WinEntry>& entries = {}) {
  ProjectBuilder b;
  b.setChecksum(0x5A5A0001);  // not the blank SRAM's, so the file's settings hold
  // Windows are numbered in the order they are added, starting at 0. Inserting one here would
  // shift the numbers given to the settings below.
  b.addWindow(plainWin(0, 0, 799, 479));
  ProjectBuilder::Window start = plainWin(0, 0, 799, 479);
  start.entries = entries;
  b.addWindow(start);
  b.addWindow(plainWin(0, 0, 99, 49));
  b.addWindow(plainWin(0, 0, 199, 99));
  b.settings().setStartWindow(1);
  b.settings().setCommonWindow(2);
  b.settings().setQuickWindow(3);
  ProjectBuilder::TaskBar t;
  t.flags = barFlags;
  // The bar is 160 by 40 and its two buttons share it without a gap: columns 0 to 79 and 80 to
  // 159, both down to row 39.
  t.width = 160;
  t.height = 40;
  t.buttons = {ProjectBuilder::taskBarButton(0, 79, 39), ProjectBuilder::taskBarButton(80, 159, 39)};
  b.setTaskBar(t);
  return b;
}

class StartUpTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    mapSegment(false);
    // The working directory has to be read before the change below, since TearDown returns to it.
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(root().c_str()), 0);
    // A copy by value: tests may overwrite single hooks, and TearDown puts the whole set back.
    savedHooks_ = VUxHmiScr::hooks();
    VLwObj::mode = 16;
    // Pauses made through the panel's sleep function end at once, so start-up does not wait in
    // real time.
    setPanelSleepHook([](uint32_t) {});
    starts.clear();
    VUxHmiScr::threadStarter = recordStart;
    // Rows left by other tests are dropped first, so the recording component is the one registered
    // for the function type that the damage test places in its start window.
    VCmptFactory::clearRows();
    testkit::RecordingCmpt::registerFor({taskbar::kFunctionType});
    procMsgList.reset();
    lastMsgList.reset();
  }
  // Start-up works on globals, so what it created is released and each value it set goes back to
  // its default. A leftover would show in the next boot: StartsWithoutDisplayOrProject, for one,
  // expects pfile to be null and the frame to be empty.
  void TearDown() override {
    UxHmiObj.releaseMWin();
    VCmptFactory::clearRows();
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    // Cleared after the delete, because the pointer is global and outlives the test.
    pfile = nullptr;
    UxDispDev.closeDev();
    UxHmiObj.memory.freeMem();
    VUxHmiScr::threadStarter = VUxHmiScr::startThread;
    VUxHmiScr::hooks() = savedHooks_;
    system_info = VSystemInfo{};
    UxHmiObj.frame = VRect();
    VManageWindow::curOperWindow = nullptr;
    procMsgList.reset();
    lastMsgList.reset();
    VLwObj::mode = 0;
    EXPECT_EQ(chdir(cwd_), 0);
    LocalRegsFixture::TearDown();
  }

  // Must run before boot(). The name is relative and relies on SetUp having changed into the test
  // directory. Building the string from a range keeps the image's zero bytes.
  void writeProject(const ProjectBuilder& b) {
    const ProjectBuilder::Image im = b.build();
    const auto& bytes = im.bytes();
    writeFile("HMI0.hmi", std::string(bytes.begin(), bytes.end()));
  }
  void boot(uint8_t model) {
    // Models 128 to 229, both ends included, get 524288 as the third argument and the others 0:
    // 150 and 200 are inside, 114 and 230 outside.
    ASSERT_TRUE(testkit::createSram(524288, model, model >= 128 && model <= 229 ? 524288 : 0));
    testing::internal::CaptureStderr();
    UxHmiObj.globalInit();
    err_ = testing::internal::GetCapturedStderr();
  }
  // Tree 0's windows by name, in drawing order.
  std::vector<std::string> tree0() {
    const std::map<const VManageWindow*, std::string> names = {
        {VBaseMWin::Instance(), "base"},     {VComMWin::Instance(), "common"},
        {VFastMWin::Instance(), "quick"},    {&VWorkMWin::Instance(), "buttons"},
        {&VTaskLedMWin::Instance(), "leds"}, {&VTaskClientMWin::Instance(), "icons"},
        {VSpellMWin::Instance(), "pinyin"},  {VInfoMWin::Instance(), "info"},
        {VPrintMWin::Instance(), "print"},   {VMouseMWin::Instance(), "cursor"},
    };
    std::vector<std::string> v;
    // The list is a ring whose head is not a window itself, so the walk begins behind the head and
    // ends on reaching it again. An empty tree gives an empty vector.
    VListHead* t = &UxHmiObj.winTrees[0];
    for (VListHead* l = t->next; l != t; l = l->next) {
      const auto it = names.find(VManageWindow::ofSibling(l));
      // A window missing from the map appears as "?", so an unexpected one makes the comparison
      // fail and is not silently left out.
      v.push_back(it != names.end() ? it->second : "?");
    }
    return v;
  }
  // Gives the next case of a loop a fresh fixture. It ends with SetUp, so the framework's own
  // TearDown after the last case, or after an ASSERT that leaves the loop early, again finds a
  // fixture that is set up.
  void reboot() {
    TearDown();
    SetUp();
  }

 private:
  char cwd_[PATH_MAX] = {};

 protected:
  std::string err_;
  VHmiScrHooks savedHooks_;
};

using Names = std::vector<std::string>;

// Models by the tables' ranges, edges included.
TEST(ModelThreadsTest, TablesFollowTheModelRanges) {
  // The gaps between the ranges are models without a touch thread: 32 to 35, 52 to 55, 72 to 75,
  // and 170 upwards.
  const std::vector<int> touch = [] {
    std::vector<int> v;
    for (int m = 0; m <= 31; ++m) v.push_back(m);
    for (int m = 36; m <= 51; ++m) v.push_back(m);
    for (int m = 56; m <= 71; ++m) v.push_back(m);
    for (int m = 76; m <= 169; ++m) v.push_back(m);
    return v;
  }();
  // The two tables are independent: 26 has both threads, 33 only the key thread, 20 only the touch
  // thread.
  const std::vector<int> keys = {26, 32, 33,  34,  35,  44,  46,  52,  64,  66,
                                 84, 86, 230, 231, 232, 233, 234, 235, 236, 237};
  // Goes through each value a model byte can take, so entries that must be null are checked as
  // well as the filled ones.
  for (int m = 0; m < 256; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(TouchThreadFuncs[m] != nullptr, std::find(touch.begin(), touch.end(), m) != touch.end());
    EXPECT_EQ(KeyThreadFuncs[m] != nullptr, std::find(keys.begin(), keys.end(), m) != keys.end());
  }
}

// The table entries are fixed functions that look up the hook when they are called: the same entry
// returns null first and, once a body is registered, that body's result.
TEST(ModelThreadsTest, EntriesRunTheRegisteredBodyOrEndAtOnce) {
  const VHmiScrHooks saved = VUxHmiScr::hooks();
  // Static because the hooks are plain function pointers, and only a lambda without captures
  // converts to one.
  static void* seen = nullptr;
  EXPECT_EQ(TouchThreadFuncs[20](&seen), nullptr) << "no body registered";
  EXPECT_EQ(KeyThreadFuncs[33](&seen), nullptr);
  // Handing the argument back lets one call show both that the argument reaches the body and that
  // the body's result is returned.
  VUxHmiScr::hooks().touchThread = [](void* a) -> void* {
    seen = a;
    return a;
  };
  // Returns something other than its argument, so the result expected below can come only from the
  // body.
  VUxHmiScr::hooks().keyThread = [](void*) -> void* { return &seen; };
  int arg = 0;
  EXPECT_EQ(TouchThreadFuncs[20](&arg), &arg);
  EXPECT_EQ(seen, &arg);
  EXPECT_EQ(KeyThreadFuncs[33](nullptr), &seen);
  // This test has no fixture to restore the hooks, and they would otherwise stay registered for
  // the tests that follow.
  VUxHmiScr::hooks() = saved;
}

TEST(ModelThreadsTest, TemporaryHeapIsTheFramePlusSlackAtLeast128K) {
  // 800 * 480 * 2 is 768000 bytes of frame, and 4096 of slack make 772096.
  EXPECT_EQ(VUxHmiScr::tempHeapSize(800 * 480 * 2), 772096);
  // 76800 + 4096 is 80896, which is below the minimum, so the minimum of 131072 applies.
  EXPECT_EQ(VUxHmiScr::tempHeapSize(320 * 240), 131072);
  // The edge of the minimum: a frame of 126976 bytes plus the slack gives exactly 131072, and one
  // byte more gives 131073.
  EXPECT_EQ(VUxHmiScr::tempHeapSize(131072 - 4096), 131072);
  EXPECT_EQ(VUxHmiScr::tempHeapSize(131072 - 4095), 131073);
  // A negative size falls back to the minimum, and one too large for 32 bits is held at INT32_MAX
  // and does not wrap.
  EXPECT_EQ(VUxHmiScr::tempHeapSize(-1), 131072);
  EXPECT_EQ(VUxHmiScr::tempHeapSize(INT64_C(1) << 40), INT32_MAX);
}

// The starter the runtime uses: a joinable thread in its slot; nothing for
// a null body or a slot out of range.
TEST(ModelThreadsTest, StarterRunsJoinableThreadsInTheirSlots) {
  // Atomic because the started thread adds to it, and static so that the lambda needs no capture.
  static std::atomic<int> ran{0};
  const VThreadBody body = [](void* a) -> void* {
    ran.fetch_add(*static_cast<int*>(a));
    return nullptr;
  };
  int two = 2;
  unsigned long& slot = threadGroup[kThreadStorageWatch];
  // 0 marks a free slot. Starting over an occupied one would lose the handle needed for the join.
  ASSERT_EQ(slot, 0u);
  ASSERT_EQ(VUxHmiScr::startThread(kThreadStorageWatch, body, &two), 1);
  ASSERT_NE(slot, 0u);
  // The join also makes sure the body has finished before the counter is read, and before the
  // local it points to goes away.
  EXPECT_EQ(pthread_join(static_cast<pthread_t>(slot), nullptr), 0) << "joinable";
  // Freed by hand so that the last check can show that the refused starts wrote nothing into the
  // slot.
  slot = 0;
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(VUxHmiScr::startThread(kThreadStorageWatch, nullptr, nullptr), 0);
  // kThreadSlots is one past the last valid index.
  EXPECT_EQ(VUxHmiScr::startThread(kThreadSlots, body, &two), 0);
  EXPECT_EQ(VUxHmiScr::startThread(-1, body, &two), 0);
  EXPECT_EQ(slot, 0u);
}

TEST_F(StartUpTest, ThreadsStartByTheModelTablesAndThePresentDevices) {
  struct Case {
    uint8_t model;
    bool touch, key;
  };
  // The expected threads follow the tables: 20 is only in the touch ranges, 33 only in the key
  // list, and 200 in neither.
  for (const Case& c : {Case{20, true, false}, Case{33, false, true}, Case{200, false, false}}) {
    SCOPED_TRACE(int(c.model));
    writeProject(project(0x00));
    // A mouse stand-in; no console keyboard.
    ASSERT_TRUE(mkdir(path("dev").c_str(), 0755) == 0 || errno == EEXIST);
    ASSERT_EQ(mkfifo(path("dev/mouse").c_str(), 0644), 0);
    // Both bodies are registered before the boot. With the keyboard body present, its missing
    // thread can only be due to the missing device.
    VUxHmiScr::hooks().mouseThread = inputBody;
    VUxHmiScr::hooks().keyboardThread = inputBody;
    boot(c.model);

    const Start* touch = started(kThreadTouch);
    const Start* key = started(kThreadKey);
    EXPECT_EQ(touch != nullptr, c.touch);
    EXPECT_EQ(key != nullptr, c.key);
    if (touch != nullptr) {
      EXPECT_EQ(touch->body, TouchThreadFuncs[c.model]);
    }
    if (key != nullptr) {
      EXPECT_EQ(key->body, KeyThreadFuncs[c.model]);
    }
    const Start* mouse = started(kThreadMouse);
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(mouse->body, inputBody);
    EXPECT_GT(mouse->arg, 0) << "the mouse thread gets the device's descriptor";
    EXPECT_EQ(started(kThreadKeyboard), nullptr) << "no /dev/tty1, no keyboard thread";
    EXPECT_EQ(started(kThreadStorageWatch), nullptr) << "no watcher body registered";

    // Fonts before the windows, the permanent threads after them.
    std::vector<int> slots;
    for (const Start& s : starts) slots.push_back(s.slot);
    // The whole sequence is compared, so an extra, repeated or misplaced start fails too. Model 20
    // gives font load, block read, touch, mouse, timer.
    std::vector<int> want = {kThreadFontLoad, kThreadBlockRead};
    if (c.touch) want.push_back(kThreadTouch);
    if (c.key) want.push_back(kThreadKey);
    want.push_back(kThreadMouse);
    want.push_back(kThreadTimer);
    EXPECT_EQ(slots, want);
    EXPECT_EQ(started(kThreadTimer)->body, &Timer);
    reboot();
  }
}

TEST_F(StartUpTest, GpioFunctionChangeOnlyOnItsModels) {
  // The register block stand-in with every bit set.
  const std::string ones(board::kGpioRegBytes, '\xff');
  // With all bits set beforehand, the cleared ones stand out: bits 12 and 13 at offset 0x60, bits
  // 10 and 11 at offset 0x68.
  constexpr const char* kMemLines = "mem 0x40e00060 = 0xffffcfff\nmem 0x40e00068 = 0xfffff3ff\n";
  // GPIO 4, 54 and 85 become outputs through the GPIO driver (register set 1).
  const std::vector<board::GpioMmapLogEntry> outputs = {
      {'r', 0x40E0000C, 0},        {'w', 0x40E0000C, 1u << 4}, {'r', 0x40E00010, 0},
      {'w', 0x40E00010, 1u << 22}, {'r', 0x40E00014, 0},       {'w', 0x40E00014, 1u << 21},
  };
  // The log tells three outcomes apart: a text means register change and pin outputs, an empty
  // string means the pin outputs alone, and null means that neither takes place.
  struct Case {
    uint8_t model;
    bool device;
    const char* log;
  };
  // The neighbours 113 and 114, and 229 and 230, stand on either side of a change in behaviour.
  const Case cases[] = {
      {114, true, kMemLines},
      {0, true, kMemLines},
      {230, true, kMemLines},
      // No device: the register change is skipped, the pins still become outputs.
      {114, false, ""},
      {113, true, nullptr},
      {112, true, nullptr},
      {128, true, nullptr},
      {229, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << int(c.model) << (c.device ? "" : " without /dev/mem"));
    if (c.device) writeFile("dev/mem", ones);
    ASSERT_EQ(board::createGpioMmapStandIn(), 0);
    boot(c.model);
    EXPECT_EQ(readFile("board/gpio.log"), c.log ? c.log : "");
    // Each pin is a read followed by a write with its bit added. One register holds 32 pins, so
    // GPIO 54 is bit 22 of the second and GPIO 85 is bit 21 of the third.
    EXPECT_EQ(board::gpioMmapLog(), c.log ? outputs : std::vector<board::GpioMmapLogEntry>{});
    if (c.device) {
      const std::string regs = readFile("dev/mem");
      ASSERT_EQ(regs.size(), ones.size());
      uint32_t w60 = 0, w68 = 0;
      std::memcpy(&w60, regs.data() + 0x60, 4);
      std::memcpy(&w68, regs.data() + 0x68, 4);
      const bool changed = c.log != nullptr && *c.log != 0;
      EXPECT_EQ(w60, changed ? 0xFFFFCFFFu : 0xFFFFFFFFu);
      EXPECT_EQ(w68, changed ? 0xFFFFF3FFu : 0xFFFFFFFFu);
      // Sets the two changed words back to all ones, so that a single comparison covers the rest
      // of the block.
      std::string rest = regs;
      std::memset(rest.data() + 0x60, 0xFF, 4);
      std::memset(rest.data() + 0x68, 0xFF, 4);
      EXPECT_EQ(rest, ones) << "no other register changes";
    }
    reboot();
  }
}

TEST_F(StartUpTest, TemporaryHeapFollowsTheFrameBuffer) {
  struct Case {
    int w, h, bits, heap;
  };
  // 16 bits per pixel take two bytes and give 768000 + 4096. The small 8-bit frame needs 76800 and
  // so ends at the minimum.
  for (const Case& c : {Case{800, 480, 16, 772096}, Case{320, 240, 8, 131072}}) {
    SCOPED_TRACE(c.heap);
    ASSERT_EQ(board::createFbStandIn(c.w, c.h, c.bits), 0);
    writeProject(project(0x00));
    boot(150);
    EXPECT_EQ(tempHeapObj.capacity(), c.heap);
    EXPECT_EQ(tempHeapObj.usedBytes(), 0);
    EXPECT_EQ(UxHmiObj.frame, VRect(0, 0, c.w, c.h));
    EXPECT_EQ(UxHmiObj.memory.width(), c.w);
    EXPECT_EQ(UxDispDev.memory.width(), c.w);
    // The composition memory is a block of its own, not cut from the temporary heap.
    ASSERT_NE(UxHmiObj.memory.data(), nullptr);
    // A one-byte cell is taken just to learn where the heap lies in memory, and is given back
    // straight away.
    const auto* heap = static_cast<const unsigned char*>(tempHeapObj.allocate(1));
    ASSERT_NE(heap, nullptr);
    tempHeapObj.freeCell(const_cast<unsigned char*>(heap));
    const unsigned char* mem = UxHmiObj.memory.data();
    const bool inHeap = mem >= heap && mem < heap + c.heap;
    EXPECT_FALSE(inHeap);
    reboot();
  }
}

// Compares drawing order as well as presence. The information, print and cursor windows come last
// in each case, above the project's windows.
TEST_F(StartUpTest, SystemWindowsStandInTreeZeroByTaskBarFlags) {
  struct Case {
    uint8_t flags;
    Names tree;
  };
  const Case cases[] = {
      {0x91, {"base", "quick", "buttons", "info", "print", "cursor"}},
      // No LED in the record: the LED window is not appended, the icons are.
      {0x01, {"base", "buttons", "icons", "info", "print", "cursor"}},
      {0x0B, {"base", "buttons", "leds", "icons", "info", "print", "cursor"}},
      {0x00, {"base", "info", "print", "cursor"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << int(c.flags));
    ASSERT_EQ(board::createFbStandIn(800, 480, 16), 0);
    writeProject(project(c.flags));
    boot(150);
    EXPECT_EQ(tree0(), c.tree) << err_;
    EXPECT_EQ(curScreenWinType, 0);
    EXPECT_EQ(UxHmiObj.currentTree(), &UxHmiObj.winTrees[0]);
    EXPECT_TRUE(UxHmiObj.winTrees[1].isEmpty());
    EXPECT_TRUE(UxHmiObj.winTrees[2].isEmpty());
    EXPECT_EQ(VBaseMWin::Instance()->number(), 1);
    EXPECT_EQ(VComMWin::Instance()->number(), 2) << "open, but not in the tree";
    EXPECT_EQ(winServices().commonWindow(), VComMWin::Instance()) << "the screen's services are registered";
    EXPECT_EQ(UxHmiObj.startWinNum, 1);
    EXPECT_EQ(UxHmiObj.dirtyCount, VUxHmiScr::kDirtyMax);
    // The quick window has a number only when its flag opened it, so it is checked just for those
    // cases, here 0x91.
    if ((c.flags & taskbar::kQuick) != 0) {
      EXPECT_EQ(VFastMWin::Instance()->number(), 3);
      EXPECT_FALSE(VFastMWin::Instance()->isShown()) << "minimised at once";
    }
    EXPECT_FALSE(VPrintMWin::Instance()->isShown());
    EXPECT_FALSE(VMouseMWin::Instance()->isShown());
    EXPECT_EQ(VMouseMWin::Instance()->frame, VRect(0, 0, 24, 24)) << "the cursor window is opened";
    // 240 by 60 pixels in the middle of the display: (800 - 240) / 2 is 280 and (480 - 60) / 2 is
    // 210.
    EXPECT_EQ(VInfoMWin::Instance()->frame, VRect::corners(280, 210, 519, 269));
    reboot();
  }
}

TEST_F(StartUpTest, PinyinWindowOnlyWhenItsFontsOpen) {
  // Counts the calls of the hook. Static, because the hook is a plain function pointer and its
  // lambdas cannot capture.
  static int asked = 0;
  struct Case {
    int (*open)();
    bool window;
  };
  const Case cases[] = {
      {nullptr, false},
      {[] { return ++asked, 0; }, false},
      {[] { return ++asked, 1; }, true},
  };
  for (const Case& c : cases) {
    asked = 0;
    writeProject(project(0x00));
    VUxHmiScr::hooks().openHzkFile = c.open;
    boot(150);
    const Names withPinyin = {"base", "pinyin", "info", "print", "cursor"};
    const Names without = {"base", "info", "print", "cursor"};
    EXPECT_EQ(tree0(), c.window ? withPinyin : without);
    // The fonts are asked for once per start, also when opening them fails; there is no second
    // try.
    EXPECT_EQ(asked, c.open != nullptr ? 1 : 0);
    reboot();
  }
}

// Neither frame buffer nor project: status codes 20 and 0, no project
// window, and the status window still stands.
TEST_F(StartUpTest, StartsWithoutDisplayOrProject) {
  // Neither writeProject nor createFbStandIn has been called, so both the project file and the
  // frame buffer are absent.
  boot(150);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(VUxDispDev::kStatusDevice));
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(0));
  EXPECT_EQ(pfile, nullptr);
  EXPECT_EQ(tree0(), (Names{"info", "print", "cursor"}));
  // A negative number marks a window that has not been opened from a project.
  EXPECT_LT(VBaseMWin::Instance()->number(), 0);
  EXPECT_LT(VComMWin::Instance()->number(), 0);
  EXPECT_TRUE(UxHmiObj.frame.isEmpty());
  // Without a frame the size rule still yields its minimum, so the temporary heap exists.
  EXPECT_EQ(tempHeapObj.capacity(), 131072);
  EXPECT_NE(started(kThreadTimer), nullptr) << "the tick still runs";
  // The screen's own walks over the tree do not trip on the empty screen.
  UxHmiObj.update();
  UxHmiObj.paint(&UxDispDev);
  UxHmiObj.scaning();
}

// Damaged project files, each kind once: gui starts, one console line names
// the file and the reason, status 0 is raised, and the information window
// shows the reason and stays up; the windows that can open do.
TEST_F(StartUpTest, DamagedProjectsAreRefusedOnceWithTheirReason) {
  using Image = ProjectBuilder::Image;
  using Part = ProjectBuilder::Part;
  using Ref = ProjectBuilder::Ref;
  // Each damage function edits a freshly built image and returns whether the edit could be made.
  // It is a std::function because some of the lambdas capture the helpers below.
  struct Kind {
    const char* name;
    std::function<bool(Image&)> damage;
    const char* reason;  // shown on the second row; "" for a file that is not refused
    int base;            // the base window that opens, -1 none
  };
  // Gives the file offset of the field holding a reference. startWinRecord reads that field for
  // window 1 and so gets the offset of the record itself, from which the edits count on, as in +
  // 36 + 4.
  const auto at = [](Image& im, Ref r, uint32_t i) { return *im.fieldAt(r, i); };
  const auto startWinRecord = [at](Image& im) { return im.u32At(at(im, Ref::Window, 1)); };
  // The reason names the check that failed, not always the part that was edited: a segment table
  // leading to itself is reported as a damaged settings record. The last column shows how far the
  // start still gets: -1 when no window can open, 0 when window 0 stands in for an unusable start
  // window, 1 when the start window opens in spite of the damage.
  const Kind kinds[] = {
      {"empty file", [](Image& im) { return im.truncateAt(0); }, "start area damaged", -1},
      {"cut in the start area", [](Image& im) { return im.truncateAt(12); }, "start area damaged", -1},
      {"cut in the settings", [](Image& im) { return im.truncateAt(im.offsetOf(Part::Settings) + 100); },
       "settings record damaged", -1},
      {"segment table past the end", [](Image& im) { return im.pointPastEnd(Ref::SegmentTable); },
       "segment table damaged", -1},
      {"segment table leading to itself",
       [](Image& im) { return im.setU32(im.offsetOf(Part::SegmentTable), im.offsetOf(Part::SegmentTable)); },
       "settings record damaged", -1},
      {"system segment past the end", [](Image& im) { return im.pointPastEnd(Ref::Segment, 0); },
       "system segment damaged", -1},
      {"network record past the end", [](Image& im) { return im.pointPastEnd(Ref::System, 0); },
       "network record damaged", 1},
      {"link count beyond the file", [](Image& im) { return im.setCount(Part::LinkTable, 0x7FFFFFFF); },
       "link table damaged", 1},
      {"link record past the end", [](Image& im) { return im.pointPastEnd(Ref::Link, 0); }, "link record 0 damaged", 1},
      {"count block past the end", [](Image& im) { return im.pointPastEnd(Ref::System, 2); }, "count block damaged", 1},
      {"task-bar record past the end", [](Image& im) { return im.pointPastEnd(Ref::System, 3); },
       "task-bar record damaged", 1},
      {"settings record past the end", [](Image& im) { return im.pointPastEnd(Ref::System, 4); },
       "settings record damaged", -1},
      {"string-library count 2^32 - 1", [](Image& im) { return im.setCount(Part::StrLibTable, 0xFFFFFFFF); },
       "string-library table damaged", 1},
      {"string-library table past the end", [](Image& im) { return im.pointPastEnd(Ref::Segment, 1); },
       "string-library table damaged", 1},
      {"window table past the end", [](Image& im) { return im.pointPastEnd(Ref::Segment, 2); }, "no window can open",
       -1},
      {"window count 0", [](Image& im) { return im.setCount(Part::WindowTable, 0); }, "no window can open", -1},
      {"start window 65", [](Image& im) { return im.setU32(im.offsetOf(Part::Settings) + 12, 65); }, "no start window",
       0},
      {"start window's entry 0", [at](Image& im) { return im.setU32(at(im, Ref::Window, 1), 0); }, "no start window",
       0},
      {"start window's record past the end", [](Image& im) { return im.pointPastEnd(Ref::Window, 1); },
       "no start window", 0},
      {"start window's component list past the end",
       [startWinRecord](Image& im) { return im.setU32(startWinRecord(im) + 32, 0xFFFFFFFF); }, "no start window", 0},
      {"a component record past the end",
       [startWinRecord](Image& im) { return im.setU32(startWinRecord(im) + 36 + 4, static_cast<uint32_t>(im.size())); },
       "component record damaged", 1},
      {"macro count beyond the file", [](Image& im) { return im.setCount(Part::MacroTable, 0x7FFFFFFF); },
       "macro table damaged", 1},
      {"map table past the end", [](Image& im) { return im.pointPastEnd(Ref::Segment, 4); }, "map table damaged", 1},
      {"station count beyond the file", [](Image& im) { return im.setCount(Part::StationMap, 0x7FFFFFFF); },
       "station map damaged", 1},
      // Not damage the panel can see: the checksum names a project, the
      // version is read as the newest layout.
      {"another checksum", [](Image& im) { return im.setU32(16, 0x0BADC0DE); }, "", 1},
      {"version 2^31 - 1", [](Image& im) { return im.setU32(8, 0x7FFFFFFF); }, "", 1},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(board::createFbStandIn(800, 480, 16), 0);
    // Start window 1 with a component, a link, a station and a macro.
    ProjectBuilder b = project(0x00, {{taskbar::kFunctionType, ProjectBuilder::Bytes(16, 0)}});
    // The link, station and macro give the table edits something real to hit; link record 0, for
    // example, must exist before it can be pointed past the end.
    ProjectBuilder::Link l;
    l.id = 0;
    l.mode = 85;
    b.addLink(l);
    b.addStation({});
    b.addMacro(ProjectBuilder::Bytes(8, 0));
    Image im = b.build();
    // An edit that could not be made would leave a sound project, and the case would then test
    // nothing.
    ASSERT_TRUE(k.damage(im));
    writeFile("HMI0.hmi", std::string(im.bytes().begin(), im.bytes().end()));
    boot(150);
    std::vector<std::string> lines;
    // Collects each console line naming the project file. The step past a hit keeps the search
    // from finding the same place again, and the count below shows that the refusal is reported
    // once.
    for (size_t p = 0; (p = err_.find("gui: HMI0.hmi: ", p)) != std::string::npos; ++p)
      lines.push_back(err_.substr(p, err_.find('\n', p) - p));
    EXPECT_EQ(std::string(hmiRefusalReason()), k.reason) << err_;
    EXPECT_EQ(lines.size(), k.reason[0] != 0 ? 1u : 0u) << err_;
    EXPECT_EQ(VPLCErrInfo::isErrorSet(0), k.reason[0] != 0);
    // Any negative window number counts as -1, the table's value for no base window.
    EXPECT_EQ(std::max(VBaseMWin::Instance()->number(), -1), k.base);
    // The window's text once the status pass ran, and after status 0's time.
    VInfoMWin* info = VInfoMWin::Instance();
    VPLCErrInfo::examSystemInfo();
    // Clearing status 0 stands for its display time running out. The second pass must then leave
    // the refusal text up, while a file that was not refused has the window hidden.
    VPLCErrInfo::clearErrorInfo(0);
    VPLCErrInfo::examSystemInfo();
    const VString& str = info->labelText()->str;
    // Built from pointer and length, so it does not depend on a terminator. The characters are
    // taken as 16-bit units to compare with a u"" text.
    const std::u16string text(reinterpret_cast<const char16_t*>(str.text), str.length);
    if (k.reason[0] != 0) {
      EXPECT_TRUE(info->isShown());
      const std::string r = k.reason;
      // The reasons are plain ASCII, so widening them character by character gives the right
      // UTF-16. The carriage return separates the first row from the second.
      EXPECT_EQ(text, u"[0]System Error: HMI0.hmi\r" + std::u16string(r.begin(), r.end()));
    } else {
      EXPECT_FALSE(info->isShown());
    }
    reboot();
  }
}

}  // namespace
