#include "board/PanelCommand.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "board/PanelPath.h"
#include "testkit/PanelRootFixture.h"

namespace {

namespace fs = std::filesystem;

// Runs the test in dir (the application directory of "./name" programs).
class WorkingDir {
 public:
  // The old directory is saved in the initializer, before the body changes it. The folder is
  // created first because current_path throws when the target is missing.
  explicit WorkingDir(const std::string& dir) : saved_(fs::current_path()) {
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  // The working directory belongs to the whole process, so without this a later test would start
  // in this test's folder. A destructor also runs when a failed ASSERT leaves the test early.
  ~WorkingDir() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

class PanelCommandTest : public PanelRootFixture {
 protected:
  // A logged empty command is an empty line and comes back as an empty string, so the size counts
  // commands and not just non-blank lines.
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile("board/commands.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The permissions are replaced, not added to: the owner gets the execute bit that starting the
  // script as a program needs. The first line names the shell that runs it.
  void writeScript(const std::string& file, const std::string& body) const {
    writeFile(file, "#!/bin/sh\n" + body);
    fs::permissions(path(file), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }

  // Bounded wait for a file a child process writes.
  bool waitForFile(const std::string& rel) const {
    // The steady clock keeps the 20 s limit right even if the host's wall clock is changed
    // meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (exists(rel)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

TEST_F(PanelCommandTest, BoardCommandsAreOnlyRecorded) {
  struct Case {
    const char* line;
    int status;
  };
  const Case cases[] = {
      {"reboot", 0},
      {"/sbin/ifconfig eth0 192.168.1.5 netmask 255.255.255.0", 0},
      {"route add default gw 192.168.1.1", 3},
      {"hwclock -w", 0},
      {"mount -t tmpfs -o size=64k tmpfs /var/", 0},
      {"umount /disk/sd", 0},
      {"/etc/ftp/ftpd on", 0},
  };
  // The preset belongs to the command name, so of the lines above just the route one returns 3 and
  // the others keep 0.
  board::setBoardCommandResult("route", 3);
  std::vector<std::string> seen;
  // The hook receives the line already split into words; one call per command makes the count
  // match the table.
  board::setCommandHook([&](const std::vector<std::string>& words) { seen.push_back(words[0]); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(board::runCommand(c.line), c.status);
  }
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), std::size(cases));
  // None of these lines has a word that needs quoting, so the log repeats them exactly.
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].line);
  EXPECT_EQ(seen.size(), std::size(cases));
  EXPECT_FALSE(exists("var/tmpfs"));  // mount's operands are not acted on
}

TEST_F(PanelCommandTest, UnknownCommandsAndShellSyntaxAreRefused) {
  // If a shell did run one of the lines, touch would create pwned in this folder, which the checks
  // at the end look at.
  const WorkingDir cwd(path("app"));
  // Covers unlisted names, a listed name under a different directory, shell operators,
  // substitution, a wildcard and the empty line. One such element refuses the whole line, even
  // when it begins with a valid cp.
  const char* lines[] = {
      "telnetd",
      "ls /",
      "sh -c 'touch pwned'",
      "/bin/sh -c touch",
      "/usr/local/bin/cp /a /b",
      "cp /a /b; touch pwned",
      "cp /a /b && touch pwned",
      "cp /a /b | tee pwned",
      "cp /a /b > pwned",
      "cp /a $(touch pwned)",
      "cp /a `touch pwned`",
      "cp /a /b & touch pwned",
      "rm -rf /disk/*",
      "",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(board::runCommand(line), 127);
  }
  EXPECT_EQ(board::runArgv({"nosuch", "--", "/x"}), 127);
  // With no words at all there is no program to look up, yet the call still returns 127 and adds a
  // log line.
  EXPECT_EQ(board::runArgv({}), 127);
  // An option that could carry a path of its own is refused too.
  EXPECT_EQ(board::runArgv({"cp", "-t/tmp", "/a"}), 127);
  EXPECT_EQ(board::runArgv({"cp", "--target-directory=/tmp", "/a"}), 127);

  // The 14 lines above plus the four runArgv calls give 18 entries, the empty ones included.
  EXPECT_EQ(logLines().size(), std::size(lines) + 4);
  EXPECT_EQ(logLines().front(), "telnetd");
  EXPECT_FALSE(exists("app/pwned"));
  EXPECT_FALSE(exists("pwned"));
}

TEST_F(PanelCommandTest, LogQuotesWordsWithBlanksAndOddBytes) {
  struct Case {
    std::string word;
    std::string logged;
  };
  // Odd bytes become three octal digits: 0xC3 is 3*64 + 0*8 + 3, so \303. The fixed width keeps a
  // following digit apart, as in \0017 for byte 1 and then "7". That word is joined from two
  // pieces because "\x017" would be one escape, and the explicit length 5 keeps the zero byte
  // inside the string.
  const Case cases[] = {
      {"plain-word_1.txt", "plain-word_1.txt"},
      {"a b", "\"a b\""},
      {"", "\"\""},
      {"tab\there", "\"tab\\there\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {"q\"uote", "\"q\\\"uote\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\xC3\xA9t\xC3\xA9", "\"\\303\\251t\\303\\251\""},
      {std::string("\x01") + "7", "\"\\0017\""},
      {std::string("nul\0x", 5), "\"nul\\000x\""},
      {"\x7F", "\"\\177\""},
  };
  // The unknown program name means nothing is run; the log entry is all this test needs.
  for (const Case& c : cases) EXPECT_EQ(board::runArgv({"nosuch", c.word}), 127);
  // The escaped line break keeps every command on one line.
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], "nosuch " + cases[i].logged);
}

TEST_F(PanelCommandTest, SecretIsMaskedInTheLogButSeenByTheHook) {
  std::vector<std::string> seen;
  board::setCommandHook([&](const std::vector<std::string>& words) { seen = words; });
  // The true flag marks the word as secret. Its blank and semicolon do no harm because runArgv
  // takes words that are already split.
  EXPECT_EQ(board::runArgv({"/etc/ftp/chgftppwd", board::Arg("pa ss;w0rd", true)}), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"/etc/ftp/chgftppwd", "pa ss;w0rd"}));
  EXPECT_EQ(logLines(), std::vector<std::string>{"/etc/ftp/chgftppwd ***"});
  // Looks for a piece of the secret, so a partly masked word would fail as well.
  EXPECT_EQ(readFile("board/commands.log").find("w0rd"), std::string::npos);
}

