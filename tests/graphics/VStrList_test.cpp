// String-list trees: nodes and their icon codes, the depth-first walks, the
// built-in icon pictures against their PNG files, and a node drawn as icons
// and name.
#include "graphics/VStrList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/heap/VHashFrm.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "graphics/VDraw.h"
#include "graphics/VPicture.h"
#include "graphics/VPictureCache.h"
#include "graphics/VTextDraw.h"
#include "testkit/PngFile.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;

// Reads up to the first zero byte, so it relies on the code array being terminated even when it
// holds the maximum of 7 codes.
std::string codes(const VStrList& s) { return reinterpret_cast<const char*>(s.icons); }

// ---- nodes and walks

// A{B, C}, D, as in the directory lists: names end in "/" for folders.
struct Tree {
  // Must stay the first member: members are built in declaration order, and each node links itself
  // into its parent's list as it is constructed. For the same reason a comes before b and c.
  VListHead h;
  VStrList* a = new VStrList(&h, "a/", "\x04\x07");
  VStrList* b = new VStrList(&a->children, "b", "\x01\x02");
  VStrList* c = new VStrList(&a->children, "cc/", "\x01\x05\x07");
  VStrList* d = new VStrList(&h, "d", "\x07");
  // The nodes are owned through the list: freeing the head deletes all four, so none is deleted by
  // name.
  ~Tree() { VStrList::Free(&h); }
};

TEST(StrList, WalksGoDepthFirst) {
  Tree t;
  VListHead empty;
  EXPECT_EQ(VStrList::Items(&t.h), 4);
  // The head passed in is not counted itself, so the children of a give 2, while the whole tree
  // gives 4.
  EXPECT_EQ(VStrList::Items(&t.a->children), 2);
  EXPECT_EQ(VStrList::Items(&empty), 0);
  const VStrList* order[] = {t.a, t.b, t.c, t.d};
  // A parent is numbered before its children, and those before its next sibling: a, b, c, d are 0
  // to 3.
  for (int n = 0; n < 4; ++n) EXPECT_EQ(VStrList::GetStrObj(&t.h, n), order[n]) << n;
  EXPECT_EQ(VStrList::GetStrObj(&t.h, 4), nullptr);
  EXPECT_EQ(VStrList::GetStrObj(&t.h, -1), nullptr);
  EXPECT_EQ(VStrList::GetStrObj(&empty, 0), nullptr);

  // Name + 2 x (depth + codes): c is 3 + 2 x (1 + 3).
  EXPECT_EQ(VStrList::MaxStrLen(&t.h, 0), 11);
  // The second argument is the depth given to the top level. Starting at 2, c is at depth 3: 3 + 2
  // x (3 + 3) = 15.
  EXPECT_EQ(VStrList::MaxStrLen(&t.h, 2), 15);
  EXPECT_EQ(VStrList::MaxStrLen(&empty, 0), 0);
  VListHead one;
  auto* abc = new VStrList(&one, "abc", "\x01\x02");
  EXPECT_EQ(VStrList::MaxStrLen(&one, 0), 7);
  // The child has the same name and codes but is one level deeper: 3 + 2 x (1 + 2) = 9 against 7
  // for its parent.
  new VStrList(&abc->children, "abc", "\x01\x02");
  EXPECT_EQ(VStrList::MaxStrLen(&one, 0), 9);
  VStrList::Free(&one);
}

