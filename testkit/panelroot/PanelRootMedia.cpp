#include "testkit/panelroot/PanelRootMedia.h"

#include <cstdio>
#include <cstdlib>

#include "board/PanelMount.h"
#include "board/PanelPath.h"

namespace testkit {
namespace {

int usage(const std::string& why) {
  std::fprintf(stderr,
               "panelroot: %s\n"
               "usage: panelroot DIR media insert sd|usb1|usb2 [--blocks N] [--free N]\n"
               "       panelroot DIR media remove sd|usb1|usb2\n"
               "       panelroot DIR media busy sd|usb1|usb2 [--off]\n",
               why.c_str());
  return 2;
}

// Digits only, so signs and blanks are refused. At most 15 digits keeps the value far below the
// 64-bit limit, so strtoull cannot overflow; *v is untouched on failure.
bool count(const std::string& s, unsigned long long* v) {
  if (s.empty() || s.size() > 15 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  *v = std::strtoull(s.c_str(), nullptr, 10);
  return true;
}

}  // namespace

int mediaCommand(const std::string& appDir, const std::vector<std::string>& args) {
  if (args.size() < 2) return usage("media needs a command and a medium");
  const std::string& cmd = args[0];
  const std::string& name = args[1];
  if (name != "sd" && name != "usb1" && name != "usb2") return usage("unknown medium " + name);
  unsigned long long blocks = 0, freeBlocks = 0;
  bool haveFree = false, off = false;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& k = args[i];
    if (cmd == "busy" && k == "--off") {
      off = true;
      continue;
    }
    if (cmd != "insert" || (k != "--blocks" && k != "--free")) return usage("unknown option " + k);
    if (i + 1 >= args.size()) return usage(k + " needs a value");
    unsigned long long* v = k == "--blocks" ? &blocks : &freeBlocks;
    if (!count(args[++i], v)) return usage("bad count " + args[i]);
    if (k == "--free") haveFree = true;
  }
  if (haveFree && blocks == 0) return usage("--free needs --blocks");
  // Without --free the medium starts empty: "--blocks 1000" alone gives 1000 free blocks. With
  // neither option both counts stay 0.
  if (!haveFree) freeBlocks = blocks;
  board::setPanelRoot(appDir + "/sysroot");
  int rc;
  if (cmd == "insert")
    rc = board::insertMediumStandIn(name, blocks, freeBlocks);
  else if (cmd == "remove")
    rc = board::removeMediumStandIn(name);
  else if (cmd == "busy")
    rc = board::setMediumBusy(name, !off);
  else
    return usage("unknown media command " + cmd);
  if (rc != 0) {
    std::fprintf(stderr, "panelroot: cannot change %s under %s/sysroot\n", name.c_str(), appDir.c_str());
    return 1;
  }
  return 0;
}

}  // namespace testkit
