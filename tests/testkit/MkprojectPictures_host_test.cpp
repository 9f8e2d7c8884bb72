// mkproject's picture records: the fixture's records are the builder's,
// appended in order at the printed offsets, and picshow decodes them to the
// described pixels; bad descriptions are refused with the key's path.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PngFile.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;
using Bytes = ProjectBuilder::Bytes;

// Checks picture records from mkproject in two ways: as bytes against ProjectBuilder's records,
// and as pixels after picshow has decoded them to PNG. The first test reads the offsets that
// mkproject prints, walks the records from there to the end of the file, and hands the same
// offsets to picshow, so the decoding step depends on the walk before it. The second test feeds in
// bad picture lists and looks for the key's path in the error.
const std::string kFixtures = std::string(PANEL_SOURCE_DIR) + "/tests/fixtures/project/";

using testkit::exitCode;

// A file that cannot be opened gives an empty result rather than an error, so callers have to
// check the size.
Bytes fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Pixels are passed as stored, with row padding included. An empty palette or alpha means that the
// picture has none.
ProjectBuilder::Picture picture(uint16_t w, uint16_t h, uint8_t bpp, uint8_t comp, Bytes px,
                                std::vector<uint32_t> pal = {}, Bytes alpha = {}) {
  ProjectBuilder::Picture p;
  p.width = w;
  p.height = h;
  p.bpp = bpp;
  p.compression = comp;
  p.pixels = std::move(px);
  p.palette = std::move(pal);
  p.alpha = std::move(alpha);
  return p;
}

class MkprojectPictures : public PanelRootFixture {};

TEST_F(MkprojectPictures, FixtureRecordsDecodeThroughPicshow) {
  std::string out, err;
  ASSERT_EQ(exitCode(testkit::runProgram({PANEL_MKPROJECT, kFixtures + "pictures.json", path("p.hmi")}, &out, &err)), 0)
      << err;
  const Bytes gif = fileBytes(kFixtures + "pictures.gif");
  // Stops the test if the GIF fixture is missing, since it would read as empty.
  ASSERT_GE(gif.size(), 10u);
  // In the first record, 10 pixels at 1 bit need 2 bytes, padded to a row of 4. The lowest bit is
  // the leftmost pixel: 0x55 has bit 0 set, so pixel 0 takes palette entry 1 (0x001F) and pixel 1
  // takes entry 0 (0xF800). 0x03 makes pixels 8 and 9 both 0x001F, as the expected pixels below
  // show.
  const Bytes records[] = {
      ProjectBuilder::pictureRecord(picture(10, 2, 1, 1, {0x55, 0x03, 0, 0, 0xAA, 0, 0, 0}, {0xF800, 0x001F}), 16),
      ProjectBuilder::pictureRecord(picture(4, 2, 8, 2, {0, 1, 2, 2, 2, 2, 1, 0}, {1, 0xFFFF, 0x07E0},
                                            {0xFF, 0x80, 0, 0, 0x10, 0x20, 0x30, 0x40}),
                                    16),
      ProjectBuilder::pictureRecord(picture(2, 1, 16, 0, {0x00, 0xF8, 0xE0, 0x07}), 16),
      ProjectBuilder::gifPictureRecord(4, 2, gif),
      ProjectBuilder::exflRecord(1, "photo.bmp"),
  };
  const char* kinds[] = {"internal", "internal", "internal", "gif", "exfl"};
  // The records follow the built file in order, at the printed offsets.
  const Bytes file = fileBytes(path("p.hmi"));
  // The printed lines have to be parsed now, because the picshow runs below reuse out.
  std::istringstream lines(out);
  std::vector<unsigned long> at;
  size_t pos = 0;
  for (size_t i = 0; i < std::size(records); ++i) {
    SCOPED_TRACE(i);
    std::string word, kind, place;
    size_t n = 0;
    ASSERT_TRUE(lines >> word >> n >> kind >> place);
    EXPECT_EQ(word, "picture");
    EXPECT_EQ(n, i);
    EXPECT_EQ(kind, kinds[i]);
    // Skips the one character ahead of the number; stoul in base 16 accepts a 0x prefix.
    at.push_back(std::stoul(place.substr(1), nullptr, 16));
    // The first offset is taken from the output instead of being computed. From then on a record
    // has to start exactly where the one before it ended.
    if (i == 0) pos = at[0];
    ASSERT_EQ(at[i], pos);
    ASSERT_LE(pos + records[i].size(), file.size());
    EXPECT_TRUE(Bytes(file.begin() + static_cast<long>(pos),
                      file.begin() + static_cast<long>(pos + records[i].size())) == records[i]);
    pos += records[i].size();
  }
  // Nothing may follow the last record.
  EXPECT_EQ(pos, file.size());

  // Each decoded picture at 16 bits: the printed source line and its pixels.
  const uint16_t black = 1;  // a computed black is stored as 1
  struct Show {
    const char* line;
    int width;
    std::vector<uint16_t> px;
  };
  const Show shows[] = {
      {"source: size 10x2 depth 1 stride 4 frames 1",
       10,
       {0x001F, 0xF800, 0x001F, 0xF800, 0x001F, 0xF800, 0x001F, 0xF800, 0x001F, 0x001F,  //
        0xF800, 0x001F, 0xF800, 0x001F, 0xF800, 0x001F, 0xF800, 0x001F, 0xF800, 0xF800}},
      {"source: size 4x2 depth 8 stride 4 frames 1", 4, {1, 0xFFFF, 0x07E0, 0x07E0, 0x07E0, 0x07E0, 0xFFFF, 1}},
      {"source: size 2x1 depth 16 stride 4 frames 1", 2, {0xF800, 0x07E0}},
      {"source: size 4x2 depth 16 stride 8 frames 1",
       4,
       {black, 0xF800, 0x07E0, 0x001F, 0x001F, 0x07E0, 0xF800, black}},
  };
  // There are four expectations for five records: the exfl record is compared as bytes but not
  // decoded. Entry i of shows belongs to record i, so the order must stay the same.
  for (size_t i = 0; i < std::size(shows); ++i) {
    SCOPED_TRACE(i);
    const Show& s = shows[i];
    const std::string png = path("p" + std::to_string(i) + ".png");
    ASSERT_EQ(exitCode(testkit::runProgram({PANEL_PICSHOW, path("p.hmi"), std::to_string(at[i]), "--screen-depth", "16",
                                            "-o", png},
                                           &out, &err)),
              0)
        << err;
    // rfind with position 0 tests whether the output starts with the line.
    EXPECT_EQ(out.rfind(s.line, 0), 0u) << out;
    testkit::PngImage img;
    ASSERT_TRUE(testkit::readPng(png, img, &err)) << err;
    ASSERT_EQ(img.width, s.width);
    // The pixel counts must agree before the loop, which indexes the image by the expected list.
    ASSERT_EQ(static_cast<size_t>(img.width) * img.height, s.px.size());
    for (size_t k = 0; k < s.px.size(); ++k) {
      uint8_t rgb[3];
      // The expected 16-bit colour is widened to 8 bits per channel, the form that the PNG samples
      // are compared in.
      testkit::rgb565ToRgb8(s.px[k], rgb);
      // Stepping by the channel count allows for samples beyond red, green and blue, which are not
      // compared.
      const uint8_t* got = img.samples.data() + k * static_cast<size_t>(img.channels);
      EXPECT_TRUE(got[0] == rgb[0] && got[1] == rgb[1] && got[2] == rgb[2]) << "pixel " << k;
    }
  }
}

