// The file browser's copy and move through LW9366 on a panel root with media.
#include "core/VCpMvFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "board/PanelCommand.h"
#include "core/VLwObj.h"
#include "core/VPLCErrInfo.h"
#include "core/VSysRegHooks.h"
#include "core/VSysRegs.h"
#include "testkit/SramFixture.h"

namespace {

using namespace sysreg;
using Words = std::vector<std::string>;

class CpMvFiles : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 10));
    mapSegment(false);
    VCpMvFiles::Instance().reset();
    resetSysRegHooks();
    for (const char* m : {"disk/sd", "disk/usb1", "disk/usb2"}) ASSERT_EQ(mkdir(path(m).c_str(), 0755) == 0 || errno == EEXIST, true);
    board::setCommandHook([this](const Words& w) {
      std::lock_guard<std::mutex> g(m_);
      if (!w.empty() && (w[0] == "cp" || w[0] == "mv")) runs_.push_back(w);
    });
  }
  void TearDown() override {
    EXPECT_TRUE(VCpMvFiles::Instance().waitIdle(20000));
    board::setCommandHook(nullptr);
    VCpMvFiles::Instance().reset();
    resetSysRegHooks();
    LocalRegsFixture::TearDown();
  }
  static VLwObj* lw() { return VLwObj::Instance(); }
  static void text(int first, const std::string& s) {
    char b[64] = {};
    std::memcpy(b, s.data(), std::min<size_t>(s.size(), 64));
    ASSERT_EQ(lw()->writeLwRegion(static_cast<uint32_t>(first), 32, b), 1);
  }
  // One command with the browser at dir (and file); waits for a started copy.
  static int command(int cmd, const std::string& dir, const std::string& file = "") {
    text(kLwCurUsbDir, dir);
    text(kLwCurUsbFile, file);
    EXPECT_EQ(lw()->writeLwDat(kLwCpMvCmd, cmd), 1);
    const int r = lw()->CpMvFiles();
    EXPECT_TRUE(VCpMvFiles::Instance().waitIdle(20000));
    EXPECT_EQ(lw()->readLwDat(kLwCpMvCmd), 0);
    return r;
  }
  Words lastRun() {
    std::lock_guard<std::mutex> g(m_);
    return runs_.empty() ? Words{} : runs_.back();
  }
  size_t runCount() {
    std::lock_guard<std::mutex> g(m_);
    return runs_.size();
  }
  bool isDir(const std::string& rel) const {
    struct stat st{};
    return stat(path(rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

 private:
  std::mutex m_;
  std::vector<Words> runs_;
};

// Each kind of request with names that a shell would take apart.
TEST_F(CpMvFiles, CopiesAndMovesUnderTheExactNames) {
  struct Row {
    int oper;
    const char* dir;   // source folder as the browser shows it
    const char* name;  // file name; empty: the folder itself
    bool folder;
    const char* target;
    Words argv;
    const char* made;  // what exists after it, relative to the root
  };
  const Row rows[] = {
      {1, "/disk/sd/", "a b.txt", false, "/disk/usb1/",
       {"cp", "--", "/disk/sd/a b.txt", "/disk/usb1"}, "disk/usb1/a b.txt"},
      {1, "/disk/sd/it's;x/", "", true, "/disk/usb2/",
       {"cp", "-r", "--", "/disk/sd/it's;x", "/disk/usb2"}, "disk/usb2/it's;x/inner"},
      {2, "/disk/sd", "-rf", false, "/disk/usb1/sub",
       {"mv", "--", "/disk/sd/-rf", "/disk/usb1/sub"}, "disk/usb1/sub/-rf"},
      {2, "/disk/usb2/$(q) \"d\"/", "", true, "/disk/sd/",
       {"mv", "-f", "--", "/disk/usb2/$(q) \"d\"", "/disk/sd"}, "disk/sd/$(q) \"d\"/inner"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.made);
    VPLCErrInfo::resetAll();
    const std::string src = std::string(r.dir) + (r.folder ? "inner" : (std::string(r.dir).back() == '/' ? "" : "/") + std::string(r.name));
    writeFile(src, "data of " + src);
    ASSERT_TRUE(isDir(r.target) || mkdir(path(r.target).c_str(), 0755) == 0);
    const size_t runs = runCount();
    ASSERT_EQ(command(r.oper, r.dir, r.name), 1);
    EXPECT_EQ(VCpMvFiles::Instance().oper(), r.oper);
    EXPECT_EQ(VCpMvFiles::Instance().kind(), r.folder ? 2 : 1);
    EXPECT_EQ(runCount(), runs);
    ASSERT_EQ(command(3, r.target), 1);
    EXPECT_EQ(lastRun(), r.argv);
    EXPECT_EQ(readFile(r.made), "data of " + src);
    EXPECT_EQ(exists(src), r.oper == 1);  // a move takes the source away
    EXPECT_FALSE(VPLCErrInfo::isErrorSet(VCpMvFiles::kCopyFailed));
    EXPECT_FALSE(VPLCErrInfo::isErrorSet(VCpMvFiles::kInvalidFile));
    EXPECT_FALSE(VPLCErrInfo::isErrorSet(VCpMvFiles::kCopying));
    // A move is forgotten; a copy can be pasted again.
    EXPECT_EQ(VCpMvFiles::Instance().oper(), r.oper == 1 ? 1 : 0);
  }
}

// Paths that leave the media: status 23 and nothing runs.
TEST_F(CpMvFiles, PathsOffTheMediaAreRefused) {
  writeFile("disk/sd/f", "x");
  writeFile("etc/secret", "x");
  ASSERT_EQ(mkdir(path("disk/sd/d").c_str(), 0755), 0);
  ASSERT_EQ(symlink(path("etc").c_str(), path("disk/sd/out").c_str()), 0);
  struct Row {
    int oper;
    const char *dir, *name, *target;
  };
  const Row rows[] = {
      {1, "/disk/sd/../../etc/", "secret", "/disk/usb1/"},
      {1, "/disk/sd/", "../../etc/secret", "/disk/usb1/"},
      {1, "/disk/sd/", "f", "/disk/"},
      {1, "/disk/sd/", "f", "/disk"},
      {1, "/disk/sd/", "f", "/disk/sd/../../var/"},
      {1, "/disk/sd/", "f", "/var/"},
      {1, "/disk/sdx/", "f", "/disk/usb1/"},
      {1, "/etc/", "secret", "/disk/usb1/"},
      {1, "disk/sd/", "f", "/disk/usb1/"},
      {1, "/disk/sd/", "f", "disk/usb1"},
      {1, "/disk/sd/out/", "secret", "/disk/usb1/"},  // a link off the medium
      {1, "/disk/sd/", "f", "/disk/sd/out/"},
      {1, "/disk/sd/", "f", "/disk/sd/none/"},         // no such folder
      {1, "/disk/sd/", "f", "/disk/sd/f"},             // not a folder
      {2, "/disk/sd/", "", "/disk/usb1/"},             // the medium itself
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.dir << " " << r.name << " -> " << r.target);
    VPLCErrInfo::resetAll();
    VCpMvFiles::Instance().reset();
    ASSERT_EQ(command(r.oper, r.dir, r.name), 1);
    ASSERT_EQ(command(3, r.target), 1);
    EXPECT_TRUE(VPLCErrInfo::isErrorSet(VCpMvFiles::kInvalidFile));
    EXPECT_EQ(runCount(), 0u);
  }
  EXPECT_TRUE(exists("disk/sd/f"));
  EXPECT_FALSE(exists("disk/usb1/secret"));
  EXPECT_FALSE(exists("disk/usb1/sd"));
  // Inside the media ".." is resolved and the copy goes on.
  VPLCErrInfo::resetAll();
  ASSERT_EQ(command(1, "/disk/sd/d/../", "f"), 1);
  ASSERT_EQ(command(3, "/disk/usb1/../usb2/"), 1);
  EXPECT_EQ(lastRun(), (Words{"cp", "--", "/disk/sd/f", "/disk/usb2"}));
  EXPECT_TRUE(exists("disk/usb2/f"));
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(VCpMvFiles::kInvalidFile));
}

