// What each built variant of the simulated plug-in exports, as binutils sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

using Names = std::set<std::string>;

// The defined dynamic symbols starting with "tn_"; fails the test when nm
// cannot be run.
Names exports(const std::string& file) {
  Names names;
  // The path sits in single quotes so the shell passes it to nm as one word, even with spaces in
  // it.
  const std::string cmd = std::string(PANEL_NM) + " -D --defined-only '" + file + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << cmd;
    return names;
  }
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream words(line);
    std::string addr, kind, name;
    // A line counts only if it splits into address, kind and name; rfind with position 0 matches
    // the prefix at the start of the name and nowhere else.
    if (words >> addr >> kind >> name && name.rfind("tn_", 0) == 0) names.insert(name);
  }
  // popen succeeds once a shell starts, so a missing nm or an unreadable file shows only in the
  // exit status collected here.
  EXPECT_EQ(pclose(p), 0) << cmd;
  return names;
}

TEST(PlcsimExports, EachVariantExportsItsEntryPoints) {
  const Names serial = {"tn_plc_init",       "tn_plc_init2",       "tn_plc_read",       "tn_plc_write",
                        "tn_plc_slave_main", "tn_plc_driver_info", "tn_fup_getversion", "tn_fup_mainprocess"};
  // Erases from a copy, so serial stays whole for the other rows.
  auto without = [&](const char* name) {
    Names n = serial;
    n.erase(name);
    return n;
  };
  Names batch = serial;
  batch.insert({"tn_OMRON_plc_register", "tn_OMRON_plc_read"});
  const Names can = {"tn_plc_init",        "tn_plc_read",         "tn_plc_write",      "tn_plc_slave_main",
                     "tn_plc_driver_info", "tn_CANOPEN_plc_read", "tn_fup_getversion", "tn_fup_mainprocess"};
  const struct {
    const char* file;
    Names want;
  } cases[] = {
      {PLCSIM_PLAIN_SO, serial},
      {PLCSIM_NOINIT2_SO, without("tn_plc_init2")},
      {PLCSIM_NOREAD_SO, without("tn_plc_read")},
      {PLCSIM_NOSLAVE_SO, without("tn_plc_slave_main")},
      {PLCSIM_BATCH_SO, batch},
      {PLCSIM_CAN_SO, can},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Sets are compared whole: an extra tn_ export fails the test just as a missing one does.
    EXPECT_EQ(exports(c.file), c.want);
  }
}

}  // namespace
