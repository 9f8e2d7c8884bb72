#include "graphics/VImage.h"

#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base/VBytes.h"
#include "graphics/VFrmPix.h"
#include "graphics/VGif.h"
#include "testkit/ProjectBuilder.h"
#include "tests/graphics/GifOut.h"

namespace {

using Bytes = testkit::ProjectBuilder::Bytes;
using testkit::ProjectBuilder;

constexpr uint16_t R = 0xF800, G = 0x07E0, B = 0x001F;

struct Frame {
  int left, top, w, h;
  int disposal, delay;
  bool transparent;  // index 0 transparent
  std::vector<GifPixelType> idx;
};

// A GIF89a with a four-colour global map (black, red, green, blue).
Bytes makeGif(int sw, int sh, const std::vector<Frame>& frames) {
  std::vector<GifByteType> out;
  int err = 0;
  GifFileType* g = gifout::openInto(out, &err);
  GifColorType cols[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, cols);
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, sw, sh, 2, 0, map);
  for (const Frame& f : frames) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = f.disposal;
    gcb.DelayTime = f.delay;
    gcb.TransparentColor = f.transparent ? 0 : NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(g, f.left, f.top, f.w, f.h, false, nullptr);
    for (int y = 0; y < f.h; ++y) EGifPutLine(g, const_cast<GifPixelType*>(f.idx.data() + y * f.w), f.w);
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return Bytes(out.begin(), out.end());
}

// Frame 0: row 0 transparent, rows 1-2 red (disposal 1, delay 0); frame 1: a
// green 2 x 2 at (1, 1) with a transparent corner (disposal 3, delay 14);
// frame 2: blue 2 x 1 at (0, 0) (disposal 2, delay 15).
Bytes threeFrames() {
  return makeGif(4, 3,
                 {{0, 0, 4, 3, 1, 0, true, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}},
                  {1, 1, 2, 2, 3, 14, true, {0, 2, 2, 2}},
                  {0, 0, 2, 1, 2, 15, false, {3, 3}}});
}

std::vector<uint16_t> pixels16(const VImage& img) {
  std::vector<uint16_t> v;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) v.push_back(vbytes::loadU16Le(img.pixels + y * img.stride + 2 * x));
  return v;
}

// The GIF through a file or from memory (as a record inside the project file is read).
struct GifSource {
  VTmpBgBuf pic;
  Bytes bytes;
  bool fromFile;
  GifSource(const Bytes& gif, bool file) : bytes(gif), fromFile(file) {
    pic.setDepths(16, 16);
    if (file) {
      FILE* f = std::tmpfile();
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fflush(f);
      EXPECT_EQ(pic.loadGif(f, 0, 0), 1);
      std::fclose(f);  // the animation keeps a descriptor of its own
    } else {
      pic.setMemSource(bytes.data(), bytes.size());
      EXPECT_EQ(pic.loadGif(nullptr, 0, static_cast<unsigned>(bytes.size())), 1);
    }
  }
};

class VImageGif : public ::testing::TestWithParam<bool> {};

TEST_P(VImageGif, ComposesFramesWithDisposal) {
  GifSource s(threeFrames(), GetParam());
  ASSERT_TRUE(s.pic.animated());
  ASSERT_EQ(s.pic.gifState()->frameCount(), 3);
  VImage img;
  ASSERT_EQ(img.prepare(&s.pic, VRect(0, 0, 10, 10)), 1);
  EXPECT_EQ(img.width, 4);  // the GIF's screen, whatever the rectangle
  EXPECT_EQ(img.height, 3);
  EXPECT_EQ(img.stride, 8);
  EXPECT_EQ(img.nFrms(), 3);
  EXPECT_EQ(img.delays(), 0);

  const std::vector<uint16_t> first = {0, 0, 0, 0, R, R, R, R, R, R, R, R};
  const std::vector<std::vector<uint16_t>> expected = {
      first,
      {0, 0, 0, 0, R, R, G, R, R, G, G, R},  // frame 1 over frame 0, its corner transparent
      {B, B, 0, 0, R, R, R, R, R, R, R, R},  // frame 1's disposal 3 restored the buffer first
      first,                                 // frame 2's disposal 2 cleared its rectangle
      {0, 0, 0, 0, R, R, G, R, R, G, G, R},
  };
  const int ticks[] = {1, 1, 2, 1, 1};  // delays 0, 14, 15 hundredths
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(img.sw2Next(), 1);
    EXPECT_EQ(img.frameIdx, static_cast<int>(k % 3));
    EXPECT_EQ(pixels16(img), expected[k]);
    EXPECT_EQ(img.delays(), ticks[k]);
  }
  EXPECT_EQ(img.resetIdx(), 1);
  EXPECT_EQ(img.frameIdx, -1);
  EXPECT_EQ(pixels16(img), std::vector<uint16_t>(12, 0));
  EXPECT_EQ(img.resetIdx(), 0);
}

