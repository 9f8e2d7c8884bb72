/*
 * Picture records, compressed streams and image files are built here from known pixels, decoded,
 * and compared with values worked out by hand or by small independent rules. Most tests pack
 * pixels with packRows, wrap them in a record, add it to a project, open the project, set the
 * project and screen depths and only then decode at the record's offset. The stream tests call the
 * LZW and run-length decoders directly, and the file tests go through a scratch root or a
 * temporary file. The hardware model and the open and sleep hooks are global, so they are set
 * before the decode they affect. Failure cases also check that nothing of an earlier picture is
 * left behind.
 */
#include "graphics/VPicture.h"

#include <gtest/gtest.h>

#include <gif_lib.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VHmiFile.h"
#include "graphics/VBmpHead.h"
#include "graphics/VImageWriters.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"
#include "tests/graphics/GifOut.h"
#include "tests/graphics/ProjectScope.h"

namespace {

using Bytes = testkit::ProjectBuilder::Bytes;
using gifout::giflibLzw;
using gifout::packCodes;
using testkit::ProjectBuilder;
using testproject::ProjectScope;

// Rows end on 4-byte limits: 13 pixels take 4 bytes at 1 bit, 8 at 4 bits, 16 at 8 bits and 28 at
// 16 bits.
size_t strideOf(int w, int bpp) { return ((static_cast<size_t>(w) * bpp + 31) >> 5) << 2; }

// Rows of w x h pixels at bpp, each pixel from f, padding 0.
template <typename F>
Bytes packRows(int w, int h, int bpp, F f) {
  const size_t st = strideOf(w, bpp);
  Bytes b(st * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = f(x, y);
      unsigned char* row = b.data() + st * y;
      // Pixel 0 sits in the lowest bit or nibble, the reverse of a BMP row. The values are or-ed
      // in, which relies on the buffer starting as zeros.
      if (bpp == 1)
        row[x / 8] |= static_cast<unsigned char>((v & 1) << (x % 8));
      else if (bpp == 4)
        row[x / 2] |= static_cast<unsigned char>((v & 0xF) << (x % 2 ? 4 : 0));
      else if (bpp == 8)
        row[x] = static_cast<unsigned char>(v);
      else
        vbytes::storeU16Le(row + 2 * x, static_cast<uint16_t>(v));
    }
  return b;
}

TEST(VPictureRecord, EveryDepthCompressionAndAlphaDecodesToTheSourcePixels) {
  constexpr int kW = 13, kH = 5;
  for (int bpp : {1, 4, 8, 16}) {
    for (int comp : {0, 1, 2}) {
      for (bool alpha : {false, true}) {
        SCOPED_TRACE(testing::Message() << "bpp " << bpp << " compression " << comp << " alpha " << alpha);
        ProjectBuilder::Picture p;
        p.width = kW;
        p.height = kH;
        p.bpp = static_cast<uint8_t>(bpp);
        p.compression = static_cast<uint8_t>(comp);
        // Long runs and varied bytes both, so run-length and LZW see each kind.
        p.pixels = packRows(kW, kH, bpp, [&](int x, int y) {
          // The first six pixels of a row are equal, at 8 bits from 0xC3 up, a range the
          // run-length form cannot store as a plain literal; the rest differ from pixel to pixel.
          const uint32_t v = x < 6 ? 0xC3u + y : static_cast<uint32_t>(x * 7 + y * 3 + 1);
          // At 16 bits the product exceeds the pixel, and packRows keeps its low 16 bits.
          return bpp == 16 ? v * 0x0843u : v & ((1u << bpp) - 1);
        });
        // Entries are 32 bits wide and may pass 16 bits, as 0x0841 * 32 + 1 = 67617 does; they are
        // expected back unchanged. A 16-bit picture has none.
        if (bpp < 16)
          for (uint32_t i = 0; i < (1u << bpp); ++i) p.palette.push_back(0x0841u * i + 1);
        if (alpha)
          for (int i = 0; i < kW * kH; ++i) p.alpha.push_back(static_cast<unsigned char>(i * 5));
        ProjectScope project;
        const uint32_t at = project.add(ProjectBuilder::pictureRecord(p, 16));
        project.open();

        VTmpBgBuf pic;
        // Project and screen have the same depth, so no adaptation takes place and pixels and
        // palette must come back exactly as stored.
        pic.setDepths(16, 16);
        ASSERT_EQ(pic.readBgData(at), 1);
        EXPECT_EQ(pic.width(), kW);
        EXPECT_EQ(pic.height(), kH);
        EXPECT_EQ(pic.bpp(), bpp);
        EXPECT_EQ(pic.stride(), strideOf(kW, bpp));
        ASSERT_EQ(pic.pixelBytes(), p.pixels.size());
        EXPECT_EQ(Bytes(pic.pixels(), pic.pixels() + pic.pixelBytes()), p.pixels);
        ASSERT_EQ(pic.paletteCount(), static_cast<int>(p.palette.size()));
        for (size_t i = 0; i < p.palette.size(); ++i) EXPECT_EQ(pic.palette()[i], p.palette[i]);
        // A record without an alpha plane must give a null pointer, not an empty plane.
        ASSERT_EQ(pic.alpha() != nullptr, alpha);
        if (alpha) {
          EXPECT_TRUE(pic.alpha()->isAlpha());
          EXPECT_EQ(Bytes(pic.alpha()->data(), pic.alpha()->data() + kW * kH), p.alpha);
        }
      }
    }
  }
}

// Bits per pixel and palette entries after the depth adaptation of a record
// of bpp in a project of the given depth, on a screen of the given depth, and
// whether the pixels stay as stored.
struct Shape {
  int bpp, palette;
  bool stored;
};
Shape adapted(int bpp, int project, int screen) {
  // The target is the depth in which the record's colours are expressed: its own bits, or the
  // project's when those are more. A 1-bit picture in an 8-bit project has 8-bit palette entries.
  const int target = std::max(bpp, project);
  // Nothing is converted when the target equals the screen; the stored palette, present only below
  // the target depth, passes through.
  if (target == screen) return {bpp, bpp < target ? 1 << bpp : 0, true};
  if (bpp == 1) return {1, 2, true};                                    // both entries adapted
  if (bpp == 4) return {4, target == 8 && screen == 4 ? 0 : 16, true};  // grey levels need none
  // What is left here is 8 or 16 bits a pixel. The order of these tests matters, since the 1-bit
  // and 4-bit pictures keep their pixels on this screen too.
  if (screen == 4) return {4, 0, false};                                // repacked as levels
  if (target == 8) return {8, 256, true};                               // 8 bits on 16: a new palette
  return {8, 0, false};  // 16 bits, or an 8-bit palette, on 8: grey pixels
}

// The record matrix: bits per pixel x compression x alpha x project depth x
// screen depth. Each compressed form decodes and adapts exactly as the raw
// one; pixels not repacked stay as stored, the alpha plane always does.
TEST(VPictureRecord, MatrixOfDepthsCompressionsAndAlpha) {
  constexpr int kW = 11, kH = 3;
  // Palette adaptation depends on the hardware model, so it is fixed before the loops.
  setHwModelForTest(0);
  for (int bpp : {1, 4, 8, 16})
    for (int project : {4, 8, 16})
      for (int screen : {4, 8, 16})
        for (bool alpha : {false, true}) {
          const int target = std::max(bpp, project);
          const Shape want = adapted(bpp, project, screen);
          // Filled by compression 0, which runs first, and then the reference for the two
          // compressed forms of the same combination.
          Bytes rawPixels;
          std::vector<uint32_t> rawPalette;
          for (int comp : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "bpp " << bpp << ", project " << project << ", screen " << screen
                                            << ", alpha " << alpha << ", compression " << comp);
            ProjectBuilder::Picture p;
            p.width = kW;
            p.height = kH;
            p.bpp = static_cast<uint8_t>(bpp);
            p.compression = static_cast<uint8_t>(comp);
            p.pixels = packRows(kW, kH, bpp, [&](int x, int y) {
              const uint32_t v = x < 5 ? 3u + y : static_cast<uint32_t>(x * 7 + y * 3 + 1);
              return bpp == 16 ? v * 0x0843u : v & ((1u << bpp) - 1);
            });
            // Entries are values at the target depth: a 1-bit picture gets 3 and 12 for a 4-bit
            // target, 40 and 57 for an 8-bit one.
            if (bpp < target)
              for (uint32_t i = 0; i < (1u << bpp); ++i)
                p.palette.push_back(target == 16 ? 0x0841u * i + 1 : target == 8 ? 17 * i + 40 : 9 * i + 3);
            if (alpha)
              for (int i = 0; i < kW * kH; ++i) p.alpha.push_back(static_cast<unsigned char>(i * 5 + 1));
            ProjectScope scope;
            const uint32_t at = scope.add(ProjectBuilder::pictureRecord(p, project));
            scope.open();
            VTmpBgBuf pic;
            pic.setDepths(project, screen);
            ASSERT_EQ(pic.readBgData(at), 1);
            ASSERT_EQ(pic.bpp(), want.bpp);
            EXPECT_EQ(pic.width(), kW);
            EXPECT_EQ(pic.stride(), strideOf(kW, want.bpp));
            ASSERT_EQ(pic.pixelBytes(), strideOf(kW, want.bpp) * kH);
            ASSERT_EQ(pic.paletteCount(), want.palette);
            const Bytes px(pic.pixels(), pic.pixels() + pic.pixelBytes());
            const std::vector<uint32_t> pal(pic.palette(), pic.palette() + pic.paletteCount());
            // Repacked pixels have no expectation of their own here beyond agreeing across
            // compressions; DepthAdaptations checks their values.
            if (want.stored) {
              EXPECT_EQ(px, p.pixels);
            }
            ASSERT_EQ(pic.alpha() != nullptr, alpha);
            if (alpha) {
              EXPECT_EQ(Bytes(pic.alpha()->data(), pic.alpha()->data() + kW * kH), p.alpha);
            }
            if (comp == 0) {
              rawPixels = px;
              rawPalette = pal;
            } else {
              EXPECT_EQ(px, rawPixels);
              EXPECT_EQ(pal, rawPalette);
            }
            // A one-bit picture in an 8-bit project on a 16-bit screen: one-bit
            // pixels, two RGB565 entries (grey 40 and 57).
            if (bpp == 1 && project == 8 && screen == 16) {
              // Grey 40 packs as 5 << 11 | 10 << 5 | 5 = 10565 and grey 57 as 7 << 11 | 14 << 5 |
              // 7 = 14791.
              EXPECT_EQ(pal, (std::vector<uint32_t>{10565, 14791}));
            }
          }
        }
}

