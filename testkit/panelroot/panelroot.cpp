// panelroot DIR --model M --project JSON [--web-port FIRST[-LAST]] [--no-fb] [--bin BUILD]:
// lays out a panel's application directory with its panel root and prints
// its ports; panelroot DIR --stop [--servo-pid PID] ends what runs in it and
// removes the run's segment and semaphore; panelroot DIR media ... plugs
// stand-in media in and out (PanelRootMedia.h).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/panelroot/PanelRoot.h"
#include "testkit/panelroot/PanelRootMedia.h"

namespace {

int usage(const std::string& why) {
  std::fprintf(stderr,
               "panelroot: %s\n"
               "usage: panelroot DIR --model M --project JSON [--web-port FIRST[-LAST]] [--no-fb] [--bin BUILD]\n"
               "       panelroot DIR --stop [--servo-pid PID]\n"
               "       panelroot DIR media insert|remove|busy NAME ...\n",
               why.c_str());
  return 2;
}

// Accepts plain decimal digits within lo..hi. The limit of 9 digits keeps atoi inside int, as
// 999999999 fits. *v is already overwritten when the range check fails, so callers must give up on
// false.
bool number(const std::string& s, int lo, int hi, int* v) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9) return false;
  *v = std::atoi(s.c_str());
  return *v >= lo && *v <= hi;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  // The directory comes first; a leading "--" means it was forgotten, and the option must not be
  // taken for a directory name.
  if (a.empty() || a[0].rfind("--", 0) == 0) return usage("DIR is needed");
  const std::string dir = a[0];
  // Media block.
  if (a.size() > 1 && a[1] == "media") return testkit::mediaCommand(dir, {a.begin() + 2, a.end()});
  testkit::PanelRootOptions o;
  bool haveModel = false, stop = false;
  int servoPid = -1;
  for (size_t i = 1; i < a.size(); ++i) {
    const std::string& k = a[i];
    if (k == "--no-fb") {
      o.frameBuffer = false;
      continue;
    }
    if (k == "--stop") {
      stop = true;
      continue;
    }
    // The flags without a value were handled above, so from here each option consumes the next
    // word, even one that starts with "--".
    if (i + 1 >= a.size()) return usage(k + " needs a value");
    const std::string& v = a[++i];
    if (k == "--model") {
      if (!number(v, 0, 255, &o.model)) return usage("model must be 0..255");
      haveModel = true;
    } else if (k == "--project") {
      o.project = v;
    } else if (k == "--bin") {
      o.binDir = v;
    } else if (k == "--servo-pid") {
      // The lower bound 2 keeps out 0, which kill() takes as the caller's process group, and 1,
      // the init process. Without the option servoPid stays -1.
      if (!number(v, 2, 1 << 30, &servoPid)) return usage("bad pid " + v);
    } else if (k == "--web-port") {
      const size_t dash = v.find('-');
      // With no dash, substr(0, npos) yields the whole word and last equals first: "8080" gives
      // 8080..8080, "8080-8090" gives both ends.
      const std::string first = v.substr(0, dash), last = dash == std::string::npos ? first : v.substr(dash + 1);
      // The first number must be parsed before the second, because it is the second's lower bound;
      // "8090-8080" is therefore refused.
      if (!number(first, 1, 65535, &o.webPortFirst) || !number(last, o.webPortFirst, 65535, &o.webPortLast))
        return usage("bad web port range " + v);
    } else {
      return usage("unknown option " + k);
    }
  }
  // Handled before the check for --model and --project, which stopping doesn't need. The report
  // goes to standard output.
  if (stop) {
    if (haveModel || !o.project.empty()) return usage("--stop takes only --servo-pid");
    std::string report;
    testkit::stopPanelRoot(dir, servoPid, dir + "/console.log", &report);
    std::fputs(report.c_str(), stdout);
    return 0;
  }
  if (!haveModel || o.project.empty()) return usage("--model and --project are needed");
  testkit::PanelRoot root;
  std::string err;
  if (!root.make(dir, o, &err)) {
    std::fprintf(stderr, "panelroot: %s\n", err.c_str());
    return 1;
  }
  // One key=value pair per line, printed only after make succeeded, so a calling script can pick
  // out the ports it chose.
  std::printf("app_dir=%s\ntcp_port=%d\nudp_port=%d\nweb_port=%d\n", root.appDir().c_str(), root.tcpPort(),
              root.udpPort(), root.webPort());
  return 0;
}