// The root under test is an inner folder; a sentinel "disk/sd" beside it must
// survive every form of the command.
TEST_F(PanelCommandTest, RmRemovesOnlyTheFolderInsideTheRoot) {
  const std::string inner = path("inner");
  // The fixture's path() still refers to the outer folder, so this file has the same relative
  // place there as the folder being removed has inside the inner root.
  writeFile("disk/sd/sentinel", "keep");
  board::setPanelRoot(inner);
  const WorkingDir cwd(path("inner/app"));
  // Climbing with ".." has to stop at the root: /disk/../../disk/sd goes one level too high and
  // must still mean inner/disk/sd.
  const char* lines[] = {"rm -rf /disk/sd", "rm -rf /../disk/sd", "rm -rf -- /disk/../../disk/sd",
                         "/bin/rm -rf /disk/sd/"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    // Written again on each pass, since the pass before removed the whole folder.
    writeFile("inner/disk/sd/data/file", "x");
    EXPECT_EQ(board::runCommand(line), 0);
    EXPECT_FALSE(exists("inner/disk/sd"));
    EXPECT_TRUE(exists("inner/disk"));
    EXPECT_EQ(readFile("disk/sd/sentinel"), "keep");
  }
  EXPECT_EQ(logLines().size(), 0u);  // the log is the inner root's
  // Position 0 means the log begins with the first command.
  EXPECT_EQ(readFile("inner/board/commands.log").find("rm -rf /disk/sd\n"), 0u);
}

TEST_F(PanelCommandTest, FileCommandsTakeOddNamesAsOneOperandInsideTheRoot) {
  const WorkingDir cwd(path("app"));
  const char* names[] = {"a b;x", "x;touch pwned", "$(touch pwned)", "`touch pwned`", "-rf", "line\nbreak", "'quote\""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    writeFile(name, std::string("data of ") + name);
    std::error_code ec;
    // Removes the copy left by the previous pass, so a cp that did nothing cannot succeed on old
    // content.
    fs::remove(path("c"), ec);
    // The leading slash places the name at the root, and "--" ends the options before the
    // operands.
    EXPECT_EQ(board::runArgv({"cp", "--", std::string("/") + name, "/c"}), 0);
    EXPECT_EQ(readFile("c"), std::string("data of ") + name);
  }
  EXPECT_FALSE(exists("pwned"));
  EXPECT_FALSE(exists("app/pwned"));

  // A failing tool reports its own exit code.
  EXPECT_NE(board::runArgv({"cp", "--", "/missing", "/c2"}), 0);
  EXPECT_FALSE(exists("c2"));
}