TEST(StrList, LoadLayerStrJoinsThePathWhenItFits) {
  Tree t;
  // The size includes the terminator: "a/cc/" has 5 characters and needs 6. When the whole path
  // does not fit the result is an empty string, not a shortened path: with size 3, "a/" alone
  // would have fitted.
  struct Case {
    int n;
    size_t size;
    int result;
    const char* path;
  } cases[] = {
      {0, 3, 1, "a/"}, {1, 4, 1, "a/b"}, {2, 6, 1, "a/cc/"}, {2, 5, 0, ""},   {2, 3, 0, ""},
      {3, 2, 1, "d"},  {3, 1, 0, ""},    {4, 64, 0, ""},     {-1, 64, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " into " << c.size);
    std::vector<char> dst(c.size + 4, 'x');  // bytes past size stay untouched
    EXPECT_EQ(VStrList::LoadLayerStr(&t.h, c.n, dst.data(), c.size), c.result);
    EXPECT_STREQ(dst.data(), c.path);
    EXPECT_EQ(std::string(dst.begin() + static_cast<ptrdiff_t>(c.size), dst.end()), "xxxx");
  }
  EXPECT_EQ(VStrList::LoadLayerStr(&t.h, 0, nullptr, 8), 0);
}

// Shared by all Counted nodes, so the test resets it first and its expected values accumulate from
// there.
int destroyed = 0;
// Counts destructor calls. The destructor is virtual, so deletions made inside VStrList::Free are
// counted as well.
struct Counted : VStrList {
  using VStrList::VStrList;
  ~Counted() override { ++destroyed; }
};

TEST(StrList, NodesCopyTheirTextAndFreeTheirSubtree) {
  destroyed = 0;
  VListHead h;
  char name[] = "first";
  auto* a = new Counted(&h, name, "\x01\x02\x03\x04\x05\x06\x07\x08\x09");
  // Changing the caller's buffer must not change the node, which shows that the text was copied.
  name[0] = 'F';
  EXPECT_STREQ(a->text(), "first");
  EXPECT_EQ(a->iconCount(), 7);  // more than 7 codes keep 7
  EXPECT_EQ(codes(*a), "\x01\x02\x03\x04\x05\x06\x07");
  // Null text and null codes are accepted and read back as empty.
  auto* b = new Counted(&h, nullptr, nullptr);
  EXPECT_STREQ(b->text(), "");
  EXPECT_EQ(b->iconCount(), 0);
  EXPECT_EQ(h.prev, static_cast<VListHead*>(b));  // appended at the tail
  new Counted(&a->children, "x", "");
  new Counted(&a->children, "y", "");
  EXPECT_EQ(VStrList::Items(&h), 4);

  // The destructor unlinks the node and leaves its children.
  delete b;
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(VStrList::Items(&h), 3);
  VStrList::Free(&h);
  // One from deleting b alone, and three from Free: a and its children x and y.
  EXPECT_EQ(destroyed, 4);
  EXPECT_TRUE(h.isEmpty());

  // Children of a node deleted alone are cut off, not left pointing at it.
  auto* p = new Counted(&h, "p", "");
  auto* x = new Counted(&p->children, "x", "");
  auto* y = new Counted(&p->children, "y", "");
  delete p;
  EXPECT_TRUE(h.isEmpty());
  // x and y outlive their parent and must still be linked to each other, since each unlinks itself
  // when deleted below.
  EXPECT_EQ(static_cast<VListHead*>(x)->next, static_cast<VListHead*>(y));
  delete x;
  delete y;
  EXPECT_EQ(destroyed, 7);
}

