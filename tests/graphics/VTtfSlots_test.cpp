// The face slots and the loading thread's status code through a counting
// fake FreeType table: no library is needed, so this runs everywhere.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/VPLCErrInfo.h"
#include "core/regs/VLwObj.h"
#include "graphics/VTtf.h"
#include "testkit/AppDirFixture.h"
#include "testkit/SramFixture.h"

namespace {

// Faces are addresses in this array; the fake never dereferences them and the
// tests never render.
int faceStore[1024];
int nextFace = 0;
std::map<std::string, int> newFaceCalls;  // by path
std::set<std::string> badPaths;           // New_Face fails for these
std::vector<void*> doneFaces;
// Status code 0 as seen (and then cleared) by each New_Face call: the raise
// that followed the previous font.
std::vector<bool> codeZeroBefore;
std::map<void*, std::string> facePath;
std::vector<std::string> tried;  // New_Face paths in call order

int fakeInit(void** lib) {
  static int library;
  *lib = &library;
  return 0;
}
int fakeNewFace(void*, const char* path, long, void** face) {
  codeZeroBefore.push_back(VPLCErrInfo::isErrorSet(0));
  VPLCErrInfo::clearErrorInfo(0);
  ++newFaceCalls[path];
  tried.push_back(path);
  if (badPaths.count(path) != 0 || nextFace >= 1024) return 1;
  *face = &faceStore[nextFace++];
  facePath[*face] = path;
  return 0;
}
int fakeSelect(void*, int) { return 0; }
int fakeSize(void*, long, long, unsigned, unsigned) { return 0; }
unsigned fakeIndex(void*, unsigned long) { return 0; }
int fakeLoad(void*, unsigned, int32_t) { return 0; }
void fakeSlot(void*) {}
int fakeRender(void*, int) { return 1; }
int fakeDone(void* face) {
  doneFaces.push_back(face);
  return 0;
}

const VTtfOps kFake = {fakeInit, fakeNewFace, fakeSelect, fakeSize,   fakeIndex,
                       fakeLoad, fakeSlot,    fakeSlot,   fakeRender, fakeDone};

class TtfSlots : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 10));
    mapSegment(false);
    nextFace = 0;
    newFaceCalls.clear();
    badPaths.clear();
    doneFaces.clear();
    codeZeroBefore.clear();
    facePath.clear();
    VTtfResetForTest();
    VTtfUseOps(kFake);
  }
  void TearDown() override {
    VTtfResetForTest();
    LocalRegsFixture::TearDown();
  }
  static std::string name(int n) { return "font_" + std::to_string(n) + ".ttf"; }
};

TEST_F(TtfSlots, TheSlotAfterTheLastFilledIsReusedAt256Faces) {
  for (int n = 1; n <= kTtfSlots; ++n) ASSERT_EQ(VInitTtf(n), 0) << n;
  EXPECT_EQ(nextFace, kTtfSlots);
  EXPECT_TRUE(doneFaces.empty());
  for (int n = 1; n <= kTtfSlots; ++n) EXPECT_EQ(findTtfNo(n), n - 1);
  // A loaded font is found again without opening it again.
  EXPECT_EQ(VInitTtf(100), 0);
  EXPECT_EQ(newFaceCalls[name(100)], 1);

  // Full: slot 0 (after the last filled, 255) gives up font 1's face.
  EXPECT_EQ(VInitTtf(300), 0);
  ASSERT_EQ(doneFaces.size(), 1u);
  EXPECT_EQ(facePath[doneFaces[0]], name(1));
  EXPECT_EQ(findTtfNo(300), 0);
  EXPECT_EQ(findTtfNo(1), -1);
  // The next one takes slot 1, font 2's.
  EXPECT_EQ(VInitTtf(301), 0);
  ASSERT_EQ(doneFaces.size(), 2u);
  EXPECT_EQ(facePath[doneFaces[1]], name(2));
  EXPECT_EQ(findTtfNo(301), 1);
  EXPECT_EQ(findTtfNo(3), 2);

  // A face that cannot be opened gives its slot back: the next font takes
  // that slot and nothing more is released.
  badPaths.insert(name(302));
  EXPECT_EQ(VInitTtf(302), -1);
  ASSERT_EQ(doneFaces.size(), 3u);
  EXPECT_EQ(facePath[doneFaces[2]], name(3));
  EXPECT_EQ(findTtfNo(302), -1);
  EXPECT_EQ(VInitTtf(303), 0);
  EXPECT_EQ(findTtfNo(303), 2);
  EXPECT_EQ(doneFaces.size(), 3u);
  // Every face released was a different one, and only once.
  EXPECT_EQ(std::set<void*>(doneFaces.begin(), doneFaces.end()).size(), doneFaces.size());
}

TEST_F(TtfSlots, CodeZeroOncePerFontFreetypeCannotOpen) {
  struct Case {
    const char* what;
    std::vector<int> fonts;
    std::set<int> bad;
  };
  const Case cases[] = {
      {"all good", {1, 2, 3}, {}},
      {"two bad among good", {1, 2, 3, 4, 5}, {2, 4}},
      {"only bad", {7, 9}, {7, 9}},
      {"bad last", {1, 6}, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VTtfResetForTest();
    VTtfUseOps(kFake);
    VPLCErrInfo::clearErrorInfo(0);
    newFaceCalls.clear();
    codeZeroBefore.clear();
    tried.clear();
    badPaths.clear();
    testkit::AppDir dir;
    ASSERT_TRUE(dir.ok());
    for (int n : c.fonts) ASSERT_TRUE(dir.writeFile(name(n), "not read by the fake"));
    for (int n : c.bad) badPaths.insert(name(n));

    testing::internal::CaptureStdout();
    VTtfInfo::InitTtfs(nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(VTtfInfo::Instance()->ready());

    // One attempt a file; the order of the folder decides the order of
    // attempts, so map each sighting back to the font tried before it.
    ASSERT_EQ(newFaceCalls.size(), c.fonts.size());
    for (int n : c.fonts) EXPECT_EQ(newFaceCalls[name(n)], 1) << n;
    ASSERT_EQ(codeZeroBefore.size(), c.fonts.size());
    EXPECT_FALSE(codeZeroBefore[0]);  // nothing before the first attempt
    for (size_t i = 0; i < tried.size(); ++i) {
      const bool after = i + 1 < tried.size() ? codeZeroBefore[i + 1] : VPLCErrInfo::isErrorSet(0);
      EXPECT_EQ(after, badPaths.count(tried[i]) != 0) << tried[i];
    }
    for (int n : c.bad) EXPECT_NE(out.find("FT_New_Face:" + std::to_string(n) + " Error!"), std::string::npos) << out;
    EXPECT_EQ(VLwObj::Instance()->readLBDat(9902, 2), 3);
  }
}

}  // namespace
