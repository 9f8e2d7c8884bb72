// Downloads and uploads checked with the host's own tools: cmp, md5sum and
// stat of written files, Python's hashlib and word sums, strace of the
// refused names.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/servo/TransferRig.h"

namespace {

using namespace servo;
using namespace transferrig;
using TransferHostTest = TransferRig;

// Wraps the text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Standard output of a shell command; *status its exit status.
std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  // When the pipe cannot be opened, *status is left untouched, which is why callers preset it to
  // -1.
  if (p == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int st = pclose(p);
  // A command ended by a signal has no exit status and reports -1, so it cannot pass for success.
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// Unlike the command output it is compared with, the result has no newline; callers add it.
std::string hexOf(const unsigned char* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

TEST_F(TransferHostTest, CmpMd5sumAndStatSeeTheDownloadedFiles) {
  for (const char* name : {"drv_p3.so", "uncompile", "HMI0.hmi"}) {
    // The lengths are 40009 and 40008 bytes, so the last packet is a short one. The first letter
    // of the name seeds the pattern.
    const Bytes data = pattern(40000 + std::strlen(name), static_cast<unsigned>(name[0]));
    writeFile(std::string("pc/") + name, std::string(data.begin(), data.end()));
    // 40009 bytes fill nine packets of 4096 and part of a tenth, so the end request carries number
    // 11.
    EXPECT_EQ(download(name, data).back(), xfer(0x12, 11, 1)) << name;
    const std::string pc = quoted(path(std::string("pc/") + name)), panel = quoted(path(std::string("app/") + name));
    int st = -1;
    run("cmp " + pc + " " + panel, &st);
    EXPECT_EQ(st, 0) << name;
    // Reading from stdin keeps the path out of the output, which would otherwise differ between
    // the two copies. 32 digits, two spaces, a dash and the newline make the 36 characters.
    const std::string a = run("md5sum < " + pc), b = run("md5sum < " + panel);
    EXPECT_EQ(a, b) << name;
    EXPECT_EQ(a.size(), 36u);
    EXPECT_EQ(run("stat -c %a " + panel), std::string(name[0] == 'd' ? "755\n" : "644\n")) << name;
  }
}

TEST_F(TransferHostTest, PythonAgreesOnTheKernelRecordTheSumsAndTheDigest) {
  // The kernel record: size and the sum of the little-endian words, a short
  // last word filled with zeros.
  writeFile("dev/mtd2", std::string(4 * 65536, '\0'));
  writeFile("dev/mtd2.info", "size 262144\nerasesize 65536\nwritesize 2048\n");
  // 50003 = 4 * 12500 + 3, so the last word lacks one byte and the zero filling matters. Thirteen
  // data packets put the end request at 14.
  const Bytes kernel = pattern(50003, 11);
  writeFile("pc/zImage", std::string(kernel.begin(), kernel.end()));
  EXPECT_EQ(download("zImage", kernel).back(), xfer(0x12, 14, 1));
  const std::string py = "/usr/bin/python3 -c " + quoted(
                                                      "import struct,sys\n"
                                                      "d=open(sys.argv[1],'rb').read()\n"
                                                      "p=d+bytes(-len(d)%4)\n"
                                                      "s=sum(struct.unpack('<%dI'%(len(p)//4),p))&0xFFFFFFFF\n"
                                                      "print(struct.pack('<II',len(d),s).hex())\n");
  const std::string want = run(py + " " + quoted(path("pc/zImage")));
  const std::string eeprom = readFile("dev/eeprom");
  // The eight bytes at 208 are the image length and then the word sum, both little-endian, as the
  // '<II' of the script packs them.
  EXPECT_EQ(hexOf(reinterpret_cast<const unsigned char*>(eeprom.data()) + 208, 8) + "\n", want);

  // The upload password's digest and the upload's byte sum.
  ProjectBuilder b(26);
  b.settings().setUploadPassword("1234");
  const Bytes project = b.build().bytes();
  writeFile("app/HMI0.hmi", std::string(project.begin(), project.end()));
  EXPECT_EQ(one(selectFrame("HMI0.hmi")), stdAnswer(0x17, 2));
  // The password overlays the start of the default value: the digest is taken over "1234" followed
  // by the default from its fifth character on.
  const std::string digest = run(
      "/usr/bin/python3 -c " +
      quoted("import hashlib,sys\nprint(hashlib.md5(b'1234'+sys.argv[1].encode()[4:]).hexdigest())") + " " +
      quoted(settings::kDefaultUpLdPasWd));
  EXPECT_EQ(hexOf(upload_password, 16) + "\n", digest);
  EXPECT_EQ(one(passwordFrame("1234")), xfer(0x13, 1, 1));
  uint32_t sum = 0;
  EXPECT_EQ(uploadAll(kChanUdp, nullptr, &sum), project);
  const std::string pySum = run("/usr/bin/python3 -c " +
                                quoted("import sys\nprint(sum(open(sys.argv[1],'rb').read())&0xFFFFFFFF)") + " " +
                                quoted(path("app/HMI0.hmi")));
  // Both sums wrap at 32 bits: uint32_t does so by itself, Python through the mask.
  EXPECT_EQ(std::to_string(sum) + "\n", pySum);
}

// The refusal cases under strace: no file is created, renamed or given a
// mode, and no refused path is opened.
TEST(TransferStrace, RefusedNamesTouchNoFile) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
  char dir[] = "/tmp/transfer-strace-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string trace = std::string(dir) + "/trace.txt";
  int st = -1;
  // Runs a single test of the other test program and follows its threads and children. Leak
  // detection is off because LeakSanitizer does not work under ptrace, which strace uses.
  const std::string log =
      run("ASAN_OPTIONS=detect_leaks=0 timeout 300 /usr/bin/strace -f -qq -e trace=open,openat,rename,chmod,fchmod "
          "-o " +
              quoted(trace) + " " + quoted(PANEL_TRANSFER_TEST) +
              " --gtest_filter=TransferTest.NamesOutsideTheRuleAreRefusedAtTheStart 2>&1",
          &st);
  // The traced test has to pass first; the trace of a run that failed or timed out would prove
  // nothing.
  ASSERT_EQ(st, 0) << log;
  std::ifstream in(trace);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    EXPECT_EQ(line.find("rename("), std::string::npos) << line;
    // The search text also matches inside "fchmod(", so both calls are covered.
    EXPECT_EQ(line.find("chmod("), std::string::npos) << line;
    // The fixture reads and removes its tree; only opens that write count.
    const bool writes = line.find("O_CREAT") != std::string::npos || line.find("O_WRONLY") != std::string::npos ||
                        line.find("O_RDWR") != std::string::npos;
    if (!writes) continue;
    // strace prints paths in double quotes. The entries with a quote in them therefore match a
    // whole path or its end, where a bare ../x or /x would also match longer names.
    for (const char* refused : {"init.d", "rcS", "outside", "sdx", "a/b", "\"../x\"", "/x\"", "abcdefghij"})
      EXPECT_EQ(line.find(refused), std::string::npos) << line;
    // servo's own creations are relative to its working directory.
    if (line.find("O_CREAT") != std::string::npos) {
      EXPECT_EQ(line.find("AT_FDCWD, \"."), std::string::npos) << line;
    }
  }
  // An empty trace would pass the loop without a single check.
  EXPECT_GT(lines, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
