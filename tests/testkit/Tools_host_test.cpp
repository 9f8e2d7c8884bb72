// mkproject and hmidump run as programs: the golden texts of what hmidump
// prints for mkproject's fixture and for the builder's full project at each
// version, a truncated copy, and mkproject's errors.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"
#include "tests/testkit/FullProject.h"

namespace {

// Runs the two command-line programs as child processes and judges them by exit code, printed text
// and the bytes they leave on disk. Input reaches hmidump either from a JSON description turned
// into a project by mkproject, or as an image from the builder written straight to a file, intact
// or with one field damaged first. The fixture's helpers reduce a run to its exit code, and
// expected dumps are read from the source tree. A file that cannot be opened reads as an empty
// string, so a missing golden text shows up as a mismatch against the real output.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The directory comes from a compile-time macro, so the lookup does not depend on the directory
// the test is started in.
std::string golden(const std::string& name) {
  return readText(std::string(PANEL_SOURCE_DIR) + "/tests/testkit/golden/" + name);
}

// Turns a wait status into an exit code. On Linux status 256 gives 1, while status 9, a death by
// signal, gives -1, as does a negative status. The tests expect 0, 1 or 2, so a crashed child
// fails the comparison.
int exitCode(int status) { return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// A description that mkproject must refuse and a piece of the message it must print. The message
// is searched for, not compared whole, so the text around it may change.
struct Case {
  const char* json;
  const char* error;
};

class Tools : public PanelRootFixture {
 protected:
  // hmidump's exit code and standard output for a file.
  int dump(const std::string& file, std::string* out) {
    // Damage is reported on standard output, so standard error must stay empty for intact and
    // damaged files alike. A run that is meant to write there, as for a missing file, has to call
    // runProgram directly.
    std::string err;
    const int st = testkit::runProgram({PANEL_HMIDUMP, file}, out, &err);
    EXPECT_EQ(err, "");
    return exitCode(st);
  }
  // Standard output is not collected here; callers look at the exit code, the error text and the
  // written file.
  int mkproject(const std::string& desc, const std::string& outFile, std::string* err) {
    return exitCode(testkit::runProgram({PANEL_MKPROJECT, desc, outFile}, nullptr, err));
  }
};

TEST_F(Tools, FixtureDumpsAsGolden) {
  const std::string hmi = path("p.hmi");
  std::string err;
  ASSERT_EQ(mkproject(std::string(PANEL_SOURCE_DIR) + "/tests/fixtures/project/basic.json", hmi, &err), 0) << err;
  std::string out;
  EXPECT_EQ(dump(hmi, &out), 0);
  EXPECT_EQ(out, golden("basic.txt"));

  // A copy cut at 600 bytes: the parts before the cut, then the damage.
  ASSERT_EQ(truncate(hmi.c_str(), 600), 0);
  // Damage gives exit code 1, yet the text printed before it still counts and is compared whole
  // with its own golden file.
  EXPECT_EQ(dump(hmi, &out), 1);
  EXPECT_EQ(out, golden("basic_truncated600.txt"));
}

TEST_F(Tools, FullProjectDumpsAsGoldenAtEachVersion) {
  for (int32_t v : {15, 16, 17, 18, 23, 24, 25, 26}) {
    SCOPED_TRACE(v);
    const testkit::ProjectBuilder::Image im = fullproject::build(v).build();
    const std::string hmi = path("full.hmi");
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // hmidump opens the file. Truncation matters because each version reuses the same path, and a
    // shorter image must not keep the tail of a longer one.
    std::ofstream(hmi, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(im.bytes().data()), static_cast<std::streamsize>(im.size()));
    std::string out;
    EXPECT_EQ(dump(hmi, &out), 0);
    // The version picks the golden text, so 15 is compared with full_v15.txt. A version added to
    // the loop needs a golden file of its own.
    EXPECT_EQ(out, golden("full_v" + std::to_string(v) + ".txt"));
  }
}

TEST_F(Tools, DumpBoundsDamagedCountsAndOffsets) {
  using P = testkit::ProjectBuilder::Part;
  using R = testkit::ProjectBuilder::Ref;
  // Hides the outer Case within this test. The damage functions capture nothing, which lets them
  // be stored as plain function pointers.
  struct Case {
    const char* name;
    bool (*damage)(testkit::ProjectBuilder::Image&);
    const char* line;  // the damage line starts with this
  };
  // Large counts probe the size arithmetic: 0x7FFFFFFF entries of 4 bytes are 8589934588 bytes,
  // more than 32 bits hold. The string-library count of 20 shows that a small number can be too
  // many as well. Rows that end in "at " leave the offset open, so they do not depend on where the
  // builder places that table.
  const Case cases[] = {
      {"link count", [](testkit::ProjectBuilder::Image& im) { return im.setCount(P::LinkTable, 0x7FFFFFFF); },
       "damaged: link table at 0x50: 2147483647 entries of 4 bytes do not fit"},
      {"window count", [](testkit::ProjectBuilder::Image& im) { return im.setCount(P::WindowTable, 0x40000000); },
       "damaged: window table at "},
      {"string libraries", [](testkit::ProjectBuilder::Image& im) { return im.setCount(P::StrLibTable, 20); },
       "damaged: string-library table at "},
      {"map table past the end", [](testkit::ProjectBuilder::Image& im) { return im.pointPastEnd(R::Segment, 4); },
       "damaged: map table at "},
      {"account past the end", [](testkit::ProjectBuilder::Image& im) { return im.pointPastEnd(R::Account, 1); },
       "damaged: account 1 at "},
      {"sound map count", [](testkit::ProjectBuilder::Image& im) { return im.setCount(P::SoundMap, 0xFFFFFFFF); },
       "damaged: sound map at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh image for each case keeps one case's damage out of the next.
    testkit::ProjectBuilder::Image im = fullproject::build(26).build();
    // If the change could not be made, the dump would say nothing about this kind of damage, so
    // the test stops here.
    ASSERT_TRUE(c.damage(im));
    const std::string hmi = path("damaged.hmi");
    std::ofstream(hmi, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(im.bytes().data()), static_cast<std::streamsize>(im.size()));
    std::string out;
    EXPECT_EQ(dump(hmi, &out), 1);
    // One damage line, the last; the network record before it was read.
    const size_t at = out.find("\ndamaged: ");
    ASSERT_NE(at, std::string::npos) << out;
    // The match at "at" is the newline, and the word itself starts at at + 1. Searching from at +
    // 2 skips this occurrence and finds a second one if there is one.
    EXPECT_EQ(out.find("damaged: ", at + 2), std::string::npos) << out;
    EXPECT_EQ(out.compare(at + 1, std::string(c.line).size(), c.line), 0) << out.substr(at + 1);
    EXPECT_EQ(out.back(), '\n');
    // The first newline after the start of the damage line must be the last character of the
    // output, which makes that line the final one.
    EXPECT_EQ(out.find('\n', at + 1), out.size() - 1);
    EXPECT_NE(out.find("  station: 3\n"), std::string::npos);
  }
  std::string out, err;
  // A file that cannot be opened gives 2, distinct from the 1 for a damaged file.
  EXPECT_EQ(exitCode(testkit::runProgram({PANEL_HMIDUMP, path("missing.hmi")}, &out, &err)), 2);
  EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
}

// The task bar and the status texts as fields: buttons and texts land in
// the file at the offsets their records hold.
TEST_F(Tools, MkprojectWritesTaskBarAndStatusTextFields) {
  const std::string desc = path("bar.json"), hmi = path("bar.hmi");
  std::ofstream(desc) << R"({"version": 26,
    "task_bar": {"flags": 15, "side": 1, "width": 160, "height": 40, "touch_colors": [1, 2, 3],
                 "buttons": [{"record": {"raw": "a1b2"}}, {"offset": 99}]},
    "settings": {"status_texts": {"texts": [null, {"label": {"text": "hi"}}]}}})";
  std::string err;
  ASSERT_EQ(mkproject(desc, hmi, &err), 0) << err;
  const std::string f = readText(hmi);
  ASSERT_GT(f.size(), 0u);
  // Reads a little-endian 32-bit value, highest byte first: a0 00 28 00 becomes 0x002800a0. The
  // bounds-checked at() throws when an offset taken from the file points outside it.
  auto u32 = [&f](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(f.at(at + static_cast<size_t>(i)));
    return v;
  };
  const uint32_t sys = u32(u32(20));  // segment table, system segment
  const uint32_t bar = u32(sys + 12);
  // 15, 1, 160 and 40 from the description, low byte first. The explicit length is needed because
  // the zero bytes would otherwise end the string.
  EXPECT_EQ(f.substr(bar, 8), std::string("\x0f\x00\x01\x00\xa0\x00\x28\x00", 8));
  EXPECT_EQ(u32(bar + 12), 1u);
  EXPECT_EQ(u32(bar + 20), 3u);
  // The button slots start at bar + 36. The first holds the offset at which the raw record was
  // placed, while the second keeps the given 99 unchanged, with no record written for it.
  EXPECT_EQ(f.substr(u32(bar + 36), 2), "\xa1\xb2");
  EXPECT_EQ(u32(bar + 40), 99u);
  const uint32_t st = u32(u32(sys + 16) + 340);
  EXPECT_EQ(f.substr(st, 4), "sitx");
  EXPECT_EQ(u32(st + 8), 2u);
  // The null text keeps its slot with offset 0, so later texts keep their index. Two 4-byte slots
  // from st + 16 end at st + 24, where the label starts.
  EXPECT_EQ(u32(st + 16), 0u);
  EXPECT_EQ(u32(st + 20), st + 24);
  EXPECT_EQ(u32(st + 24 + 16), 2u) << "the label text's unit count";

  std::ofstream(desc, std::ios::trunc)
      << R"({"version": 26, "task_bar": {"buttons": [{"offset": 1, "record": {"raw": "00"}}]}})";
  // Offset and record are alternatives, so giving both is refused.
  EXPECT_EQ(mkproject(desc, hmi, &err), 1);
  EXPECT_NE(err.find("task_bar.buttons[0]: expected one of record, component, offset"), std::string::npos) << err;
}

// maps.sound_map in each form, as hmidump's clip table shows it; a clip file
// relative to the description, one of the build tree, inline bytes.
TEST_F(Tools, MkprojectSoundMapEntriesAndTheClipTable) {
  // The literal is split because the letters after \x64 would be read as more hex digits. The
  // length is 12: four header bytes and eight letters.
  writeFile("clip.mp3", std::string("\xff\xfb\x90\x64"
                                    "abcdefgh",
                                    12));
  const std::string desc = path("snd.json"), hmi = path("snd.hmi");
  std::ofstream(desc) << R"({"version": 24, "maps": {"sound_map": [
      {"raw": "01000000 ffffff7f 0000000000000009"},
      {"mp3": "clip.mp3"},
      {"external": {"storage": 1, "name": "sounds/beep.mp3"}},
      {"mp3_bytes": "fffb 9064"},
      {"mp3_build": "CMakeCache.txt"}]}})";
  std::string err;
  ASSERT_EQ(mkproject(desc, hmi, &err), 0) << err;
  std::string out;
  EXPECT_EQ(dump(hmi, &out), 0);
  const size_t at = out.find("sound map @");
  ASSERT_NE(at, std::string::npos) << out;
  std::istringstream lines(out.substr(at));
  std::vector<std::string> table;
  for (std::string line; std::getline(lines, line) && table.size() < 6;) table.push_back(line);
  ASSERT_EQ(table.size(), 6u);
  EXPECT_NE(table[0].find(": 5 clips"), std::string::npos) << table[0];
  // The raw entry is kept byte for byte: 01000000 is length 1 and ffffff7f is offset 0x7fffffff. A
  // clip outside the file is noted in its row and the dump still exits with 0, unlike a clip count
  // that does not fit.
  EXPECT_EQ(table[1], "  [0] length=1 offset=0x7fffffff past the end rest=00 00 00 00 00 00 00 09");
  auto clip = [&](size_t i, const std::string& len, const std::string& what) {
    const std::string pre = "  [" + std::to_string(i - 1) + "] length=" + len + " offset=0x";
    EXPECT_EQ(table[i].substr(0, pre.size()), pre) << table[i];
    EXPECT_EQ(table[i].substr(pre.size() + 8), " " + what) << table[i];
  };
  clip(2, "12", "mp3");
  // The 44 bytes are those of the stored reference, not of the sound; the test creates no
  // sounds/beep.mp3.
  clip(3, "44", "exfl storage=1 name=\"sounds/beep.mp3\"");
  clip(4, "4", "mp3");
  // Needs PANEL_TEST_BINARY_DIR in the environment. The expected length is measured from the file,
  // since its size differs between build trees.
  const std::string cache = readText(std::string(std::getenv("PANEL_TEST_BINARY_DIR")) + "/CMakeCache.txt");
  clip(5, std::to_string(cache.size()), "mp3");

  const Case bad[] = {
      {R"({"version": 24, "maps": {"sound_map": [{"mp3": "none.mp3"}]}})", "maps.sound_map[0].mp3: cannot open"},
      {R"({"version": 24, "maps": {"sound_map": [{"mp3_bytes": "00", "raw": "00"}]}})",
       "maps.sound_map[0]: expected one of"},
      {R"({"version": 24, "maps": {"sound_map": [{"external": {"name": "%s"}}]}})", "longer than 32 bytes"},
      {R"({"version": 24, "maps": {"sound_map": [{"wav": "a"}]}})", "maps.sound_map[0].wav: unknown key"},
      {R"({"version": 23, "maps": {"sound_map": []}})", "maps.sound_map: not in the file before version 24"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.json);
    std::string json = c.json;
    const size_t mark = json.find("%s");
    // Puts 33 letters in place of the mark, one more than the limit of 32.
    if (mark != std::string::npos) json.replace(mark, 2, std::string(33, 'n'));
    std::ofstream(desc, std::ios::trunc) << json;
    EXPECT_EQ(mkproject(desc, path("bad.hmi"), &err), 1);
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  }
}

