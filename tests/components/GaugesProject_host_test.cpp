// The gauges as a user writes them: mkproject's "bar", "dial" and "scale"
// parts give the builder's bytes at every format, hmidump prints the records
// after the window and ends where the record ends, fields a format lacks are
// refused with their path, and a record cut short is named as damage.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"

namespace fs = std::filesystem;

namespace {

using B = testkit::ProjectBuilder;
using testkit::exitCode;

std::string tool(const char* name) { return testkit::buildToolPath(name); }

class GaugesProject : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    // A missing tool fails the set-up with its path, and the test body is then not run.
    for (const char* t : {"mkproject", "hmidump"}) ASSERT_TRUE(fs::exists(tool(t))) << tool(t) << " not built";
  }
  // One window, one component of type at (10, 10)-(49, 109) on LW100.
  int make(int version, const char* type, const std::string& parts, std::string* err) {
    // The stream is a temporary, so it is closed at the end of this statement and g.json is
    // complete before mkproject reads it. The parts text is pasted in as raw JSON.
    std::ofstream(path("g.json")) << R"({"version": )" << version << R"(, "windows": [{"components": [{"type": ")"
                                  << type << R"(", "component": {"head": [10, 10, 49, 109], "major": {"area": 255,)"
                                  << R"( "start": 100}, "parts": [)" << parts << "]}}]}]}";
    std::string out;
    return exitCode(testkit::runProgram({tool("mkproject"), path("g.json"), path("g.hmi")}, &out, err));
  }
  int dump(const std::vector<std::string>& args, std::string* out) {
    // The file name goes after the options. Messages on the error stream are dropped, so the
    // caller gets the exit code and the standard output.
    std::vector<std::string> a{tool("hmidump")};
    a.insert(a.end(), args.begin(), args.end());
    a.push_back(path("g.hmi"));
    std::string err;
    return exitCode(testkit::runProgram(a, out, &err));
  }
  std::string fileBytes() {
    std::ifstream f(path("g.hmi"), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The file equals the builder's for the record r; hmidump --window 0
  // holds every line of shown and ends at the record's end.
  void expectWritten(int version, int32_t type, const B::CmpRecord& r, const std::vector<std::string>& shown) {
    B b(version);
    B::Window w;
    w.entries.push_back(r.entry(type));
    b.addWindow(w);
    const B::Image im = b.build();
    // Fatal, because the addresses below are computed from the builder's image and hold for g.hmi
    // only when both have the same bytes.
    ASSERT_EQ(fileBytes(), std::string(im.bytes().begin(), im.bytes().end()));
    // Two steps lead to the component: the first word of the window table gives the window's
    // address, and the word 40 bytes into the window gives the address of its first component.
    const uint32_t rec = im.u32At(im.u32At(im.offsetOf(B::Part::WindowTable)) + 40);
    std::string out;
    ASSERT_EQ(dump({"--window", "0"}, &out), 0) << out;
    char end[64];
    // partsSize() counts from the start of the record, head included, so rec plus the size is the
    // address just past it. The text has to match hmidump's eight-digit lower-case form exactly.
    std::snprintf(end, sizeof end, "  end @0x%08llx\n", static_cast<unsigned long long>(rec + r.partsSize()));
    EXPECT_NE(out.find(end), std::string::npos) << end << out;
    for (const std::string& s : shown) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
  }
};

// The expected side of the head that make() writes; a change to the corners or to LW100 has to be
// made in both places.
B::CmpRecord headOf(int version) {
  B::CmpRecord r(version);
  r.head(10, 10, 49, 109).regAddr(B::regAddr(0, 255, 100));
  return r;
}

TEST_F(GaugesProject, BarRecordByFormat) {
  const std::string base =
      R"("direction": 2, "flags": 1, "fill": "0x07e0", "background": "0x001f", "frame": "0xffff", "low_color": 7,)"
      R"( "high": 90, "low": -10, "maximum": 100, "minimum": -20, "vect": 5, "picture": 6, "high_color": "0xf800")";
  const std::string regs = R"(, "limit": {"area": 255, "start": 110, "count": 2}, "range": {"area": 255, "start": 112,)"
                           R"( "count": 2})";
  const std::string shape =
      R"(, "shape_flags": 17, "bias": 50, "target": 40, "tolerance": 3, "target_color": 9, "hole_width": 20,)"
      R"( "hole_height": 30, "start": 300, "end": 60, "scale": {"flags": 27, "color": "0xffff", "mains": 5,)"
      R"( "subs": 4, "main_length": 8, "sub_length": 4, "labels": {"flags": 1, "font": {"size": 16, "color": 3,)"
      R"( "align": 1}, "spare": 2, "digits": 1}})";
  // One filled record serves all five cases. The builder writes what the record's version holds,
  // so g may carry the version 26 fields even at 5, while the JSON has to leave them out because
  // mkproject refuses a key its format lacks.
  B::CmpBar g;
  g.direction = 2;
  g.flags = 1;
  g.fill = 0x07E0;
  g.background = 0x001F;
  g.frame = 0xFFFF;
  g.lowColour = 7;
  g.high = 90;
  g.low = -10;
  g.maximum = 100;
  g.minimum = -20;
  g.vect = 5;
  g.picture = 6;
  g.highColour = 0xF800;
  g.limit = B::regAddr(0, 255, 110, 2);
  g.range = B::regAddr(0, 255, 112, 2);
  g.shapeFlags = 17;
  g.bias = 50;
  g.target = 40;
  g.tolerance = 3;
  g.targetColour = 9;
  g.holeWidth = 20;
  g.holeHeight = 30;
  g.start = 300;
  g.end = 60;
  // The order is flags, colour, mains, subs, main length, sub length; in the last case 27 comes
  // back as 0x1b and the lengths as 8/4.
  g.scale = {27, 0xFFFF, 5, 4, 8, 4};
  g.labels.flags = 1;
  g.labels.font = {3, 16, 0, 1};
  g.labels.spare = 2;
  g.labels.digits = 1;
  const std::string head =
      "  bar: direction 2 (horizontal) flags 0x01\n"
      "    colours: fill 0x000007e0 background 0x0000001f frame 0x0000ffff low 0x00000007 high "
      "0x0000f800\n    limits: high 90 low -10 range -20..100\n"
      "    vect 0x00000005 picture 0x00000006\n";
  const std::string limit = "    limit: area 255 start 110 count 2 width 2";
  // The versions sit on both sides of the changes: 18 is still without limit and range and 19 has
  // them, 25 adds the control block, and 26 adds the shape and the scale.
  const struct {
    int version;
    std::string parts;
    std::vector<std::string> shown;
  } cases[] = {
      {5, base, {head + "  disp_ctrl: none before version 25\n  bar_shape: none before version 26\n"}},
      {18, base, {head + "  disp_ctrl: none", "  scale: none before version 26\n"}},
      {19, base + regs, {head + limit, "    range: area 255 start 112 count 2", "  bar_shape: none"}},
      {25, base + regs + R"(, "disp_ctrl": {})", {limit, "  disp_ctrl @0x", "  bar_shape: none before version 26"}},
      {26,
       base + regs + R"(, "disp_ctrl": {})" + shape,
       {"  bar_shape: flags 0x00000011 (shape 1) bias 50 target 40 tolerance 3 target colour 0x00000009\n"
        "    hole 20x30 angles 300..60\n"
        "  scale: flags 0x0000001b colour 0x0000ffff mains 5 subs 4 lengths 8/4\n"
        "  scale_labels: flags 0x00000001 spare 0x00000002 digits 1\n"
        "  scale_font: colour 0x00000003 size 16 style 0 align 1\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    std::string err;
    ASSERT_EQ(make(c.version, "0x208", "{\"bar\": {" + c.parts + "}}", &err), 0) << err;
    B::CmpRecord r = headOf(c.version);
    r.bar(g);
    expectWritten(c.version, 0x208, r, c.shown);
  }
}

TEST_F(GaugesProject, DialRecordByFormatWithAndWithoutFace) {
  const std::string base = R"("style": 3, "start": 225, "end": 135, "color": "0xf800", "minimum": -50, "maximum": 150)";
  const std::string limit = R"(, "disp_ctrl": {}, "limit": {"area": 255, "start": 120, "count": 2})";
  const std::string rest =
      R"(, "scale": {"flags": 1, "mains": 6, "subs": 1, "labels": {"flags": 1, "digits": 2}}, "band_flags": 3,)"
      R"( "high": 120, "low": 0, "thickness": 6, "outer_radius": 45, "high_color": 1, "low_color": 2,)"
      R"( "normal_color": 4, "band_limit": {"area": 255, "start": 130, "count": 2}, "needle_flags": "0x0513",)"
      R"( "length_limit": 40, "hub_diameter": 8, "hub_color": "0xffff")";
  B::CmpDial d;
  d.style = 3;
  d.start = 225;
  d.end = 135;
  d.colour = 0xF800;
  d.minimum = -50;
  d.maximum = 150;
  // The JSON has no flags key: mkproject sets bit 0 by itself once a limit is given, so the
  // builder's record has to set it by hand.
  d.flags = 1;
  d.limit = B::regAddr(0, 255, 120, 2);
  d.scale.flags = 1;
  d.scale.mains = 6;
  d.scale.subs = 1;
  d.labels.flags = 1;
  d.labels.digits = 2;
  d.bandFlags = 3;
  d.high = 120;
  d.thickness = 6;
  d.outerRadius = 45;
  d.highColour = 1;
  d.lowColour = 2;
  d.normalColour = 4;
  d.bandLimit = B::regAddr(0, 255, 130, 2);
  // Shown as type 3, hub on and width 5: the last hex digit is the type, the 1 before it the hub
  // and the 5 the width.
  d.needleFlags = 0x513;
  d.lengthLimit = 40;
  d.hubDiameter = 8;
  d.hubColour = 0xFFFF;
  const std::string face = "  face: vect 0x00000007 picture 0x00000000\n";
  // The first three cases add one group of blocks per version. The last repeats 26 with a vect
  // key, which is what makes mkproject write a face.
  const struct {
    int version;
    std::string parts;
    bool face;
    std::vector<std::string> shown;
  } cases[] = {
      {24,
       base,
       false,
       {"  dial: needle style 0x00000003 angles 225..135 colour 0x0000f800 range -50..150\n"
        "  disp_ctrl: none before version 25\n  dial_limit: none before version 25\n"
        "  scale: none before version 26\n  dial_band: none before version 26\n"}},
      {25,
       base + limit,
       false,
       {"  dial_limit: flags 0x00000001 (limit register used, face none)\n    limit: area 255 start 120 count 2",
        "  dial_band: none before version 26\n"}},
      {26,
       base + limit + rest,
       false,
       {"  scale: flags 0x00000001 colour 0x00000000 mains 6 subs 1 lengths 0/0\n",
        "  band: flags 0x00000003 high 120 low 0 thickness 6 outer radius 45\n"
        "    colours: high 0x00000001 low 0x00000002 normal 0x00000004\n    band_limit: area 255 start 130 count 2",
        "  needle: flags 0x00000513 (type 3, hub on, width 5) length limit 40 hub diameter 8 hub colour "
        "0x0000ffff\n  end @"}},
      // A face given sets flag bit 8 beside bit 0 of the limit register.
      {26,
       base + limit + rest + R"(, "vect": 7)",
       true,
       {"  dial_limit: flags 0x00000101 (limit register used, face block)", "0x0000ffff\n" + face}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    std::string err;
    ASSERT_EQ(make(c.version, "0x207", "{\"dial\": {" + c.parts + "}}", &err), 0) << err;
    // Works on a copy, so a face set for one case doesn't stay in d for another.
    B::CmpDial e = d;
    if (c.face) {
      // 1 | 0x100 gives the 0x00000101 expected above; mkproject reaches the same value from the
      // limit and vect keys alone.
      e.flags |= 0x100;
      e.vect = 7;
    }
    B::CmpRecord r = headOf(c.version);
    r.dial(e);
    expectWritten(c.version, 0x207, r, c.shown);
  }
}

TEST_F(GaugesProject, RefusedKeysLoneScaleAndDamage) {
  // Each row has one fault: a field one version too early, an unknown or misplaced name, or a face
  // field whose flags lack bit 8. In the picture row the given flags value 1 is refused rather
  // than completed, unlike the dial cases above, where no flags key is present and the bit is set
  // for the user.
  const struct {
    int version;
    const char* type;
    const char* parts;
    const char* says;
  } bad[] = {
      {18, "0x208", R"({"bar": {"limit": {"area": 255}}})", "limit: not in the file before version 19"},
      {25, "0x208", R"({"bar": {"scale": {}}})", "scale: not in the file before version 26"},
      {26, "0x208", R"({"bar": {"colour": 1}})", "colour: unknown key"},
      {24, "0x207", R"({"dial": {"limit": {"area": 255}}})", "limit: not in the file before version 25"},
      {25, "0x207", R"({"dial": {"needle_flags": 1}})", "needle_flags: not in the file before version 26"},
      {26, "0x207", R"({"dial": {"picture": 5, "flags": 1}})", "picture: the face block needs flags bit 8"},
      {26, "0x207", R"({"scale": {"labels": {"size": 16}}})", "size: unknown key"},
  };
  std::string err, out;
  for (const auto& c : bad) {
    SCOPED_TRACE(c.parts);
    EXPECT_NE(make(c.version, c.type, c.parts, &err), 0);
    // The text must name the key as well as the reason, so a refusal for some other cause doesn't
    // pass.
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
  // The scale part alone writes the 44 bytes of the scale and label records.
  ASSERT_EQ(make(26, "0x9999",
                 R"({"scale": {"flags": 9, "mains": -1, "sub_length": 70000, "labels": {"font": {"size": 24}}}})",
                 &err),
            0)
      << err;
  B::CmpRecord r = headOf(26);
  // Members left out of the JSON are 0 here. The -1 checks that mains is signed and the 70000 that
  // a length is wider than 16 bits, where it would come back as 4464.
  B::GaugeScale s{9, 0, -1, 0, 0, 70000};
  B::GaugeLabels l;
  l.font.size = 24;
  r.gaugeScale(s, l);
  // 24 bytes for head and register plus 44 for scale and labels. This pins the builder's own size
  // before its bytes are taken as the expected file.
  ASSERT_EQ(r.partsSize(), 24u + 44u);
  B b(26);
  B::Window w;
  w.entries.push_back(r.entry(0x9999));
  b.addWindow(w);
  const B::Image im = b.build();
  ASSERT_EQ(fileBytes(), std::string(im.bytes().begin(), im.bytes().end()));
  const uint32_t rec = im.u32At(im.u32At(im.offsetOf(B::Part::WindowTable)) + 40);
  // --cmp takes the record's address and the list of parts to read, so the layout is named on the
  // command line and not by the type 0x9999.
  ASSERT_EQ(dump({"--cmp", std::to_string(rec), "head,major,scale"}, &out), 0) << out;
  EXPECT_NE(out.find("  scale: flags 0x00000009 colour 0x00000000 mains -1 subs 0 lengths 0/70000\n"),
            std::string::npos)
      << out;
  // A bar and a dial read from near the file's end are named as damage.
  for (const char* layout : {"bar", "dial_band"}) {
    SCOPED_TRACE(layout);
    // Only 20 bytes are left from this address, fewer than either part needs, so the read must end
    // with exit code 1 and a message naming the part.
    EXPECT_EQ(dump({"--cmp", std::to_string(im.size() - 20), layout}, &out), 1);
    EXPECT_NE(out.find(std::string(layout) + " @0x"), std::string::npos) << out;
    EXPECT_NE(out.find("past the end"), std::string::npos) << out;
  }
}

}  // namespace
