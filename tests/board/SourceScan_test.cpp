// The runtime folders start no process, set no clock and mount nothing on
// their own: all of that goes through board/, which the host build turns
// into stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/PanelRootFixture.h"

namespace {

namespace fs = std::filesystem;

// Only these folders are searched for banned uses. board/ is left out because it is where such
// calls belong, so a new runtime folder has to be added here to be covered.
const char* const kRuntimeFolders[] = {"core", "graphics",   "screen",  "components", "history",
                                       "gui",  "gui-second", "plcgate", "servo",      "macro"};

// Banned when called (followed by "(").
const std::set<std::string> kCalls = {
    "system",   "popen",   "execl", "execlp", "execle",      "execv",        "execvp", "execvpe", "execve",
    "execveat", "fexecve", "fork",  "vfork",  "posix_spawn", "posix_spawnp", "stime",  "reboot",  "mount",
};
// Banned wherever they appear in code.
const std::set<std::string> kNames = {"settimeofday", "clock_settime"};

// The cast is needed because isalnum is undefined for negative values, which a plain char can have
// for bytes above 127.
bool isIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The code with comments and string and character literals blanked out
// (line breaks kept, so line numbers stay right).
std::string codeOnly(const std::string& src) {
  // The result keeps the length of src, so an offset means the same place in both. includesOf()
  // relies on this when it finds a directive in one and reads its path from the other.
  std::string out = src;
  size_t i = 0;
  auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < out.size(); ++k) {
      if (out[k] != '\n') out[k] = ' ';
    }
  };
  while (i < src.size()) {
    if (src.compare(i, 2, "//") == 0) {
      const size_t end = src.find('\n', i);
      // A line comment ends before its line break. Without one it runs to the end of the text.
      const size_t stop = end == std::string::npos ? src.size() : end;
      blank(i, stop);
      i = stop;
    } else if (src.compare(i, 2, "/*") == 0) {
      const size_t end = src.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? src.size() : end + 2;
      blank(i, stop);
      i = stop;
    } else if (src[i] == 'R' && i + 1 < src.size() && src[i + 1] == '"' &&
               (i == 0 || !isIdent(src[i - 1]) || src[i - 1] == '8' || src[i - 1] == 'u' || src[i - 1] == 'U' ||
                src[i - 1] == 'L')) {
      // The text between the quote and the parenthesis is the raw string's own delimiter. R"x(a)x"
      // therefore ends only at )x", and quotes or backslashes inside mean nothing. The R must
      // begin a word or follow one of the prefix letters; in other names that end in R it is an
      // ordinary letter.
      const size_t open = src.find('(', i + 2);
      if (open == std::string::npos) {
        // No parenthesis follows, so this is no raw string. Only the R is passed, and the quote
        // behind it is then handled as an ordinary one.
        ++i;
        continue;
      }
      const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
      const size_t end = src.find(close, open);
      const size_t stop = end == std::string::npos ? src.size() : end + close.size();
      blank(i, stop);
      i = stop;
    } else if (src[i] == '"' ||
               (src[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(src[i - 1]))))) {
      // A quote after a hex digit is a digit separator (1'000), not a literal.
      const char q = src[i];
      size_t k = i + 1;
      while (k < src.size() && src[k] != q && src[k] != '\n') k += src[k] == '\\' ? 2 : 1;
      // A backslash skips two characters, so k can end up past the text, and stop is then held to
      // its size. The scan also ends at a line break, so a quote that is never closed blanks only
      // its own line and not the rest of the file.
      const size_t stop = k < src.size() ? k + 1 : src.size();
      blank(i, stop);
      i = stop;
    } else {
      ++i;
    }
  }
  return out;
}

struct Hit {
  int line;
  std::string name;
};

