// The peer list: the text parser and the file as the server reads it.
#include "core/link/VPeerRule.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plcgate/request_server.h"

namespace {

// Turns a parsed network back into a.b.c.d/n for comparison with the tables. The prefix is the run
// of leading one bits in the netmask, so 0xfff00000 gives 12. The test prefix < 32 comes first, so
// a full mask ends the loop at 32 without a shift by 32.
std::string text(const peer_net& n) {
  int prefix = 0;
  while (prefix < 32 && (n.netmask << prefix & 0x80000000u)) ++prefix;
  char b[48];
  std::snprintf(b, sizeof b, "%u.%u.%u.%u/%d", n.addr >> 24, n.addr >> 16 & 255, n.addr >> 8 & 255, n.addr & 255,
                prefix);
  return b;
}

std::vector<std::string> nets(const peer_list& l) {
  std::vector<std::string> v;
  for (const peer_net& n : l.nets) v.push_back(text(n));
  return v;
}

std::vector<std::string> bad(const peer_list& l) {
  std::vector<std::string> v;
  for (const peer_list_error& e : l.bad) v.push_back(std::to_string(e.line) + ": " + e.why);
  return v;
}

constexpr const char* kForm = "not an IPv4 network a.b.c.d/n";

TEST(PeerList, TextTable) {
  struct Row {
    const char* name;
    const char* text;
    std::vector<std::string> nets, bad;
  };
  const Row rows[] = {
      {"empty", "", {}, {}},
      {"comments and blanks only", "# none\n\n   \t\n#192.168.1.0/24\n", {}, {}},
      {"good, bad and comment lines",
       "# plant networks\n"
       "192.168.10.0/24\n"
       "  10.4.0.7/32   # the engineering PC\n"
       "\n"
       "not a network\n"
       "172.16.0.0/12\n"
       "10.0.0.0/33\n",
       {"192.168.10.0/24", "10.4.0.7/32", "172.16.0.0/12"},
       {"5: " + std::string(kForm), "7: prefix outside 1..32"}},
      {"CRLF line ends and no last line end", "192.168.1.0/24\r\n10.0.0.0/8", {"192.168.1.0/24", "10.0.0.0/8"}, {}},
      {"every host is not a network", "0.0.0.0/0\n", {}, {"1: prefix outside 1..32"}},
      {"bits beyond the prefix", "192.168.10.5/24\n", {}, {"1: address bits set beyond the prefix"}},
      {"leading zeros are decimal", "010.000.000.000/8\n", {"10.0.0.0/8"}, {}},
      {"malformed",
       "300.1.1.0/24\n1.2.3.4\n10.0.0.0 /8\n1.2.3/24\n1.2.3.4.5/32\n1921.1.1.0/24\n1.2.3.4/032\n+1.2.3.4/32\n1.2.3.4/\n",
       {},
       {"1: " + std::string(kForm), "2: " + std::string(kForm), "3: " + std::string(kForm), "4: " + std::string(kForm),
        "5: " + std::string(kForm), "6: " + std::string(kForm), "7: " + std::string(kForm), "8: " + std::string(kForm),
        "9: " + std::string(kForm)}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const peer_list l = parse_peer_list(r.text);
    EXPECT_EQ(nets(l), r.nets);
    EXPECT_EQ(bad(l), r.bad);
  }
  // The server takes the networks as they are read.
  const peer_list l = parse_peer_list("10.4.0.7/32\n172.16.0.0/12\n");
  EXPECT_TRUE(peer_allowed(0xac1f0001u, {}, l.nets));   // 172.31.0.1
  EXPECT_FALSE(peer_allowed(0xac200001u, {}, l.nets));  // 172.32.0.1
  EXPECT_TRUE(peer_allowed(0x0a040007u, {}, l.nets));
  EXPECT_FALSE(peer_allowed(0x0a040008u, {}, l.nets));
}

TEST(PeerList, FileWithGoodBadAndCommentLines) {
  namespace fs = std::filesystem;
  // The process id keeps runs that share the temporary directory apart.
  const fs::path dir = fs::temp_directory_path() / ("peer_list_test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "peers.cfg").string();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(load_peer_list(path.c_str(), "plcgate").empty());  // missing: empty, quietly
  {
    // The block closes the stream, which writes the text out before load_peer_list opens the file.
    std::ofstream f(path);
    f << "# plant network behind the router\n192.168.10.0/24\n192.168.10.1/24\n\n10.4.0.7/32 # PC\n";
  }
  const std::vector<peer_net> got = load_peer_list(path.c_str(), "plcgate");
  // A file longer than the limit: the line cut in two is not taken.
  {
    std::ofstream f(path);
    // Two characters, kPeerListMaxBytes - 3 of x and the line end make exactly kPeerListMaxBytes
    // bytes, so the network line begins at the first byte past the limit.
    std::string line = "# " + std::string(kPeerListMaxBytes - 3, 'x') + "\n10.0.0.0/8\n";
    f << line;
  }
  const std::vector<peer_net> longFile = load_peer_list(path.c_str(), "plcgate");
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  // Removal comes before the ASSERT below, which would leave the test at once and the directory
  // behind.
  fs::remove_all(dir);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(text(got[0]), "192.168.10.0/24");
  EXPECT_EQ(text(got[1]), "10.4.0.7/32");
  EXPECT_TRUE(longFile.empty());
  // Comparing the whole output also shows that the missing file and the good lines print nothing.
  // The number 65536 is written out, so it has to change together with kPeerListMaxBytes.
  EXPECT_EQ(out, "plcgate: " + path + " line 3 ignored: address bits set beyond the prefix\r\n" + "plcgate: " + path +
                     " longer than 65536 bytes, the rest ignored\r\n");
}

}  // namespace
