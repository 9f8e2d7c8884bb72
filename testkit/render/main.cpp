// render <project> --script <file> [--dump LW100 LB3 ...] [--root DIR]
//        [--screen WxH[xD]] [--window N]
// Loads the project on the stand-in board under the panel root DIR (default:
// the board's), opens its start window (or N), runs the script and prints
// the registers named after --dump as "LW100=5" lines.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "testkit/render/Render.h"

namespace {

int usage() {
  std::fputs(
      "usage: render <project> --script <file> [--dump REG ...] [--root DIR] [--screen WxH[xD]] [--window N]\n"
      "script lines: set LW100 5 | set LB3 1 | tick N | pass N | press X Y | move X Y | release | key CODE |\n"
      "              kbd TEXT | kbdkey NAME |\n"
      "              switch WIN | png FILE [X Y W H] | print WIN FILE [FUNCTION] | event WIN CODE | dump REG ...\n",
      stderr);
  return 2;
}

bool parseScreen(const std::string& s, testkit::RenderOptions& o) {
  int w = 0, h = 0, d = 16;
  const int n = std::sscanf(s.c_str(), "%dx%dx%d", &w, &h, &d);
  if (n < 2) return false;
  o.width = w;
  o.height = h;
  o.bits = d;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string project = argv[1];
  std::string script;
  std::vector<std::string> dumps;
  testkit::RenderOptions opt;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--script" && more) {
      script = argv[++i];
    } else if (a == "--root" && more) {
      opt.root = argv[++i];
    } else if (a == "--screen" && more) {
      if (!parseScreen(argv[++i], opt)) return usage();
    } else if (a == "--window" && more) {
      opt.window = std::atoi(argv[++i]);
    } else if (a == "--dump") {
      while (i + 1 < argc && argv[i + 1][0] != '-') dumps.emplace_back(argv[++i]);
    } else {
      return usage();
    }
  }
  if (script.empty()) return usage();

  testkit::Render r;
  std::string err;
  if (!r.open(project, opt, &err)) {
    std::cerr << "render: " << err << "\n";
    return 1;
  }
  if (!err.empty()) std::cerr << "render: " << err << "\n";
  err.clear();
  if (!r.runScript(script, std::cout, &err)) {
    std::cerr << "render: " << err << "\n";
    return 1;
  }
  for (const std::string& d : dumps) {
    std::string line;
    if (!r.dump(d, &line, &err)) {
      std::cerr << "render: " << err << "\n";
      return 1;
    }
    std::cout << line << "\n";
  }
  return 0;
}
