// Operator accounts driven through the user-command words, the user file in
// the sparse FRW file, the automatic log-out and the pending password check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/VTimer.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VSysRegs.h"
#include "core/services/VAuthUserInf.h"
#include "core/services/VUserFile.h"
#include "testkit/ProjectBuilder.h"
#include "tests/core/regs/RecipeFileFixture.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testkit::ProjectBuilder;

// Fixture for the account tests. The account table, the pending password check and the log queue
// are process-wide, so SetUp and TearDown both reset state, and the changed globals get their old
// values back.
class UserAccounts : public RecipeFileFixture {
 protected:
  void SetUp() override {
    RecipeFileFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be tested
    // for here before going on.
    if (HasFatalFailure()) return;
    savedVersion_ = glob_start_area.version_code;
    // Accounts load at this version; the bounds test below shows that 25 gives an empty table.
    glob_start_area.version_code = 26;
    savedGrade_ = globSafeGrade;
    auth()->resetForTest();
    VAuthUserInf::setLogThread(nullptr);
    operCsvList.clearForTest();
  }
  void TearDown() override {
    operCsvList.clearForTest();
    auth()->resetForTest();
    PswdOper::Instance()->resetForTest();
    PswdOper::setSubWinOpener(nullptr);
    PswdOper::setFinisher(nullptr);
    globSafeGrade = savedGrade_;
    glob_start_area.version_code = savedVersion_;
    setEmiMap({});
    delete project_;
    project_ = nullptr;
    RecipeFileFixture::TearDown();
  }

  static VAuthUserInf* auth() { return VAuthUserInf::Instance(); }
  static VLwObj* lw() { return VLwObj::Instance(); }

  // A project file holding the records one after another; init on their offsets.
  void loadProject(const std::vector<Bytes>& records, unsigned count) {
    Bytes file(16, 0);  // the offsets are never 0
    // Takes at most 32 records, one per entry. Records are 48 bytes, so the first two start at 16
    // and 64. Some tests pass a count of 40 or 64 with this array, so init must stop at the 32nd
    // entry.
    std::vector<uint32_t> offsets(32, 0);
    for (size_t i = 0; i < records.size(); ++i) {
      offsets[i] = static_cast<uint32_t>(file.size());
      file.insert(file.end(), records[i].begin(), records[i].end());
    }
    setProjectFile(file);
    auth()->init(offsets.data(), count);
  }
  // Replaces the project file that the fixture owns and points the global pfile at it. This has to
  // happen before init, which takes the account records from that file.
  void setProjectFile(const Bytes& file) {
    delete project_;
    project_ = VHmiFile::fromMemory(file.data(), file.size());
    ASSERT_NE(project_, nullptr);
    pfile = project_;
  }

  static void typeName(const std::string& name) {
    // The zero fill overwrites what a longer earlier name left in the words. A name of 32
    // characters fills the buffer completely and has no terminator.
    char raw[32] = {};
    std::memcpy(raw, name.data(), std::min<size_t>(name.size(), 32));
    lw()->writeLwRegion(sysreg::kLwUserName, sysreg::kLwUserNameWords, raw);
  }
  static uint32_t w32(int n) { return static_cast<uint32_t>(lw()->read2LwDat(n)); }
  // Values pass through the registers as signed ints. 0x80000001 goes in as a negative number and
  // w32 turns it back into the same 32 bits.
  static void setW32(int n, uint32_t v) { lw()->write2LwDat(n, static_cast<int>(v)); }

  // Empties the operation log and returns its texts, so a second call shows only what was logged
  // in between. Some tests call it just to drop lines. A popped text belongs to the caller and is
  // freed here; its length comes from len, not from a terminator.
  static std::vector<std::u16string> lines() {
    std::vector<std::u16string> out;
    VOperLogEntry e;
    while (operCsvList.pop(&e)) {
      out.emplace_back(e.text, e.text + e.len);
      VFreeSysHeap2(e.text);
    }
    return out;
  }
  // Gives an empty string when nobody is logged in. The length is capped at 32 because a
  // full-length name has no terminator.
  static std::string currentName() {
    const VUserItem* u = auth()->curUser();
    return u == nullptr ? "" : std::string(u->name, strnlen(u->name, 32));
  }

