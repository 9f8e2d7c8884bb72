// Windows over ProjectBuilder projects with the recording component double:
// building from the record (references, trailer, damage), switching, sub-
// windows, the common window, the messages to the mode-set records, closing
// while held, scanning and PLC offsets, rebuilding the groups, orphaned
// children; and the deferred lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VTimer.h"
#include "core/heap/VHashFrm.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "screen/VCmptFactory.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinCommBuf.h"
#include "screen/VWinServices.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/RecordingCmpt.h"
#include "testkit/SramFixture.h"

namespace {

using testkit::ProjectBuilder;
using testkit::RecordingCmpt;
using Bytes = ProjectBuilder::Bytes;

// Component type code that SetUp registers with the factory. The component records built below
// carry it, so opening a window makes RecordingCmpt objects that log their calls.
constexpr int32_t kDouble = 0x201;  // installed prepared
// The commServerId of a group made from lw() references. At 256 it is one above what a byte holds,
// so it cannot equal a one-byte station number.
constexpr int kLocalId = 256;

// A list entry whose record follows the list.
ProjectBuilder::WinEntry entryOf(int32_t type, Bytes record) {
  ProjectBuilder::WinEntry e;
  e.type = type;
  e.record = std::move(record);
  return e;
}

// The later parts' services, recording what windows ask of them.
class RecordingWinServices : public VWinServices {
 public:
  // These notes go into the same log the components write to, so a test can check how input
  // dispatch interleaves with the component scans.
  void lookupTouchMsgQueue() override { RecordingCmpt::note("touch"); }
  void lookupKeyMsgQueue() override { RecordingCmpt::note("key"); }
  VManageWindow* inputWindow() override { return entryWin; }
  void finishInput() override { ++finished; }
  void resetNumInputVal() override { ++numResets; }
  // Kept in arrival order with the window that sent it. removeItemFromRec shares the list under
  // the code -1, so its place among the numbered messages can be checked too.
  void dealMsgFromWin(VManageWindow* w, int code) override { msgs.emplace_back(w, code); }
  void removeItemFromRec(VManageWindow* w) override { msgs.emplace_back(w, -1); }
  VListHead* curTree() override { return &tree; }
  VManageWindow* commonWindow() override { return common; }
  bool isPopUpOpen(int n) override { return std::find(popUps.begin(), popUps.end(), n) != popUps.end(); }
  bool isInPopUpList(const VManageWindow*) override { return false; }
  // The pressed-component table forgets the window's components.
  void forgetWindow(const VManageWindow* w) override {
    // Reads held->parentWin, so it has to run while the held component still exists. Without the
    // reset, a later release() would call dealButtonUp on a deleted component.
    if (held != nullptr && held->parentWin == w) held = nullptr;
  }
  VManageWindow* createSubWindow(VManageWindow* parent, const VRect& rect, bool video) override {
    // Noted before the base class makes the window, so a sub-window that is created and then
    // thrown away still leaves its kind here. An empty list means creation was never asked for.
    kinds.push_back(video ? "video" : "popup");
    return VWinServices::createSubWindow(parent, rect, video);
  }
  // A release as the screen does it: the held component gets it.
  void release() {
    if (held != nullptr) held->dealButtonUp();
    held = nullptr;
  }

