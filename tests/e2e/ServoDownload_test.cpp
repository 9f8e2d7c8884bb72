// A package downloaded to the booted demo: pclink sends demo2.pkg over UDP,
// servo loads it in its loading state, shows "LOAD PKG OK!" and launches gui
// again on the downloaded project; the project uploads back unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ServoE2e.h"

namespace {

#ifdef PANEL_DEMO_PKG_JSON
using e2e::pclink;
using e2e::ServoPanel;
using e2e::waitFor;

const std::string kLoadOkRef = std::string(PANEL_E2E_DIR) + "/../servo/ref/load_pkg_ok.png";
const std::string kBootRef = std::string(PANEL_E2E_DIR) + "/ref/demo2_boot.png";

std::string readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The demo's variant packed for this root, as scripts/demo packs it: the
// project names the root's plcgate port. Its path, empty on a failure (err).
std::string packageFor(const ServoPanel& panel, std::string* err) {
  const std::string dir = panel.app() + "/..";
  const std::string json = dir + "/demo2.json", hmi = dir + "/demo2.hmi", desc = dir + "/demo2_pkg.json",
                    pkg = dir + "/demo2.pkg";
  const std::string script =
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "d['projects'][0]['hmi'] = sys.argv[2]\n"
      "json.dump(d, open(sys.argv[3], 'w'))\n";
  const std::vector<std::vector<std::string>> steps = {
      {PANEL_PYTHON3, PANEL_VARIANT_PY, PANEL_DEMO_JSON, json, "--port", std::to_string(panel.root().tcpPort())},
      {PANEL_MKPROJECT_PROGRAM, json, hmi},
      {PANEL_PYTHON3, "-c", script, PANEL_DEMO_PKG_JSON, hmi, desc},
      {PANEL_MKPKG_PROGRAM, desc, pkg},
  };
  for (const auto& step : steps) {
    std::string out;
    if (e2e::exitCode(testkit::runProgram(step, &out, &out)) != 0) {
      *err = step[0] + " failed: " + out;
      return {};
    }
  }
  return pkg;
}
#endif

TEST(ServoDownloadE2e, PackageLoadsAndTheNewProjectRunsAndUploadsBack) {
#ifndef PANEL_DEMO_PKG_JSON
  GTEST_SKIP() << "the demo package is not built here";
#else
  ServoPanel panel;
  ASSERT_FALSE(panel.dir().empty());
  std::string err;
  ASSERT_TRUE(panel.start(&err) && panel.attach()) << err << "\nconsole:\n" << panel.console();
  ASSERT_TRUE(panel.waitGuiTicking()) << panel.console();
  const pid_t firstGui = panel.guiPid();
  const std::string pkg = packageFor(panel, &err);
  ASSERT_FALSE(pkg.empty()) << err;

  // The result screen lasts until the relaunched gui draws: looked for from
  // the start of the download on. A failing assertion below ends the watch.
  std::atomic<bool> loaded{false}, done{false};
  std::thread watch([&] {
    while (!done && !loaded) loaded = panel.frameEquals(kLoadOkRef, "load_ok");
  });
  struct Join {
    std::atomic<bool>& done;
    std::thread& t;
    ~Join() {
      done = true;
      t.join();
    }
  } join{done, watch};
  // As the editor does: the download mode first, whose loop runs without its
  // idle sleep.
  std::string out;
  ASSERT_EQ(pclink(panel, {"enter", "download"}, &out), 0) << out << "\nconsole:\n" << panel.console();
  ASSERT_EQ(pclink(panel, {"download", pkg}, &out), 0) << out << "\nconsole:\n" << panel.console();
  EXPECT_NE(out.find("download demo2.pkg: "), std::string::npos) << out;
  EXPECT_NE(out.find("packets (100%)"), std::string::npos) << out;

  const bool relaunched = waitFor([&] { return panel.guiPid() != firstGui && e2e::runs(panel.guiPid(), "gui"); },
                                  e2e::kBootMs);
  if (!relaunched) panel.keep();
  ASSERT_TRUE(relaunched) << panel.console();
  ASSERT_TRUE(panel.waitGuiTicking()) << panel.console();
  const bool booted = waitFor([&] { return panel.frameEquals(kBootRef, "boot"); }, e2e::kBootMs);
  if (!booted) panel.keep();
  EXPECT_TRUE(booted) << "the relaunched gui's frame is not the downloaded project's; console:\n" << panel.console();
  EXPECT_TRUE(loaded) << "no \"LOAD PKG OK!\" screen before it; console:\n" << panel.console();
  EXPECT_EQ(readBytes(panel.app() + "/HMI0.hmi"), readBytes(panel.app() + "/../demo2.hmi"))
      << "HMI0.hmi is not the package's";

  const std::string back = panel.app() + "/uploaded.hmi";
  ASSERT_EQ(pclink(panel, {"upload", "HMI0.hmi", "-o", back}, &out), 0) << out << "\nconsole:\n" << panel.console();
  std::string cmpOut;
  EXPECT_EQ(e2e::exitCode(testkit::runProgram({"/usr/bin/cmp", back, panel.app() + "/HMI0.hmi"}, &cmpOut)), 0)
      << cmpOut;
  EXPECT_FALSE(e2e::sanitizerReport(panel.console())) << panel.console();
  if (HasFailure()) panel.keep();
#endif
}

}  // namespace
