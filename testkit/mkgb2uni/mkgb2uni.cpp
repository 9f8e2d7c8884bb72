// mkgb2uni [out]: writes the GB2312-to-Unicode table "Gb2Uni.dat" (or out)
// from the C library's iconv (testkit/Gb2UniTable.h).
#include <cstdio>

#include "testkit/Gb2UniTable.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fputs("usage: mkgb2uni [out]\n", stderr);
    return 2;
  }
  const char* out = argc == 2 ? argv[1] : "Gb2Uni.dat";
  std::vector<uint16_t> table;
  if (!testkit::makeGb2Uni(table)) {
    std::fputs("mkgb2uni: iconv has no GB2312 conversion here\n", stderr);
    return 1;
  }
  if (!testkit::writeGb2Uni(out)) {
    std::fprintf(stderr, "mkgb2uni: %s: cannot write\n", out);
    return 1;
  }
  return 0;
}
