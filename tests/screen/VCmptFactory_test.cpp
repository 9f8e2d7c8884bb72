/*
 * The tests run the component factory from a project image to a filled window. install() builds
 * the image in memory, loads it as the current project and lets a window read its entries, so
 * version, scroll bar width and record offsets reach the factory through the file. Recording
 * doubles and a small bar kit take the place of real components; names() and the doubles' log then
 * show what was made and in which order. The row table, services, bar kit and refusedPart outlive
 * a single install, so they are set before install() and put back afterwards.
 */
#include "screen/VCmptFactory.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "screen/VManageWindow.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinServices.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/RecordingCmpt.h"
#include "testkit/SramFixture.h"

namespace {

using testkit::ProjectBuilder;
using testkit::RecordingCmpt;
using Bytes = ProjectBuilder::Bytes;

// The answers are plain fields, so a test can change them between two installs without handing
// over a new object.
class ModelServices : public VWinServices {
 public:
  bool hasTouchThread() override { return touch; }
  bool hasVideo() override { return video; }
  bool touch = true;
  bool video = false;
};

// A browse bar that remembers what it was made for.
class TestBar : public VUxWidget {
 public:
  // The base gets nullptr; the requested owner is only recorded, so that a test can compare it
  // with the component the bar belongs to.
  TestBar(VUxWidget* o, unsigned opt, bool v) : VUxWidget(nullptr), owner(o), option(opt), vertical(v) {}
  ~TestBar() override = default;
  void initObjMem() override {}
  int scaning() override { return 0; }
  void update() override {}
  void paint(VUxWidget*) override {}
  const VRect* getDirtyRect(int) const override { return nullptr; }
  VUxWidget* owner;
  unsigned option;
  bool vertical;
};

// Arrows are refused and display does nothing, so bars leave no lines in the doubles' log.
class BarKit : public VBrowseBarKit {
 public:
  VUxWidget* createBar(VUxWidget* owner, unsigned opt, bool vertical) override {
    return new TestBar(owner, opt, vertical);
  }
  VUxWidget* createArrow(VUxWidget*, int, bool) override { return nullptr; }
  void display(VUxWidget*) override {}
  // The part links itself into whatever list the caller passes, which is how a bar can turn up
  // between the components.
  void insert(VListHead* list, VUxWidget* part) override { part->insert(list); }
};

// One double record with a rectangle and an entry sequence number.
Bytes cmpt(int16_t l, int16_t t, int16_t r, int16_t b, int32_t seq = 0) {
  ProjectBuilder::CmptDouble d;
  // Right and bottom are the last pixels covered, not one past them: 10..19 is 10 wide.
  d.left = l, d.top = t, d.right = r, d.bottom = b;
  d.entrySeq = seq;
  return ProjectBuilder::cmptDoubleRecord(d);
}

// Owns the window and the loaded project of the running test. After a failed ASSERT in SetUp the
// test body is skipped but TearDown still runs, so it has to cope with a null win.
class FactoryTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    mapSegment(false);
    ASSERT_TRUE(testkit::createSram(524288, 150));
    VLwObj::mode = 16;
    system_info = VSystemInfo{800, 480, 16, 768000};
    // The services and the bar kit are members of this fixture. TearDown sets both pointers back
    // to nullptr, since they would dangle once the fixture is gone.
    setWinServices(&model);
    VUxWidget::setBrowseBarKit(&bars);
    VCmptFactory::clearRows();
    VCmptFactory::setFrameMaker(nullptr);
    // The tests look up log lines by the double's number and expect the first double to be 0.
    RecordingCmpt::resetLog();
  }
  void TearDown() override {
    delete win;
    win = nullptr;
    // Checked after the window is deleted: a double still alive here was neither owned by the
    // window nor deleted by the factory.
    EXPECT_EQ(RecordingCmpt::alive(), 0);
    VCmptFactory::clearRows();
    VCmptFactory::setFrameMaker(nullptr);
    VUxWidget::setBrowseBarKit(nullptr);
    setWinServices(nullptr);
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    // install() deletes the old pfile before it loads, so a stale pointer would be deleted twice.
    pfile = nullptr;
    VLwObj::mode = 0;
    system_info = VSystemInfo{};
    LocalRegsFixture::TearDown();
  }

  // Loads a project whose window 0 holds the entries, then installs them
  // through the factory into a fresh window.
  // An entry offset of kNearEnd names the file's last 10 bytes.
  static constexpr int32_t kNearEnd = INT32_MIN;
  // type, record, and an offset that replaces the record's own.
  struct Entry {
    int32_t type;
    Bytes record;
    std::optional<int32_t> offset;
  };
  // Overwrites win without deleting it, so a test that installs repeatedly deletes the old window
  // first. A failed ASSERT_EQ in here leaves only install(), not the calling test.
  void install(std::vector<Entry> entries, int32_t version = 26, uint8_t swd = 24) {
    auto build = [&] {
      ProjectBuilder b(version);
      b.settings().setScrollBarWidth(swd);
      ProjectBuilder::Window w;
      // Inclusive corners again: 0..399 by 0..299 is the 400 x 300 frame given to the window
      // below.
      w.left = 0, w.top = 0, w.right = 399, w.bottom = 299;
      for (const Entry& e : entries) {
        ProjectBuilder::WinEntry we;
        we.type = e.type;
        we.record = e.record;
        we.offset = e.offset;
        w.entries.push_back(we);
      }
      b.addWindow(w);
      return b.build();
    };
    // The first build only measures: kNearEnd can be resolved once the size is known, so a
    // 1000-byte image gives offset 990. This relies on the size not depending on an offset's
    // value.
    ProjectBuilder::Image im = build();
    for (Entry& e : entries)
      if (e.offset == kNearEnd) e.offset = static_cast<int32_t>(im.size() - 10);
    im = build();
    delete pfile;
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    ASSERT_EQ(VUxHmiScr::readGlobalData(), 1);
    const uint32_t rec = im.u32At(*im.fieldAt(ProjectBuilder::Ref::Window, 0));
    std::vector<GlobalTypeOffset> list;
    // The entries are read back from the built image. They start 36 bytes into the window record
    // and take 8 bytes each, so entry 2 lies at rec + 52.
    for (size_t i = 0; i < entries.size(); ++i)
      list.push_back(GlobalTypeOffset::load(im.bytes().data() + rec + 36 + 8 * i));
    win = new VManageWindow(nullptr);
    win->frame = VRect(0, 0, 400, 300);
    win->readCmpData(list.data(), 0, static_cast<int>(list.size()));
  }

  // The list is a ring whose head, cmpList, is no component; the walk ends on returning to it, and
  // an empty list gives an empty vector.
  std::vector<VUxWidget*> components() const {
    std::vector<VUxWidget*> v;
    for (VListHead* n = win->cmpList.next; n != &win->cmpList; n = n->next) v.push_back(VUxWidget::ofCmpNode(n));
    return v;
  }
  // The class name of a double, "TestBar H/V <opt>" of a bar, else "VCmpDummy".
  static std::string describe(VUxWidget* c) {
    if (auto* d = dynamic_cast<RecordingCmpt*>(c)) return d->className;
    // A vertical bar with option 0 reads "bar V 0".
    if (auto* b = dynamic_cast<TestBar*>(c))
      return std::string("bar ") + (b->vertical ? "V " : "H ") + std::to_string(b->option);
    // The "?" turns an unexpected class into a readable mismatch in names().
    return dynamic_cast<VCmpDummy*>(c) ? "VCmpDummy" : "?";
  }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (VUxWidget* c : components()) v.push_back(describe(c));
    return v;
  }
  // Null for a bar or the placeholder, so it is applied to positions where names() expects a
  // double.
  static RecordingCmpt* dbl(VUxWidget* c) { return dynamic_cast<RecordingCmpt*>(c); }
  // Compares whole lines, so "1 display" does not match "11 display".
  bool logged(const std::string& line) const {
    for (const std::string& l : RecordingCmpt::log())
      if (l == line) return true;
    return false;
  }

  ModelServices model;
  BarKit bars;
  VManageWindow* win = nullptr;
};