TEST(StrList, FoldFamilyChangesTheFirstMatchingCode) {
  enum Op { kFold, kUnfold, kDisfold, kOpen, kClose };
  // Each operation replaces one code: fold 5 by 4, unfold 4 by 5, disfold 4 or 5 by 1, open 7 by
  // 6, close 6 by 7. Only the first match changes, so folding 5, 5 gives 4, 5. The result is 0
  // when no code matches, and the codes stay as they were.
  struct Case {
    const char* before;
    Op op;
    int result;
    const char* after;
  } cases[] = {
      {"\x01\x05\x06", kFold, 1, "\x01\x04\x06"},
      {"\x01\x04\x06", kFold, 0, "\x01\x04\x06"},
      {"\x05\x05", kFold, 1, "\x04\x05"},
      {"\x04\x07", kUnfold, 1, "\x05\x07"},
      {"\x07", kUnfold, 0, "\x07"},
      {"\x04\x07", kDisfold, 1, "\x01\x07"},
      {"\x02\x05", kDisfold, 1, "\x02\x01"},
      {"\x02\x06", kDisfold, 0, "\x02\x06"},
      {"\x01\x07\x07", kOpen, 1, "\x01\x06\x07"},
      {"\x06", kOpen, 0, "\x06"},
      {"\x06\x06", kClose, 1, "\x07\x06"},
      {"", kClose, 0, ""},
  };
  for (const Case& c : cases) {
    // With a null parent the node joins no list, so it can live on the stack.
    VStrList s(nullptr, "n", c.before);
    int r = 0;
    switch (c.op) {
      case kFold: r = s.fold(); break;
      case kUnfold: r = s.unfold(); break;
      case kDisfold: r = s.disfold(); break;
      case kOpen: r = s.openfolder(); break;
      case kClose: r = s.closefolder(); break;
    }
    EXPECT_EQ(r, c.result) << c.op;
    EXPECT_EQ(codes(s), c.after) << c.op;
  }
}

// ---- the built-in pictures

// The PNG of each IconImgs entry; null for the empty codes 0 and 1.
const char* const kIconFiles[2 * kIconBankSize] = {
    nullptr,
    nullptr,
    "icon02_folder.png",
    "icon03_parent.png",
    "icon04_folded.png",
    "icon05_unfolded.png",
    "icon06_openfolder.png",
    "icon07_closedfolder.png",
    "icon08_package.png",
    "icon09_recipe.png",
    "icon10_project.png",
    nullptr,
    nullptr,
    "icon02_folder.png",
    "icon03_parent.png",
    "icon04_folded.png",
    "icon05_unfolded.png",
    "icon06_openfolder.png",
    "icon07_closedfolder.png",
    "icon08_package_b.png",
    "icon09_recipe.png",
    "icon10_project_b.png",
};

// Entry e decoded as readBgData reads it on a 16-bit screen; rows of 16
// RGB565 values, empty when it holds no picture.
std::vector<uint16_t> decodeIcon(int e) {
  VTmpBgBuf b;
  b.setDepths(16, 16);
  b.setMemSource(IconImgs[e].record, IconImgs[e].size);
  // Any other result means the entry holds no picture; the empty vector tells callers so.
  if (b.readBgData(0) != 1) return {};
  EXPECT_EQ(b.bpp(), 16);
  std::vector<uint16_t> px;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      // Rows are stepped by the stride, which need not equal twice the width, and each pixel is
      // stored low byte first.
      const unsigned char* p = b.pixels() + y * b.stride() + 2 * x;
      px.push_back(static_cast<uint16_t>(p[0] | p[1] << 8));
    }
  return px;
}

TEST(IconImgs, EveryEntryDecodesToItsPng) {
  for (int e = 0; e < 2 * kIconBankSize; ++e) {
    SCOPED_TRACE(e);
    const std::vector<uint16_t> px = decodeIcon(e);
    // Codes 0 and 1 have no picture in either bank, so failing to decode is the expected result
    // for them.
    if (kIconFiles[e] == nullptr) {
      EXPECT_TRUE(px.empty());
      continue;
    }
    testkit::PngImage png;
    std::string err;
    ASSERT_TRUE(testkit::readPng(std::string(PANEL_SOURCE_DIR "/graphics/icons/") + kIconFiles[e], png, &err)) << err;
    ASSERT_EQ(png.width, 16);
    ASSERT_EQ(png.height, 16);
    ASSERT_EQ(png.channels, 3);
    ASSERT_EQ(px.size(), 256u);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        // Transparent pixels are black in the files (the reader drops alpha).
        const uint8_t* s = png.pixel(x, y);
        // Keeps the top 5, 6 and 5 bits of red, green and blue: (200, 100, 50) gives 51200 + 800 +
        // 6 = 52006.
        uint16_t want = static_cast<uint16_t>((s[0] & 0xF8) << 8 | (s[1] & 0xFC) << 3 | s[2] >> 3);
        // A very dark colour such as (4, 2, 1) would also shrink to 0, the value of black and
        // transparent pixels, so it is expected as 1 to remain distinct.
        if (want == 0 && (s[0] | s[1] | s[2]) != 0) want = 1;
        EXPECT_EQ(px[y * 16 + x], want) << kIconFiles[e] << " (" << x << ", " << y << ")";
      }
  }
  // The banks differ at the package file and the project entry only.
  for (int code = 2; code < kIconBankSize; ++code)
    EXPECT_EQ(decodeIcon(code) != decodeIcon(kIconBankSize + code), code == 8 || code == 10) << code;
}

