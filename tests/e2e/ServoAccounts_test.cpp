// Operator accounts on the booted demo panel, driven through plcgate by
// regtool: adding a user stores it in the user file of "frw0.frp" and the
// log-in with its name and password puts its rights in LW9504..9505.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "ServoE2e.h"
#include "core/regs/VSysRegs.h"

namespace {

using e2e::lb;
using e2e::lw;
using e2e::regtool;
using e2e::runs;
using e2e::ServoPanel;
using e2e::waitFor;

constexpr int kCommandMs = 10000;  // a few passes of gui's main loop

constexpr char kName[] = "shift 2";
constexpr uint32_t kPassword = 123456;
constexpr uint32_t kRights = 0x80000005;    // rights 0, 2 and 31
constexpr uint32_t kHeadByte = 0x40000000;  // the user file's head in frw0.frp's map
constexpr int kItemSize = 48;

// The 32-bit value as its two words, low first.
std::vector<std::string> words32(uint32_t v) { return {std::to_string(v & 0xFFFF), std::to_string(v >> 16)}; }

// The name as the 16 words of LW9486.., two characters a word, low byte first.
std::vector<std::string> nameWords(const std::string& name) {
  std::vector<std::string> w;
  for (int i = 0; i < sysreg::kLwUserNameWords; ++i) {
    const size_t at = 2 * static_cast<size_t>(i);
    const unsigned lo = at < name.size() ? static_cast<unsigned char>(name[at]) : 0;
    const unsigned hi = at + 1 < name.size() ? static_cast<unsigned char>(name[at + 1]) : 0;
    w.push_back(std::to_string(lo | hi << 8));
  }
  return w;
}

uint32_t u32At(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// count bytes at map position pos of a recipe file ("frw0.frp"): below
// 64 KiB the file holds the positions directly; above, a directory of 4-byte
// entries at 64 KiB names a table per 4 MiB and a table entry a 4 KiB page,
// both as file offsets. Empty when a level is missing or the range would
// leave its page.
std::vector<unsigned char> mapBytes(const std::string& path, uint32_t pos, size_t count) {
  constexpr uint32_t kDirect = 0x10000;
  constexpr uint32_t kPage = 4096;
  std::ifstream in(path, std::ios::binary);
  auto at = [&](uint64_t off, size_t n) {
    std::vector<unsigned char> b(n);
    if (!in.seekg(static_cast<std::streamoff>(off)) ||
        !in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n)))
      return std::vector<unsigned char>{};
    return b;
  };
  if (pos < kDirect || pos % kPage + count > kPage) return {};
  const std::vector<unsigned char> dir = at(kDirect + 4 * uint64_t{pos >> 22}, 4);
  if (dir.empty() || u32At(dir, 0) == 0) return {};
  const std::vector<unsigned char> table = at(u32At(dir, 0) + 4 * uint64_t{(pos >> 12) & 0x3FF}, 4);
  if (table.empty() || u32At(table, 0) == 0) return {};
  return at(u32At(table, 0) + uint64_t{pos % kPage}, count);
}

class ServoAccountsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(p.start(&err)) << err;
    ASSERT_TRUE(p.attach()) << p.console();
    ASSERT_TRUE(p.waitGuiTicking()) << "gui does not run or tick; console:\n" << p.console();
  }
  void TearDown() override {
    EXPECT_FALSE(e2e::sanitizerReport(p.console())) << p.console();
    if (HasFailure()) p.keep();
  }

  void write(int word, const std::vector<std::string>& values) {
    std::vector<std::string> args{"write", lw(word)};
    args.insert(args.end(), values.begin(), values.end());
    std::string out;
    ASSERT_EQ(regtool(p, args, &out), 0) << out;
    EXPECT_EQ(out, "status=ok\n");
  }
  // Sets the command bit and waits for the pass to clear it (and, with
  // doneBit, to set that one after).
  void command(int bit, int doneBit = -1) {
    std::string out;
    ASSERT_EQ(regtool(p, {"write", lb(bit), "1"}, &out), 0) << out;
    ASSERT_TRUE(waitFor([&] { return !p.view().lbBit(bit) && (doneBit < 0 || p.view().lbBit(doneBit)); }, kCommandMs))
        << lb(bit) << " stays set or no result; console:\n"
        << p.console();
  }
  uint32_t word32(int n) const { return p.view().lwWord(n) | uint32_t{p.view().lwWord(n + 1)} << 16; }

  ServoPanel p;
};