// 0x9999 gets no row, yet its entry keeps its place between the other two.
TEST_F(FactoryTest, EntriesBecomeComponentsInOrderAndUnknownTypesThePlaceholder) {
  RecordingCmpt::registerFor({0x101, 0x301});
  install({{0x101, cmpt(0, 0, 9, 9), {}}, {0x9999, cmpt(0, 0, 9, 9), {}}, {0x301, cmpt(10, 0, 19, 9), {}}});
  EXPECT_EQ(names(), (std::vector<std::string>{"VCmpPolyLine", "VCmpDummy", "VCmpBitmodeSet"}));
  const auto c = components();
  // The placeholder reads nothing, is not shown and has the empty rectangle.
  EXPECT_EQ(c[1]->recordOffset, 0);
  EXPECT_EQ(c[1]->flags & VUxWidget::kShown, 0u);
  EXPECT_TRUE(c[1]->frame.isEmpty());
  // Listed is not drawn; prepared is drawn once and keeps its frame.
  EXPECT_FALSE(logged("0 display"));
  // Only doubles are numbered. The placeholder takes no number, so c[2] is double 1.
  EXPECT_TRUE(logged("1 display"));
  EXPECT_EQ(c[2]->frame, VRect::corners(10, 0, 19, 9));
}

TEST_F(FactoryTest, VariantRowsFollowVersionTouchThreadVideoAndLb9152) {
  struct Case {
    const char* what;
    int32_t type;
    int32_t version;
    bool touch;
    bool video;
    bool lb9152;
    const char* first;
  };
  // Each case changes one condition around a choice, such as version 7 against 8 for 0x203.
  const Case cases[] = {
      {"0x203 version 7", 0x203, 7, true, false, false, "VCmpDigitDisp"},
      {"0x203 version 8", 0x203, 8, true, false, false, "VCmpDigitDispEx"},
      {"0x204 version 7", 0x204, 7, true, false, false, "VCmpTextDisp"},
      {"0x306 model 33, no touch thread", 0x306, 26, false, false, false, "VCmpZelDigitSet"},
      {"0x306 model 20, touch thread", 0x306, 26, true, false, false, "VCmpDigitSet"},
      {"0x30C without video", 0x30C, 26, true, false, false, "VCmpDummy"},
      {"0x30C with video", 0x30C, 26, true, true, false, "VCmpVideo"},
      {"0x30D LB9152 clear", 0x30D, 26, true, false, false, "VCmpFolderList"},
      {"0x30D LB9152 set", 0x30D, 26, true, false, true, "VCmpFolderTree"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    delete win;
    win = nullptr;
    VCmptFactory::clearRows();
    RecordingCmpt::registerFor({k.type});
    model.touch = k.touch;
    model.video = k.video;
    // Written before install(), because the variant is chosen while the component is being made.
    VLwObj::Instance()->writeLBDat(9152, k.lb9152 ? 1 : 0, 1);
    install({{k.type, cmpt(0, 0, 9, 9), {}}}, k.version);
    // front() on an empty vector is undefined, so an empty window must end the test here.
    ASSERT_FALSE(components().empty());
    // Only the first component counts: 0x30D installs further views and bars behind it.
    EXPECT_EQ(describe(components().front()), k.first);
  }
}

TEST_F(FactoryTest, OffsetsOutsideTheFileGiveThePlaceholderAndShortRecordsAnEmptyDouble) {
  RecordingCmpt::registerFor({0x101});
  // Offsets 0, -8 and 0x7FFFFFFF are refused before a component is made. The fourth starts inside
  // the file, so its double is made although only 10 bytes follow.
  install({{0x101, {}, 0}, {0x101, {}, -8}, {0x101, {}, 0x7FFFFFFF}, {0x101, {}, kNearEnd}});
  EXPECT_EQ(names(), (std::vector<std::string>{"VCmpDummy", "VCmpDummy", "VCmpDummy", "VCmpPolyLine"}));
  // The last record runs past the end of the file: the double bounds its read.
  const RecordingCmpt* d = dbl(components()[3]);
  EXPECT_FALSE(d->recordRead);
  EXPECT_TRUE(d->frame.isEmpty());
  EXPECT_EQ(d->flags, 0u);
}

TEST_F(FactoryTest, FirstEntryComponentBecomesTheFirstInputAndAllJoinTheInputOrder) {
  RecordingCmpt::registerFor({0x306, 0x307, 0x301});
  install({{0x301, cmpt(0, 0, 9, 9), {}}, {0x306, cmpt(0, 10, 9, 19, 3), {}}, {0x307, cmpt(0, 20, 9, 29, 1), {}}});
  const auto c = components();
  // The first input goes by entry order: c[1] comes first in the window although its sequence
  // number 3 puts it behind c[2], which has 1.
  EXPECT_EQ(win->firstInput, c[1]);
  std::vector<VUxWidget*> order;
  for (VListHead* n = win->inputList.next; n != &win->inputList; n = n->next)
    order.push_back(VUxWidget::ofInputNode(n));
  EXPECT_EQ(order, (std::vector<VUxWidget*>{c[2], c[1]}));  // by sequence number
  // Double 0 is the 0x301 component, which takes no entry and must stay out of the input order.
  EXPECT_FALSE(logged("0 insertSeqNd 0"));
}

// Group rows whose companions need the component's answers at install time.
VUxWidget* makeForm(const VCmptArgs& a) {
  auto* c = new RecordingCmpt(a);
  c->pen.width = 3;
  c->pen.color = 0x1234;
  c->formWords[7] = 0x5678;
  return c;
}
VUxWidget* makeBarWithScale(const VCmptArgs& a) {
  auto* c = new RecordingCmpt(a);
  // The scale's arguments carry nothing but a class name, which is what describe() reports for it.
  VCmptArgs s;
  s.className = "VScalePart";
  c->scale = new RecordingCmpt(s);
  return c;
}
VUxWidget* makeScrollingList(const VCmptArgs& a) {
  auto* c = new RecordingCmpt(a);
  c->needsVBar = true;
  return c;
}

void registerMade(int32_t type, VCmptCtor make) {
  RecordingCmpt::registerFor({type});
  // registerFor has just added the row, so findRow has something to point to. The row is copied,
  // only its maker replaced, and then registered again under the same type.
  VCmptFactory::Row row = *VCmptFactory::findRow(type);
  row.make = make;
  VCmptFactory::registerRow(row);
}

// Out of memory for one part of a group (VCmptArgs::part), -1 for none.
int refusedPart = -1;
// The part to refuse comes from a global, as the maker receives nothing but the arguments.
VUxWidget* makeAllButOnePart(const VCmptArgs& a) {
  if (a.part == refusedPart) return nullptr;
  auto* c = new RecordingCmpt(a);
  // Asking for a bar makes the group larger, so a refused part has more to undo.
  c->needsVBar = true;
  return c;
}

TEST_F(FactoryTest, DropListAndBrowserAreInstalledWholeOrNotAtAll) {
  struct Case {
    const char* what;
    int32_t type;
    int refused;
  };
  const Case cases[] = {
      {"drop list, box", 0x310, 0},   {"drop list, pop-up", 0x310, 1}, {"drop list, button", 0x310, 2},
      {"browser, folders", 0x30D, 0}, {"browser, files", 0x30D, 1},    {"browser, packages", 0x30D, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    delete win;
    win = nullptr;
    VCmptFactory::clearRows();
    RecordingCmpt::registerFor({0x101});
    registerMade(k.type, makeAllButOnePart);
    refusedPart = k.refused;
    install({{k.type, cmpt(0, 0, 99, 49), {}}, {0x101, cmpt(0, 0, 9, 9), {}}});
    // The parts made are deleted (ASan: no leak); the next entry still comes.
    EXPECT_EQ(names(), (std::vector<std::string>{"VCmpPolyLine"}));
    // The one double left is the polyline of the second entry.
    EXPECT_EQ(RecordingCmpt::alive(), 1);
  }
  // The global outlives this test and would refuse parts in a later one.
  refusedPart = -1;
}

TEST_F(FactoryTest, FormGetsAFrameGrownByItsWidthAndShrinksByTheScrollBarWidth) {
  registerMade(0x20F, makeForm);
  // SetUp leaves no frame maker, so the form gets its frame only after this call.
  VCmptFactory::setFrameMaker(&RecordingCmpt::make);
  install({{0x20F, cmpt(10, 20, 109, 119), {}}}, 26, 24);
  EXPECT_EQ(names(), (std::vector<std::string>{"VCmpFrame", "VCmpOperLogDisp", "bar V 0", "bar H 0"}));
  const auto c = components();
  const RecordingCmpt* frame = dbl(c[0]);
  // Three pixels on each side: 10 - 3 = 7 and 109 + 3 = 112 across, 17 and 122 down.
  EXPECT_EQ(frame->frame, VRect::corners(7, 17, 112, 122));
  EXPECT_EQ(frame->args.frameWidth, 3);
  EXPECT_EQ(frame->args.color1, 0x1234u);
  EXPECT_EQ(frame->args.color2, 0x5678u);
  // The frame is listed before the form but refers to it, and its width and colours come from the
  // form's answers.
  EXPECT_EQ(frame->args.with, c[1]);
  // Both bars take 24 pixels, so the form ends at 85 and 95. With inclusive corners 10..85 is 76
  // wide, the size of localRect below.
  EXPECT_EQ(c[1]->frame, VRect::corners(10, 20, 109 - 24, 119 - 24));
  EXPECT_EQ(c[1]->localRect, VRect(0, 0, 76, 76));
}

TEST_F(FactoryTest, DropListAddsBoxHiddenPopUpBarAndButton) {
  registerMade(0x310, makeScrollingList);
  install({{0x310, cmpt(0, 0, 99, 19), {}}});
  EXPECT_EQ(names(), (std::vector<std::string>{"VCmpNormList", "VCmpSetList", "bar V 131072", "VCmpDropList"}));
  const auto c = components();
  EXPECT_EQ(dbl(c[0])->args.kind, 2);
  EXPECT_EQ(dbl(c[1])->args.kind, 1);
  EXPECT_TRUE(dbl(c[1])->args.rect.isEmpty());
  // Masking both bits checks two things at once: the pop-up is hidden and has kKeepPress set.
  EXPECT_EQ(c[1]->flags & (VUxWidget::kShown | VUxWidget::kKeepPress), VUxWidget::kKeepPress);
  EXPECT_NE(c[2]->flags & VUxWidget::kKeepPress, 0u);
  EXPECT_EQ(dbl(c[3])->args.with, c[0]);
  // Button and box refer to each other: the button through its arguments, the box through
  // trigTarget.
  EXPECT_EQ(c[0]->trigTarget, c[3]);
  EXPECT_TRUE(logged("0 remodifyVects"));
  EXPECT_TRUE(logged("1 remodifyVects"));
  EXPECT_TRUE(logged("2 display"));  // the button is prepared
}

TEST_F(FactoryTest, OtherGroupRows) {
  struct Case {
    const char* what;
    int32_t type;
    VCmptCtor make;
    std::vector<std::string> list;
  };
  const Case cases[] = {
      {"browser: three views, then H and V bars of each",
       0x30D,
       &RecordingCmpt::make,
       {"VCmpFolderList", "VCmpFileList", "VCmpPkgHmiList", "bar H 0", "bar V 0", "bar H 0", "bar V 0", "bar H 0",
        "bar V 0"}},
      {"bar with its scale part", 0x208, makeBarWithScale, {"VCmpBar", "VScalePart"}},
      {"history display", 0x501, &RecordingCmpt::make, {"VCmpAlarmDisp", "bar H 65537"}},
      {"selection list needing a bar", 0x30F, makeScrollingList, {"VCmpSetList", "bar V 0"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    delete win;
    win = nullptr;
    VCmptFactory::clearRows();
    // The log is cleared for each case, because "0 remodifyVects" must come from this case's own
    // list.
    RecordingCmpt::resetLog();
    registerMade(k.type, k.make);
    install({{k.type, cmpt(0, 0, 99, 49), {}}});
    EXPECT_EQ(names(), k.list);
    const auto c = components();
    switch (k.type) {
      case 0x30D:
        EXPECT_EQ(dbl(c[1])->args.with, c[0]);
        EXPECT_EQ(dbl(c[2])->args.with, c[1]);
        // The bars start at index 3, two for each view, so c[7] is the first bar of the third
        // view, c[2].
        EXPECT_EQ(static_cast<TestBar*>(c[7])->owner, c[2]);
        break;
      case 0x208: EXPECT_EQ(c[1]->flags & VUxWidget::kShown, 0u); break;
      case 0x30F:
        // Only a vertical bar is added, so the right edge moves from 99 to 75 and the bottom stays
        // at 49.
        EXPECT_EQ(c[0]->frame, VRect::corners(0, 0, 99 - 24, 49));
        EXPECT_TRUE(logged("0 remodifyVects"));
        break;
      default: break;
    }
  }
}

}  // namespace