  // List head for the top-level windows. A test links a window in through its sibNode; the
  // window's destructor takes it out again, and the fixture that holds this head outlives the
  // windows local to a test body.
  VListHead tree;
  VManageWindow* common = nullptr;
  VManageWindow* entryWin = nullptr;
  // Points at a component owned by some window; it is not owned here and is cleared by
  // forgetWindow or release.
  VUxWidget* held = nullptr;
  std::vector<int> popUps;
  std::vector<std::string> kinds;
  std::vector<std::pair<VManageWindow*, int>> msgs;
  int finished = 0;
  int numResets = 0;
};

// A double's record at x (its rectangle's left, so the list order shows).
Bytes dbl(int16_t x, std::vector<ProjectBuilder::CmptAddr> addrs = {}, uint32_t flags = 1) {
  ProjectBuilder::CmptDouble d;
  d.left = x;
  d.top = 0;
  // Corners are inclusive, so x + 9 makes the double ten pixels wide. The sum is an int, hence the
  // cast back to the record's 16-bit field.
  d.right = static_cast<int16_t>(x + 9);
  d.bottom = 9;
  d.flags = flags;
  d.addrs = std::move(addrs);
  return ProjectBuilder::cmptDoubleRecord(d);
}

// A reference to local register number start, with station 0. Tests use it to get groups that need
// no PLC.
ProjectBuilder::CmptAddr lw(uint32_t start) {
  ProjectBuilder::CmptAddr a;
  a.addr = ProjectBuilder::regAddr(0, VRegAddr::kLW, start);
  return a;
}

// A window with one double per x, in the order given. The inclusive corners 10,20 to 209,119 make
// it 200 by 100, and -1 in refs names no reference window.
ProjectBuilder::Window win(std::vector<int16_t> xs, std::array<int16_t, 3> refs = {-1, -1, -1}) {
  ProjectBuilder::Window w;
  w.left = 10;
  w.top = 20;
  w.right = 209;
  w.bottom = 119;
  w.refs = refs;
  for (int16_t x : xs) w.entries.push_back(entryOf(kDouble, dbl(x)));
  return w;
}

// The x of every component in list order.
std::vector<int> order(const VManageWindow& w) {
  std::vector<int> xs;
  // The list is circular and its head belongs to no component, so the walk ends on coming back to
  // the head. An empty list gives an empty vector.
  for (const VListHead* l = w.cmpList.next; l != &w.cmpList; l = l->next)
    xs.push_back(VUxWidget::ofCmpNode(l)->frame.x1);
  return xs;
}

RecordingCmpt* cmp(VManageWindow& w, int i) {
  // Steps i nodes from the first one and stops early at the head, so an index past the end, or an
  // empty list, gives nullptr. The downcast relies on the factory holding rows for the recording
  // double only.
  VListHead* l = w.cmpList.next;
  for (; i > 0 && l != &w.cmpList; --i) l = l->next;
  return l == &w.cmpList ? nullptr : static_cast<RecordingCmpt*>(VUxWidget::ofCmpNode(l));
}

// Gives each test a fresh register segment, a factory that knows only the recording double, and
// the recording services. A test then builds a project, calls load and opens windows by number,
// which is the order of the addWindow and addNoWindow calls counted from 0.
class WindowTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 150));
    mapSegment(false);
    VLwObj::mode = 16;
    system_info = VSystemInfo{800, 480, 16, 768000};
    VCmptFactory::clearRows();
    RecordingCmpt::registerFor({kDouble});
    RecordingCmpt::resetLog();
    setWinServices(&svc);
    // The deferred lists and PlcAddrOffset are shared by the whole process. Leftovers from an
    // earlier test would upset the size checks or shift addresses on open.
    procMsgList.reset();
    lastMsgList.reset();
    VManageWindow::PlcAddrOffset = {};
  }
  void TearDown() override {
    // The hook is taken back first, because svc is a member of the fixture and must not stay
    // installed once the fixture is gone.
    setWinServices(nullptr);
    VCmptFactory::clearRows();
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
    VLwObj::mode = 0;
    system_info = VSystemInfo{};
    VManageWindow::curOperWindow = nullptr;
    LocalRegsFixture::TearDown();
  }
  void load(const ProjectBuilder& b) { load(b.build()); }
  void load(const ProjectBuilder::Image& im) {
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    // The reader's error output is caught and shown only when the result is not 1, which keeps
    // passing runs quiet and puts the reason into the failure message.
    testing::internal::CaptureStderr();
    const int r = VUxHmiScr::readGlobalData();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, 1) << err;
  }

  RecordingWinServices svc;
};

// The loop fills numbers 0 to 4, so the window with 100, 101 and 102 is number 5, which window 6
// names as its first reference. Its three components come before the four own ones, and
// header.count ends at 3 + 4 = 7 instead of the 4 in the record.
TEST_F(WindowTest, ReferenceWindowsComeFirstAndTrailerFollowsOwnList) {
  ProjectBuilder b(26);
  for (int i = 0; i < 5; ++i) b.addWindow(win({}));
  b.addWindow(win({100, 101, 102}));
  ProjectBuilder::Window w6 = win({0, 1, 2, 3}, {5, -1, -1});
  w6.transparent = 1;
  w6.options = 0x8001;
  b.addWindow(w6);
  load(b);

  VManageWindow w;
  ASSERT_EQ(w.open(6), 1);
  EXPECT_EQ(order(w), (std::vector<int>{100, 101, 102, 0, 1, 2, 3}));
  EXPECT_EQ(w.header.count, 7);
  EXPECT_EQ(w.nAllCpms(), 7);
  EXPECT_EQ(w.number(), 6);
  EXPECT_EQ(w.frame, VRect::corners(10, 20, 209, 119));
  // The same rectangle moved to the origin and given as width and height: 209 - 10 + 1 = 200 and
  // 119 - 20 + 1 = 100.
  EXPECT_EQ(w.localRect, VRect(0, 0, 200, 100));
  EXPECT_NE(w.flags & VManageWindow::kTransparent, 0u);
  EXPECT_EQ(w.options, 0x8001);
  EXPECT_EQ(w.flags & VUxWidget::kBusy, 0u);
  // Components were created with the window as their parent.
  EXPECT_EQ(cmp(w, 0)->parentWin, &w);
  w.close();
  EXPECT_EQ(RecordingCmpt::alive(), 0);
  EXPECT_EQ(w.number(), -1);
  EXPECT_EQ(w.invalidCount, VManageWindow::kInvalidMax);
}