TEST_F(MkprojectPictures, RefusesBadPictures) {
  struct Case {
    const char* pictures;
    const char* err;
  };
  // Sizes are checked against the dimensions. A row of 3 one-byte pixels is padded to 4, so the 3
  // bytes given are too few; at 1 bit a palette may have 2 entries and 3 are given; a 2x1 picture
  // needs 2 alpha bytes and gets 1. The exfl name is 33 characters long, one over the limit.
  const Case cases[] = {
      {R"([{"bitmap": {}}])", "pictures[0]: unknown picture kind \"bitmap\""},
      {R"([{"internal": {"bpp": 2}}])", "pictures[0].internal.bpp: expected 1, 4, 8 or 16"},
      {R"([{"internal": {"compression": 3}}])", "pictures[0].internal.compression: expected 0"},
      {R"([{"internal": {"width": 3, "height": 1, "pixels": "000000"}}])",
       "pictures[0].internal.pixels: expected 4 bytes (1 rows of 4)"},
      {R"([{"internal": {"width": 1, "height": 1, "bpp": 16, "pixels": "00000000", "palette": [1]}}])",
       "pictures[0].internal.palette: no palette at 16 bits in a 16-bit project"},
      {R"([{"internal": {"width": 1, "height": 1, "bpp": 1, "pixels": "00000000", "palette": [1, 2, 3]}}])",
       "pictures[0].internal.palette: at most 2 entries"},
      {R"([{"internal": {"width": 2, "height": 1, "pixels": "00000000", "alpha": "ff"}}])",
       "pictures[0].internal.alpha: expected 2 bytes"},
      {R"([{"gif": {"width": 1}}])", "pictures[0].gif: expected exactly one of \"file\" and \"bytes\""},
      {R"([{"gif": {"file": "no-such.gif"}}])", "pictures[0].gif.file: cannot open"},
      {R"([{"exfl": {"name": "123456789012345678901234567890123"}}])", "pictures[0].exfl.name: longer than 32"},
  };
  for (const Case& c : cases) {
    // pictures is the whole list, brackets included, so it is pasted in as the value of the key.
    writeFile("desc.json", std::string(R"({"version": 26, "pictures": )") + c.pictures + "}");
    std::string err;
    EXPECT_EQ(exitCode(testkit::runProgram({PANEL_MKPROJECT, path("desc.json"), path("p.hmi")}, nullptr, &err)), 1)
        << c.pictures;
    EXPECT_NE(err.find(c.err), std::string::npos) << c.pictures << " -> " << err;
  }
}

}  // namespace
