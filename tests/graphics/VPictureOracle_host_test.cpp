// The committed picture files decoded here and by other decoders: Pillow
// for BMP and PCX, djpeg for JPEG, giflib's own reader for GIF. Pixels must
// agree after the screen's rules: RGB565 (or grey) with black stored as 1
// and a transparent GIF index as 0.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <gif_lib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/project/VHmiFile.h"
#include "graphics/VImage.h"
#include "graphics/VPicture.h"
#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PngFile.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SceneCheck.h"
#include "tests/graphics/ProjectScope.h"

namespace {

using Bytes = testkit::ProjectBuilder::Bytes;
using testkit::ProjectBuilder;
using testproject::ProjectScope;

std::string fixture(const std::string& name) { return testkit::sourcePath("tests/graphics/pictures/" + name); }

// A file that cannot be opened gives an empty result and no failure here, so a missing fixture
// shows up later, as a decode or size assertion.
Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Rgb {
  unsigned r, g, b;
};
struct Picture {
  int w = 0, h = 0;
  std::vector<Rgb> px;
  // Row by row from the top left, without a bounds check; expectPixels compares the sizes before
  // it asks for pixels.
  const Rgb& at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// Runs a decoder; its standard output, or "" (a failed test) when it did not run.
std::string runDecoder(const std::vector<std::string>& argv) {
  std::string out, err;
  const int status = testkit::runProgram(argv, &out, &err);
  // Only an end by signal fails here. A nonzero exit status passes, because djpeg also returns one
  // after mere warnings such as a truncated file; the callers judge the output by its size
  // instead.
  EXPECT_TRUE(WIFEXITED(status)) << argv[0] << ": " << err;
  return out;
}

// Pillow's pixels: "rgb" triples or the "raw" values of a one-band picture.
std::vector<unsigned> pillow(const std::string& mode, const std::string& file, int& w, int& h) {
  std::istringstream in(runDecoder({PANEL_PYTHON3, fixture("pixels.py"), mode, file}));
  // Both are cleared first because an empty output leaves the extractions below without effect,
  // and the check on w must then see 0.
  w = h = 0;
  in >> w >> h;
  std::vector<unsigned> v;
  // Reading stops at the end or at the first token that is not a number, so stray text in the
  // output shows as a wrong count below.
  for (unsigned x; in >> x;) v.push_back(x);
  EXPECT_GT(w, 0) << file;
  EXPECT_EQ(v.size(), static_cast<size_t>(w) * h * (mode == "rgb" ? 3 : 1)) << file;
  return v;
}

Picture pillowRgb(const std::string& file) {
  Picture p;
  const std::vector<unsigned> v = pillow("rgb", file, p.w, p.h);
  for (size_t i = 0; i + 2 < v.size(); i += 3) p.px.push_back({v[i], v[i + 1], v[i + 2]});
  return p;
}

// djpeg's PPM (colour) or PGM (grey, given as equal channels).
Picture djpeg(const std::string& file) {
  const std::string out = runDecoder({PANEL_DJPEG, "-pnm", file});
  Picture p;
  std::istringstream in(out);
  std::string magic;
  int maxval = 0;
  in >> magic >> p.w >> p.h >> maxval;
  // One whitespace byte separates the header from the samples. It is consumed alone, since a
  // sample may itself have the value of a space or newline.
  in.get();
  const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
  const size_t start = static_cast<size_t>(in.tellg());
  // A missing or malformed header leaves maxval other than 255, so the size is weighed only for a
  // header that was read. More bytes than needed are accepted, fewer are not.
  if (channels == 0 || maxval != 255 || out.size() < start + static_cast<size_t>(p.w) * p.h * channels) {
    ADD_FAILURE() << "djpeg gave no picture for " << file;
    return Picture{};
  }
  const auto* s = reinterpret_cast<const unsigned char*>(out.data()) + start;
  // The indices serve both layouts: three channels read s[0], s[1], s[2], and one channel reads
  // s[0] three times.
  for (int i = 0; i < p.w * p.h; ++i, s += channels) p.px.push_back({s[0], s[channels / 2], s[channels - 1]});
  return p;
}

// --- the screen's colour rules, stated independently of the decoder --------

uint16_t raw565(const Rgb& c) { return static_cast<uint16_t>(((c.r & 0xF8) << 8) | ((c.g & 0xFC) << 3) | (c.b >> 3)); }
unsigned atLeast1(unsigned v) { return v == 0 ? 1 : v; }

// BMP and JPEG pixels go through RGB565; lower depths take its grey.
unsigned fileColour(int depth, const Rgb& c) {
  // Grey is taken from the RGB565 value and not from the file's channels, so the lost low bits
  // count: white gives (248 + 252 + 248) / 3 = 249, not 255. At depth 4 the lift to 1 comes after
  // the shift, so a grey of 8 becomes 0 and then 1.
  const uint16_t v = raw565(c);
  if (depth == 16) return atLeast1(v);
  const unsigned grey = (((v >> 8) & 0xF8u) + ((v >> 3) & 0xFCu) + ((v & 0x1Fu) << 3)) / 3;
  return atLeast1(depth == 8 ? grey : grey >> 4);
}
// GIF colours: lower depths take the mean of the map's channels.
unsigned gifColour(int depth, const Rgb& c) {
  if (depth == 16) return fileColour(16, c);
  // The full 8-bit channels are averaged here, so white is 255 and pure red 85, where fileColour
  // would give 249 and 82.
  const unsigned grey = (c.r + c.g + c.b) / 3;
  return atLeast1(depth == 8 ? grey : grey >> 4);
}

// Pixel (x, y) of rows at depth 4 (low nibble first), 8 or 16.
unsigned pixelAt(const unsigned char* rows, size_t stride, int depth, int x, int y) {
  const unsigned char* row = rows + stride * static_cast<size_t>(y);
  if (depth == 16) return vbytes::loadU16Le(row + 2 * x);
  if (depth == 8) return row[x];
  return (x & 1) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
}

// Rows rounded up to 4 bytes: 3 pixels at 8 bits are 24 bits, (24 + 31) >> 5 = 1 word, so 4 bytes.
size_t paddedStride(int w, int depth) { return ((static_cast<size_t>(w) * depth + 31) >> 5) << 2; }
// Rows rounded up to whole bytes only: 3 pixels at 8 bits take 3 bytes, at 4 bits (12 + 7) >> 3 =
// 2.
size_t packedStride(int w, int depth) { return (static_cast<size_t>(w) * depth + 7) >> 3; }

class PictureOracle : public PanelRootFixture {
 protected:
  // The fixture as an external record on the card, decoded at depth.
  int readExternal(VTmpBgBuf& pic, ProjectScope& project, const std::string& name, int depth) {
    // The order matters: the record goes into the project before it is opened, and the depths are
    // set before the decode that uses them. Storage code 1 in the record is the card, found under
    // disk/sd of the test's root.
    const Bytes b = readBytes(fixture(name));
    writeFile("disk/sd/" + name, std::string(b.begin(), b.end()));
    const uint32_t at = project.add(ProjectBuilder::exflRecord(1, name));
    project.open();
    pic.setDepths(16, depth);
    return pic.readBgData(at);
  }
  // The same, or the fixture as a GIF record inside the project file (whose
  // own size fields the GIF's screen overrides).
  int readGif(VTmpBgBuf& pic, ProjectScope& project, const std::string& name, int depth, bool embedded) {
    if (!embedded) return readExternal(pic, project, name, depth);
    // The offset that add returns is the handle by which readBgData finds the record.
    const uint32_t at = project.add(ProjectBuilder::gifPictureRecord(1, 1, readBytes(fixture(name))));
    project.open();
    pic.setDepths(16, depth);
    return pic.readBgData(at);
  }
};

void expectPixels(const VTmpBgBuf& pic, const Picture& want, int depth, size_t stride,
                  unsigned (*rule)(int, const Rgb&)) {
  // These assertions leave only this function, so a caller's loop goes on with the next depth.
  // They come before the pixel loop because pixelAt trusts the stride and size it is given.
  ASSERT_EQ(pic.width(), want.w);
  ASSERT_EQ(pic.height(), want.h);
  ASSERT_EQ(pic.bpp(), depth);
  ASSERT_EQ(pic.stride(), stride);
  ASSERT_EQ(pic.pixelBytes(), stride * want.h);  // nothing past the last row's stride
  long wrong = 0;
  for (int y = 0; y < want.h; ++y)
    for (int x = 0; x < want.w; ++x) {
      const unsigned got = pixelAt(pic.pixels(), pic.stride(), depth, x, y);
      const unsigned exp = rule(depth, want.at(x, y));
      // The counter rises for each mismatch, but only the first three are printed; the total is
      // checked after the loop.
      if (got != exp && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << " want " << exp;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(PictureOracle, BmpFilesEqualPillow) {
  const char* files[] = {"bmp1.bmp", "bmp4.bmp", "bmp8.bmp", "bmp24.bmp", "bmp108.bmp", "bmp_topdown.bmp"};
  for (const char* name : files) {
    // The reference is decoded once for each file; every depth derives its expected values from
    // the same full-colour pixels by the rule.
    const Picture want = pillowRgb(fixture(name));
    for (int depth : {16, 8, 4}) {
      SCOPED_TRACE(testing::Message() << name << " on a " << depth << "-bit screen");
      ProjectScope project;
      VTmpBgBuf pic;
      ASSERT_EQ(readExternal(pic, project, name, depth), 1);
      expectPixels(pic, want, depth, paddedStride(want.w, depth), fileColour);
    }
  }
}

TEST_F(PictureOracle, JpegFilesEqualDjpeg) {
  // The cut file decodes as far as its data goes, as djpeg's does.
  for (const char* name : {"jpg_colour.jpg", "jpg_grey.jpg", "jpg_cut.jpg"}) {
    const Picture want = djpeg(fixture(name));
    // A failed djpeg run returns an empty picture without stopping the test, so it is stopped
    // here.
    ASSERT_GT(want.w, 0);
    for (int depth : {16, 8}) {
      SCOPED_TRACE(testing::Message() << name << " on a " << depth << "-bit screen");
      ProjectScope project;
      VTmpBgBuf pic;
      ASSERT_EQ(readExternal(pic, project, name, depth), 1);
      // The comparison has no tolerance: a decoder setting that changes the inverse transform or
      // the chroma upsampling shows as wrong pixels unless RGB565 rounding hides it.
      expectPixels(pic, want, depth, paddedStride(want.w, depth), fileColour);
    }
  }
}

// giflib's whole-file reader.
class SlurpedGif {
 public:
  explicit SlurpedGif(const std::string& path) {
    int err = 0;
    gif_ = DGifOpenFileName(path.c_str(), &err);
    // The failure is recorded but the test goes on, so callers assert ok() before the other
    // methods, which use gif_ unchecked.
    if (!gif_ || DGifSlurp(gif_) != GIF_OK) ADD_FAILURE() << "giflib cannot read " << path;
  }
  ~SlurpedGif() {
    int err = 0;
    if (gif_) DGifCloseFile(gif_, &err);
  }
  bool ok() const { return gif_ && gif_->ImageCount > 0; }
  int width() const { return gif_->SWidth; }
  int height() const { return gif_->SHeight; }
  int frames() const { return gif_->ImageCount; }
  int disposal(int k) const { return gcb(k).DisposalMode; }
  // Frame k's value at depth for frame pixel (x, y); -1 for transparent.
  long value(int k, int x, int y, int depth) const {
    const SavedImage& si = gif_->SavedImages[k];
    // The raster is as wide as the frame, not the screen, so the row step is the frame's width.
    const unsigned idx = si.RasterBits[static_cast<size_t>(y) * si.ImageDesc.Width + x];
    // Transparency is decided before the map lookup, so a transparent index needs no colour and
    // may even lie outside the map.
    if (static_cast<int>(idx) == gcb(k).TransparentColor) return -1;
    // A frame's own map replaces the screen's map for that frame.
    const ColorMapObject* map = si.ImageDesc.ColorMap ? si.ImageDesc.ColorMap : gif_->SColorMap;
    if (!map || static_cast<int>(idx) >= map->ColorCount) return 1;  // black
    const GifColorType& c = map->Colors[idx];
    return gifColour(depth, {c.Red, c.Green, c.Blue});
  }
  // Frame k's pixels drawn into a screen-size canvas, clipped to it.
  void draw(int k, std::vector<unsigned>& canvas, int depth, bool clearOnly = false) const {
    const GifImageDesc& d = gif_->SavedImages[k].ImageDesc;
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        const int sx = d.Left + x, sy = d.Top + y;
        // Only the right and bottom edges need a test, as the format stores a frame's position as
        // unsigned numbers.
        if (sx >= width() || sy >= height()) continue;
        // With clearOnly the whole rectangle becomes 0, transparent pixels included; otherwise a
        // transparent pixel leaves the canvas as it was.
        const long v = clearOnly ? 0 : value(k, x, y, depth);
        if (v >= 0) canvas[static_cast<size_t>(sy) * width() + sx] = static_cast<unsigned>(v);
      }
  }

 private:
  GraphicsControlBlock gcb(int k) const {
    GraphicsControlBlock g{};
    // A frame without a control block leaves g as set here. The zero from the initialiser would
    // make index 0 transparent, so the "none" value has to be put in first.
    g.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif_, k, &g);
    return g;
  }
  GifFileType* gif_ = nullptr;
};

TEST_F(PictureOracle, GifStillsEqualGiflib) {
  // The first image on a screen-size picture of colour 0.
  const char* files[] = {"gif_one.gif", "gif_interlaced.gif", "gif_badindex.gif", "gif_small.gif"};
  for (const char* name : files) {
    const SlurpedGif gif(fixture(name));
    ASSERT_TRUE(gif.ok());
    for (bool embedded : {false, true}) {
      for (int depth : {16, 8, 4}) {
        SCOPED_TRACE(testing::Message() << name << (embedded ? " in the project" : " on the card") << " at " << depth
                                        << " bits");
        ProjectScope project;
        VTmpBgBuf pic;
        ASSERT_EQ(readGif(pic, project, name, depth, embedded), 1);
        ASSERT_FALSE(pic.animated());
        // Starting from 0 covers both the area outside the frame and its transparent pixels, which
        // draw skips.
        std::vector<unsigned> want(static_cast<size_t>(gif.width()) * gif.height(), 0);
        gif.draw(0, want, depth);
        ASSERT_EQ(pic.width(), gif.width());
        ASSERT_EQ(pic.height(), gif.height());
        // A still GIF keeps byte-packed rows, unlike BMP and JPEG pictures and unlike the composed
        // animation in the next test.
        ASSERT_EQ(pic.stride(), packedStride(gif.width(), depth));
        ASSERT_EQ(pic.pixelBytes(), pic.stride() * static_cast<size_t>(gif.height()));
        std::vector<unsigned> got;
        for (int y = 0; y < gif.height(); ++y)
          for (int x = 0; x < gif.width(); ++x) got.push_back(pixelAt(pic.pixels(), pic.stride(), depth, x, y));
        EXPECT_EQ(got, want);
      }
    }
  }
}

TEST_F(PictureOracle, GifAnimationsEqualGiflib) {
  // Composed with the format's disposal rules through two rounds: 2 clears
  // the frame's rectangle, 3 brings back what was there before the frame.
  for (const char* name : {"gif_two.gif", "gif_anim3.gif", "gif_offscreen.gif"}) {
    const SlurpedGif gif(fixture(name));
    ASSERT_TRUE(gif.ok());
    const int n = gif.frames();
    for (bool embedded : {false, true}) {
      for (int depth : {16, 8, 4}) {
        SCOPED_TRACE(testing::Message() << name << (embedded ? " in the project" : " on the card") << " at " << depth
                                        << " bits");
        ProjectScope project;
        VTmpBgBuf pic;
        ASSERT_EQ(readGif(pic, project, name, depth, embedded), 1);
        ASSERT_TRUE(pic.animated());
        VImage img;
        // The expected image size below is the GIF's screen, whatever the rectangle passed here.
        ASSERT_EQ(img.prepare(&pic, VRect(0, 0, 3, 3)), 1);
        ASSERT_EQ(img.nFrms(), n);
        ASSERT_EQ(img.width, gif.width());
        ASSERT_EQ(img.height, gif.height());
        ASSERT_EQ(img.stride, paddedStride(gif.width(), depth));

        std::vector<unsigned> canvas(static_cast<size_t>(gif.width()) * gif.height(), 0), saved;
        // The second round checks the step from the last frame back to the first: the canvas is
        // not wiped there, only the last frame's disposal is applied.
        for (int step = 0; step < 2 * n; ++step) {
          const int k = step % n;
          SCOPED_TRACE(testing::Message() << "step " << step);
          if (step > 0) {
            // Adding n keeps the value from going negative: at the wrap k is 0 and prev is n - 1.
            const int prev = (k + n - 1) % n;
            if (gif.disposal(prev) == DISPOSE_PREVIOUS)
              canvas = saved;
            else if (gif.disposal(prev) == DISPOSE_BACKGROUND)
              gif.draw(prev, canvas, depth, true);
          }
          // The copy is taken after the previous frame's disposal and before this frame is drawn;
          // at any other point "previous" would restore the wrong canvas.
          if (gif.disposal(k) == DISPOSE_PREVIOUS) saved = canvas;
          gif.draw(k, canvas, depth);
          // The first call shows frame 0, so step and frame agree from the start.
          ASSERT_EQ(img.sw2Next(), 1);
          std::vector<unsigned> got;
          for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) got.push_back(pixelAt(img.pixels, img.stride, depth, x, y));
          EXPECT_EQ(got, canvas);
        }
      }
    }
  }
}

TEST(PictureOracleRle, EightBitRowsEqualPillowsPcx) {
  for (const char* name : {"pcx_grey.pcx", "pcx_palette.pcx"}) {
    SCOPED_TRACE(name);
    const Bytes file = readBytes(fixture(name));
    // The 128-byte header and the 769-byte palette block must both fit before the fixed offsets
    // below are read.
    ASSERT_GT(file.size(), 128u + 769u);
    ASSERT_EQ(file[3], 8);   // bits a plane
    ASSERT_EQ(file[65], 1);  // planes
    // The header stores inclusive corners, hence the + 1.
    const int w = vbytes::loadU16Le(file.data() + 8) - vbytes::loadU16Le(file.data() + 4) + 1;
    const int h = vbytes::loadU16Le(file.data() + 10) - vbytes::loadU16Le(file.data() + 6) + 1;
    // A stored row may be longer than the picture is wide, so rows are stepped by this and the
    // bytes past w are not compared.
    const size_t rowBytes = vbytes::loadU16Le(file.data() + 66);
    int pw = 0, ph = 0;
    const std::vector<unsigned> want = pillow("raw", fixture(name), pw, ph);
    ASSERT_EQ(pw, w);
    ASSERT_EQ(ph, h);

    // The fill lets a byte that was never decoded stand out instead of passing for a black 0.
    Bytes rows(rowBytes * h, 0xEE);
    // The input offered includes the palette block, so the count returned shows that decoding
    // stopped because the rows were full, not because the input ran out.
    const size_t used = rleDecode(file.data() + 128, file.size() - 128, rows.data(), rows.size(), 8);
    // The coded rows end where the palette block (0x0C and 768 bytes) starts.
    EXPECT_EQ(128 + used, file.size() - 769);
    EXPECT_EQ(file[128 + used], 0x0C);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        EXPECT_EQ(rows[rowBytes * y + x], want[static_cast<size_t>(y) * w + x]) << x << "," << y;
  }
}

TEST_F(PictureOracle, PicshowFramesEqualTheReference) {
  ProjectScope project;
  const uint32_t at = project.add(ProjectBuilder::gifPictureRecord(8, 6, readBytes(fixture("gif_anim3.gif"))));
  // The project is written out as a plain file, because the tool runs as its own process and finds
  // the record by the offset in its arguments.
  writeFile("anim3.hmi", std::string(project.bytes().begin(), project.bytes().end()));
  // Without the variable the tool is looked for below the current directory.
  const char* dir = std::getenv("PANEL_TEST_BINARY_DIR");
  const std::string tool = std::string(dir ? dir : ".") + "/testkit/picshow";
  const std::string png = path("anim3.png");
  std::string out, err;
  const int status = testkit::runProgram({tool, path("anim3.hmi"), std::to_string(at), "--frames", "3", "--root",
                                          root(), "-o", png},
                                         &out, &err);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out << err;
  testkit::PngImage got, ref;
  ASSERT_TRUE(testkit::readPng(png, got, &err)) << err;
  ASSERT_TRUE(testkit::readPng(testkit::sourcePath("tests/graphics/ref/anim3.png"), ref, &err)) << err;
  EXPECT_EQ(testkit::comparePng(got, ref), 0) << "picshow wrote " << png;
}

}  // namespace