// ---- drawing

class StrListDraw : public ::testing::Test {
 protected:
  // Drawing depends on several globals: screen depth, project file, library offsets, font table
  // and draw target. They are set up here and undone in TearDown, so a global added here needs its
  // counterpart there.
  void SetUp() override {
    savedInfo_ = system_info;
    system_info.bitsPerPixel = 16;
    VHashFrm::initHashArray();
    ProjectBuilder b;
    b.setFontSegment({});
    image_ = std::make_unique<ProjectBuilder::Image>(b.build());
    pfile = VHmiFile::fromMemory(image_->bytes().data(), image_->size());
    const uint32_t tab = image_->offsetOf(ProjectBuilder::Part::StrLibTable);
    // The table starts with a 32-bit count, followed by one 32-bit offset per library, so offset 2
    // is at tab + 12. The count is limited to the slots of str_lib_offset to keep the loop inside
    // that array.
    const uint32_t n = std::min<uint32_t>(image_->u32At(tab), kStrLibSlots);
    for (uint32_t i = 0; i < n; ++i) str_lib_offset[i] = image_->u32At(tab + 4 + 4 * uint64_t{i});
    str_lib_count = static_cast<int>(n);
    // Whatever the font setup writes to stderr is captured and discarded, keeping it out of the
    // test output.
    testing::internal::CaptureStderr();
    VFont::initFontTab();
    testing::internal::GetCapturedStderr();
    savedTarget_ = drawObj.pMem;
  }
  void TearDown() override {
    // target() points drawObj at mem_, which is destroyed with the fixture, so the old target has
    // to be restored.
    drawObj.pMem = savedTarget_;
    VPictureCache::dropAllForTest();
    setHwModelForTest(0);
    delete pfile;
    pfile = nullptr;
    std::memset(str_lib_offset, 0, sizeof str_lib_offset);
    str_lib_count = 0;
    std::memset(VFont::globFontInfTab, 0, sizeof VFont::globFontInfTab);
    system_info = savedInfo_;
  }
  static VFont font(int size) {
    VFont f;
    f.color = 0x7F;
    f.size = static_cast<int16_t>(size);
    return f;
  }
  // A cleared w x h memory at 16 bits as drawObj's target.
  VMemory& target(int w, int h) {
    // The same memory is reused by each call, so a reference from an earlier call sees the new
    // size and cleared content.
    mem_.init(w, h, 16);
    mem_.clrMemory();
    drawObj.pMem = &mem_;
    return mem_;
  }
  // Columns x0 .. x0 + s - 1 of mem hold entry e scaled to s x s.
  static void expectIcon(const VMemory& mem, int x0, int s, int e) {
    const std::vector<uint16_t> px = decodeIcon(e);
    ASSERT_EQ(px.size(), 256u);
    // Maps a target column or row to its nearest source pixel. At s = 32, index 1 gives (16 + 16)
    // / 32 = 1, and index 31 gives 512 / 32 = 16, which is limited to 15. At s = 16 each index
    // maps to itself.
    const auto near = [s](int i) { return std::min((i * 16 + s / 2) / s, 15); };
    for (int y = 0; y < s; ++y)
      for (int x = 0; x < s; ++x)
        ASSERT_EQ(mem.getMemPixel(x0 + x, y), px[near(y) * 16 + near(x)])
            << "entry " << e << " (" << x << ", " << y << ")";
  }
  // Column x1 is not checked, so the bounds are those of adjoining icon cells, such as 0 and 16.
  static void expectEmpty(const VMemory& mem, int x0, int x1) {
    for (int y = 0; y < mem.height(); ++y)
      for (int x = x0; x < x1; ++x) ASSERT_EQ(mem.getMemPixel(x, y), 0u) << "(" << x << ", " << y << ")";
  }

