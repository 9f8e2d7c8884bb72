// The line set-up read back by stty, independently of the code under test.
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "core/link/VSerialObj.h"

namespace {

// Gives the command's standard output. A pipe that cannot be opened gives an empty string, and the
// exit status is dropped, so the caller has to test for empty output.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(SerialStty, LineSetUpAsSttySeesIt) {
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  ASSERT_EQ(set_Parity(slave, 8, 1, 'N'), 1);
  ASSERT_EQ(set_speed(slave, 115200), 1);
  // The slave stays open while stty opens it again by name.
  const std::string out = run(std::string("stty -a -F ") + name);
  close(slave);
  close(master);
  ASSERT_FALSE(out.empty());
  // Whole words are compared because a plain text search for ixon would also match -ixon. Settings
  // such as "min = 0;" span several words and are searched in the text instead.
  std::set<std::string> words;
  std::istringstream in(out);
  for (std::string w; in >> w;) {
    if (!w.empty() && w.back() == ';') w.pop_back();
    words.insert(w);
  }
  for (const char* w : {"cs8", "-parenb", "-cstopb", "ignbrk", "ignpar", "ixany", "-icanon", "-echo", "-isig", "-opost",
                        "-crtscts", "-icrnl", "-ixon"})
    EXPECT_TRUE(words.count(w)) << w << " missing in\n" << out;
  EXPECT_NE(out.find("speed 115200 baud"), std::string::npos) << out;
  EXPECT_NE(out.find("min = 0;"), std::string::npos) << out;
  EXPECT_NE(out.find("time = 0;"), std::string::npos) << out;
}

}  // namespace