TEST(VPictureRecord, FourBitProjectTakesTheFourBytePalette) {
  ProjectBuilder::Picture p;
  p.width = 9;
  p.height = 2;
  p.bpp = 1;
  // Alternating pixels give the row bytes 0xAA and 0, padded to 4. The ninth pixel needs the
  // second byte, so a row taken as one byte would fail.
  p.pixels = packRows(9, 2, 1, [](int x, int) { return x & 1; });
  p.palette = {0x3, 0xC};
  ProjectScope project;
  const uint32_t at = project.add(ProjectBuilder::pictureRecord(p, 4));
  project.open();
  VTmpBgBuf pic;
  pic.setDepths(4, 4);
  ASSERT_EQ(pic.readBgData(at), 1);
  ASSERT_EQ(pic.paletteCount(), 2);
  EXPECT_EQ(pic.palette()[0], 0x3u);
  EXPECT_EQ(pic.palette()[1], 0xCu);
  EXPECT_EQ(Bytes(pic.pixels(), pic.pixels() + pic.pixelBytes()), p.pixels);
}

TEST(VPictureRecord, RecordInMemory) {
  ProjectBuilder::Picture p;
  p.width = 4;
  p.height = 2;
  p.bpp = 8;
  p.compression = 2;
  // Width 4 at 8 bits needs no row padding, so these eight values are the whole pixel block.
  p.pixels = {1, 2, 3, 4, 0xC5, 0xC5, 0xC5, 0};
  const Bytes rec = ProjectBuilder::pictureRecord(p, 8);
  VTmpBgBuf pic;
  pic.setDepths(8, 8);
  // With a memory source the offset given to readBgData counts from the start of the buffer, so
  // this record is at 0.
  pic.setMemSource(rec.data(), rec.size());
  ASSERT_EQ(pic.readBgData(0), 1);
  EXPECT_EQ(Bytes(pic.pixels(), pic.pixels() + pic.pixelBytes()), p.pixels);
  pic.setMemSource(rec.data(), rec.size() - 1);  // the packed pixels cut short
  EXPECT_EQ(pic.readBgData(0), 0);
}