  std::unique_ptr<ProjectBuilder::Image> image_;
  VSystemInfo savedInfo_;
  VMemory* savedTarget_ = nullptr;
  VMemory mem_;
};

TEST_F(StrListDraw, BlankThenClosedFolderThenTheNameAtSize16) {
  // Code 1 has no picture but still takes a 16 pixel cell, which puts the folder at x = 16 and the
  // name at x = 32.
  VStrList node(nullptr, "ab", "\x01\x07");
  VMemory& m = target(64, 16);
  node.display(font(16));
  expectEmpty(m, 0, 16);
  expectIcon(m, 16, 16, VStrList::kIconClosedFolder);

  // The name as dispOneLineString draws it from x = 32 on its own.
  VMemory text(64, 16, 16);
  text.clrMemory();
  // Only the draw target changes here; m still refers to the fixture's memory, which holds the
  // result of display.
  drawObj.pMem = &text;
  const int cell = getWestenFontInfo(16).width;
  ASSERT_GT(cell, 0);
  dispOneLineString(drawObj, reinterpret_cast<const uint8_t*>("ab"), font(16), VRect(32, 0, 2 * cell, 16), -1, 0);
  // Two blank areas would also compare equal, so the lit pixels are counted to prove that a name
  // was drawn.
  int ink = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 32; x < 64; ++x) {
      ink += text.getMemPixel(x, y) != 0;
      ASSERT_EQ(m.getMemPixel(x, y), text.getMemPixel(x, y)) << "(" << x << ", " << y << ")";
    }
  EXPECT_GT(ink, 0);
}

TEST_F(StrListDraw, CodesOutsideTheBankTakeTheirPlaceAndDrawNothing) {
  // These two models select bank 0 and bank 1, so both banks are checked.
  for (int model : {0, 128}) {
    SCOPED_TRACE(model);
    setHwModelForTest(static_cast<uint8_t>(model));
    // The first code past the bank is 0x0B, and 0xFF and 0x80 would be negative as signed
    // characters. Each still takes 32 pixels, which places the valid fourth code at x = 96.
    VStrList node(nullptr, "", "\x0B\xFF\x80\x04");
    VMemory& m = target(4 * 32, 32);
    node.drawIcons(32);
    expectEmpty(m, 0, 96);
    expectIcon(m, 96, 32, iconBankOf(model) * kIconBankSize + VStrList::kIconFolded);  // scaled 16 -> 32
  }
}

TEST_F(StrListDraw, ModelsChooseTheBank) {
  // 127 and 130 are the neighbours of the two models listed with bank 1, so a range that is one
  // too wide on either side fails.
  struct Case {
    int model, bank;
  } cases[] = {{0, 0}, {127, 0}, {128, 1}, {129, 1}, {130, 0}, {255, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(iconBankOf(c.model), c.bank);
    setHwModelForTest(static_cast<uint8_t>(c.model));
    // The pictures for codes 8 and 10 differ between the banks, so a wrong bank shows up in the
    // first two cells; code 7 looks the same in both.
    VStrList node(nullptr, "", "\x08\x0A\x07");
    VMemory& m = target(48, 16);
    node.drawIcons(16);
    expectIcon(m, 0, 16, c.bank * kIconBankSize + VStrList::kIconPackage);
    expectIcon(m, 16, 16, c.bank * kIconBankSize + VStrList::kIconProject);
    expectIcon(m, 32, 16, c.bank * kIconBankSize + VStrList::kIconClosedFolder);
  }
}

}  // namespace