TEST_F(PanelCommandTest, FileCommandsActInsideTheRoot) {
  const WorkingDir cwd(path("app"));
  EXPECT_EQ(board::runCommand("mkdir /var/web/"), 0);
  EXPECT_NE(board::runCommand("mkdir /var/web/"), 0);  // already there: mkdir's own answer
  EXPECT_EQ(board::runCommand("mkdir -p /historystore/a/b"), 0);
  EXPECT_TRUE(fs::is_directory(path("historystore/a/b")));
  writeFile("home/index.html", "<html>");
  EXPECT_EQ(board::runCommand("cp /home/index.html /var/web/"), 0);
  EXPECT_EQ(readFile("var/web/index.html"), "<html>");
  // Both quote styles are taken off without a shell, and the quoted blank stays inside one
  // operand.
  EXPECT_EQ(board::runCommand("mv \"/var/web/index.html\" '/var/web/old page.html'"), 0);
  EXPECT_EQ(readFile("var/web/old page.html"), "<html>");
  // Relative operands stay relative to the application directory.
  EXPECT_EQ(board::runCommand("cp /home/index.html local.html"), 0);
  EXPECT_EQ(readFile("app/local.html"), "<html>");
}

TEST_F(PanelCommandTest, OwnProgramsRunFromTheApplicationDirectory) {
  const WorkingDir cwd(path("app"));
  // echo joins its arguments with blanks, so the file shows the words but not where the quotes
  // were. The exit code 3 must come back unchanged.
  writeScript("app/prog", "echo \"$@\" > args\nexit 3\n");
  EXPECT_EQ(board::runCommand("./prog one 'two words'"), 3);
  EXPECT_EQ(readFile("app/args"), "one two words\n");
  EXPECT_EQ(board::runCommand("./missing 1 2 3"), 127);
  // A program that cannot be started is reported even when the caller does not wait for it.
  EXPECT_EQ(board::runCommand("./missing 1 2 3 &"), 127);
}

TEST_F(PanelCommandTest, TrailingAmpersandStartsWithoutWaiting) {
  const WorkingDir cwd(path("app"));
  // Runs until the test creates "go" (at most about 20 s), then reports.
  writeScript("app/prog",
              "i=0\n"
              "while [ ! -e go ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done\n"
              "echo \"$@\" > done.tmp && mv done.tmp done\n");
  // This 0 reports the start; the script is still looping and has no exit code yet.
  EXPECT_EQ(board::runCommand("./prog 0 17 42 &"), 0);
  EXPECT_FALSE(exists("app/done"));  // still waiting for "go": not waited for
  writeFile("app/go", "");
  // The script writes done.tmp and renames it, so once done exists its text is complete.
  ASSERT_TRUE(waitForFile("app/done"));
  EXPECT_EQ(readFile("app/done"), "0 17 42\n");
  EXPECT_EQ(logLines(), std::vector<std::string>{"./prog 0 17 42 &"});
}

TEST_F(PanelCommandTest, StandInAnswersForItsProgram) {
  std::vector<std::string> got;
  board::registerStandIn("/home/boa", [&](const std::vector<std::string>& words) {
    got = words;
    return 5;
  });
  EXPECT_EQ(board::runCommand("/home/boa -f conf &"), 5);
  EXPECT_EQ(got, (std::vector<std::string>{"/home/boa", "-f", "conf"}));
  board::registerStandIn("/home/boa", nullptr);
  EXPECT_EQ(board::runCommand("/home/boa"), 127);
  EXPECT_EQ(logLines(), (std::vector<std::string>{"/home/boa -f conf &", "/home/boa"}));
}

TEST_F(PanelCommandTest, WebCommandsActInsideTheRootAndStartTheRootsServer) {
  const WorkingDir cwd(path("app"));
  writeFile("home/index.html", "<img src=\"hmi.jpg\">");
  // The script puts its file below its first argument, so finding boa.args at the root shows which
  // path it was given.
  writeScript("home/boa", "echo \"$@\" > \"$1/boa.args\"\nexit 4\n");
  // mkdir fails on an existing folder, so var has to be gone before the first command.
  fs::remove_all(path("var"));
  EXPECT_EQ(board::runCommand("mkdir /var/"), 0);
  // The mount is just recorded; var stays an ordinary folder and the cp below lands in it.
  EXPECT_EQ(board::runCommand("mount -t tmpfs -o size=256k tmpfs /var/"), 0);
  EXPECT_EQ(board::runCommand("cp /home/index.html /var/"), 0);
  EXPECT_EQ(board::runCommand("/home/boa"), 4);
  EXPECT_EQ(readFile("var/index.html"), "<img src=\"hmi.jpg\">");
  // "$@" prints all arguments, so this also shows that the root was the single one.
  EXPECT_EQ(readFile("boa.args"), board::panelRoot() + "\n");
  // Only the bare command starts it; other words are refused.
  EXPECT_EQ(board::runCommand("/home/boa -c /"), 127);
  EXPECT_EQ(logLines(), (std::vector<std::string>{"mkdir /var/", "mount -t tmpfs -o size=256k tmpfs /var/",
                                                  "cp /home/index.html /var/", "/home/boa", "/home/boa -c /"}));
}

}  // namespace
