// The committed check-word vectors are what the Python reference prints, so
// the table the target tests read cannot drift from the reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

TEST(SramCheckWordReference, CommittedVectorsMatchTheScript) {
  const std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path() / "data";
  const std::string cmd = "/usr/bin/python3 '" + (dir / "sram_check_word.py").string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0);
  std::ifstream committed(dir / "sram_check_word.txt");
  std::stringstream want;
  want << committed.rdbuf();
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out, want.str());
}