TEST_P(VImageGif, ComponentsAdvanceIndependently) {
  GifSource s(threeFrames(), GetParam());
  EXPECT_EQ(s.pic.refCount, 1);
  {
    VImage a, b;
    ASSERT_EQ(a.prepare(&s.pic, VRect(0, 0, 4, 3)), 1);
    ASSERT_EQ(b.prepare(&s.pic, VRect(0, 0, 4, 3)), 1);
    EXPECT_EQ(s.pic.refCount, 3);
    EXPECT_NE(a.pixels, b.pixels);
    a.sw2Next();
    a.sw2Next();
    b.sw2Next();
    EXPECT_EQ(a.frameIdx, 1);
    EXPECT_EQ(b.frameIdx, 0);
    EXPECT_NE(pixels16(a), pixels16(b));
  }
  EXPECT_EQ(s.pic.refCount, 1);
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, VImageGif, ::testing::Bool());

TEST(VImageGifDepth, FourBitFramesPackNibbles) {
  // All three colours are grey level 85 >> 4 = 5 on a four-bit screen.
  VTmpBgBuf pic;
  pic.setDepths(4, 4);
  const Bytes g = threeFrames();
  pic.setMemSource(g.data(), g.size());
  ASSERT_EQ(pic.loadGif(nullptr, 0, static_cast<unsigned>(g.size())), 1);
  VImage img;
  ASSERT_EQ(img.prepare(&pic, VRect(0, 0, 4, 3)), 1);
  EXPECT_EQ(img.bpp, 4);
  EXPECT_EQ(img.stride, 4);
  auto rows = [&] { return Bytes(img.pixels, img.pixels + 12); };
  img.sw2Next();
  const Bytes first = {0, 0, 0, 0, 0x55, 0x55, 0, 0, 0x55, 0x55, 0, 0};
  EXPECT_EQ(rows(), first);
  img.sw2Next();
  img.sw2Next();
  EXPECT_EQ(rows(), (Bytes{0x55, 0, 0, 0, 0x55, 0x55, 0, 0, 0x55, 0x55, 0, 0}));
  img.sw2Next();  // disposal 2 cleared the two nibbles
  EXPECT_EQ(rows(), first);
}