TEST_F(CpMvFiles, FailuresAndCommandsThatDoNothing) {
  writeFile("disk/sd/f", "x");
  // A paste without a source, an empty directory, an unknown command.
  EXPECT_EQ(command(3, "/disk/usb1/"), 1);
  EXPECT_EQ(command(1, "", "f"), 1);
  EXPECT_EQ(VCpMvFiles::Instance().kind(), 0);
  EXPECT_EQ(command(7, "/disk/sd/", "f"), 1);
  EXPECT_EQ(VCpMvFiles::Instance().kind(), 0);
  EXPECT_EQ(lw()->CpMvFiles(), 0);  // LW9366 = 0
  ASSERT_EQ(command(1, "/disk/sd/", "f"), 1);
  EXPECT_EQ(command(3, ""), 1);
  EXPECT_EQ(runCount(), 0u);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(VCpMvFiles::kInvalidFile));

  // While a project copy runs the command waits.
  VSysRegHooks h;
  h.projectCopyState = [] { return 1; };
  setSysRegHooks(h);
  ASSERT_EQ(lw()->writeLwDat(kLwCpMvCmd, 3), 1);
  EXPECT_EQ(lw()->CpMvFiles(), 0);
  EXPECT_EQ(lw()->readLwDat(kLwCpMvCmd), 3);
  resetSysRegHooks();

  // The copy itself fails: status 22.
  ASSERT_EQ(unlink(path("disk/sd/f").c_str()), 0);
  ASSERT_EQ(mkdir(path("disk/sd/f").c_str(), 0755), 0);  // cp without -r refuses a folder
  ASSERT_EQ(command(3, "/disk/usb1/"), 1);
  EXPECT_EQ(lastRun(), (Words{"cp", "--", "/disk/sd/f", "/disk/usb1"}));
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(VCpMvFiles::kCopyFailed));
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(VCpMvFiles::kCopying));
}

}  // namespace