  // File bytes at map position pos of the FRW file (its sparse part).
  Bytes frwBytes(uint32_t pos, size_t n) const {
    const int fd = open(path(kFrw).c_str(), O_RDONLY);
    if (fd < 0) return {};
    const int64_t off = VFrwObj::Instance()->findMapOffset(fd, pos, false);
    Bytes b(n, 0);
    const bool ok = off > 0 && pread(fd, b.data(), n, off) == static_cast<ssize_t>(n);
    close(fd);
    return ok ? b : Bytes{};
  }
  // Raw words into the FRW area, as another writer would leave them.
  static void putFrw(uint32_t word, const Bytes& b) {
    // Packs two bytes per word, low byte first, and pads an odd length with a zero high byte. The
    // bytes 0x30, 0x00 become the word 0x0030, and three bytes take two words.
    std::vector<uint16_t> w((b.size() + 1) / 2, 0);
    for (size_t i = 0; i < b.size(); ++i) w[i / 2] = static_cast<uint16_t>(w[i / 2] | b[i] << (8 * (i % 2)));
    ASSERT_EQ(put(words(VRegAddr::kFRW, word, static_cast<int>(w.size())), w), 1);
  }
  // Builds the 32-byte file head: item count at byte 0, item size at byte 4, both little-endian,
  // the rest zero.
  static Bytes head(uint32_t number, uint32_t size) {
    Bytes h(32, 0);
    vbytes::storeU32Le(h.data(), number);
    vbytes::storeU32Le(h.data() + 4, size);
    return h;
  }

  // The items follow the 32-byte head at 48 bytes apiece, so the third one starts at 0x40000000 +
  // 32 + 96 = 0x40000080.
  static constexpr uint32_t kHeadPos = 0x40000000;  // byte position of word 0x20000000
  int32_t savedVersion_ = 0;
  unsigned savedGrade_ = 0;
  VHmiFile* project_ = nullptr;
};

const std::string kLong = "abcdefghijklmnopqrstuvwxyz012345";  // 32 characters, no terminator

// Three accounts in use and one unused slot. The two records named boss differ in password and
// rights, which shows which of them a lookup finds.
std::vector<Bytes> projectAccounts() {
  return {ProjectBuilder::accountRecord("boss", 11, 0x3, 0), ProjectBuilder::accountRecord("boss", 22, 0x4, 0),
          ProjectBuilder::accountRecord(kLong, 33, 0x8, 0), ProjectBuilder::accountRecord("gone", 44, 0, 0, 0)};
}

