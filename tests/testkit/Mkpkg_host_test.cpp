// mkpkg: a package from JSON equal to PackageBuilder's, members from files
// (relative to the description) and inline; a bad description names its
// path, exits 1 and writes nothing.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "testkit/PackageBuilder.h"
#include "testkit/PanelRootFixture.h"

namespace {

using testkit::PackageBuilder;
using Bytes = PackageBuilder::Bytes;

// Runs the mkpkg program on a JSON description and checks the outcome from outside: exit code,
// stderr and the package file. The accepted description is compared byte for byte with what
// PackageBuilder builds from the same values, and the refused ones are matched against their error
// text. run() stores the description as d/desc.json and names out.pkg as the output, so member
// files have to be placed under d/ before it is called, and the tests then look for out.pkg under
// that fixed name.
class Mkpkg : public PanelRootFixture {
 protected:
  int run(const std::string& desc, std::string* err) {
    writeFile("d/desc.json", desc);
    std::string out;
    const int st = testkit::runProgram({PANEL_MKPKG, path("d/desc.json"), path("out.pkg")}, &out, err);
    // A negative status or a child ended by a signal becomes -1, which can match neither the 0 nor
    // the 1 that the tests expect.
    return st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST_F(Mkpkg, WritesWhatTheBuilderWrites) {
  writeFile("d/project.hmi", "PROJECT");
  writeFile("d/drv.so", "DRIVER");
  std::string err;
  // Members come from files beside the description (project.hmi, drv.so) and inline as text or
  // hex. The second item has no version and the second project has only its hmi, so the values
  // used for absent keys are compared too.
  ASSERT_EQ(run(R"({"extension": {"version": 3, "items": [{"type": "gui", "version": 7, "file": {"text": "G"}},
                                                        {"type": "0x9", "file": {"hex": "01 02"}}]},
                  "projects": [{"description": "first", "hmi": "project.hmi", "header": "0102030405060708",
                                "drivers": [{"port": 2, "driver": "drv.so", "simulator": {"text": "SIM"}}],
                                "macros": [{"number": 1, "file": {"text": "M"}}], "lpt_drv": {"text": "L"},
                                "uncompile": {"text": "U"}, "fonts": [{"number": 3, "file": {"text": "F"}}],
                                "freetype": {"text": "T"}},
                               {"hmi": {"text": "SECOND"}}]})",
                &err),
            0)
      << err;
  PackageBuilder b;
  PackageBuilder::Project p;
  p.description = "first";
  p.hmi = bytes("PROJECT");
  p.header = {1, 2, 3, 4, 5, 6, 7, 8};
  p.drivers = {{2, bytes("DRIVER"), bytes("SIM")}};
  p.macros = {{1, bytes("M")}};
  p.lptDrv = bytes("L");
  p.uncompile = bytes("U");
  p.fonts = {{3, bytes("F")}};
  p.freetype = bytes("T");
  b.addProject(p);
  PackageBuilder::Project second;
  second.hmi = bytes("SECOND");
  b.addProject(second);
  // "0x9" is read as a hexadecimal type, the absent version is written as 0, and "01 02" becomes
  // two bytes.
  b.setExtension(3, {{PackageBuilder::kGui, 7, bytes("G")}, {9, 0, {1, 2}}});
  const Bytes want = b.build();
  // Building the string from iterators keeps zero bytes, which a conversion from a C string would
  // stop at.
  EXPECT_EQ(readFile("out.pkg"), std::string(want.begin(), want.end()));
}

TEST_F(Mkpkg, BadDescriptionsNameTheirPath) {
  // error is searched for inside stderr, so the program may print more around it.
  const struct {
    const char* desc;
    const char* error;
  } cases[] = {
      {R"({"projects": []})", "projects: expected at least one project"},
      {R"({"projects": [{"hmi": {"text": "x"}, "fonts": [{"number": 65536, "file": {"text": "f"}}]}]})",
       "projects[0].fonts[0].number: above 65535"},
      {R"({"projects": [{"hmi": "missing.hmi"}]})", "projects[0].hmi: cannot read"},
      {R"({"projects": [{"description": "no project file"}]})", "projects[0].hmi: required"},
      {R"({"projects": [{"hmi": {"text": "x"}, "driver": []}]})", "projects[0].driver: unknown key"},
      {R"({"projects": [{"hmi": {"text": "x"}}], "extension": {"version": 3, "items": [{"type": "fbserver", "file": {"text": "x"}}]}})",
       "extension.items[0].type: expected gui, plcgate, servo.bak or a number"},
      {R"({"projects": [{"hmi": {"text": "x"}, "header": "01"}]})", "projects[0].header: expected 8 bytes"},
      {R"({"projects": [{"hmi": {"text": "x"}}], "extension": {"version": 3, "items": [{}, {}, {}, {}, {}, {}, {}, {}, {}]}})",
       "extension.items: at most 8 items"},
      {"{", "not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    std::string err;
    EXPECT_EQ(run(c.desc, &err), 1);
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    // Nothing removes out.pkg between cases, so a file left by one case would fail the later ones
    // as well.
    EXPECT_FALSE(exists("out.pkg"));
  }
}

}  // namespace