TEST(VPictureRecord, DamagedRecordsDecodeToNothing) {
  ProjectBuilder::Picture p;
  p.width = 8;
  p.height = 8;
  p.bpp = 8;
  p.pixels = Bytes(64, 7);
  p.alpha = Bytes(64, 255);
  const Bytes good = ProjectBuilder::pictureRecord(p, 8);
  struct Case {
    const char* what;
    // Offset in the record header of the bytes to overwrite: 0 is the width, 2 the height, 4 the
    // bits per pixel, 5 the compression, and 8 a 32-bit length.
    size_t pos;
    std::vector<unsigned char> bytes;
    size_t cut;  // bytes kept from the end, 0: all
  };
  const Case cases[] = {
      {"width 0", 0, {0, 0}, 0},
      {"height 0", 2, {0, 0}, 0},
      {"bits per pixel 2", 4, {2}, 0},
      {"compression 4", 5, {4}, 0},
      {"length past the file", 8, {0xFF, 0xFF, 0xFF, 0x7F}, 0},
      {"alpha plane cut short", 0, {}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes rec = good;
    // Each case damages a fresh copy in one way. The last one has no bytes to overwrite and is
    // only shortened.
    std::copy(c.bytes.begin(), c.bytes.end(), rec.begin() + static_cast<long>(c.pos));
    if (c.cut) rec.resize(rec.size() - c.cut);
    ProjectScope project;
    const uint32_t at = project.add(rec);
    project.open();
    VTmpBgBuf pic;
    pic.setDepths(8, 8);
    EXPECT_EQ(pic.readBgData(at), 0);
    // A refused record must leave no partial result: no pixels, no alpha and no palette.
    EXPECT_TRUE(pic.empty());
    EXPECT_EQ(pic.alpha(), nullptr);
    EXPECT_EQ(pic.palette(), nullptr);
  }
  ProjectScope project;
  project.open();
  VTmpBgBuf pic;
  // Only four bytes remain after this offset, too few for a record header whose length field alone
  // starts at byte 8.
  EXPECT_EQ(pic.readBgData(static_cast<unsigned>(project.size()) - 4), 0);
}

TEST(VPictureRecord, DepthAdaptations) {
  struct Case {
    const char* what;
    int project, screen, bpp;
    // Passed to setHwModelForTest; 27 selects an identity palette where 0 gets a grey one.
    uint8_t model;
    std::vector<uint32_t> palette;  // stored (below the target depth)
    std::vector<uint32_t> pixels;   // 3 pixels
    int outBpp;
    std::vector<uint32_t> outPalette;  // expected prefix; empty: none
    std::vector<uint32_t> outPixels;   // expected values of the 3 pixels
  };
  // 25 << 11 | 50 << 5 | 25 = 0xCE59, the grey 200 in RGB565.
  const uint16_t g200 = static_cast<uint16_t>((200 >> 3) << 11 | (200 >> 2) << 5 | (200 >> 3));
  // A source 0 stays 0, while any other value that works out as 0 becomes 1: on 4 bits, 5 >> 4 is
  // 0 and is stored as 1. In the grey palette entries 1 to 3 turn into 1 for the same reason,
  // entry 4 is 1 << 5 = 32 and entry 8 is 0x0841. On 8 bits, 0x0001 is a blue of 8, so its grey is
  // 8 / 3 = 2, and 0xFFFF is 249. Four-bit levels widen by a shift, so level 1 is grey 16, which
  // is 0x1082 in RGB565.
  const Case cases[] = {
      {"1 bit, 8-bit project, 16-bit screen", 8, 16, 1, 0, {2, 200}, {0, 1, 0}, 1, {1, g200}, {0, 1, 0}},
      {"8 bits on 16, model 27: identity", 8, 16, 8, 27, {}, {0, 9, 255}, 8, {0, 1, 2, 3}, {0, 9, 255}},
      {"8 bits on 16, grey palette",
       8,
       16,
       8,
       0,
       {},
       {0, 8, 255},
       8,
       {0, 1, 1, 1, 32, 32, 32, 32, 0x0841},
       {0, 8, 255}},
      {"8 bits on 4: repacked, computed 0 is 1", 8, 4, 8, 0, {}, {0, 5, 255}, 4, {}, {0, 1, 15}},
      {"1 bit, 8-bit project, 4-bit screen", 8, 4, 1, 0, {0, 200}, {1, 0, 1}, 1, {0, 12}, {1, 0, 1}},
      {"4 bits on 8", 4, 8, 4, 0, {}, {0, 3, 15}, 4, {0, 16, 32, 48}, {0, 3, 15}},
      {"4 bits on 16 as grey", 4, 16, 4, 0, {}, {0, 3, 15}, 4, {0, 0x1082}, {0, 3, 15}},
      {"16 bits on 8", 16, 8, 16, 0, {}, {0, 0x0001, 0xFFFF}, 8, {}, {0, 2, 249}},
      {"8-bit palette on 8", 16, 8, 8, 0, {0, 0xFFFF, 0x0001}, {1, 2, 0}, 8, {}, {249, 2, 0}},
      {"16 bits on 4", 16, 4, 16, 0, {}, {0, 0x0001, 0xFFFF}, 4, {}, {0, 1, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the decode, as the palette is built then.
    setHwModelForTest(c.model);
    ProjectBuilder::Picture p;
    p.width = 3;
    p.height = 1;
    p.bpp = static_cast<uint8_t>(c.bpp);
    p.pixels = packRows(3, 1, c.bpp, [&](int x, int) { return c.pixels[x]; });
    p.palette = c.palette;
    ProjectScope project;
    const uint32_t at = project.add(ProjectBuilder::pictureRecord(p, c.project));
    project.open();
    VTmpBgBuf pic;
    pic.setDepths(c.project, c.screen);
    ASSERT_EQ(pic.readBgData(at), 1);
    ASSERT_EQ(pic.bpp(), c.outBpp);
    EXPECT_EQ(pic.stride(), strideOf(3, c.outBpp));
    // The palette pointer must be null exactly when the case expects none, so a leftover palette
    // fails as well as a missing one.
    ASSERT_EQ(pic.palette() != nullptr, !c.outPalette.empty());
    for (size_t i = 0; i < c.outPalette.size(); ++i) EXPECT_EQ(pic.palette()[i], c.outPalette[i]) << i;
    for (int x = 0; x < 3; ++x) {
      const unsigned char* r = pic.pixels();
      // The same bit order as packRows: the lowest bit or nibble is the leftmost pixel.
      uint32_t v = c.outBpp == 1   ? (r[0] >> x) & 1
                   : c.outBpp == 4 ? (r[x / 2] >> (x % 2 ? 4 : 0)) & 0xF
                   : c.outBpp == 8 ? r[x]
                                   : vbytes::loadU16Le(r + 2 * x);
      EXPECT_EQ(v, c.outPixels[x]) << "pixel " << x;
    }
  }
  // The model is global, so the default is put back for the tests that run later.
  setHwModelForTest(0);
}

TEST(VPictureRecord, ColourRulesKeepTheKeyAndNeverComputeZero) {
  EXPECT_EQ(rgbTo565(0, 0, 0), 1);
  // Each channel loses its low bits, 3 for red and blue and 2 for green, so this near-black would
  // pack as 0 and is lifted to 1.
  EXPECT_EQ(rgbTo565(7, 3, 7), 1);
  EXPECT_EQ(rgbTo565(255, 255, 255), 0xFFFF);
  EXPECT_EQ(rgbTo565(0xF8, 0, 0), 0xF800);
  // Going from RGB565 to grey, 0 is not lifted: it is the key and has to survive.
  EXPECT_EQ(rgb565ToGrey(0), 0);
  EXPECT_EQ(rgb565ToGrey(0xFFFF), 249);
  // Full blue widens to 31 << 3 = 248, and the other two channels add nothing to the mean.
  EXPECT_EQ(rgb565ToGrey(0x001F), 248 / 3);
}

// --- LZW and run-length on hand-made streams ------------------------------

std::string lzw(const Bytes& in, size_t outLen) {
  std::vector<unsigned char> out(outLen, 0);  // exact size: ASan sees any overrun
  auto d = std::make_unique<VLzw>();
  const size_t n = d->LZW_Decode(in.data(), in.size(), out.data(), out.size());
  // Only the bytes the decoder counted are returned, so a wrong count shows as a wrong string.
  return std::string(out.begin(), out.begin() + static_cast<long>(n));
}

TEST(VLzw, HandMadeStreams) {
  struct Case {
    const char* what;
    Bytes in;
    size_t outLen;
    std::string want;
  };
  // Code 256 clears the table, 257 ends the stream and 258 is the first free entry. After A and B,
  // 258 stands for "AB", giving "ABAB". A code equal to the entry about to be made means the
  // previous string plus its own first byte, so A, 258 gives "A" and "AA". Code 300 cannot exist
  // yet and ends decoding, with the B after it ignored. In the last case A, AA and AAA would be
  // six bytes, and the output of four cuts the last string.
  const Case cases[] = {
      {"plain", packCodes({{256, 9}, {'A', 9}, {'B', 9}, {258, 9}, {257, 9}}), 16, "ABAB"},
      {"two clear codes", packCodes({{256, 9}, {256, 9}, {'A', 9}, {'B', 9}, {258, 9}, {257, 9}}), 16, "ABAB"},
      {"code equal to the next free one", packCodes({{256, 9}, {'A', 9}, {258, 9}, {257, 9}}), 16, "AAA"},
      {"code above the next free one", packCodes({{256, 9}, {'A', 9}, {300, 9}, {'B', 9}}), 16, "A"},
      {"end code right after clear", packCodes({{256, 9}, {257, 9}}), 16, ""},
      {"input ends without end code", packCodes({{256, 9}, {'A', 9}, {'B', 9}}), 16, "AB"},
      {"output cut at its end", packCodes({{256, 9}, {'A', 9}, {258, 9}, {259, 9}, {257, 9}}), 4, "AAAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lzw(c.in, c.outLen), c.want);
  }
  VLzw d;
  unsigned char b[4] = {};
  // A null input or output gives a count of 0 and is not touched, whatever length comes with it.
  EXPECT_EQ(d.LZW_Decode(nullptr, 4, b, 4), 0u);
  EXPECT_EQ(d.LZW_Decode(b, 4, nullptr, 4), 0u);
}

Bytes noise(size_t n, uint32_t seed, unsigned alphabet) {
  Bytes b(n);
  for (auto& c : b) {
    // A linear congruential step, so the same seed repeats the same data. The byte comes from the
    // upper half, because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    c = static_cast<unsigned char>((seed >> 16) % alphabet);
  }
  return b;
}

TEST(VLzw, FullTablesWithClearCodesRoundTrip) {
  // Wide alphabets fill the table many times over (width growth to 12 bits,
  // the encoder's clear code); a narrow one grows long chains.
  for (unsigned alphabet : {256u, 16u, 2u}) {
    SCOPED_TRACE(alphabet);
    const Bytes data = noise(60000, alphabet, alphabet);
    const Bytes enc = ProjectBuilder::lzwEncode(data);
    const std::string got = lzw(enc, data.size());
    // Compared as a plain truth value, so a mismatch does not print 60000 bytes.
    EXPECT_TRUE(got == std::string(data.begin(), data.end()));
    // A stream cut anywhere decodes to a prefix of the data.
    for (size_t cut : {enc.size() / 3, enc.size() / 2 + 1, enc.size() - 2}) {
      const std::string part = lzw(Bytes(enc.begin(), enc.begin() + static_cast<long>(cut)), data.size());
      EXPECT_EQ(part, std::string(data.begin(), data.begin() + static_cast<long>(part.size())));
      // A shortened stream must also report fewer bytes, not fill up the rest of the output.
      EXPECT_LT(part.size(), data.size());
    }
  }
}

TEST(VLzw, DecodesGiflibsEncoder) {
  for (unsigned alphabet : {256u, 3u}) {
    SCOPED_TRACE(alphabet);
    const Bytes data = noise(200 * 150, alphabet + 7, alphabet);
    // Data coded by a second encoder, so an error shared by ProjectBuilder's encoder and the
    // decoder cannot hide.
    const Bytes enc = giflibLzw(data, 200, 150);
    EXPECT_TRUE(lzw(enc, data.size()) == std::string(data.begin(), data.end()));
  }
}

TEST(VLzw, HostileStreamsEndCleanly) {
  // The count stays within the output and the bytes after it keep their
  // fill, in every build (ASan would see only an overrun of an exact-size
  // buffer). The guard is longer than the longest string a code stands for.
  constexpr size_t kGuard = VLzw::kTableSize + 64;
  constexpr unsigned char kFill = 0xA5;
  // One decoder takes all 299 streams in turn, so table entries left by one damaged stream are
  // still there when the next begins.
  auto d = std::make_unique<VLzw>();
  for (uint32_t seed = 1; seed < 300; ++seed) {
    Bytes in = noise(64 + seed, seed, 256);
    in[0] = 0;  // a clear code first (bits 0..8 = 256)
    in[1] = static_cast<unsigned char>((in[1] & 0xFE) | 1);
    // Lengths run from 0 to 96; seeds 97, 194 and 291 give an output of no bytes at all.
    const size_t outLen = seed % 97;
    std::vector<unsigned char> out(outLen + kGuard, kFill);
    // The decoder is told only outLen, although the buffer is longer by the guard, so any excess
    // write lands in bytes that are checked.
    const size_t n = d->LZW_Decode(in.data(), in.size(), out.data(), outLen);
    ASSERT_LE(n, outLen) << "seed " << seed;
    ASSERT_TRUE(
        std::all_of(out.begin() + static_cast<long>(outLen), out.end(), [](unsigned char c) { return c == kFill; }))
        << "written past the output, seed " << seed;
  }
}

TEST(RleDecode, RunsLiteralsAndPlanes) {
  struct Case {
    const char* what;
    Bytes in;
    int bpp;
    size_t outLen;
    Bytes want;
    size_t used;
  };
  // A byte from 0xC0 up is a run whose length is its low six bits, followed by the value: 0xC3, 9
  // is three nines. The count returned covers the input consumed: 0xFF, 4 asks for 63 bytes, is
  // cut to the 3 that fit and still uses two, leaving the next run unread. A run byte with no
  // value after it is used up but writes nothing.
  const Case cases[] = {
      {"literals and a run", {1, 0xC3, 9, 2}, 8, 5, {1, 9, 9, 9, 2}, 4},
      {"a 0xC0 run writes nothing, uses two bytes", {0xC0, 5, 7}, 8, 1, {7}, 3},
      {"a literal 0xC0 and above is a run of one", {0xC1, 0xC0, 0xC1, 0xFF}, 8, 2, {0xC0, 0xFF}, 4},
      {"a run cut at the end", {0xFF, 4, 0xC2, 6}, 8, 3, {4, 4, 4}, 2},
      {"input ends first: rest stays 0", {0xC2, 6}, 8, 4, {6, 6, 0, 0}, 2},
      {"a run without its byte", {3, 0xC5}, 8, 3, {3, 0, 0}, 2},
      {"16 bits: high plane into odd bytes, then low",
       {0xC8, 0xAB, 0xC8, 0xCD},
       16,
       16,
       {0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> out(c.outLen, 0);
    EXPECT_EQ(rleDecode(c.in.data(), c.in.size(), out.data(), out.size(), c.bpp), c.used);
    EXPECT_EQ(Bytes(out.begin(), out.end()), c.want);
  }
  // The 16-bit 4 x 2 picture: 8 high bytes, then 8 low bytes.
  const Bytes px = packRows(4, 2, 16, [](int x, int y) { return static_cast<uint32_t>(0x1100 * (x + 1) + y + 1); });
  const Bytes enc = ProjectBuilder::rleEncode(px, 16);
  std::vector<unsigned char> out(16, 0);
  EXPECT_EQ(rleDecode(enc.data(), enc.size(), out.data(), out.size(), 16), enc.size());
  EXPECT_EQ(Bytes(out.begin(), out.end()), px);
}

// --- External files -------------------------------------------------------

Bytes bmpFile(int w, int h, int bitCount, const std::vector<uint32_t>& palette, const Bytes& rows,
              uint32_t extraHead = 0) {
  VBmpFileHead fh;
  VBmpInfoHead ih;
  // The info header begins with its own size. The extra bytes are included, so a reader that
  // assumes 40 bytes would look for the palette in the wrong place.
  vbytes::storeU32Le(ih.raw, VBmpInfoHead::kSize + extraHead);
  ih.setWidth(w);
  ih.setHeight(h);
  ih.setBitCount(static_cast<uint16_t>(bitCount));
  // Offset 32 holds the number of palette colours.
  vbytes::storeU32Le(ih.raw + 32, static_cast<uint32_t>(palette.size()));
  // 54 is the 14-byte file header plus the 40-byte info header, and the palette takes 4 bytes a
  // colour.
  fh.setPixelOffset(static_cast<uint32_t>(54 + extraHead + 4 * palette.size()));
  Bytes b(fh.raw, fh.raw + 14);
  b.reserve(54 + extraHead + 4 * palette.size() + rows.size());
  b.insert(b.end(), ih.raw, ih.raw + 40);
  b.insert(b.end(), extraHead, 0);
  // Low byte first, so a colour written as 0xRRGGBB lands in the file as blue, green, red, 0.
  for (uint32_t c : palette)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(c >> (8 * i)));
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

FILE* memFile(const Bytes& b) {
  FILE* f = std::tmpfile();
  std::fwrite(b.data(), 1, b.size(), f);
  // Writing left the position at the end; without this the reader would find no data.
  std::rewind(f);
  return f;
}

int loadBmpBytes(VTmpBgBuf& pic, const Bytes& b) {
  FILE* f = memFile(b);
  const int r = pic.loadBmp(f);
  // The stream stays the caller's: loadBmp reads from it and must leave it open for this close, on
  // failure too.
  std::fclose(f);
  return r;
}

TEST(VPictureFiles, BmpRowsPalettesAndDepths) {
  // 3 x 2 at 24 bits, bottom-up: black, red, white over green, blue, grey.
  Bytes rows24 = {0, 0xFF, 0, 0xFF, 0, 0, 0x80, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0};
  VTmpBgBuf pic;
  pic.setDepths(16, 16);
  ASSERT_EQ(loadBmpBytes(pic, bmpFile(3, 2, 24, {}, rows24)), 1);
  ASSERT_EQ(pic.width(), 3);
  ASSERT_EQ(pic.bpp(), 16);
  const uint16_t want16[6] = {1, 0xF800, 0xFFFF, 0x07E0, 0x001F, rgbTo565(0x80, 0x80, 0x80)};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(vbytes::loadU16Le(pic.pixels() + pic.stride() * (i / 3) + 2 * (i % 3)), want16[i]) << i;

  // The same on an 8-bit screen: grey, black as 1, inside an 8-bit stride.
  pic.setDepths(8, 8);
  ASSERT_EQ(loadBmpBytes(pic, bmpFile(3, 2, 24, {}, rows24)), 1);
  // Three pixels at 8 bits are padded to 4 bytes, half of what two-byte pixels would need.
  EXPECT_EQ(pic.stride(), 4);
  EXPECT_EQ(pic.pixelBytes(), 8u);
  EXPECT_EQ(pic.pixels()[0], 1);
  EXPECT_EQ(pic.pixels()[2], 249);

  // 8 bits, a two-colour palette, a 108-byte header, top-down.
  Bytes rows8 = {1, 0, 5, 0, 0, 1, 1, 0};
  pic.setDepths(16, 16);
  // The negative height marks the rows as stored from the top, and 68 extra bytes make the info
  // header 108 long.
  ASSERT_EQ(loadBmpBytes(pic, bmpFile(3, -2, 8, {0x0000FF, 0xFF0000}, rows8, 68)), 1);
  const uint16_t want8[6] = {0xF800, 0x001F, 1, 0x001F, 0xF800, 0xF800};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(vbytes::loadU16Le(pic.pixels() + pic.stride() * (i / 3) + 2 * (i % 3)), want8[i]) << i;

  // 1 and 4 bits, most significant first.
  ASSERT_EQ(loadBmpBytes(pic, bmpFile(3, 1, 1, {0, 0xFFFFFF}, {0xA0, 0, 0, 0})), 1);
  EXPECT_EQ(vbytes::loadU16Le(pic.pixels() + 0), 0xFFFF);
  EXPECT_EQ(vbytes::loadU16Le(pic.pixels() + 2), 1);
  EXPECT_EQ(vbytes::loadU16Le(pic.pixels() + 4), 0xFFFF);
  // 0x10 has the first pixel in its high nibble: 1, white, and then 0, black.
  ASSERT_EQ(loadBmpBytes(pic, bmpFile(2, 1, 4, {0, 0xFFFFFF}, {0x10, 0, 0, 0})), 1);
  EXPECT_EQ(vbytes::loadU16Le(pic.pixels() + 0), 0xFFFF);
  EXPECT_EQ(vbytes::loadU16Le(pic.pixels() + 2), 1);

  struct Bad {
    const char* what;
    Bytes file;
  };
  Bytes cut = bmpFile(3, 2, 24, {}, rows24);
  // The byte lost is only padding of the last row, yet the file is refused: every row must be
  // there in full.
  cut.resize(cut.size() - 1);
  Bytes headOnly = bmpFile(3, 2, 24, {}, {});
  // Thirty bytes end inside the 40-byte info header.
  headOnly.resize(30);
  // The huge case claims 3.6 billion pixels, more than a signed 32-bit count can hold, while the
  // file carries 24 bytes of rows.
  const Bad bad[] = {
      {"width 0", bmpFile(0, 2, 24, {}, rows24)},
      {"height 0", bmpFile(3, 0, 24, {}, rows24)},
      {"rows past the end", cut},
      {"header cut", headOnly},
      {"16 bits", bmpFile(1, 1, 16, {}, {0, 0, 0, 0})},
      {"huge", bmpFile(60000, 60000, 24, {}, rows24)},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    EXPECT_EQ(loadBmpBytes(pic, b.file), 0);
    // The picture still held a good image before the first case, so this also shows that a failed
    // load drops the old one.
    EXPECT_TRUE(pic.empty());
  }
}

class VPictureDisk : public PanelRootFixture {};

// An 8 x 8 JPEG of components channels, every sample value, from in; tune
// changes the defaults before compression starts.
template <typename Tune>
void writeFlatJpeg(const std::string& path, int components, J_COLOR_SPACE in, unsigned char value, Tune tune) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // A fatal assertion here ends only this helper, so a caller that must stop as well wraps the
  // call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  // The error manager has to be in place before the compressor is created, since creation can
  // already report errors.
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = 8;
  c.image_height = 8;
  c.input_components = components;
  c.in_color_space = in;
  // The defaults depend on the input colour space and components, so those are set first. Changes
  // by tune come after, or they would be overwritten.
  jpeg_set_defaults(&c);
  tune(c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> line(static_cast<size_t>(8 * components), value);
  // The library advances next_scanline with each line written; the same line serves all eight.
  while (c.next_scanline < 8) {
    JSAMPROW r = line.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

TEST_F(VPictureDisk, JpegColourGreyAndBroken) {
  constexpr int kW = 16, kH = 8;
  std::vector<unsigned char> rgb(kW * kH * 3);
  for (int i = 0; i < kW * kH; ++i) {
    // The left half stays black and the right half is red, with green and blue left at 0.
    const bool red = i % kW >= kW / 2;
    rgb[3 * i] = red ? 255 : 0;
  }
  const std::string colour = path("c.jpg");
  ASSERT_EQ(write_JPEG_file(colour.c_str(), 95, rgb.data(), kW, kH), 1);
  VTmpBgBuf pic;
  pic.setDepths(16, 16);
  ASSERT_EQ(pic.loadJpg(colour.c_str()), 1);
  EXPECT_EQ(pic.width(), kW);
  EXPECT_EQ(pic.height(), kH);
  EXPECT_EQ(vbytes::loadU16Le(pic.pixels() + 2 * 1), 1);  // black stored as 1
  // JPEG is lossy, so for the red pixel only the five red bits are compared.
  EXPECT_EQ(vbytes::loadU16Le(pic.pixels() + 2 * (kW - 2)) & 0xF800, 0xF800);

  // A one-component file is read through RGB output.
  const std::string grey = path("g.jpg");
  ASSERT_NO_FATAL_FAILURE(
      writeFlatJpeg(grey, 1, JCS_GRAYSCALE, 200, [](jpeg_compress_struct& c) { jpeg_set_quality(&c, 95, TRUE); }));
  pic.setDepths(8, 8);
  ASSERT_EQ(pic.loadJpg(grey.c_str()), 1);
  EXPECT_EQ(pic.stride(), 8);
  // Index 9 is the second pixel of the second row at stride 8. A sample of 200 gives about grey
  // 200, within the 4 allowed.
  EXPECT_NEAR(pic.pixels()[9], 198, 4);

  // Broken: the header of a JPEG and then rubbish.
  std::string bytes = readFile("c.jpg");
  // Enough is kept for the file to begin like a JPEG, so the failure comes during decoding and not
  // from an unknown kind.
  bytes.resize(20);
  bytes += std::string(40, '\x55');
  writeFile("bad.jpg", bytes);
  EXPECT_EQ(pic.loadJpg(path("bad.jpg").c_str()), 0);
  EXPECT_TRUE(pic.empty());
  EXPECT_EQ(pic.loadJpg(path("none.jpg").c_str()), 0);
}

// A GIF of a 5 x 4 screen and one 4 x 3 frame at (3, 2), partly off the
// screen, with a graphic control block naming transparent index 2.
Bytes gifWithFrame(bool interlaced) {
  std::vector<GifByteType> out;
  int err = 0;
  GifFileType* g = gifout::openInto(out, &err);
  GifColorType cols[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, cols);
  // The graphic control block belongs to the 89a version, and the version is written with the
  // screen descriptor, so it is chosen before that call.
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, 5, 4, 2, 0, map);
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 2;
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  // Of the frame's 4 x 3 pixels only the left two columns of the upper two rows fall on the 5 x 4
  // screen.
  EGifPutImageDesc(g, 3, 2, 4, 3, interlaced, nullptr);
  // Lines go in stored order: interlaced rows 0, 2, 1.
  for (int y : interlaced ? std::vector<int>{0, 2, 1} : std::vector<int>{0, 1, 2}) {
    // The first index is the row's own number, which tells the rows apart once they are put in
    // order. The visible part is 0, 1 over 1, 1, the same whether interlaced or not.
    GifPixelType line[4] = {static_cast<GifPixelType>(y), 1, 2, 3};
    EGifPutLine(g, line, 4);
  }
  // Closing writes the trailer, so out is complete only from here on. The colour map stays ours to
  // free, as giflib works with its own copy.
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return Bytes(out.begin(), out.end());
}

TEST_F(VPictureDisk, GifFirstImageClippedToItsScreen) {
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    const Bytes gif = gifWithFrame(interlaced);
    ProjectScope project;
    const uint32_t at = project.add(ProjectBuilder::gifPictureRecord(5, 4, gif));
    project.open();
    VTmpBgBuf pic;
    pic.setDepths(16, 16);
    ASSERT_EQ(pic.readBgData(at), 1);
    ASSERT_EQ(pic.width(), 5);
    ASSERT_EQ(pic.height(), 4);
    // Five pixels of two bytes; px below relies on this row length.
    EXPECT_EQ(pic.stride(), 10);  // not padded
    ASSERT_EQ(pic.pixelBytes(), 40u);
    auto px = [&](int x, int y) { return vbytes::loadU16Le(pic.pixels() + 10 * y + 2 * x); };
    EXPECT_EQ(px(0, 0), 0);       // outside the frame
    EXPECT_EQ(px(3, 2), 1);       // index 0: black as 1
    EXPECT_EQ(px(4, 2), 0xF800);  // index 1
    EXPECT_EQ(px(3, 3), 0xF800);  // index 1 on row 1
  }
  // The same bytes as a file on the card, by an external record.
  writeFile("disk/sd/p.gif",
            std::string(reinterpret_cast<const char*>(gifWithFrame(false).data()), gifWithFrame(false).size()));
  ProjectScope project;
  const uint32_t at = project.add(ProjectBuilder::exflRecord(1, "p.gif"));
  project.open();
  VTmpBgBuf pic;
  pic.setDepths(8, 8);
  ASSERT_EQ(pic.readBgData(at), 1);
  EXPECT_EQ(pic.stride(), 5);
  // Row 2, column 4. The mean comes from the map's full channels, 85; going through RGB565 first
  // would give 248 / 3 = 82.
  EXPECT_EQ(pic.pixels()[5 * 2 + 4], 255 / 3);  // red as grey
  // A GIF cut inside its image keeps nothing.
  Bytes cut = gifWithFrame(false);
  // Six bytes take away the trailer and the end of the image data, so the frame cannot be
  // completed.
  cut.resize(cut.size() - 6);
  ProjectScope p2;
  const uint32_t at2 = p2.add(ProjectBuilder::gifPictureRecord(5, 4, cut));
  p2.open();
  // The picture still holds the good GIF read above, which this failed read must clear.
  EXPECT_EQ(pic.readBgData(at2), 0);
  EXPECT_TRUE(pic.empty());
}

TEST(VPictureRecord, GifRecordIgnoresItsBitsPerPixelByte) {
  for (unsigned char bpp : {0, 2, 8, 255}) {
    SCOPED_TRACE(static_cast<int>(bpp));
    Bytes rec = ProjectBuilder::gifPictureRecord(5, 4, gifWithFrame(false));
    // Byte 4 is the bits-per-pixel field; an ordinary record with 2 there is refused, a GIF record
    // is not.
    rec[4] = bpp;
    ProjectScope project;
    const uint32_t at = project.add(rec);
    project.open();
    VTmpBgBuf pic;
    pic.setDepths(16, 16);
    ASSERT_EQ(pic.readBgData(at), 1);
    EXPECT_EQ(pic.width(), 5);
    EXPECT_EQ(pic.bpp(), 16);
    EXPECT_EQ(vbytes::loadU16Le(pic.pixels() + 10 * 2 + 2 * 4), 0xF800);
  }
}

// An 8 x 8 JPEG of four components, stored as CMYK or YCCK, with a JFIF
// marker so that it passes for a JPEG by its magic.
void writeFourComponentJpeg(const std::string& path, J_COLOR_SPACE stored) {
  writeFlatJpeg(path, 4, JCS_CMYK, 90, [stored](jpeg_compress_struct& c) {
    jpeg_set_colorspace(&c, stored);
    // This has to follow jpeg_set_colorspace, which switches the JFIF marker off for these colour
    // spaces.
    c.write_JFIF_header = TRUE;
  });
}

// The hook functions take no context, so they report through these globals; a test resets them
// before the reads it counts.
int g_opens = 0;
std::vector<uint32_t> g_sleeps;
FILE* countingOpen(const char* path) {
  ++g_opens;
  return std::fopen(path, "rb");
}
void recordSleep(uint32_t ms) { g_sleeps.push_back(ms); }
// The file is gone again right after this open.
FILE* openThenRemove(const char* path) {
  ++g_opens;
  FILE* f = std::fopen(path, "rb");
  // The open handle stays readable after the name is removed, so the first look at the file
  // succeeds and only a second open by name fails.
  std::remove(path);
  return f;
}

TEST_F(VPictureDisk, FourComponentJpegsAreRefused) {
  // Writing an empty file first makes sure the folder exists, because writeFlatJpeg opens its file
  // with plain fopen.
  writeFile("disk/sd/k.jpg", "");
  for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
    SCOPED_TRACE(stored);
    writeFourComponentJpeg(path("disk/sd/k.jpg"), stored);
    ProjectScope project;
    const uint32_t at = project.add(ProjectBuilder::exflRecord(1, "k.jpg"));
    project.open();
    VTmpBgBuf pic;
    pic.setDepths(16, 16);
    EXPECT_EQ(pic.readBgData(at), 0);
    EXPECT_TRUE(pic.empty());
    // The direct load is tried as well as the record, so the refusal does not depend on the path
    // taken to the decoder.
    EXPECT_EQ(pic.loadJpg(path("disk/sd/k.jpg").c_str()), 0);
    EXPECT_TRUE(pic.empty());
  }
}

// The decoder opens a JPEG again by its name: a file gone by then gives an
// empty picture.
TEST_F(VPictureDisk, JpegGoneBeforeItsDecodeIsEmpty) {
  writeFile("disk/sd/v.jpg", "");
  std::vector<unsigned char> rgb(4 * 4 * 3, 200);
  ASSERT_EQ(write_JPEG_file(path("disk/sd/v.jpg").c_str(), 90, rgb.data(), 4, 4), 1);
  const PictureOpenFn oldOpen = setPictureOpenHook(openThenRemove);
  g_opens = 0;
  ProjectScope project;
  const uint32_t at = project.add(ProjectBuilder::exflRecord(1, "v.jpg"));
  project.open();
  VTmpBgBuf pic;
  pic.setDepths(16, 16);
  EXPECT_EQ(pic.readBgData(at), 0);
  EXPECT_TRUE(pic.empty());
  // The hook sees one open only. The later open by name does not pass through it, and its failure
  // does not start the attempts over.
  EXPECT_EQ(g_opens, 1);
  EXPECT_FALSE(exists("disk/sd/v.jpg"));
  setPictureOpenHook(oldOpen);
}

TEST_F(VPictureDisk, ExternalRecords) {
  // One row of red and white in blue, green, red order, with two bytes of padding.
  const Bytes bmp = bmpFile(2, 1, 24, {}, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
  writeFile("disk/sd/a.bmp", std::string(bmp.begin(), bmp.end()));
  writeFile("disk/usb2/dir/b.bmp", std::string(bmp.begin(), bmp.end()));
  writeFile("disk/sd/x.txt", "just some text here");
  const PictureOpenFn oldOpen = setPictureOpenHook(countingOpen);
  const PanelSleepFn oldSleep = setPanelSleepHook(recordSleep);
  // 32 characters leave no room for the terminating zero in the record's name field.
  std::string longName(32, 'a');
  struct Case {
    const char* what;
    uint32_t storage;
    std::string name;
    int result, opens;
  };
  // The storage code is read from its low three bits as a signed number: 9 is 1001 in binary and
  // counts as 1, while 5 is 101 and counts as -3, which is refused. Bad codes and names are
  // refused before any open, hence 0 opens. A file that opens but is of no known kind is not tried
  // again; only a failed open is repeated.
  const Case cases[] = {
      {"sd", 1, "a.bmp", 1, 1},
      {"usb2 subfolder", 3, "dir/b.bmp", 1, 1},
      {"storage code 9 is 1", 9, "a.bmp", 1, 1},
      {"storage code 0", 0, "a.bmp", 0, 0},
      {"storage code 5", 5, "a.bmp", 0, 0},
      {"unknown kind", 1, "x.txt", 0, 1},
      {"missing file: seven attempts", 1, "none.bmp", 0, 7},
      {"parent component", 1, "../sd/a.bmp", 0, 0},
      {"absolute", 1, "/disk/sd/a.bmp", 0, 0},
      {"name without its end", 1, longName, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_opens = 0;
    g_sleeps.clear();
    ProjectScope project;
    const uint32_t at = project.add(ProjectBuilder::exflRecord(c.storage, c.name));
    project.open();
    VTmpBgBuf pic;
    pic.setDepths(16, 16);
    EXPECT_EQ(pic.readBgData(at), c.result);
    EXPECT_EQ(g_opens, c.opens);
    if (c.result) {
      // The first pixel is red, which shows that the right file was decoded, not merely opened.
      EXPECT_EQ(vbytes::loadU16Le(pic.pixels()), 0xF800);
    }
    if (c.opens == 7) {
      // Each of the seven failed attempts is followed by a sleep of 10, the last one included.
      EXPECT_EQ(g_sleeps, std::vector<uint32_t>(7, 10));
    }
  }
  // The hooks are global, so the earlier ones are put back for later tests.
  setPictureOpenHook(oldOpen);
  setPanelSleepHook(oldSleep);
}

TEST(VExFileInf, LoadFileName) {
  VExFileInf ex{};
  // The mark sits at byte 4, the storage code at 8 and the name from 12 on.
  std::memcpy(ex.raw + 4, "exfl", 4);
  EXPECT_TRUE(ex.isValid());
  vbytes::storeU32Le(ex.raw + 8, 2);
  // Only the seven letters are copied; the zero that ends the name comes from the initialiser of
  // ex.
  std::memcpy(ex.raw + 12, "pic.jpg", 7);
  char buf[VExFileInf::kPathMax];
  ASSERT_EQ(ex.loadFileName(buf), 1);
  EXPECT_STREQ(buf, "/disk/usb1/pic.jpg");
  vbytes::storeU32Le(ex.raw + 8, 4);  // -4 as three signed bits
  EXPECT_EQ(ex.loadFileName(buf), 0);
  // On failure the buffer is emptied, so the path from the earlier call cannot be used by mistake.
  EXPECT_STREQ(buf, "");
}

}  // namespace
