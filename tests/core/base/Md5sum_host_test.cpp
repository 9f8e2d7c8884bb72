// MD5 against the system's md5sum on random data of every length 0..300.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/base/VMd5.h"

namespace {

// md5sum prints the 32 hex digits first and the file name after them, so only the first 32
// characters are kept. The error texts are no digests, so the comparison fails and shows them.
std::string md5sumOf(const std::string& path) {
  const std::string cmd = "md5sum '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  char line[128] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  return got ? std::string(line, 32) : "no output";
}

TEST(Md5sum, RandomLengthsInOddPieces) {
  char tmpl[] = "md5sum_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = std::filesystem::absolute(tmpl);
  const std::string path = (dir / "data.bin").string();
  // The fixed seed makes a failing length repeatable.
  std::mt19937 gen(1321);
  for (int len = 0; len <= 300; ++len) {
    std::vector<unsigned char> data(static_cast<size_t>(len));
    for (auto& b : data) b = static_cast<unsigned char>(gen());
    // The temporary stream closes at the end of the statement, so the data is in the file before
    // md5sum reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(len));

    md5_state_t st;
    md5_init(&st);
    for (int at = 0; at < len;) {
      // Pieces are odd, 1 to 69 bytes, except that the last is cut to what is left. They therefore
      // straddle the 64-byte MD5 blocks at shifting positions. Length 0 makes no append call at
      // all.
      const int piece = std::min(static_cast<int>(gen() % 70) | 1, len - at);  // odd sizes
      md5_append(&st, data.data() + at, piece);
      at += piece;
    }
    unsigned char d[16];
    md5_finish(&st, d);
    char hex[33];
    // Each call writes two digits and a terminator that the next one overwrites; the last
    // terminator lands in hex[32].
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    ASSERT_EQ(std::string(hex), md5sumOf(path)) << "length " << len;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
