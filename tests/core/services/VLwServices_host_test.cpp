// Services checked against outside tools: file dates set with touch -d, the
// upload digest computed by Python's hashlib.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/VMd5.h"
#include "core/base/VSettings.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "testkit/AppDirFixture.h"
#include "testkit/SramFixture.h"

namespace {

using namespace sysreg;

// Each test gets a fresh SRAM image and a mapped register segment, and project settings it may
// overwrite. The settings and the static grades outlive a test, so TearDown puts them back before
// the base fixture is torn down.
class LwServicesHost : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 10));
    mapSegment(false);
    saved_ = glob_append_info;
  }
  void TearDown() override {
    glob_append_info = saved_;
    VLwObj::globSafeGrade = VLwObj::maxSafeGrade = 0;
    LocalRegsFixture::TearDown();
  }
  static VLwObj* lw() { return VLwObj::Instance(); }
  AppendGlobInfo saved_{};
};

// Gives the command's exit status, or -1 when the shell did not exit normally, so a comparison
// with 0 catches both kinds of failure.
int sh(const std::string& cmd) {
  const int s = std::system(cmd.c_str());
  return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

TEST_F(LwServicesHost, VersionWordsFromTheProgramFiles) {
  testkit::AppDir app;
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE(app.writeFile("servo", "s"));
  ASSERT_TRUE(app.writeFile("gui", std::string(70000, 'g')));  // a size above 16 bits
  ASSERT_EQ(sh("touch -d '2019-02-28 12:00:00' servo && touch -d '2031-12-01 12:00:00' gui"), 0);
  // The nonzero seed shows that a missing program has its date word overwritten with 0, not just
  // left alone.
  ASSERT_EQ(lw()->write2LwDat(kLwPlcgateDate, 12345678), 1);
  lw()->setHmiVersionInf();
  EXPECT_EQ(lw()->read2LwDat(kLwServoDate), 20190228);
  EXPECT_EQ(lw()->read2LwDat(kLwGuiDate), 20311201);
  EXPECT_EQ(lw()->read2LwDat(kLwPlcgateDate), 0);  // missing
  EXPECT_EQ(lw()->read2LwDat(kLwGuiSize), 70000);

  // Here touch creates the missing file. The grep checks the date on disk first, so a file system
  // that cannot hold 1999 fails here and not in the register check.
  ASSERT_EQ(sh("touch -d '1999-07-04 12:00:00' plcgate && stat -c %y plcgate | grep -q '^1999-07-04'"), 0);
  lw()->setHmiVersionInf();
  EXPECT_EQ(lw()->read2LwDat(kLwPlcgateDate), 19990704);
}

// The digest Python makes of a four-digit number followed by the last six
// characters of the default; the default goes to Python on its input only.
TEST_F(LwServicesHost, FourDigitUploadPasswordMatchesHashlib) {
  const std::string in = path("default.bin");
  writeFile("default.bin", std::string_view(settings::kDefaultUpLdPasWd, settings::kDefaultUpLdPasWdLen));
  const std::string cmd =
      "/usr/bin/python3 -c 'import hashlib,sys; d=sys.stdin.buffer.read(); "
      "sys.stdout.write(hashlib.md5(b\"4711\" + d[-6:]).hexdigest())' < " +
      in;
  // pclose as the deleter also reaps the child when an assertion leaves the test early.
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  ASSERT_TRUE(p);
  char hex[33] = {};
  ASSERT_EQ(std::fread(hex, 1, 32, p.get()), 32u);
  std::remove(in.c_str());
  // std::stoi throws on a pair that does not start with a hex digit, so the text is checked before
  // it is converted. A pair such as a7 becomes 10 * 16 + 7 = 167.
  ASSERT_EQ(std::strspn(hex, "0123456789abcdef"), 32u);
  unsigned char digest[16];
  for (int i = 0; i < 16; ++i)
    digest[i] = static_cast<unsigned char>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));

  std::memset(glob_append_info.raw, 0, sizeof glob_append_info.raw);
  // Neither entry below equals this grade password, so 4711 can be accepted by the upload digest
  // alone.
  glob_append_info.setGradePassword(0, 1);
  encrypt_hash(glob_append_info.upLdPasWd(), digest);
  ASSERT_EQ(lw()->writeLBDat(kLbUploadPswd, 1, 1), 1);
  EXPECT_EQ(lw()->verifyPassWord(4712), 0);
  EXPECT_EQ(lw()->readLBDat(kLbUploadPswd, 1), 1);
  EXPECT_EQ(lw()->verifyPassWord(4711), 1);
  EXPECT_EQ(lw()->readLBDat(kLbUploadPswd, 1), 0);
}

}  // namespace
