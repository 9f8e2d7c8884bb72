// The built-in pinyin tables against the host: the generator run again
// writes the committed source unchanged, and glibc's iconv reads every
// candidate string as GB2312, one character for each two bytes.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "screen/VPinyinTables.h"
#include "testkit/AppDirFixture.h"
#include "testkit/ChildProcess.h"

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class PinyinTablesHost : public testkit::AppDirFixture {};

TEST_F(PinyinTablesHost, GeneratorWritesTheCommittedSource) {
  const std::string src = PANEL_SOURCE_DIR;
  const std::string out = appDir().path("VPinyinTables.cpp");
  std::string sout, serr;
  // The generator takes many seconds on a busy machine: a wide bound.
  const int st = testkit::runProgram({"/usr/bin/python3", src + "/screen/pinyin/mkpinyin.py", out}, &sout, &serr,
                                     120000);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << sout << serr;
  const std::string committed = fileText(src + "/screen/VPinyinTables.cpp");
  ASSERT_FALSE(committed.empty());
  EXPECT_TRUE(fileText(out) == committed)
      << "screen/VPinyinTables.cpp differs from the generator's output " << out << ": run screen/pinyin/mkpinyin.py";
  if (HasFailure()) appDir().keep();
}

TEST(PinyinTablesIconv, EveryStringIsGb2312) {
  iconv_t cd = iconv_open("UTF-32LE", "GB2312");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "iconv has no GB2312 here";
  int strings = 0;
  for (int l = 0; l < 26; ++l) {
    for (const VPyEntry* e = PY_index[l]; e->rest != nullptr; ++e) {
      SCOPED_TRACE(std::string(1, static_cast<char>('a' + l)) + e->rest);
      std::vector<char> in(reinterpret_cast<const char*>(e->cands),
                           reinterpret_cast<const char*>(e->cands) +
                               std::strlen(reinterpret_cast<const char*>(e->cands)));
      std::vector<char> out(2 * in.size() + 4);
      char* ip = in.data();
      char* op = out.data();
      size_t il = in.size(), ol = out.size();
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << std::strerror(errno);
      EXPECT_EQ(il, 0u);
      // Four bytes a character out, so each pair was one character.
      EXPECT_EQ(out.size() - ol, 2 * in.size());
      ++strings;
    }
  }
  iconv_close(cd);
  EXPECT_EQ(strings, 439);
}

}  // namespace
