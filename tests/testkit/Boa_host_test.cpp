// The web server stand-in behind "/home/boa", started through the board's
// command runner and asked with curl: what it serves, the touch file it
// writes, and the requests it refuses.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "board/PanelCommand.h"
#include "core/base/VBytes.h"
#include "testkit/PanelRootFixture.h"

namespace {

namespace fs = std::filesystem;

// A port that was free a moment ago.
int freePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port stays 0 from the initialiser, so bind picks a free one and getsockname tells which.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (s >= 0) close(s);
    // 0 means failure; SetUp asserts against it.
    return 0;
  }
  close(s);
  return ntohs(a.sin_port);
}

// Returns what the shell line printed. The exit status is dropped, so a command that fails
// silently looks like one with no output.
std::string output(const std::string& line) {
  std::string out;
  FILE* p = popen(line.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

class BoaTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    // The skip leaves SetUp here, but TearDown still runs; with no pid file stopServer() then has
    // nothing to do.
    if (system("command -v curl > /dev/null") != 0) GTEST_SKIP() << "curl is missing (scripts/setup installs it)";
    port_ = freePort();
    ASSERT_NE(port_, 0);
    fs::create_directories(path("home"));
    fs::copy_file(PANEL_SOURCE_DIR "/testkit/boa/boa", path("home/boa"));
    writeFile("home/boa.conf", "# test server\nListen 127.0.0.1\nPort " + std::to_string(port_) + "\n");
    writeFile("var/index.html", "<img src=\"hmi.jpg\">");
    writeFile("var/hmi.jpg", "JPEG");
  }
  void TearDown() override {
    stopServer();
    PanelRootFixture::TearDown();
  }
  // 0 stands for no server: the pid file is absent or empty.
  int serverPid() const {
    const std::string s = exists("board/boa.pid") ? readFile("board/boa.pid") : "";
    return s.empty() ? 0 : std::stoi(s);
  }
  // Alive and not a zombie that nobody has reaped yet.
  static bool running(int pid) {
    // Pids of 1 and below are kept from kill(), where 0 and negative values address process
    // groups. Signal 0 only asks whether the process exists.
    if (pid <= 1 || kill(pid, 0) != 0) return false;
    const std::string st = output("cat /proc/" + std::to_string(pid) + "/stat 2>/dev/null");
    // The name in parentheses may itself contain ')', so the last one counts. In "42 (boa) S 1" it
    // is at index 7 and the state letter at 9.
    const size_t close = st.rfind(')');
    return close != std::string::npos && close + 2 < st.size() && st[close + 2] != 'Z';
  }
  // Removing the pid file ends the server; SIGTERM if it does not go.
  void stopServer() {
    // Read before the file goes, since the pid is needed for the wait and the signal.
    const int pid = serverPid();
    if (pid <= 1) return;
    fs::remove(path("board/boa.pid"));
    // Waits up to 100 times 20 ms, about two seconds.
    for (int i = 0; i < 100 && running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (running(pid)) kill(pid, SIGTERM);
  }
  std::string url(const std::string& p) const { return "http://127.0.0.1:" + std::to_string(port_) + p; }
  // The status code of curl with args on p.
  std::string status(const std::string& args, const std::string& p) const {
    // Only the code reaches stdout, as the body goes to /dev/null. --path-as-is stops curl from
    // resolving "/../" itself before sending. args goes into the shell line as it is, so callers
    // quote it.
    return output("curl -s --path-as-is -o /dev/null -w '%{http_code}' " + args + " '" + url(p) + "'");
  }
  int port_ = 0;
};

TEST_F(BoaTest, StartsOnceServesTheVarFilesAndWritesTheTouchFile) {
  EXPECT_EQ(board::runCommand("/home/boa"), 0);
  // Read without waiting: the command has to leave the pid file behind by the time it returns.
  const int pid = serverPid();
  ASSERT_TRUE(running(pid));
  // Every start of the runtime runs it again: it sees itself and returns.
  EXPECT_EQ(board::runCommand("/home/boa"), 0);
  EXPECT_EQ(serverPid(), pid);

  EXPECT_EQ(output("curl -s '" + url("/") + "'"), "<img src=\"hmi.jpg\">");
  // The query is not part of the file name, so hmi.jpg is still found.
  EXPECT_EQ(output("curl -s '" + url("/hmi.jpg?17") + "'"), "JPEG");
  EXPECT_NE(output("curl -s -i '" + url("/hmi.jpg") + "'").find("Content-Type: image/jpeg"), std::string::npos);

  // url("") is the server's own address without a path, which makes the Origin header match.
  EXPECT_EQ(status("-d 'x=5&y=5' -H 'Origin: " + url("") + "'", "/touch"), "204");
  const std::string rec = readFile("var/touchpos.dat");
  // Three little-endian 32-bit words: a leading 1, then the two coordinates.
  ASSERT_EQ(rec.size(), 12u);
  EXPECT_EQ(vbytes::loadU32Le(rec.data()), 1u);
  EXPECT_EQ(vbytes::loadI32Le(rec.data() + 4), 5);
  EXPECT_EQ(vbytes::loadI32Le(rec.data() + 8), 5);
  // No partial file may be left next to the finished record.
  EXPECT_FALSE(exists("var/.touchpos.part"));
}

TEST_F(BoaTest, RefusesOtherHostsOriginsLargeBodiesAndOtherPaths) {
  ASSERT_EQ(board::runCommand("/home/boa"), 0);
  fs::create_directories(path("var/sub"));
  // These files and the link's target really exist, so a 404 for them is a refusal and not just a
  // missing file.
  writeFile("var/sub/x", "x");
  writeFile("var/.hidden", "x");
  writeFile("secret", "x");
  fs::create_symlink(path("secret"), path("var/link"));
  struct Case {
    const char* what;
    std::string args;
    std::string path;
    const char* code;
  };
  // With "x=1&y=" in front the body is 71 bytes, over the limit of 64.
  const std::string body65(65, '1');
  const std::vector<Case> cases = {
      {"other host", "-H 'Host: panel.example:80'", "/", "403"},
      {"other port", "-H 'Host: 127.0.0.1:1'", "/", "403"},
      {"other origin", "-d 'x=1&y=1' -H 'Origin: http://panel.example'", "/touch", "403"},
      {"body over 64 bytes", "-d 'x=1&y=" + body65 + "'", "/touch", "413"},
      {"escaping path", "", "/../secret", "404"},
      {"sub folder", "", "/sub/x", "404"},
      {"hidden name", "", "/.hidden", "404"},
      {"encoded name", "", "/%2e%2e/secret", "404"},
      {"link out of var", "", "/link", "404"},
      {"missing file", "", "/nothing.jpg", "404"},
      {"post elsewhere", "-d 'x=1&y=1'", "/hmi.jpg", "404"},
      {"no coordinates", "-d 'x=a&y=1'", "/touch", "400"},
      {"other method", "-X PUT -d 'x=1&y=1'", "/touch", "405"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(status(c.args, c.path), c.code);
  }
  // Several rows post to /touch; none of them may have left a record.
  EXPECT_FALSE(exists("var/touchpos.dat"));
}

TEST_F(BoaTest, ListensOnTheAddressOfItsConfiguration) {
  // Replaces the file from SetUp, and has to do so before the server starts and reads it.
  writeFile("home/boa.conf", "Listen 127.0.0.2\nPort " + std::to_string(port_) + "\n");
  ASSERT_EQ(board::runCommand("/home/boa"), 0);
  const std::string other = "http://127.0.0.2:" + std::to_string(port_) + "/";
  EXPECT_EQ(output("curl -s -o /dev/null -w '%{http_code}' '" + other + "'"), "200");
  // Its own address is part of the Host check.
  EXPECT_EQ(output("curl -s -o /dev/null -w '%{http_code}' -H 'Host: 127.0.0.1:" + std::to_string(port_) + "' '" +
                   other + "'"),
            "403");
  // curl reports 000 when it got no HTTP response at all.
  EXPECT_EQ(status("", "/"), "000");  // nothing on 127.0.0.1
}

}  // namespace
