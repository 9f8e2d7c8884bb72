// The file browser's copy and move through LW9366 on a panel root with media.
#include "core/services/VCpMvFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "board/PanelCommand.h"
#include "core/base/VPLCErrInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegHooks.h"
#include "core/regs/VSysRegs.h"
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
    for (const char* m : {"disk/sd", "disk/usb1", "disk/usb2"})
      ASSERT_EQ(mkdir(path(m).c_str(), 0755) == 0 || errno == EEXIST, true);
    // The copy runs in-process: no program may be started for it.
    board::setCommandHook([this](const Words& w) {
      std::lock_guard<std::mutex> g(m_);
      runs_.push_back(w);
    });
  }
  void TearDown() override {
    EXPECT_TRUE(VCpMvFiles::Instance().waitIdle(20000));
    EXPECT_EQ(runCount(), 0u);
    TearDownOutside();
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
  size_t runCount() {
    std::lock_guard<std::mutex> g(m_);
    return runs_.size();
  }
  bool isDir(const std::string& rel) const {
    struct stat st {};
    return stat(path(rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  bool isLink(const std::string& rel) const {
    struct stat st {};
    return lstat(path(rel).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  // A file beside the panel root, outside it; removed at the end.
  std::string outside(const std::string& name, const std::string& data) {
    const std::string p = path("") + "." + name;
    outside_.push_back(p);
    FILE* f = std::fopen(p.c_str(), "w");
    if (f != nullptr) {
      std::fputs(data.c_str(), f);
      std::fclose(f);
    }
    return p;
  }
  static std::string contents(const std::string& p) {
    std::string out;
    if (FILE* f = std::fopen(p.c_str(), "r")) {
      char b[256];
      for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) out.append(b, n);
      std::fclose(f);
    }
    return out;
  }
  void TearDownOutside() {
    for (const std::string& p : outside_) std::remove(p.c_str());
  }

 private:
  std::mutex m_;
  std::vector<Words> runs_;
  std::vector<std::string> outside_;
};

// Each kind of request with names that a shell would take apart.
TEST_F(CpMvFiles, CopiesAndMovesUnderTheExactNames) {
  struct Row {
    int oper;
    const char* dir;   // source folder as the browser shows it
    const char* name;  // file name; empty: the folder itself
    bool folder;
    const char* target;
    const char* made;  // what exists after it, relative to the root
  };
  const Row rows[] = {
      {1, "/disk/sd/", "a b.txt", false, "/disk/usb1/", "disk/usb1/a b.txt"},
      {1, "/disk/sd/it's;x/", "", true, "/disk/usb2/", "disk/usb2/it's;x/inner"},
      {2, "/disk/sd", "-rf", false, "/disk/usb1/sub", "disk/usb1/sub/-rf"},
      {2, "/disk/usb2/$(q) \"d\"/", "", true, "/disk/sd/", "disk/sd/$(q) \"d\"/inner"},
      {1, "/disk/usb1/", "a b.txt", false, "/disk/sd/", "disk/sd/a b.txt"},  // over an older copy
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.made);
    VPLCErrInfo::resetAll();
    const std::string src = std::string(r.dir) +
                            (r.folder ? "inner" : (std::string(r.dir).back() == '/' ? "" : "/") + std::string(r.name));
    if (!exists(src)) writeFile(src, "data of " + src);
    if (exists(r.made)) writeFile(r.made, "an older and longer copy of " + src);
    ASSERT_TRUE(isDir(r.target) || mkdir(path(r.target).c_str(), 0755) == 0);
    const std::string data = readFile(src);
    ASSERT_EQ(command(r.oper, r.dir, r.name), 1);
    EXPECT_EQ(VCpMvFiles::Instance().oper(), r.oper);
    EXPECT_EQ(VCpMvFiles::Instance().kind(), r.folder ? 2 : 1);
    ASSERT_EQ(command(3, r.target), 1);
    EXPECT_EQ(readFile(r.made), data);
    EXPECT_EQ(exists(src), r.oper == 1);  // a move takes the source away
    EXPECT_FALSE(VPLCErrInfo::isErrorSet(VCpMvFiles::kCopyFailed));
    EXPECT_FALSE(VPLCErrInfo::isErrorSet(VCpMvFiles::kInvalidFile));
    EXPECT_FALSE(VPLCErrInfo::isErrorSet(VCpMvFiles::kCopying));
    // A move is forgotten; a copy can be pasted again.
    EXPECT_EQ(VCpMvFiles::Instance().oper(), r.oper == 1 ? 1 : 0);
  }
}

// Paths that leave the media, or reach them through a link: status 23 and
// nothing is written anywhere.
TEST_F(CpMvFiles, PathsOffTheMediaAreRefused) {
  writeFile("disk/sd/f", "x");
  writeFile("etc/secret", "x");
  ASSERT_EQ(mkdir(path("disk/sd/d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(path("disk/usb2/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink(path("etc").c_str(), path("disk/sd/out").c_str()), 0);
  // A same-named link on the destination to a file outside the panel root,
  // and a folder of the destination path that is a link.
  const std::string target = outside("target", "outside, unchanged");
  ASSERT_EQ(symlink(target.c_str(), path("disk/usb1/f").c_str()), 0);
  ASSERT_EQ(symlink(path("disk/usb2/sub").c_str(), path("disk/usb1/alias").c_str()), 0);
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
      {1, "/disk/sd/", "f", "/disk/sd/none/"},  // no such folder
      {1, "/disk/sd/", "f", "/disk/sd/f"},      // not a folder
      {2, "/disk/sd/", "", "/disk/usb1/"},      // the medium itself
      {1, "/disk/sd/", "f", "/disk/usb1/"},     // the name there is a link
      {2, "/disk/sd/", "f", "/disk/usb1/"},
      {1, "/disk/sd/", "f", "/disk/usb1/alias/"},  // a folder on the way is a link
      {1, "/disk/sd/", "", "/disk/sd/d/"},         // a folder into itself
      {1, "/disk/sd/", "out", "/disk/usb2/"},      // the source is a link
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
  EXPECT_FALSE(exists("disk/usb2/sub/f"));
  EXPECT_FALSE(exists("disk/usb2/out"));
  EXPECT_FALSE(exists("disk/sd/d/sd"));
  EXPECT_EQ(contents(target), "outside, unchanged");
  EXPECT_TRUE(isLink("disk/usb1/f"));
  // Inside the media ".." is resolved and the copy goes on.
  VPLCErrInfo::resetAll();
  ASSERT_EQ(command(1, "/disk/sd/d/../", "f"), 1);
  ASSERT_EQ(command(3, "/disk/usb1/../usb2/"), 1);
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
  ASSERT_EQ(mkdir(path("disk/usb1/f").c_str(), 0755), 0);  // a folder where the file would go
  ASSERT_EQ(command(3, "/disk/usb1/"), 1);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(VCpMvFiles::kCopyFailed));
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(VCpMvFiles::kCopying));
  EXPECT_TRUE(isDir("disk/usb1/f"));
  // A file pasted into its own folder is not emptied.
  VPLCErrInfo::resetAll();
  ASSERT_EQ(command(3, "/disk/sd/"), 1);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(VCpMvFiles::kCopyFailed));
  EXPECT_EQ(readFile("disk/sd/f"), "x");
}

// Inside a copied folder and its destination: links, FIFOs and hard links
// are never followed or written through; what can be copied still is.
TEST_F(CpMvFiles, FolderCopiesFollowNoLink) {
  const std::string secret = outside("secret", "secret");
  const std::string target = outside("target", "outside, unchanged");
  writeFile("disk/sd/tree/a", "a");
  writeFile("disk/sd/tree/deep/b", "b");
  ASSERT_EQ(symlink(secret.c_str(), path("disk/sd/tree/leak").c_str()), 0);
  ASSERT_EQ(symlink("/", path("disk/sd/tree/deep/up").c_str()), 0);
  // The destination already holds the folder, with a link where b goes.
  ASSERT_EQ(mkdir(path("disk/usb1/tree").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(path("disk/usb1/tree/deep").c_str(), 0755), 0);
  ASSERT_EQ(symlink(target.c_str(), path("disk/usb1/tree/deep/b").c_str()), 0);
  ASSERT_EQ(command(1, "/disk/sd/tree/"), 1);
  ASSERT_EQ(command(3, "/disk/usb1/"), 1);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(VCpMvFiles::kCopyFailed));
  EXPECT_EQ(contents(target), "outside, unchanged");
  EXPECT_EQ(readFile("disk/usb1/tree/a"), "a");
  EXPECT_FALSE(exists("disk/usb1/tree/leak"));
  EXPECT_FALSE(exists("disk/usb1/tree/deep/up"));
  EXPECT_TRUE(isLink("disk/usb1/tree/deep/b"));

  // A hard link to the outside file and a FIFO where files go.
  VPLCErrInfo::resetAll();
  ASSERT_EQ(unlink(path("disk/usb1/tree/deep/b").c_str()), 0);
  ASSERT_EQ(unlink(path("disk/usb1/tree/a").c_str()), 0);
  ASSERT_EQ(link(target.c_str(), path("disk/usb1/tree/a").c_str()), 0);
  ASSERT_EQ(mkfifo(path("disk/usb1/tree/deep/b").c_str(), 0644), 0);
  ASSERT_EQ(command(3, "/disk/usb1/"), 1);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(VCpMvFiles::kCopyFailed));
  EXPECT_EQ(contents(target), "outside, unchanged");

  // Clean again, the copy is whole.
  VPLCErrInfo::resetAll();
  ASSERT_EQ(unlink(path("disk/usb1/tree/a").c_str()), 0);
  ASSERT_EQ(unlink(path("disk/usb1/tree/deep/b").c_str()), 0);
  ASSERT_EQ(command(3, "/disk/usb1/"), 1);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(VCpMvFiles::kCopyFailed));
  EXPECT_EQ(readFile("disk/usb1/tree/a"), "a");
  EXPECT_EQ(readFile("disk/usb1/tree/deep/b"), "b");
  struct stat st {};
  ASSERT_EQ(stat(path("disk/usb1/tree/deep/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
