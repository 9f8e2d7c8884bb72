// The scroll record as a user writes it: mkproject's "scroll" part gives the
// builder's bytes, hmidump prints it by the "scroll" layout (and names one
// past the end), the item reads it back from the file, and a direction
// above 3 is refused with the key's path.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "components/VCmpBase.h"
#include "components/VScrollItem.h"
#include "core/project/VHmiFile.h"
#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;

// One scroll record is followed through writer, printer and reader. make() wraps the given parts
// in a one-component project and runs mkproject; the resulting file must equal a ProjectBuilder
// image, and that equality lets offsets taken from the image be used on the file. With such an
// offset the test first has hmidump print the record, then loads the same bytes through the global
// pfile and constructs a VScrollItem on them. The second test uses make() alone, for refused keys.
std::string tool(const char* name) {
  const char* dir = std::getenv("PANEL_TEST_BINARY_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/testkit/" + name;
}

// A negative status or a child ended by a signal gives -1, so neither can pass for the 0 or 1 the
// tests expect.
int exitCode(int st) { return st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1; }

class ScrollRecord : public PanelRootFixture {
 protected:
  int make(const std::string& parts, std::string* err) {
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // JSON is complete on disk before mkproject starts. The parts text may hold several objects
    // separated by commas.
    std::ofstream(path("d.json"))
        << R"({"version": 26, "windows": [{"components": [{"type": "0x20a", "component": {"head": [0, 0, 99, 19], )"
        << R"("parts": [)" << parts << "]}}]}]}";
    std::string out;
    return exitCode(testkit::runProgram({tool("mkproject"), path("d.json"), path("d.hmi")}, &out, err));
  }
  std::string fileBytes() {
    // Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string,
    // which then fails the comparison with the image.
    std::ifstream f(path("d.hmi"), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

TEST_F(ScrollRecord, WrittenDumpedAndReadBack) {
  for (const char* t : {"mkproject", "hmidump"}) ASSERT_TRUE(std::ifstream(tool(t)).good()) << tool(t);
  std::string err;
  ASSERT_EQ(make(R"({"u32": 5}, {"scroll": {"direction": 1, "step": 2, "period": "0x1234"}})", &err), 0) << err;

  ProjectBuilder b(26);
  ProjectBuilder::Window w;
  ProjectBuilder::CmpRecord r(26);
  r.head(0, 0, 99, 19).u32(5).raw(ProjectBuilder::cmpScroll({.direction = 1, .step = 2, .period = 0x1234}));
  w.entries.push_back(r.entry(0x20A));
  b.addWindow(w);
  const ProjectBuilder::Image im = b.build();
  const std::string file = fileBytes();
  ASSERT_EQ(file, std::string(im.bytes().begin(), im.bytes().end()));
  // The first word of the window table leads to window 0, and the word 40 bytes into that window
  // is the offset of its component record.
  const uint32_t rec = im.u32At(im.u32At(im.offsetOf(ProjectBuilder::Part::WindowTable)) + 40);

  std::string out;
  ASSERT_EQ(exitCode(
                testkit::runProgram({tool("hmidump"), "--cmp", std::to_string(rec), "head,u32,scroll", path("d.hmi")},
                                    &out, &err)),
            0)
      << err;
  EXPECT_NE(out.find("scroll: direction 1 (left) step 2 period 4660"), std::string::npos) << out;
  // Only two bytes remain from this offset, too few for a scroll record, so hmidump must exit with
  // 1 and still print where it stopped.
  EXPECT_EQ(exitCode(testkit::runProgram(
                {tool("hmidump"), "--cmp", std::to_string(file.size() - 2), "scroll", path("d.hmi")}, &out, &err)),
            1);
  EXPECT_NE(out.find("past the end"), std::string::npos) << out;

  pfile = VHmiFile::fromMemory(file.data(), file.size());
  ASSERT_NE(pfile, nullptr);
  // The cast gives the null pointer a type, so the constructor taking a VManageWindow is the one
  // chosen.
  VCmpBase owner{static_cast<VManageWindow*>(nullptr)};
  // The scroll record follows the head of four 16-bit values and the u32 part: 8 + 4 = 12 bytes
  // into the component.
  VScrollItem item(static_cast<int>(rec) + 12, &owner);
  // The file object goes before the fields are checked, so the values must be held by the item
  // itself. Clearing the global keeps later code from using a deleted file.
  delete pfile;
  pfile = nullptr;
  EXPECT_EQ(item.record().direction, 1);
  EXPECT_EQ(item.record().step, 2);
  EXPECT_EQ(item.record().period, 0x1234);
}

TEST_F(ScrollRecord, DirectionAboveThreeIsRefused) {
  std::string err;
  EXPECT_EQ(make(R"({"scroll": {"direction": 4}})", &err), 1);
  EXPECT_NE(err.find("parts[0].scroll.direction: expected an integer from 0 to 3"), std::string::npos) << err;
  // A wrong key is refused separately from a wrong value: 4 is not the problem here, the name is.
  EXPECT_EQ(make(R"({"scroll": {"speed": 4}})", &err), 1);
  EXPECT_NE(err.find("parts[0].scroll.speed: unknown key"), std::string::npos) << err;
}

}  // namespace