TEST_F(ServoAccountsE2e, AnAddedUserIsStoredAndLogsInWithItsRights) {
  write(sysreg::kLwUserName, nameWords(kName));
  write(sysreg::kLwUserPswd, words32(kPassword));
  write(sysreg::kLwPswdRepeat, words32(kPassword));
  write(sysreg::kLwNewUserRights, words32(kRights));
  write(sysreg::kLwNewUserLogTm, words32(0));
  ASSERT_FALSE(HasFailure());
  ASSERT_FALSE(p.view().lbBit(sysreg::kLbUserCmdDone));

  command(sysreg::kLbAddUser, sysreg::kLbUserCmdDone);
  std::string out;
  ASSERT_EQ(regtool(p, {"--count", "2", "read", lb(sysreg::kLbUserCmdDone)}, &out), 0) << out;
  EXPECT_EQ(out, "status=ok value=1 0\n") << "the add failed; console:\n" << p.console();
  EXPECT_EQ(word32(sysreg::kLwUserPswd), 0u) << "the password words stay";
  EXPECT_EQ(word32(sysreg::kLwPswdRepeat), 0u);

  // The head {32 items, 48 bytes each}, then the account in the first item
  // (slot 32, the first run-time one) and the next item unused.
  const std::string file = p.app() + "/frw0.frp";
  const std::vector<unsigned char> b = mapBytes(file, kHeadByte, 32 + 2 * kItemSize);
  ASSERT_FALSE(b.empty()) << file << " holds no user file";
  EXPECT_EQ(u32At(b, 0), 32u);
  EXPECT_EQ(u32At(b, 4), uint32_t{kItemSize});
  EXPECT_EQ(std::vector<unsigned char>(b.begin() + 8, b.begin() + 32), std::vector<unsigned char>(24, 0));
  const size_t item = 32;
  EXPECT_EQ(u32At(b, item), 1u) << "flags: in use";
  std::string name(reinterpret_cast<const char*>(b.data() + item + 4), 32);
  EXPECT_EQ(name, std::string(kName) + std::string(32 - sizeof kName + 1, '\0'));
  EXPECT_EQ(u32At(b, item + 36), kPassword);
  EXPECT_EQ(u32At(b, item + 40), kRights);
  EXPECT_EQ(u32At(b, item + 44), 0u);
  EXPECT_EQ(u32At(b, item + kItemSize), 0u) << "a second account";

  // A wrong password logs nobody in; the right one gives the rights.
  ASSERT_EQ(word32(sysreg::kLwUserRights), 0u);
  write(sysreg::kLwUserPswd, words32(kPassword + 1));
  command(sysreg::kLbLogin);
  EXPECT_EQ(word32(sysreg::kLwUserRights), 0u) << "logged in with a wrong password";
  EXPECT_EQ(word32(sysreg::kLwUserPswd), 0u);

  write(sysreg::kLwUserPswd, words32(kPassword));
  command(sysreg::kLbLogin);
  ASSERT_EQ(regtool(p, {"--count", "2", "read", lw(sysreg::kLwUserRights)}, &out), 0) << out;
  EXPECT_EQ(out, "status=ok value=" + std::to_string(kRights & 0xFFFF) + " " + std::to_string(kRights >> 16) + "\n")
      << "console:\n"
      << p.console();
  EXPECT_EQ(word32(sysreg::kLwUserPswd), 0u) << "the password words stay";
}

}  // namespace
