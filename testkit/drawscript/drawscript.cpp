// drawscript <script> -o out.png: runs a script of drawing calls and writes
// the target memory as PNG, so a person can look at what the primitives draw.
#include <cstdio>
#include <cstring>
#include <string>

#include "testkit/DrawScript.h"
#include "testkit/PngFile.h"

int main(int argc, char** argv) {
  std::string script, out;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(testkit::kDrawScriptUsage, stdout);
      return 0;
    } else if (script.empty() && argv[i][0] != '-') {
      script = argv[i];
    } else {
      std::fputs(testkit::kDrawScriptUsage, stderr);
      return 2;
    }
  }
  if (script.empty() || out.empty()) {
    std::fputs(testkit::kDrawScriptUsage, stderr);
    return 2;
  }
  testkit::DrawScript ds;
  std::string err;
  if (!ds.runFile(script, err)) {
    std::fprintf(stderr, "drawscript: %s: %s\n", script.c_str(), err.c_str());
    return 1;
  }
  if (!ds.target()) {
    std::fprintf(stderr, "drawscript: %s: no memory drawn\n", script.c_str());
    return 1;
  }
  if (!testkit::writePng(out, *ds.target(), &err)) {
    std::fprintf(stderr, "drawscript: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