// The table has four entries, 0 to 3, so reference 4 is the first number outside it. Entry 1 has
// no record, and entry 2 claims 60000 list entries, more than the project data holds. A bad
// reference does not fail the open: window 0 still gets its own two components.
TEST_F(WindowTest, ReferencesThatNameNoUsableWindowAddNothing) {
  struct Case {
    const char* what;
    int16_t ref;
  } cases[] = {
      {"at the count", 4}, {"beyond it", 300}, {"negative", -7}, {"table entry 0", 1}, {"list past the end", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProjectBuilder b(26);
    b.addWindow(win({0, 1}, {c.ref, -1, -1}));
    b.addNoWindow();
    ProjectBuilder::Window big = win({50});
    big.count = 60000;
    b.addWindow(big);
    b.addWindow(win({60}));
    load(b);
    VManageWindow w;
    ASSERT_EQ(w.open(0), 1);
    EXPECT_EQ(order(w), (std::vector<int>{0, 1}));
    EXPECT_EQ(w.header.count, 2);
    w.close();
    // load sets pfile anew on each round and TearDown frees only the last one, so each case gives
    // back its project itself, global data first.
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

TEST_F(WindowTest, RecordThatDoesNotFitIsNotOpened) {
  struct Case {
    const char* what;
    int number;
  } cases[] = {{"list past the end", 0},
               {"table entry 0", 1},
               {"record past the end", 2},
               {"at the count", 3},
               {"negative", -1}};
  ProjectBuilder b(26);
  ProjectBuilder::Window big = win({50});
  big.count = 60000;
  b.addWindow(big);
  b.addNoWindow();
  b.addWindow(win({60}));
  ProjectBuilder::Image im = b.build();
  // Patches the finished image so that the table entry of window 2 points outside the data. The
  // builder itself was given an ordinary window there.
  ASSERT_TRUE(im.pointPastEnd(ProjectBuilder::Ref::Window, 2));
  load(im);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    svc.msgs.clear();
    VManageWindow w;
    EXPECT_EQ(w.open(c.number), 0);
    EXPECT_EQ(w.number(), -1);
    EXPECT_TRUE(w.cmpList.isEmpty());
    EXPECT_EQ(RecordingCmpt::alive(), 0);
    // A failed open leaves no trace: no number, no components, and no message to the mode-set
    // records, which would otherwise hear of a window that never appeared.
    EXPECT_TRUE(svc.msgs.empty());
  }
}

// The bytes after the component list are read according to the project's format version. Below 6
// they are not a trailer at all, from 6 on they give transparency, and from 26 on the options word
// as well.
TEST_F(WindowTest, TrailerByFormatVersion) {
  struct Case {
    int32_t version;
    uint8_t transparent;
    uint16_t options;
    bool transparentFlag;
    int lw9043AfterClose;
  } cases[] = {
      {5, 1, 0, false, 7},                                             // no trailer: opaque, whatever follows the list
      {6, 1, 0, true, 7},   {6, 0, 0, false, 7}, {25, 1, 1, true, 7},  // options only from 26 on
      {26, 0, 1, false, 0},                                            // option bit 0 drops the grade on close
      {26, 0, 2, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " transparent " << int{c.transparent} << " options "
                                    << c.options);
    ProjectBuilder b(c.version);
    ProjectBuilder::Window w0 = win({1});  // the record after the list starts with byte 1
    w0.transparent = c.transparent;
    w0.options = c.options;
    b.addWindow(w0);
    load(b);
    // The 7 is put in before opening, so the value after close shows whether the window cleared
    // it. With version 26 and options 1 it becomes 0; with options 2, or with version 25 and
    // options 1, it stays 7.
    VLwObj::Instance()->writeLwDat(9043, 7);
    VManageWindow w;
    ASSERT_EQ(w.open(0), 1);
    EXPECT_EQ((w.flags & VManageWindow::kTransparent) != 0, c.transparentFlag);
    w.close();
    EXPECT_EQ(VLwObj::Instance()->readLwDat(9043), c.lw9043AfterClose);
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

// The same window object is used for both numbers, so the flag set by window 0 has to be cleared
// when window 1, whose trailer says opaque, is loaded into it.
TEST_F(WindowTest, ReopeningAnotherNumberForgetsTheTransparentFlag) {
  ProjectBuilder b(26);
  ProjectBuilder::Window t = win({0});
  t.transparent = 1;
  b.addWindow(t);
  b.addWindow(win({0}));
  load(b);
  VManageWindow w;
  ASSERT_EQ(w.open(0), 1);
  ASSERT_NE(w.flags & VManageWindow::kTransparent, 0u);
  ASSERT_EQ(w.switchTo(1), 1);
  EXPECT_EQ(w.flags & VManageWindow::kTransparent, 0u);
  w.close();
}

TEST_F(WindowTest, SwitchToRefusesTopLevelAndCommonNumbersAndKeepsTheScreenForBadOnes) {
  ProjectBuilder b(26);
  b.addWindow(win({0, 1}));
  b.addWindow(win({10}));
  b.addWindow(win({20}));
  b.addNoWindow();
  b.addWindow(win({40}));
  load(b);
  VManageWindow base;
  VManageWindow other;
  VManageWindow common;
  ASSERT_EQ(base.open(0), 1);
  ASSERT_EQ(other.open(2), 1);
  ASSERT_EQ(common.open(4), 1);
  // switchTo finds the numbers already open at top level by way of this list, so both windows must
  // be linked before the refusals below can be expected.
  base.sibNode.insertBefore(&svc.tree);
  other.sibNode.insertBefore(&svc.tree);
  svc.common = &common;

  // In turn: its own number, the other top-level window, the common window, an entry without a
  // record, the count, and a negative number. Each must be refused before the old components are
  // deleted, since the screen has to keep showing 0 and 1.
  for (int n : {0, 2, 4, 3, 5, -1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(base.switchTo(n), 0);
    EXPECT_EQ(base.number(), 0);
    EXPECT_EQ(order(base), (std::vector<int>{0, 1}));
  }
  EXPECT_EQ(base.switchTo(1), 1);
  EXPECT_EQ(base.number(), 1);
  EXPECT_EQ(order(base), (std::vector<int>{10}));
  // One component is left in each of the three windows. The two of the former window 0 were
  // deleted by the switch.
  EXPECT_EQ(RecordingCmpt::alive(), 3);
}

TEST_F(WindowTest, CreatSubWinFollowsTheAddRuleAndTheKindByte) {
  ProjectBuilder b(26);
  b.addWindow(win({0}));
  ProjectBuilder::Window plain = win({10});
  plain.kind = 0x40;  // bits 6-7 == 1: a plain pop-up
  b.addWindow(plain);
  b.addWindow(win({20}));
  ProjectBuilder::Window video = win({30});
  // Bits 6 and 7 now hold 2, which selects the video kind; 0x40 above puts 1 there.
  video.kind = 0x80;
  b.addWindow(video);
  b.addWindow(win({40}));
  b.addNoWindow();
  load(b);
  VManageWindow base;
  VManageWindow common;
  ASSERT_EQ(base.open(0), 1);
  ASSERT_EQ(common.open(4), 1);
  base.sibNode.insertBefore(&svc.tree);
  svc.common = &common;
  svc.popUps = {2};

  // In turn: already open as a pop-up, open at top level, the common window, an entry without a
  // record, the count, and a negative number. The empty kinds list below shows that refusal comes
  // before any window object is made.
  for (int n : {2, 0, 4, 5, 6, -1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(base.creatSubWin(n, VRect()), nullptr);
  }
  EXPECT_TRUE(svc.kinds.empty());
  EXPECT_EQ(procMsgList.size(), 0);

  VManageWindow* v = base.creatSubWin(3, VRect());
  VManageWindow* p = base.creatSubWin(1, VRect());
  ASSERT_NE(v, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(svc.kinds, (std::vector<std::string>{"video", "popup"}));
  EXPECT_NE(v->flags & VManageWindow::kKeepFront, 0u);
  EXPECT_EQ(p->flags & VManageWindow::kKeepFront, 0u);
  EXPECT_EQ(v->number(), 3);
  EXPECT_EQ(v->parentWin, &base);
  // Children are kept in the order of creation: v is first, p follows it, and p has no successor.
  EXPECT_EQ(base.childMWin(), v);
  EXPECT_EQ(v->nextMWin(), p);
  EXPECT_EQ(p->nextMWin(), nullptr);
  VProcMsg m;
  // Each new sub-window posts one raise message to itself, so the messages come out in creation
  // order, v and then p.
  ASSERT_TRUE(procMsgList.take(&m));
  EXPECT_EQ(m.target, v);
  EXPECT_EQ(m.code, VManageWindow::kMsgRaise);
  ASSERT_TRUE(procMsgList.take(&m));
  EXPECT_EQ(m.target, p);

  // Closing the sub-windows resets their numbers but does not delete the objects, so the test
  // still has to do that.
  base.closeSubWin();
  EXPECT_EQ(v->number(), -1);
  EXPECT_EQ(p->number(), -1);
  delete v;
  delete p;
  EXPECT_TRUE(base.childList.isEmpty());
}

TEST_F(WindowTest, CreatSubWinDeletesASubWindowWhoseRecordDoesNotOpen) {
  ProjectBuilder b(26);
  b.addWindow(win({0}));
  ProjectBuilder::Window damaged = win({10});
  damaged.count = 60000;  // the header reads, the list runs past the end
  b.addWindow(damaged);
  load(b);
  VManageWindow base;
  ASSERT_EQ(base.open(0), 1);
  EXPECT_EQ(base.creatSubWin(1, VRect()), nullptr);
  EXPECT_EQ(svc.kinds, (std::vector<std::string>{"popup"}));  // made, then deleted (ASan: no leak)
  EXPECT_TRUE(base.childList.isEmpty());
  EXPECT_EQ(base.childMWin(), nullptr);
  EXPECT_EQ(base.isLocking(), 0);
  EXPECT_EQ(procMsgList.size(), 0);
  // The current window must be the parent again. If it still named the discarded child, the next
  // user of it would follow a pointer to freed memory.
  EXPECT_EQ(VManageWindow::CurOperMWin(nullptr), &base);
  EXPECT_EQ(RecordingCmpt::alive(), 1);
}

// Runs its tests once for each value of the common window order: 0 puts the common components in
// front of the window's own, 1 puts them behind.
class CommonWindowTest : public WindowTest, public testing::WithParamInterface<uint8_t> {};

TEST_P(CommonWindowTest, AttachPutsComponentsBySettingAndDetachRestoresBoth) {
  ProjectBuilder b(26);
  b.addWindow(win({0, 1}));
  b.addWindow(win({40, 41, 42}));
  load(b);
  glob_append_info.setCommonWinOrder(GetParam());
  VManageWindow base;
  VManageWindow common;
  ASSERT_EQ(base.open(0), 1);
  ASSERT_EQ(common.open(1), 1);

  base.attachComWinInfo(&common);
  // Attaching moves the components into the base window's list instead of copying them, so the
  // common window has none of its own until detach.
  EXPECT_TRUE(common.cmpList.isEmpty());
  const std::vector<int> attached = GetParam() != 0 ? std::vector<int>{0, 1, 40, 41, 42}
                                                    : std::vector<int>{40, 41, 42, 0, 1};
  EXPECT_EQ(order(base), attached);

  base.detachComWinInfo();
  EXPECT_EQ(base.commonWin, nullptr);
  EXPECT_EQ(order(base), (std::vector<int>{0, 1}));
  EXPECT_EQ(order(common), (std::vector<int>{40, 41, 42}));

  // Closing the base window with the common one attached deletes only its own.
  base.attachComWinInfo(&common);
  base.close();
  EXPECT_EQ(order(common), (std::vector<int>{40, 41, 42}));
  // The three common components survive, while the two of the base window are deleted.
  EXPECT_EQ(RecordingCmpt::alive(), 3);
}

INSTANTIATE_TEST_SUITE_P(Order, CommonWindowTest, testing::Values(uint8_t{0}, uint8_t{1}));

TEST_P(CommonWindowTest, OffsetAndScanRebuildKeepTheCommonComponentsOnTheirOwnGroups) {
  ProjectBuilder b(26);
  ProjectBuilder::Window w0 = win({});
  w0.entries.push_back(entryOf(kDouble, dbl(0, {lw(10)})));
  b.addWindow(w0);
  ProjectBuilder::Window w1 = win({});
  w1.entries.push_back(entryOf(kDouble, dbl(40, {lw(200)})));
  b.addWindow(w1);
  load(b);
  glob_append_info.setCommonWinOrder(GetParam());
  VManageWindow common;
  VManageWindow base;
  ASSERT_EQ(base.open(0), 1);
  ASSERT_EQ(common.open(1), 1);
  // Both pointers are taken before attaching, because afterwards the position of a component in
  // the base list depends on the order setting.
  RecordingCmpt* own = cmp(base, 0);
  RecordingCmpt* shared = cmp(common, 0);
  base.attachComWinInfo(&common);
  const std::vector<int> attached = GetParam() != 0 ? std::vector<int>{0, 40} : std::vector<int>{40, 0};
  // Run after each rebuild. The base group must hold exactly one address, its own, even though the
  // common component sits in the base list, and each reference must point into the groups of the
  // window it came from.
  auto check = [&](uint32_t ownStart) {
    EXPECT_EQ(order(base), attached);
    EXPECT_EQ(base.commonWin, &common);
    ASSERT_EQ(base.groupCount, 1u);
    EXPECT_EQ(base.groups[0].nextItem, 1u);
    EXPECT_EQ(base.groups[0].addrs[0].reg_addr_start, ownStart);
    EXPECT_EQ(own->refs[0].group, &base.groups[0]);
    ASSERT_EQ(common.groupCount, 1u);
    EXPECT_EQ(common.groups[0].addrs[0].reg_addr_start, 200u);
    EXPECT_EQ(shared->refs[0].group, &common.groups[0]);
  };
  RecordingCmpt::log().clear();
  // The own address moves from 10 to 15. The common one must stay at 200, because it is in the
  // base list only as a guest.
  EXPECT_EQ(base.offsetPlcAddr(5), 1);
  {
    SCOPED_TRACE("offset");
    check(15);
  }
  // An index moves the own reference; the scan reads the common groups too.
  VLwObj::Instance()->writeLwDat(200, 0x4242);
  own->refs[0].addr.reg_addr_start = 77;
  // Makes the double raise both change flags during the scan, which is what leads the window to
  // rebuild its groups. The own group then starts at the moved address 77.
  own->scanSetsFlags = 0x60;
  EXPECT_EQ(base.scaning(), 1);
  {
    SCOPED_TRACE("scan rebuild");
    check(77);
  }
  unsigned char v[2] = {};
  EXPECT_EQ(shared->refs[0].readFromComBuf(v), 1);
  EXPECT_EQ(vbytes::loadU16Le(v), 0x4242);
  // Only the own component was offset and rebuilt.
  const std::string sharedId = std::to_string(shared->id) + " ";
  // Log lines start with the component's id, so these two would appear if the common component had
  // been treated as one of the window's own.
  for (const std::string& line : RecordingCmpt::log()) {
    EXPECT_NE(line, sharedId + "offsetPlcAddr 5");
    EXPECT_NE(line, sharedId + "doOffsetReg");
  }
  base.close();
  EXPECT_EQ(order(common), (std::vector<int>{40}));
}

TEST_F(WindowTest, WindowMessagesReachTheModeSetRecordsInOrder) {
  ProjectBuilder b(26);
  b.addWindow(win({0}));
  load(b);
  VManageWindow w;
  ASSERT_EQ(w.open(0), 1);
  EXPECT_EQ(w.minimize(), 1);
  EXPECT_EQ(w.minimize(), 2);  // already hidden
  EXPECT_EQ(w.maximize(), 1);
  EXPECT_EQ(w.maximize(), 0);  // already shown
  w.close();
  // In call order: 258 for open, 262 for minimize, 261 for maximize, then 259 and the removal,
  // recorded as -1, for close. The repeated minimize and maximize add nothing.
  const std::vector<std::pair<VManageWindow*, int>> want = {{&w, 258}, {&w, 262}, {&w, 261}, {&w, 259}, {&w, -1}};
  EXPECT_EQ(svc.msgs, want);
}

TEST_F(WindowTest, MinimizeWhileBusyIsPostedForLater) {
  ProjectBuilder b(26);
  b.addWindow(win({0}));
  load(b);
  VManageWindow w;
  ASSERT_EQ(w.open(0), 1);
  w.flags |= VUxWidget::kBusy;
  // The answer is 2 here as well as for a window already hidden, so the shown flag and the posted
  // message are what tell the two apart. The request waits in lastMsgList, not in procMsgList.
  EXPECT_EQ(w.minimize(), 2);
  EXPECT_NE(w.flags & VUxWidget::kShown, 0u);
  VProcMsg m;
  ASSERT_TRUE(lastMsgList.take(&m));
  EXPECT_EQ(m.target, &w);
  EXPECT_EQ(m.code, VManageWindow::kMsgMinimize);
  w.flags &= ~VUxWidget::kBusy;
  w.close();
}

TEST_F(WindowTest, IsLockingSeesBusyComponentsAndChildren) {
  ProjectBuilder b(26);
  b.addWindow(win({0, 1}));
  b.addWindow(win({10}));
  load(b);
  VManageWindow w;
  ASSERT_EQ(w.open(0), 1);
  EXPECT_EQ(w.isLocking(), 0);
  cmp(w, 1)->flags |= VUxWidget::kBusy;
  EXPECT_EQ(w.isLocking(), 1);
  cmp(w, 1)->flags &= ~VUxWidget::kBusy;
  VManageWindow* child = w.creatSubWin(1, VRect());
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(w.isLocking(), 0);
  child->flags |= VUxWidget::kBusy;
  // The window itself and its components are idle here; a busy child alone is enough to lock the
  // parent.
  EXPECT_EQ(w.isLocking(), 1);
  child->flags &= ~VUxWidget::kBusy;
  delete child;
}

TEST_F(WindowTest, CloseWhileHeldEndsTheEntryAndLeavesNothingToRelease) {
  ProjectBuilder b(26);
  b.addWindow(win({0, 1}));
  load(b);
  VManageWindow w;
  ASSERT_EQ(w.open(0), 1);
  // Sets up what a close in mid-input has to undo: a pressed component, an open entry, and two
  // remembered move messages that name the window.
  svc.held = cmp(w, 1);
  svc.entryWin = &w;
  oldMovCtrMsg.window = &w;
  oldTouchMovMsg.window = &w;
  w.close();
  EXPECT_EQ(RecordingCmpt::alive(), 0);
  EXPECT_EQ(svc.finished, 1);
  EXPECT_EQ(svc.numResets, 1);
  EXPECT_EQ(oldMovCtrMsg.window, nullptr);
  EXPECT_EQ(oldTouchMovMsg.window, nullptr);
  svc.release();  // touches no deleted component (ASan)
  // The window's destructor runs at the end of the scope, so the services stop naming it as the
  // input window first.
  svc.entryWin = nullptr;
}

TEST_F(WindowTest, ScanDispatchesInputAfterEveryComponent) {
  ProjectBuilder b(26);
  b.addWindow(win({0, 1, 2}));
  load(b);
  VManageWindow w;
  ASSERT_EQ(w.open(0), 1);
  RecordingCmpt::log().clear();
  EXPECT_EQ(w.scaning(), 1);
  EXPECT_EQ(RecordingCmpt::log(), (std::vector<std::string>{"0 scaning", "touch", "key", "1 scaning", "touch", "key",
                                                            "2 scaning", "touch", "key"}));
  w.close();
}

// The double raises the flags in setFlags while scanning. With 0x20 alone the references are
// offset but the groups stay, so the group still starts at 10 although the reference says 77. With
// 0x60 the groups are rebuilt and start at 77. One component with canOffset 0 stops the offsets
// for both, and the start stays 10.
TEST_F(WindowTest, ScanRebuildsTheGroupsOnlyForChangesReadThroughThem) {
  struct Case {
    const char* what;
    uint32_t setFlags;
    int canOffset;
    bool offsetsApplied;
    uint32_t startAfter;
  } cases[] = {
      {"index changed, read directly", 0x20, 1, true, 10},
      {"index changed, read through the groups", 0x60, 1, true, 77},
      {"a component refuses", 0x60, 0, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProjectBuilder b(26);
    ProjectBuilder::Window w0 = win({});
    w0.entries.push_back(entryOf(kDouble, dbl(0, {lw(10)})));
    w0.entries.push_back(entryOf(kDouble, dbl(1, {lw(20)})));
    b.addWindow(w0);
    load(b);
    VManageWindow w;
    ASSERT_EQ(w.open(0), 1);
    ASSERT_EQ(w.groupCount, 1u);
    ASSERT_EQ(w.groups[0].commServerId, kLocalId);
    RecordingCmpt* first = cmp(w, 0);
    first->refs[0].addr.reg_addr_start = 77;  // as an index register would move it
    first->scanSetsFlags = c.setFlags;
    first->canOffset = c.canOffset;
    RecordingCmpt::log().clear();
    w.scaning();
    const auto& log = RecordingCmpt::log();
    const auto offsets = std::count_if(log.begin(), log.end(), [](const std::string& l) {
      // The suffix is 12 characters long with its leading space. The size check comes first so
      // that the subtraction cannot wrap round on a shorter line.
      return l.size() > 12 && l.compare(l.size() - 12, 12, " doOffsetReg") == 0;
    });
    EXPECT_EQ(offsets, c.offsetsApplied ? 2 : 0);
    // The redraw follows bit 0x40 alone, so it is held even in the case where the component
    // refuses and no group is rebuilt.
    EXPECT_EQ(first->flags & VUxWidget::kRedrawMask, (c.setFlags & 0x40) != 0 ? VUxWidget::kRedrawHeld : 0u);
    ASSERT_EQ(w.groupCount, 1u);
    EXPECT_EQ(w.groups[0].addrs[0].reg_addr_start, c.startAfter);
    EXPECT_EQ(w.groups[0].addrs[1].reg_addr_start, 20u);
    w.close();
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

// Each offset is counted from the loaded address 100 and not from the previous result: 4 gives
// 104, then 6 gives 106 and not 110, and 0 gives 100 again.
TEST_F(WindowTest, PlcOffsetAtOpenIsReplacedNotAdded) {
  ProjectBuilder b(26);
  for (int i = 0; i < 12; ++i) b.addWindow(win({}));
  ProjectBuilder::Window w12 = win({});
  w12.entries.push_back(entryOf(kDouble, dbl(0, {lw(100)})));
  b.addWindow(w12);
  load(b);
  // Answers 0 unless there is exactly one group, so a missing group shows up as a wrong start
  // instead of a read outside the groups.
  auto start = [](const VManageWindow& w) { return w.groupCount == 1 ? w.groups[0].addrs[0].reg_addr_start : 0u; };

  // The first value is the window number the offset is meant for, the second the offset. Window 11
  // therefore opens with 0 and window 12 with 4.
  VManageWindow::PlcAddrOffset = {12, 4};
  VManageWindow other;
  ASSERT_EQ(other.open(11), 1);
  EXPECT_EQ(other.appliedOffset, 0);
  VManageWindow w;
  ASSERT_EQ(w.open(12), 1);
  EXPECT_EQ(w.appliedOffset, 4);
  EXPECT_EQ(start(w), 104u);
  EXPECT_EQ(w.offsetPlcAddr(6), 1);
  EXPECT_EQ(start(w), 106u);
  // The offset already in force is answered with 0 and does not reach the components, so the log
  // below has a single line for 6.
  EXPECT_EQ(w.offsetPlcAddr(6), 0);
  EXPECT_EQ(w.offsetPlcAddr(0), 1);
  EXPECT_EQ(start(w), 100u);
  const auto& log = RecordingCmpt::log();
  std::vector<std::string> offsets;
  std::copy_if(log.begin(), log.end(), std::back_inserter(offsets),
               [](const std::string& s) { return s.find("offsetPlcAddr") != std::string::npos; });
  EXPECT_EQ(offsets, (std::vector<std::string>{"0 offsetPlcAddr 4", "0 offsetPlcAddr 6", "0 offsetPlcAddr 0"}));
}

TEST_F(WindowTest, DestructorUnlinksAndForgetsTheWindow) {
  ProjectBuilder b(26);
  b.addWindow(win({0}));
  load(b);
  // Made on the heap so that the destructor runs inside the test and its effects on the list and
  // the static pointers can be checked.
  auto* w = new VManageWindow;
  ASSERT_EQ(w->open(0), 1);
  w->sibNode.insertBefore(&svc.tree);
  VManageWindow::FileBrwsMWin(w, 1);
  delete w;
  EXPECT_TRUE(svc.tree.isEmpty());
  EXPECT_EQ(VManageWindow::FileBrwsMWin(nullptr, 0), nullptr);
  EXPECT_EQ(VManageWindow::CurOperMWin(nullptr), nullptr);
  EXPECT_EQ(RecordingCmpt::alive(), 0);
}

TEST_F(WindowTest, BuildingTheGroupsAgainWithdrawsAndFreesTheEarlierOnes) {
  VHashFrm::initHashArray();
  ProjectBuilder::CmptAddr station;
  station.addr = ProjectBuilder::regAddr(2, 3, 100);
  ProjectBuilder b(26);
  ProjectBuilder::Window w0 = win({});
  w0.entries.push_back(entryOf(kDouble, dbl(0, {lw(10), station})));
  b.addWindow(w0);
  load(b);
  const VRegAddr plc = VRegAddr::load(station.addr.data());
  // Number of addresses enrolled for the station. The checks compare it with the count taken
  // before the window opened, so they do not depend on what was there already.
  auto enrolled = [&] { return VPLCErrInfo::seekPlcInfo(&plc)->addrNum(); };
  const int before = enrolled();
  VManageWindow w;
  ASSERT_EQ(w.open(0), 1);
  ASSERT_EQ(w.groupCount, 2u);
  EXPECT_EQ(enrolled(), before + 1);
  w.initWinComBuf();  // the earlier groups are withdrawn and freed (ASan: no leak)
  w.blockEnrol();
  // Still one more than before, not two: the first enrolment was withdrawn by initWinComBuf, and
  // blockEnrol added the new one.
  EXPECT_EQ(enrolled(), before + 1);
  ASSERT_EQ(w.groupCount, 2u);
  RecordingCmpt* c = cmp(w, 0);
  EXPECT_EQ(w.groups[1].nextItem, 1u);
  // The station's group comes first and the local one second, the reverse of the order in the
  // component's record, so both references must have been pointed at the new groups individually.
  EXPECT_EQ(c->refs[0].group, &w.groups[1]);
  EXPECT_EQ(c->refs[1].group, &w.groups[0]);
  VLwObj::Instance()->writeLwDat(10, 0x1234);
  unsigned char v[2] = {};
  ASSERT_EQ(c->refs[0].syncReadComBuf(v, w.number()), 1);
  EXPECT_EQ(vbytes::loadU16Le(v), 0x1234);
  w.close();
  EXPECT_EQ(enrolled(), before);
}

TEST_F(WindowTest, DeletedParentLeavesItsChildrenAsOrphans) {
  ProjectBuilder b(26);
  b.addWindow(win({0}));
  b.addWindow(win({10}));
  b.addWindow(win({20}));
  load(b);
  auto* parent = new VManageWindow;
  ASSERT_EQ(parent->open(0), 1);
  parent->sibNode.insertBefore(&svc.tree);
  VManageWindow* first = parent->creatSubWin(1, VRect());
  VManageWindow* second = parent->creatSubWin(2, VRect());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Drops the raise messages posted when the two children were created.
  procMsgList.reset();
  delete parent;
  EXPECT_TRUE(svc.tree.isEmpty());
  // Nothing below reaches the deleted parent (ASan).
  for (VManageWindow* o : {first, second}) {
    SCOPED_TRACE(o->number());
    EXPECT_EQ(o->parentWin, nullptr);
    EXPECT_TRUE(o->sibNode.isEmpty());
    // An orphan is linked into no list, yet it answers with the top-level list as its own, so
    // asking for neighbours finds none and does not go through the deleted parent.
    EXPECT_EQ(o->curListHead(), &svc.tree);
    EXPECT_EQ(o->nextMWin(), nullptr);
    EXPECT_EQ(o->prevMWin(), nullptr);
    EXPECT_EQ(o->isLocking(), 0);
    EXPECT_EQ(o->minimize(), 1);
  }
  EXPECT_EQ(order(*second), (std::vector<int>{20}));
  // One orphan is closed before deletion and the other deleted while open; both ways must free the
  // components.
  first->close();
  delete first;
  delete second;
  EXPECT_EQ(RecordingCmpt::alive(), 0);
}

// --- deferred lists and key repeat ------------------------------------------------

TEST(DeferredLists, AFullListDropsAndAnswers0) {
  struct Case {
    const char* what;
    int (*post)(void*, int, int, int);
    bool (*take)(VProcMsg*);
    // How many messages the list accepts before it is full. Three more are posted than that, and
    // the answers are summed, so the total equals the room only if the surplus posts return 0.
    int room;
  } cases[] = {
      {"procMsgList", postProcMsg, [](VProcMsg* m) { return procMsgList.take(m); }, 15},
      {"lastMsgList", postLastMsg, [](VProcMsg* m) { return lastMsgList.take(m); }, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    procMsgList.reset();
    lastMsgList.reset();
    int taken = 0;
    for (int i = 0; i < c.room + 3; ++i) taken += c.post(nullptr, 257, i, 0);
    EXPECT_EQ(taken, c.room);
    VProcMsg m;
    ASSERT_TRUE(c.take(&m));
    EXPECT_EQ(m.code, 257);
    // The loop passes its index as a, so 0 here shows that the oldest message was kept and the
    // late ones were dropped.
    EXPECT_EQ(m.a, 0);
    EXPECT_EQ(c.post(nullptr, 259, 99, 0), 1);  // room again after one was taken
  }
  procMsgList.reset();
  lastMsgList.reset();
}

TEST(KeyHold, RepeatTimesByKind) {
  struct Case {
    int kind;
    // Ticks after the key went down at which a repeat is due. Kind 1 waits 5, then repeats every 3
    // ticks up to 20, every 2 up to 34, and on each tick after that. Kind 2 keeps to every 3
    // ticks.
    std::vector<uint32_t> ticks;
  } cases[] = {
      {1, {5, 8, 11, 14, 17, 20, 22, 24, 26, 28, 30, 32, 34, 35, 36, 37}},
      {2, {3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    timer_info = 1000;
    VMsg::VKeyHold h;
    h.validateKeyHold(c.kind);
    std::vector<uint32_t> got;
    for (uint32_t t = 1; t <= 37; ++t) {
      timer_info = 1000 + t;
      // A restart at this point would move the next repeat from 11 to 15 for kind 1, and from 12
      // to 13 for kind 2.
      if (t == 10) h.validateKeyHold(c.kind);  // the same kind again changes nothing
      if (h.isKeepDoing() != 0) got.push_back(t);
    }
    EXPECT_EQ(got, c.ticks);
    h.invalidateKeyHold();
    timer_info = 2000;
    EXPECT_EQ(h.isKeepDoing(), 0);
  }
  timer_info = 0;
}

TEST(VMsgMatch, WindowAndTargetMatchAnyWhenUnset) {
  // A typed null pointer, so that the call picks the overload for widgets and not the one for
  // window numbers.
  RecordingCmpt* none = nullptr;
  VMsg m;
  EXPECT_TRUE(m.isMatch2(7));
  EXPECT_TRUE(m.isMatch2(none));
  m.window = 3;
  // Any non-null address will do as a target, so the message's own address stands in for a widget.
  m.target = reinterpret_cast<const VUxWidget*>(&m);
  EXPECT_TRUE(m.isMatch2(3));
  EXPECT_FALSE(m.isMatch2(7));
  EXPECT_TRUE(m.isMatch2(reinterpret_cast<const VUxWidget*>(&m)));
  EXPECT_FALSE(m.isMatch2(none));
  m.pos = VMsg::pack(-5, 300);
  m.size = VMsg::pack(4, 2);
  EXPECT_EQ(m.x(), -5);
  EXPECT_EQ(m.y(), 300);
  // The size is added to the position to get the far corner: -5 + 4 = -1 and 300 + 2 = 302. The
  // negative x also shows that packing keeps the sign.
  EXPECT_EQ(m.rect(), VRect::corners(-5, 300, -1, 302));
}

}  // namespace