TEST_F(Tools, MkprojectErrorsNameTheKeyPath) {
  // A message gives the path to the key, with list indexes counted from 0, and then the reason;
  // "(top)" stands for the root. Limits are tried one step outside: id 256, a password of nine
  // characters, version 22 for a key that starts at 23. The empty code_map shows that naming a key
  // too early is refused even without entries.
  const Case cases[] = {
      {R"({"version": 26, "colour": 1})", "colour: unknown key"},
      {R"({"version": 26, "settings": {"start_windw": 1}})", "settings.start_windw: unknown key"},
      {R"({"version": 26, "links": [{"id": 0}, {"id": 1, "baudrate": 9600}]})", "links[1].baudrate: unknown key"},
      {R"({"version": 26, "maps": {"stations": [{"id": 1, "adress": "127.0.0.2"}]}})",
       "maps.stations[0].adress: unknown key"},
      {R"({})", "version: missing"},
      {R"({"version": "26"})", "version: expected an integer"},
      {R"({"version": 26, "links": [{"id": 256}]})", "links[0].id: expected an integer from 0 to 255"},
      {R"({"version": 26, "links": [{"params": [1, 2]}]})", "links[0].params: expected 3 integers"},
      {R"({"version": 26, "settings": {"text_alpha": 1}})", "settings.text_alpha: expected true or false"},
      {R"({"version": 26, "settings": {"cursor_color": 1.5}})", "settings.cursor_color: expected an integer"},
      {R"({"version": 26, "network": {"ip": "127.0.0"}})", "network.ip: expected a dotted address"},
      {R"({"version": 26, "task_bar": {"raw": "0011"}})", "task_bar.raw: expected 44 bytes, got 2"},
      {R"({"version": 26, "windows": [1]})", "windows[0]: expected an object"},
      {R"({"version": 26, "settings": {"ftp_password": "123456789"}})", "settings.ftp_password: longer than 8"},
      {R"({"version": 26, "links": [{"ip": "127.0.0.2", "baud": 9600}]})", "links[0].ip: conflicts with baud"},
      {R"({"version": 22, "settings": {"print_port": 1}})", "settings.print_port: not in the file before version 23"},
      {R"({"version": 15, "maps": {"code_map": []}})", "maps.code_map: not in the file before version 16"},
      {R"([])", "(top): expected an object"},
      {R"({"version": 26,)", "not JSON"},
  };
  const std::string desc = path("desc.json"), hmi = path("out.hmi");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    writeFile("desc.json", c.json);
    std::string err;
    EXPECT_EQ(mkproject(desc, hmi, &err), 1);
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    // A refused description must leave no output file. The path is shared by the cases, so a file
    // left by one would also fail those after it.
    EXPECT_FALSE(exists("out.hmi"));
  }
}

}  // namespace