// Runs one table of commands against a single account table. The rows build on one another: an
// account must be added before it can log in, and a changed password holds for later rows, so
// their order matters.
TEST_F(UserAccounts, CommandTable) {
  loadProject(projectAccounts(), 4);
  ASSERT_EQ(auth()->inUse, 3);
  enum Cmd { Login, Logout, Add, Del, Chg };
  struct Step {
    Cmd cmd;
    std::string name;
    uint32_t pw, repeat, rights, minutes;
    // Expected return code, 0 for success. Login answers 1 for an unknown name and 2 for a wrong
    // password. Add answers 1 for a taken name and 2 when the repeat differs. Trailing spaces in a
    // name do not count: "op  " is added and later found as "op".
    int want;
    std::string current;
    // Lines this step must log. Switching accounts logs the old one out first, which gives two
    // lines. The delete line of a logged-in account has nothing before its tab, because that
    // account is already logged out when the line is written.
    std::vector<std::u16string> log;
  } steps[] = {
      {Login, "boss   ", 11, 0, 0, 0, 0, "boss", {u"boss\tLog in"}},
      {Login, "boss", 22, 0, 0, 0, 2, "boss", {}},  // only the first of two equal names
      {Login, "nobody", 11, 0, 0, 0, 1, "boss", {}},
      {Login, "gone", 44, 0, 0, 0, 1, "boss", {}},  // slot not in use
      {Add, "op", 5, 6, 0x10, 5, 2, "boss", {}},
      {Add, "boss", 5, 5, 0x10, 5, 1, "boss", {}},
      {Add, "op  ", 5, 5, 0x10, 5, 0, "boss", {u"boss\tAdd userinfo"}},
      {Del, "boss", 11, 0, 0, 0, 1, "boss", {}},  // project accounts stay
      {Del, "op", 4, 0, 0, 0, 2, "boss", {}},
      {Chg, "", 9, 9, 0, 0, 1, "boss", {}},  // a project account is logged in
      {Login, "op", 5, 0, 0, 0, 0, "op", {u"boss\tLog out", u"op\tLog in"}},
      {Chg, "", 7, 8, 0, 0, 2, "op", {}},
      {Chg, "", 7, 7, 0, 0, 0, "op", {u"op\tChange user password"}},
      {Login, "op", 5, 0, 0, 0, 2, "op", {}},
      {Logout, "", 0, 0, 0, 0, 0, "", {u"op\tLog out"}},
      {Logout, "", 0, 0, 0, 0, 0, "", {}},
      {Login, kLong, 33, 0, 0, 0, 0, kLong, {std::u16string(kLong.begin(), kLong.end()) + u"\tLog in"}},
      {Login, "op", 7, 0, 0, 0, 0, "op", {std::u16string(kLong.begin(), kLong.end()) + u"\tLog out", u"op\tLog in"}},
      // Deleting the logged-in account logs it out first.
      {Del, "op", 7, 0, 0, 0, 0, "", {u"op\tLog out", u"\tDelete userinfo"}},
      {Login, "op", 7, 0, 0, 0, 1, "", {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "cmd " << s.cmd << " name '" << s.name << "'");
    typeName(s.name);
    setW32(sysreg::kLwUserPswd, s.pw);
    setW32(sysreg::kLwPswdRepeat, s.repeat);
    setW32(sysreg::kLwNewUserRights, s.rights);
    setW32(sysreg::kLwNewUserLogTm, s.minutes);
    int r = -1;
    switch (s.cmd) {
      case Login: r = auth()->login(); break;
      case Logout: r = auth()->logout(); break;
      case Add: r = auth()->addUser(); break;
      case Del: r = auth()->delUser(); break;
      case Chg: r = auth()->chgPswd(); break;
    }
    EXPECT_EQ(r, s.want);
    // The password word must be zero after a refused command too, so that an entered password does
    // not stay readable in the registers.
    EXPECT_EQ(w32(sysreg::kLwUserPswd), 0u);
    if (s.cmd == Add || s.cmd == Chg) {
      EXPECT_EQ(w32(sysreg::kLwPswdRepeat), 0u);
    }
    EXPECT_EQ(currentName(), s.current);
    const VUserItem* u = auth()->curUser();
    // The rights word follows the current account: 0x3 while the first boss is logged in, 0 after
    // a log-out.
    EXPECT_EQ(w32(sysreg::kLwUserRights), u == nullptr ? 0u : u->rights);
    EXPECT_EQ(lines(), s.log);
  }
  EXPECT_EQ(auth()->inUse, 3);
}

TEST_F(UserAccounts, AddedAccountTakesTheWordsAndTheFirstFreeRunTimeSlot) {
  loadProject(projectAccounts(), 4);
  typeName("op");
  setW32(sysreg::kLwUserPswd, 0x12345678);
  setW32(sysreg::kLwPswdRepeat, 0x12345678);
  setW32(sysreg::kLwNewUserRights, 0x80000001u);
  setW32(sysreg::kLwNewUserLogTm, 5);
  ASSERT_EQ(auth()->addUser(), 0);
  // Slots 0 to 31 are kept for project accounts even when just four are filled, so the first
  // run-time account lands in slot 32.
  const VUserItem* u = auth()->theItem(32);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(std::string(u->name), "op");
  EXPECT_EQ(u->password, 0x12345678u);
  EXPECT_EQ(u->rights, 0x80000001u);
  EXPECT_EQ(u->logoutMin, 5u);
  EXPECT_EQ(auth()->inUse, 4);
}

// Count 0 still gives a usable table with its 32 run-time slots free. The loop fills them, and the
// next add must be refused without a log line but with both password words cleared.
TEST_F(UserAccounts, FullTableAnswers255AndAnUnloadedTableLeavesTheFileAlone) {
  loadProject({}, 0);
  for (int i = 0; i < 32; ++i) {
    typeName("u" + std::to_string(i));
    setW32(sysreg::kLwUserPswd, 1);
    setW32(sysreg::kLwPswdRepeat, 1);
    ASSERT_EQ(auth()->addUser(), 0) << i;
  }
  lines();
  typeName("one more");
  setW32(sysreg::kLwUserPswd, 1);
  setW32(sysreg::kLwPswdRepeat, 1);
  EXPECT_EQ(auth()->addUser(), 255);
  EXPECT_EQ(w32(sysreg::kLwUserPswd), 0u);
  EXPECT_EQ(w32(sysreg::kLwPswdRepeat), 0u);
  EXPECT_TRUE(lines().empty());

  // A refused table (count above 64) takes no account and keeps the file.
  const Bytes before = frwBytes(kHeadPos, 32 + 32 * 48);
  loadProject({}, 65);
  EXPECT_EQ(auth()->tableSize, 0);
  typeName("u0");
  setW32(sysreg::kLwUserPswd, 1);
  // The file still holds u0 with this password. Answer 1, unknown name, shows that the refused
  // init did not take the run-time accounts from it either.
  EXPECT_EQ(auth()->login(), 1);
  typeName("new");
  setW32(sysreg::kLwUserPswd, 1);
  setW32(sysreg::kLwPswdRepeat, 1);
  EXPECT_EQ(auth()->addUser(), 255);
  EXPECT_EQ(frwBytes(kHeadPos, 32 + 32 * 48), before);
}

// The account table in memory is what counts while running: if the file cannot be written, the add
// still succeeds and the new account can log in.
TEST_F(UserAccounts, FailedUserFileWritePrintsOneLineAndKeepsTheChange) {
  loadProject({}, 0);
  ASSERT_EQ(mkdir(path(kFrw).c_str(), 0700), 0);  // no file can be opened there
  typeName("op");
  setW32(sysreg::kLwUserPswd, 987654);
  setW32(sysreg::kLwPswdRepeat, 987654);
  testing::internal::CaptureStderr();
  EXPECT_EQ(auth()->addUser(), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.find("987654"), std::string::npos);
  // This looks for the two letters anywhere, so a message containing a word such as "open" would
  // fail here as well.
  EXPECT_EQ(err.find("op"), std::string::npos);
  ASSERT_NE(auth()->theItem(32), nullptr);
  typeName("op");
  setW32(sysreg::kLwUserPswd, 987654);
  EXPECT_EQ(auth()->login(), 0);
  EXPECT_EQ(lines(), (std::vector<std::u16string>{u"\tAdd userinfo", u"op\tLog in"}));
}

// The table has 64 slots, 32 for the project and 32 for run-time accounts. Counts of 40 and 64 are
// therefore accepted but load 32 project items, while 65 or version 25 leaves a table of size 0.
TEST_F(UserAccounts, ProjectItemsAreBoundedByCountFormatAndFileSize) {
  const Bytes a = ProjectBuilder::accountRecord("a", 1, 0, 0);
  struct Case {
    int32_t version;
    unsigned count;
    int wantInUse;
    int wantTable;
  } cases[] = {
      {26, 2, 2, 64}, {26, 1, 1, 64}, {26, 40, 32, 64}, {26, 64, 32, 64}, {26, 65, 0, 0}, {25, 2, 0, 0},
  };
  std::vector<Bytes> recs(32, a);
  for (const Case& c : cases) {
    glob_start_area.version_code = c.version;
    loadProject(recs, c.count);
    EXPECT_EQ(auth()->inUse, c.wantInUse) << c.version << " " << c.count;
    EXPECT_EQ(auth()->tableSize, c.wantTable) << c.version << " " << c.count;
  }
  // Offsets at, across and past the end of the file leave their slots empty.
  glob_start_area.version_code = 26;
  Bytes file(8, 0);
  file.insert(file.end(), a.begin(), a.end());
  setProjectFile(file);
  const uint32_t end = static_cast<uint32_t>(file.size());
  // The file is 56 bytes long. Offset 8 fits exactly, 8 + 48 = 56, and end - 47 = 9 runs one byte
  // over. 0xFFFFFFF0 + 48 wraps to 32 in 32-bit arithmetic and would look valid, so the bounds
  // check must not overflow. The last 8 shows that loading goes on after bad entries.
  const uint32_t offsets[32] = {8, end - 47, end, 0xFFFFFFF0u, 8};
  auth()->init(offsets, 5);
  EXPECT_EQ(auth()->inUse, 2);
  EXPECT_NE(auth()->theItem(0), nullptr);
  EXPECT_EQ(auth()->theItem(1), nullptr);
  EXPECT_EQ(auth()->theItem(2), nullptr);
  EXPECT_EQ(auth()->theItem(3), nullptr);
  EXPECT_NE(auth()->theItem(4), nullptr);
}

TEST_F(UserAccounts, UserFileSurvivesARestartAtItsPlaceInTheSparseFile) {
  loadProject(projectAccounts(), 4);
  for (const char* n : {"op", "night"}) {
    typeName(n);
    setW32(sysreg::kLwUserPswd, 77);
    setW32(sysreg::kLwPswdRepeat, 77);
    setW32(sysreg::kLwNewUserRights, 6);
    setW32(sysreg::kLwNewUserLogTm, 3);
    ASSERT_EQ(auth()->addUser(), 0);
  }
  // The head counts all 32 run-time slots, not the two accounts added; unused slots are stored as
  // zeros.
  EXPECT_EQ(frwBytes(kHeadPos, 32), head(32, 48));
  EXPECT_EQ(frwBytes(kHeadPos + 32, 48), ProjectBuilder::accountRecord("op", 77, 6, 3));
  EXPECT_EQ(frwBytes(kHeadPos + 32 + 48, 48), ProjectBuilder::accountRecord("night", 77, 6, 3));
  EXPECT_EQ(frwBytes(kHeadPos + 32 + 2 * 48, 48), Bytes(48, 0));

  // A restart: the table is rebuilt from the project and the file.
  auth()->resetForTest();
  loadProject(projectAccounts(), 4);
  // Three project accounts plus the two read back from the file. They keep their slots, so night,
  // the second one, is number 33 below.
  EXPECT_EQ(auth()->inUse, 5);
  typeName("night");
  setW32(sysreg::kLwUserPswd, 77);
  EXPECT_EQ(auth()->login(), 0);
  EXPECT_EQ(auth()->current, 33);

  // A new project clears the file: the next load has no run-time accounts.
  EXPECT_EQ(VUserFile::Instance()->clearInf(), 1);
  EXPECT_EQ(frwBytes(kHeadPos, 32), Bytes(32, 0));
  // The first call answered 1 because it had something to clear; with the head already zero there
  // is nothing left and the answer is 0.
  EXPECT_EQ(VUserFile::Instance()->clearInf(), 0);
  loadProject(projectAccounts(), 4);
  EXPECT_EQ(auth()->inUse, 3);
}

TEST_F(UserAccounts, InstalledHooksLoadClearAndCountDown) {
  // The hook table and the timer step are process-wide, so copies are kept and put back at the end
  // of the test.
  const AppendGlobHooks saved = appendGlobHooks();
  const BfTimerStep savedStep = getBfTimerStep(kBfCheckLogTm);
  VAuthUserInf::installHooks();
  putFrw(VUserFile::kHeadWord, head(1, 48));
  putFrw(VUserFile::kItemsWord, ProjectBuilder::accountRecord("op", 1, 1, 1));
  Bytes file(8, 0);
  const Bytes a = ProjectBuilder::accountRecord("boss", 2, 1, 0);
  file.insert(file.end(), a.begin(), a.end());
  setProjectFile(file);
  const uint32_t offsets[32] = {8};
  appendGlobHooks().loadAccounts(offsets, 1);
  EXPECT_EQ(auth()->inUse, 2);
  typeName("op");
  setW32(sysreg::kLwUserPswd, 1);
  ASSERT_EQ(auth()->login(), 0);
  // The account's log-out time is one minute, which is 600 ticks of this step.
  for (int t = 0; t < 600; ++t) getBfTimerStep(kBfCheckLogTm)();
  EXPECT_EQ(auth()->curUser(), nullptr);
  appendGlobHooks().clearUserFile();
  EXPECT_EQ(VUserFile::Instance()->getHead().number, 0);
  appendGlobHooks() = saved;
  setBfTimerStep(kBfCheckLogTm, savedStep);
  lines();
}

TEST_F(UserAccounts, StoredItemSizesOtherThan48AreRewritten) {
  // Items of another size are converted to 48 bytes and the head is rewritten. With 40 items of 56
  // bytes, 32 are kept and the head then says 32; with 40 items of 48 bytes nothing is rewritten
  // and the head keeps 40. A count of 0 or 0xFFFFFFFF loads nothing and leaves the head alone,
  // while size 0 loads nothing but sets the size to 48.
  struct Case {
    uint32_t number, size;
    int wantInUse;
    uint32_t wantNumber;  // head afterwards
    uint32_t wantSize;
  } cases[] = {
      {2, 56, 2, 2, 48},
      {2, 48, 2, 2, 48},
      {3, 40, 3, 3, 48},
      {40, 48, 32, 40, 48},
      {40, 56, 32, 32, 48},
      {0, 56, 0, 0, 56},
      {0xFFFFFFFFu, 56, 0, 0xFFFFFFFFu, 56},
      {2, 0, 0, 2, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << " x " << c.size);
    // Starts from no file, so items of the previous case cannot show through. ENOENT is fine
    // because there may be none yet.
    ASSERT_EQ(unlink(path(kFrw).c_str()) == 0 || errno == ENOENT, true);
    putFrw(VUserFile::kHeadWord, head(c.number, c.size));
    std::vector<Bytes> recs;
    // The limit of 40 keeps the 0xFFFFFFFF case finite. Valid items are written for it too, so
    // loading none of them is down to the count.
    for (uint32_t i = 0; i < 40 && i < c.number && c.size > 0; ++i) {
      Bytes r = ProjectBuilder::accountRecord("u" + std::to_string(i), i, 1u << (i % 32), i);
      r.resize(c.size, 0xAB);  // a longer item's tail is not the account's
      recs.push_back(r);
      // Items lie packed at their stored size: 56-byte items start 28 words apart, not 24.
      putFrw(VUserFile::kItemsWord + i * (c.size / 2), r);
    }
    VUserItem items[32];
    EXPECT_EQ(VUserFile::Instance()->loadInf(items), c.wantInUse);
    EXPECT_EQ(frwBytes(kHeadPos, 32), head(c.wantNumber, c.wantSize));
    const uint32_t readSize = std::min<uint32_t>(c.size, 48);
    for (int i = 0; i < c.wantInUse; ++i) {
      Bytes want = ProjectBuilder::accountRecord("u" + std::to_string(i), i, 1u << (i % 32), i);
      // A 40-byte item has no bytes 40 to 47, and these must come out as zeros in the rewritten
      // item.
      std::fill(want.begin() + readSize, want.end(), 0);
      EXPECT_EQ(VUserItem::load(want.data()).password, items[i].password) << i;
      EXPECT_EQ(std::string(items[i].name, strnlen(items[i].name, 32)), "u" + std::to_string(i)) << i;
      if (c.wantSize == 48 && c.size != 48) {
        EXPECT_EQ(frwBytes(kHeadPos + 32 + 48 * i, 48), want) << i;
      }
    }
  }
}

// Five minutes are 3000 ticks, so the account is still in after 2999. A touch at tick 2000 starts
// the count again and moves the log-out to 5000. A time of 0 means no automatic log-out.
TEST_F(UserAccounts, LogOutCountdownRunsOnTicksAndTouchesRestartIt) {
  loadProject({ProjectBuilder::accountRecord("five", 1, 1, 5), ProjectBuilder::accountRecord("never", 2, 1, 0)}, 2);
  struct Case {
    std::string name;
    int touchAt;  // tick of a touch, -1 none
    int ticks;
    bool loggedIn;
  } cases[] = {
      {"five", -1, 2999, true},    {"five", -1, 3000, false},   {"five", 2000, 4999, true},
      {"five", 2000, 5000, false}, {"never", -1, 100000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " touch " << c.touchAt << " ticks " << c.ticks);
    typeName(c.name);
    setW32(sysreg::kLwUserPswd, c.name == "five" ? 1 : 2);
    ASSERT_EQ(auth()->login(), 0);
    lines();
    for (int t = 0; t < c.ticks; ++t) {
      // The touch comes before the check of the same tick, so that tick already counts towards the
      // new period: 2000 to 4999 makes 3000.
      if (t == c.touchAt) auth()->loadLogTm();
      auth()->checkLogTm();
    }
    EXPECT_EQ(auth()->curUser() != nullptr, c.loggedIn);
    if (!c.loggedIn) {
      EXPECT_EQ(lines(), std::vector<std::u16string>{c.name == "five" ? u"five\tLog out" : u""});
      EXPECT_EQ(w32(sysreg::kLwUserRights), 0u);
      // A touch with nobody logged in starts nothing.
      auth()->loadLogTm();
      // Runs longer than the full 3000 ticks, so a countdown wrongly started by the touch would
      // have expired and logged a line.
      for (int t = 0; t < 4000; ++t) auth()->checkLogTm();
      EXPECT_TRUE(lines().empty());
    }
    auth()->logout();
    lines();
  }
}

int opened = 0;
int openPassword(VManageWindow*, int) {
  ++opened;
  return 1;
}
// Keeps copies, because the single PswdOper instance is initialised again for the next case.
std::vector<PswdOper> finished;
void recordFinish(const PswdOper& p) { finished.push_back(p); }

TEST_F(UserAccounts, PendingCheckReplaysTheRefusedTouchOnceWhenItPasses) {
  loadProject({ProjectBuilder::accountRecord("r3", 1, 1u << 3, 0),
               ProjectBuilder::accountRecord("r31", 2, 1u << 31, 0)},
              2);
  PswdOper::setSubWinOpener(openPassword);
  PswdOper::setFinisher(recordFinish);
  auto* win = reinterpret_cast<VManageWindow*>(&opened);  // opaque here
  // Condition bit 0x08 asks for a grade of at least the given one, and 0x20 for an account whose
  // rights have bit number right set. With 0x28 both must hold: r3 fails at grade 1 and passes at
  // grade 3. Right 32 lies beyond the last bit, so even r31 must not pass.
  struct Case {
    unsigned cond, grade, right;
    std::string user;  // logged in before the check passes
    unsigned gradeAfter;
    bool passes;
  } cases[] = {
      {0x08, 2, 0, "", 2, true},     {0x08, 2, 0, "", 1, false},     {0x20, 0, 3, "r3", 0, true},
      {0x20, 0, 3, "r31", 0, false}, {0x20, 0, 32, "r31", 0, false}, {0x28, 2, 3, "r3", 1, false},
      {0x28, 2, 3, "r3", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cond " << c.cond << " grade " << c.grade << " right " << c.right);
    // Starts below the required grade and with nobody logged in, so the first exe below has to
    // find the check still pending.
    globSafeGrade = 0;
    finished.clear();
    PswdOper* p = PswdOper::Instance();
    p->init(nullptr, win, 12, 34, c.cond, c.grade, c.right, 0);
    ASSERT_TRUE(p->isOn());
    EXPECT_EQ(p->exe(), 0);  // nothing entered yet
    EXPECT_TRUE(finished.empty());
    // The password is entered; the next pass checks.
    globSafeGrade = c.gradeAfter;
    if (!c.user.empty()) {
      typeName(c.user);
      setW32(sysreg::kLwUserPswd, c.user == "r3" ? 1 : 2);
      ASSERT_EQ(auth()->login(), 0);
    }
    EXPECT_EQ(p->exe(), c.passes ? 1 : 0);
    // Gives 0 in both outcomes: a passed check has switched itself off and must not replay the
    // touch again, and a failed one is still waiting.
    EXPECT_EQ(p->exe(), 0);
    ASSERT_EQ(finished.size(), c.passes ? 1u : 0u);
    if (c.passes) {
      EXPECT_EQ(finished[0].x, 12);
      EXPECT_EQ(finished[0].y, 34);
      EXPECT_EQ(finished[0].window, win);
      EXPECT_FALSE(p->isOn());
    } else {
      EXPECT_TRUE(p->isOn());
    }
    // A failed case leaves its check pending and maybe an account logged in; either would carry
    // over into the next case.
    auth()->logout();
    p->resetForTest();
  }
  lines();
}

}  // namespace