TEST(VImageTiming, CheckFrameIntervals) {
  GifSource s(threeFrames(), false);
  struct Case {
    int delay;
    std::vector<uint32_t> ticks;
    std::vector<int> frames;
  };
  const Case cases[] = {
      // Fixed interval: every 5 ticks whatever the frame delays; first call at once.
      {5, {100, 104, 105, 109, 110, 115}, {0, 0, 1, 1, 2, 0}},
      {0, {7, 8, 9, 10}, {0, 1, 2, 0}},
      // The frames' own delays: 1, 1, 2 ticks.
      {-1, {50, 51, 52, 53, 54, 55}, {0, 1, 2, 2, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay);
    VImage img;
    ASSERT_EQ(img.prepare(&s.pic, VRect(0, 0, 4, 3)), 1);
    for (size_t i = 0; i < c.ticks.size(); ++i) EXPECT_EQ(img.checkFrameAt(c.delay, c.ticks[i]), c.frames[i]) << i;
  }
  VImage still;
  EXPECT_EQ(still.checkFrameAt(0, 1), -1);
  EXPECT_EQ(still.delays(), -1);
  EXPECT_EQ(still.sw2Next(), 0);
}

TEST(VImageGifDamage, DamagedFramesDrawNothing) {
  // Cut inside frame 2: the frames before it are kept.
  const Bytes good = threeFrames();
  GifSource probe(good, false);
  const uint32_t off2 = probe.pic.gifState()->item(2)->offset;
  GifSource cut(Bytes(good.begin(), good.begin() + off2 + 12), false);
  ASSERT_TRUE(cut.pic.animated());
  EXPECT_EQ(cut.pic.gifState()->frameCount(), 2);

  // Damaged after listing: frame 1's separator becomes a terminator, frame
  // 2's data garbage. The frame buffer keeps what it had and composing goes on.
  GifSource s(good, false);
  VImgState* st = s.pic.gifState();
  s.bytes[st->item(1)->offset] = 0x3B;
  for (size_t i = st->item(2)->offset + 10; i < s.bytes.size() - 1; ++i) s.bytes[i] = 0xFF;
  VImage img;
  ASSERT_EQ(img.prepare(&s.pic, VRect(0, 0, 4, 3)), 1);
  img.sw2Next();
  const std::vector<uint16_t> f0 = pixels16(img);
  VMemory fb;
  img.view(fb);
  EXPECT_EQ(st->item(1)->load(fb, *st), 0);
  img.sw2Next();
  EXPECT_EQ(pixels16(img), f0);
  img.sw2Next();
  img.sw2Next();
  EXPECT_EQ(img.frameIdx, 0);

  // A frame reaching past the screen is clipped to it.
  GifSource off(makeGif(4, 3,
                        {{0, 0, 4, 3, 1, 0, false, std::vector<GifPixelType>(12, 1)},
                         {3, 2, 3, 3, 1, 0, false, std::vector<GifPixelType>(9, 2)}}),
                false);
  ASSERT_TRUE(off.pic.animated());
  const VRect r = off.pic.gifState()->item(1)->rect;
  EXPECT_EQ(r.width(), 1);
  EXPECT_EQ(r.height(), 1);
  VImage o;
  ASSERT_EQ(o.prepare(&off.pic, VRect(0, 0, 4, 3)), 1);
  o.sw2Next();
  o.sw2Next();
  std::vector<uint16_t> want(12, R);
  want[11] = G;
  EXPECT_EQ(pixels16(o), want);
}

TEST(VImageStill, SharesOrStretches) {
  // An odd-width GIF still: unpadded 16-bit rows.
  VTmpBgBuf gif;
  gif.setDepths(16, 16);
  const Bytes g = makeGif(3, 2, {{0, 0, 3, 2, 0, 0, false, {1, 2, 3, 3, 2, 1}}});
  gif.setMemSource(g.data(), g.size());
  ASSERT_EQ(gif.loadGif(nullptr, 0, static_cast<unsigned>(g.size())), 1);
  ASSERT_FALSE(gif.animated());
  ASSERT_EQ(gif.stride(), 6);
  {
    VImage same;
    ASSERT_EQ(same.prepare(&gif, VRect(5, 5, 3, 2)), 1);
    EXPECT_EQ(same.pixels, gif.pixels());
    EXPECT_EQ(same.stride, 6);
    EXPECT_EQ(pixels16(same), (std::vector<uint16_t>{R, G, B, B, G, R}));
    VImage big;
    ASSERT_EQ(big.prepare(&gif, VRect(0, 0, 6, 4)), 1);
    EXPECT_NE(big.pixels, gif.pixels());
    EXPECT_EQ(big.stride, 12);
    // Source column (j x 3 + 3) / 6 and row (i x 2 + 2) / 4, the last held to the source.
    const std::vector<uint16_t> top = {R, G, G, B, B, B}, bottom = {B, G, G, R, R, R};
    std::vector<uint16_t> want = top;
    for (int i = 0; i < 3; ++i) want.insert(want.end(), bottom.begin(), bottom.end());
    EXPECT_EQ(pixels16(big), want);
    EXPECT_EQ(big.alphaMem(), nullptr);
    EXPECT_EQ(gif.refCount, 2);
  }
  EXPECT_EQ(gif.refCount, 1);
  EXPECT_EQ(gif.pixels()[0], R & 0xFF);  // the source outlives its sharer

  // One and four bits: bit 0 / the low nibble is the leftmost pixel; the
  // palette is copied.
  struct Case {
    int bpp;
    Bytes pixels;    // 2 x 2, rows of 4 bytes
    Bytes expected;  // 4 x 3 stretched, rows of 4 bytes
  };
  const Case cases[] = {
      // Columns 0, 1, 1, 1 and rows 0, 1, 1 of the source.
      {1, {0x01, 0, 0, 0, 0x02, 0, 0, 0}, {0x01, 0, 0, 0, 0x0E, 0, 0, 0, 0x0E, 0, 0, 0}},
      {4, {0x21, 0, 0, 0, 0x43, 0, 0, 0}, {0x21, 0x22, 0, 0, 0x43, 0x44, 0, 0, 0x43, 0x44, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpp);
    ProjectBuilder::Picture p;
    p.width = 2;
    p.height = 2;
    p.bpp = static_cast<uint8_t>(c.bpp);
    p.pixels = c.pixels;
    p.palette = {0x1111, 0x2222, 0x3333, 0x4444};
    const Bytes rec = ProjectBuilder::pictureRecord(p, 8);
    VTmpBgBuf src;
    src.setDepths(8, 16);
    src.setMemSource(rec.data(), rec.size());
    ASSERT_EQ(src.readBgData(0), 1);
    ASSERT_EQ(src.bpp(), c.bpp);
    VImage img;
    ASSERT_EQ(img.prepare(&src, VRect(0, 0, 4, 3)), 1);
    EXPECT_EQ(img.bpp, c.bpp);
    EXPECT_EQ(Bytes(img.pixels, img.pixels + img.height * img.stride), c.expected);
    ASSERT_NE(img.palette, nullptr);
    EXPECT_NE(img.palette, src.palette());
    EXPECT_EQ(img.palette[1], src.palette()[1]);
  }

  VImage none;
  EXPECT_EQ(none.prepare(nullptr, VRect(0, 0, 4, 3)), 0);
  VTmpBgBuf empty;
  EXPECT_EQ(none.prepare(&empty, VRect(0, 0, 4, 3)), 0);
  EXPECT_TRUE(none.empty());
}

TEST(VImageStill, LoadOneFrameScalesIntoTarget) {
  GifSource s(threeFrames(), false);
  VImage img;
  ASSERT_EQ(img.prepare(&s.pic, VRect(0, 0, 4, 3)), 1);
  img.sw2Next();
  VMemory target(8, 6, 16);
  target.clrMemory();
  EXPECT_EQ(img.loadOneFrame(target, VRect(0, 0, 8, 6)), 1);
  EXPECT_EQ(target.getMemPixel(0, 0), 0u);
  EXPECT_EQ(target.getMemPixel(7, 5), R);
  EXPECT_EQ(target.getMemPixel(7, 0), 0u);
  EXPECT_EQ(target.getMemPixel(7, 1), R);
}

}  // namespace