// Walks the blanked code word by word and reports banned words with their line. Whole words are
// compared, so umount_done and HmiAmount do not count as mount. Line numbers come from counting
// breaks, which works because codeOnly() keeps them.
std::vector<Hit> bannedUses(const std::string& src) {
  const std::string code = codeOnly(src);
  std::vector<Hit> hits;
  int line = 1;
  size_t i = 0;
  while (i < code.size()) {
    if (code[i] == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (!isIdent(code[i]) || (i > 0 && isIdent(code[i - 1]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < code.size() && isIdent(code[end])) ++end;
    const std::string word = code.substr(i, end - i);
    size_t next = end;
    while (next < code.size() && (code[next] == ' ' || code[next] == '\t')) ++next;
    // Blanks and tabs may stand before the parenthesis, so "system (cmd)" is a call as well.
    const bool called = next < code.size() && code[next] == '(';

    // obj.mount(), p->reboot() and Class::mount() are the system's own members;
    // ::system() and std::system() are the C library's.
    size_t before = i;
    while (before > 0 && (code[before - 1] == ' ' || code[before - 1] == '\t')) --before;
    // A dot or an arrow before the word marks a member of some object, as in obj.mount() or
    // p->reboot().
    bool member = before > 0 && (code[before - 1] == '.' || (before > 1 && code.compare(before - 2, 2, "->") == 0));
    if (before > 1 && code.compare(before - 2, 2, "::") == 0) {
      size_t q = before - 2;
      while (q > 0 && (code[q - 1] == ' ' || code[q - 1] == '\t')) --q;
      size_t qs = q;
      while (qs > 0 && isIdent(code[qs - 1])) --qs;
      const std::string qualifier = code.substr(qs, q - qs);
      // For VDisk::mount the qualifier is VDisk, so it is one of the system's own. For std::system
      // it is std, and with nothing before the colons it is empty; both of these stay banned.
      member = !qualifier.empty() && qualifier != "std";
    }
    // Words in kNames count even without a call, so taking the address with &clock_settime is
    // found. Words in kCalls need the parenthesis.
    if (!member && (kNames.count(word) != 0 || (called && kCalls.count(word) != 0))) {
      hits.push_back({line, word});
    }
    i = end;
  }
  return hits;
}

// Other files, such as the README.md files the tree test writes, are not read.
bool isSourceFile(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".c" || ext == ".cc" || ext == ".cpp" || ext == ".inc";
}

// Every banned use in the runtime folders under dir, as "file:line: name".
std::vector<std::string> scanTree(const fs::path& dir) {
  std::vector<std::string> found;
  for (const char* folder : kRuntimeFolders) {
    const fs::path top = dir / folder;
    // A missing folder is passed over, so the scan also works on a small test tree. It also means
    // that a wrong dir gives an empty result and no error.
    if (!fs::is_directory(top)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top)) {
      if (!e.is_regular_file()) continue;
      if (!isSourceFile(e.path())) continue;
      std::ifstream in(e.path(), std::ios::binary);
      // The extra parentheses around the first iterator keep the line from being read as a
      // function declaration.
      const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const Hit& h : bannedUses(src)) {
        found.push_back(fs::relative(e.path(), dir).string() + ":" + std::to_string(h.line) + ": " + h.name);
      }
    }
  }
  return found;
}

// Library folders from the bottom up: each includes only its own rank and
// those below it. gui-second holds gui's older builds.
const std::map<std::string, int> kFolderRanks = {
    {"board", 0},      {"macro", 0},   {"core", 1}, {"graphics", 2},   {"screen", 3},
    {"components", 4}, {"history", 5}, {"gui", 6},  {"gui-second", 6},
};
// The two other programs link board and core only.
const std::set<std::string> kPrograms = {"plcgate", "servo"};
// Folders that may name board/host/ or board/target/ besides board/ itself:
// the stand-ins' own tests.
const char* const kBoardImplReaders[] = {"tests/board/"};

struct Include {
  int line;
  std::string path;
};

// The quoted and angled includes of src that are code (not inside a comment).
std::vector<Include> includesOf(const std::string& src) {
  // Directives are looked for in the blanked text, so those in comments and raw strings vanish.
  // The path itself must come from src, since its quotes make it look like a string and it is
  // blanked here.
  const std::string code = codeOnly(src);
  std::vector<Include> out;
  int line = 1;
  for (size_t start = 0; start < src.size(); ++line) {
    size_t end = src.find('\n', start);
    // The last line may lack a line break. end + 1 then lies past the text and ends the loop.
    if (end == std::string::npos) end = src.size();
    size_t k = start;
    while (k < end && (code[k] == ' ' || code[k] == '\t')) ++k;
    if (k < end && code[k] == '#') {
      ++k;
      while (k < end && (code[k] == ' ' || code[k] == '\t')) ++k;
      if (code.compare(k, 7, "include") == 0) {
        k += 7;
        while (k < end && (src[k] == ' ' || src[k] == '\t')) ++k;
        // An include that names a macro has neither a quote nor an angle bracket here and is
        // passed over.
        if (k < end && (src[k] == '"' || src[k] == '<')) {
          const char close = src[k] == '"' ? '"' : '>';
          const size_t stop = src.find(close, k + 1);
          // The closing mark must stand on the same line, otherwise it belongs to some later text.
          if (stop != std::string::npos && stop < end) out.push_back({line, src.substr(k + 1, stop - k - 1)});
        }
      }
    }
    start = end + 1;
  }
  return out;
}

// Why folder `from` (file `file`, relative to the tree) must not include
// `inc`; empty when it may. folders: the tree's top-level folders.
std::string layerFault(const std::string& from, const std::string& file, const std::string& inc,
                       const std::set<std::string>& folders) {
  const size_t slash = inc.find('/');
  // A name without a folder, such as <vector> or a file next to the includer, says nothing about
  // the order.
  if (slash == std::string::npos) return "";
  const std::string to = inc.substr(0, slash);
  // The first part of the path counts only if the tree has such a folder. This is how
  // <sys/types.h> passes.
  if (folders.count(to) == 0) return "";  // a system or library header
  // This comes before the rank checks because it also binds folders without a rank. testkit/ may
  // include from everywhere else, but not from here.
  if (from != "board" && (inc.rfind("board/host/", 0) == 0 || inc.rfind("board/target/", 0) == 0)) {
    bool allowed = false;
    for (const char* reader : kBoardImplReaders) allowed = allowed || file.rfind(reader, 0) == 0;
    if (!allowed) return "names board/host/ or board/target/";
  }
  if (to == from) return "";
  const auto rank = kFolderRanks.find(from);
  if (rank != kFolderRanks.end()) {
    const auto target = kFolderRanks.find(to);
    // A folder without a rank is refused too, which keeps library code from using testkit/. Equal
    // ranks may include each other. For example, core (1) may not include screen (3), while
    // history (5) may.
    if (target == kFolderRanks.end() || target->second > rank->second) return "upward include from " + from + "/";
    return "";
  }
  // servo's audio test plays through the runtime's MP3 player, which itself
  // links board and core only.
  if (from == "servo" && inc.rfind("graphics/audio/", 0) == 0) return "";
  if (kPrograms.count(from) != 0 && to != "board" && to != "core") return from + "/ links board and core only";
  return "";
}

// Every include of the tree under dir that breaks the folder order, as
// "file:line: path: why". Build trees (a CMakeCache.txt at their top) are skipped.
std::vector<std::string> layerOffenders(const fs::path& dir) {
  std::set<std::string> folders;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The set serves twice: it names the folders to walk and tells layerFault() which includes are
    // the tree's own. Hidden folders and build trees are in neither role.
    if (e.is_directory() && name[0] != '.' && !fs::exists(e.path() / "CMakeCache.txt")) folders.insert(name);
  }
  std::vector<std::string> found;
  for (const std::string& folder : folders) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir / folder)) {
      if (!e.is_regular_file() || !isSourceFile(e.path())) continue;
      const std::string file = fs::relative(e.path(), dir).string();
      std::ifstream in(e.path(), std::ios::binary);
      const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const Include& inc : includesOf(src)) {
        const std::string why = layerFault(folder, file, inc.path, folders);
        if (!why.empty()) found.push_back(file + ":" + std::to_string(inc.line) + ": " + inc.path + ": " + why);
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string joined(const std::vector<std::string>& v) {
  std::ostringstream out;
  for (const std::string& s : v) out << s << "\n";
  return out.str();
}

TEST(SourceScanTest, RuntimeFoldersLeaveProcessesClocksAndMountsToTheBoard) {
  const fs::path src = PANEL_SOURCE_DIR;
  // scanTree() finds nothing in a wrong directory, so without this check a bad PANEL_SOURCE_DIR
  // would let the test pass.
  ASSERT_TRUE(fs::is_directory(src / "board")) << src;
  const std::vector<std::string> found = scanTree(src);
  EXPECT_TRUE(found.empty()) << "use board/ instead:\n" << joined(found);
}

TEST(SourceScanTest, FindsCallsAndSkipsCommentsLiteralsAndOwnNames) {
  struct Case {
    const char* code;
    const char* hit;  // nullptr: no hit
  };
  const Case cases[] = {
      {"system(\"reboot\");", "system"},
      {"int r = std::system (cmd);", "system"},
      {"::popen(cmd, \"r\");", "popen"},
      {"execvp(argv[0], argv);", "execvp"},
      {"execl (\"/bin/sh\", \"sh\", nullptr);", "execl"},
      {"pid_t p = fork();", "fork"},
      {"settimeofday(&tv, nullptr);", "settimeofday"},
      {"auto f = &clock_settime;", "clock_settime"},
      {"stime(&t);", "stime"},
      {"reboot(RB_AUTOBOOT);", "reboot"},
      {"mount(\"/dev/sda1\", \"/disk/sd\", \"vfat\", 0, opts);", "mount"},
      {"// system(\"reboot\") in a comment", nullptr},
      {"/* mount(a) */ int x;", nullptr},
      {"puts(\"call system( later\");", nullptr},
      {"const char* s = R\"(execv(x))\";", nullptr},
      {"char c = '('; int n = 1'000;", nullptr},
      {"execComm(a); execute(b); exeFtpCmd();", nullptr},
      {"HmiAmount(); alarm_amount(); umount_done();", nullptr},
      {"system_info.x = 1; VSystemInfo s;", nullptr},
      {"obj.mount(); p->reboot(); VDisk::mount();", nullptr},
      {"runCommand(\"reboot\");", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::vector<Hit> hits = bannedUses(c.code);
    if (c.hit == nullptr) {
      // hits.front() is evaluated only when the check fails, and then the list is not empty.
      EXPECT_TRUE(hits.empty()) << hits.front().name;
    } else {
      // Exactly one hit is wanted, so the first row also shows that the "reboot" inside its string
      // is not reported.
      ASSERT_EQ(hits.size(), 1u);
      EXPECT_EQ(hits[0].name, c.hit);
    }
  }
  const std::vector<Hit> lines = bannedUses("int a;\n/* x\n */\nsystem(\"x\");\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].line, 4);
}

TEST(SourceScanTest, IncludesFollowTheFolderOrder) {
  const fs::path src = PANEL_SOURCE_DIR;
  ASSERT_TRUE(fs::is_directory(src / "board")) << src;
  const std::vector<std::string> found = layerOffenders(src);
  EXPECT_TRUE(found.empty()) << "includes against the folder order (board < core < graphics < screen < "
                                "components < history < gui; plcgate and servo: board and core):\n"
                             << joined(found);
}

TEST(SourceScanTest, ReadsIncludesOfCodeOnly) {
  const std::vector<Include> incs = includesOf(
      "#include <vector>\n"
      "  #  include \"core/base/VBytes.h\"  // why\n"
      "// #include \"screen/VMsg.h\"\n"
      "/*\n#include \"screen/VMsg.h\"\n*/\n"
      "const char* s = R\"(\n#include \"screen/VMsg.h\"\n)\";\n"
      "#define X 1\n"
      "#include\t\"graphics/VDraw.h\"\n");
  ASSERT_EQ(incs.size(), 3u);
  EXPECT_EQ(incs[0].path, "vector");
  EXPECT_EQ(incs[1].path, "core/base/VBytes.h");
  EXPECT_EQ(incs[1].line, 2);
  EXPECT_EQ(incs[2].path, "graphics/VDraw.h");
  EXPECT_EQ(incs[2].line, 11);
}

using SourceScanTreeTest = PanelRootFixture;

TEST_F(SourceScanTreeTest, NamesEachIncludeAgainstTheFolderOrder) {
  const char* const folders[] = {"board", "core",    "graphics", "screen",  "components", "history",
                                 "gui",   "plcgate", "servo",    "testkit", "tests",      "fuzz"};
  // A folder has to exist for its name to count in an include, so each gets a file. README.md is
  // no source file and adds nothing to the result.
  for (const char* f : folders) writeFile(std::string(f) + "/README.md", "");
  // Allowed: own folder, lower folders, library and system headers.
  writeFile("core/regs/VRegAddr.h",
            "#include <sys/types.h>\n#include \"core/base/VBytes.h\"\n#include \"board/PanelFb.h\"\n");
  writeFile("history/VAlarm.cpp", "#include \"screen/VMsg.h\"\n#include \"components/VCmpBase.h\"\n");
  writeFile("gui/main.cpp", "#include \"history/VAlarm.h\"\n#include \"board/PanelPath.h\"\n");
  writeFile("plcgate/main.cpp", "#include \"core/regs/VShareMem.h\"\n#include \"plcgate/pg.h\"\n");
  writeFile("board/host/PanelFb.cpp", "#include \"board/host/HostRoot.h\"\n");
  writeFile("tests/board/HostLog_test.cpp", "#include \"board/host/HostRoot.h\"\n");
  writeFile("testkit/Peer.cpp", "#include \"gui/GuiWiring.h\"\n#include \"servo/shm.h\"\n");
  // This file marks build/ as a build tree. The include of board/host/ below it would be refused
  // elsewhere but must not show up in the list.
  writeFile("build/CMakeCache.txt", "");
  writeFile("build/gen/x.cpp", "#include \"board/host/HostRoot.h\"\n");
  // Refused.
  writeFile("core/link/VLink.cpp", "// the frame\n#include \"core/base/VBytes.h\"\n#include \"screen/VMsg.h\"\n");
  writeFile("graphics/VDraw.cpp", "#include \"testkit/PngFile.h\"\n");
  // Two faults in one file, to see that each include is reported with its own line.
  writeFile("components/VCmp.h", "#include \"history/VAlarm.h\"\n#include \"gui/main.h\"\n");
  writeFile("servo/fb.cpp", "#include \"graphics/VScreenTrans.h\"\n#include \"plcgate/pg.h\"\n");
  writeFile("plcgate/x.cpp", "#include \"screen/HmiFile.h\"\n");
  writeFile("screen/VFb.cpp", "#include \"board/target/PanelFb.cpp\"\n");
  writeFile("testkit/Fb.cpp", "#include \"board/host/HostRoot.h\"\n");
  writeFile("tests/screen/Fb_test.cpp", "#include \"board/host/HostRoot.h\"\n");
  // The expected lines stand in sorted order and are compared as a whole, so an extra or a missing
  // fault fails the test.
  EXPECT_EQ(layerOffenders(root()),
            (std::vector<std::string>{
                "components/VCmp.h:1: history/VAlarm.h: upward include from components/",
                "components/VCmp.h:2: gui/main.h: upward include from components/",
                "core/link/VLink.cpp:3: screen/VMsg.h: upward include from core/",
                "graphics/VDraw.cpp:1: testkit/PngFile.h: upward include from graphics/",
                "plcgate/x.cpp:1: screen/HmiFile.h: plcgate/ links board and core only",
                "screen/VFb.cpp:1: board/target/PanelFb.cpp: names board/host/ or board/target/",
                "servo/fb.cpp:1: graphics/VScreenTrans.h: servo/ links board and core only",
                "servo/fb.cpp:2: plcgate/pg.h: servo/ links board and core only",
                "testkit/Fb.cpp:1: board/host/HostRoot.h: names board/host/ or board/target/",
                "tests/screen/Fb_test.cpp:1: board/host/HostRoot.h: names board/host/ or board/target/",
            }));
}

TEST_F(SourceScanTreeTest, ScansRuntimeFoldersOnlyAndNamesTheFile) {
  writeFile("core/deep/VThing.h", "inline int f() { return system(\"x\"); }\n");
  writeFile("servo/main.cpp", "int main() {\n  return 0;\n}\n");
  // board/ and testkit/ hold banned calls here as well, but they are not runtime folders. Only the
  // one in core/deep/ may be reported, which also shows that subfolders are searched.
  writeFile("board/target/PanelCommand.cpp", "int g() { return system(\"x\"); }\n");
  writeFile("testkit/Peer.cpp", "int h() { return fork(); }\n");
  EXPECT_EQ(scanTree(root()), std::vector<std::string>{"core/deep/VThing.h:1: system"});
}

}  // namespace
