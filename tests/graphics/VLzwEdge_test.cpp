// LZW_Decode on the edge streams of a GIF encoder (giflib's, the raster
// data of one 8-bit image) and on streams damaged at known codes: each must
// decode to the encoder's input, or end with exactly the bytes before the
// damage and leave the rest of the output 0.
#include "graphics/VPicture.h"

#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/VBytes.h"
#include "testkit/ProjectBuilder.h"
#include "tests/graphics/GifOut.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Codes = std::vector<std::pair<unsigned, int>>;  // code, width in bits

constexpr unsigned kClear = 256, kEnd = 257, kFirst = 258, kTable = 4096;

Bytes noise(size_t n, uint32_t seed) {
  Bytes b(n);
  for (auto& c : b) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<unsigned char>(seed >> 16);
  }
  return b;
}

// The raster LZW bytes of a one-row 8-bit GIF of the pixels.
Bytes giflibLzw(const Bytes& px) { return gifout::giflibLzw(px, static_cast<int>(px.size()), 1); }

// The codes of a stream as a GIF decoder reads them, with the decoder's
// next free code and output length before each; only string lengths are
// kept, so it cannot share the decoder's faults.
struct Walk {
  Codes codes;
  std::vector<unsigned> nextAt;
  std::vector<size_t> outAt;
  int kwkwk = 0, doubleClears = 0, clears = 0, maxWidth = 0;
  unsigned maxNext = 0;
};
Walk walk(const Bytes& s) {
  Walk r;
  std::vector<size_t> len(kTable, 1);
  uint64_t bit = 0;
  int width = 9;
  unsigned next = kFirst, prev = 0;
  bool afterClear = false;
  size_t out = 0;
  while (bit + static_cast<uint64_t>(width) <= s.size() * 8ull) {
    unsigned code = 0;
    for (int k = 0; k < width; ++k, ++bit) code |= ((s[bit / 8] >> (bit % 8)) & 1u) << k;
    r.codes.push_back({code, width});
    r.nextAt.push_back(next);
    r.outAt.push_back(out);
    if (code == kEnd) break;
    if (code == kClear) {
      r.doubleClears += afterClear && r.codes.size() > 1 && r.codes[r.codes.size() - 2].first == kClear;
      ++r.clears;
      width = 9;
      next = kFirst;
      afterClear = true;
      continue;
    }
    if (!afterClear && next < kTable) {
      r.kwkwk += code == next;
      len[next] = len[prev] + 1;
      ++next;
      if ((next == 512 || next == 1024 || next == 2048) && width < 12) ++width;
    }
    out += len[code];
    afterClear = false;
    prev = code;
    r.maxNext = std::max(r.maxNext, next);
    r.maxWidth = std::max(r.maxWidth, width);
  }
  return r;
}

// Decodes into an output of exactly outLen bytes (ASan sees any overrun),
// expecting every byte past the returned count to be 0.
std::string decode(const Bytes& in, size_t outLen) {
  std::vector<unsigned char> out(outLen, 0);
  auto d = std::make_unique<VLzw>();
  const size_t n = d->LZW_Decode(in.data(), in.size(), out.data(), out.size());
  EXPECT_LE(n, outLen);
  for (size_t i = n; i < outLen; ++i)
    if (out[i] != 0) {
      ADD_FAILURE() << "byte " << i << " written past the returned count " << n;
      break;
    }
  return std::string(out.begin(), out.begin() + static_cast<long>(n));
}

std::string str(const Bytes& b, size_t from, size_t to) {
  return std::string(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// An extra clear code after every clear code of the stream.
Bytes doubledClears(const Walk& w) {
  Codes c;
  for (auto cw : w.codes) {
    c.push_back(cw);
    if (cw.first == kClear) c.push_back({kClear, 9});
  }
  return gifout::packCodes(c);
}

// Index of the encoder's first clear after the stream's start, or 0.
size_t midClear(const Walk& w) {
  for (size_t i = 1; i < w.codes.size(); ++i)
    if (w.codes[i].first == kClear) return i;
  return 0;
}

TEST(VLzwEdge, GiflibsEdgeStreamsDecodeToTheirInput) {
  const Bytes run(6000, 7);             // every table code is the next free one
  const Bytes growth = noise(3300, 1);  // through 512, 1024 and 2048, no clear
  const Bytes full = noise(9000, 2);    // table full, the encoder's clear, again
  const Walk wRun = walk(giflibLzw(run)), wGrowth = walk(giflibLzw(growth)), wFull = walk(giflibLzw(full));
  ASSERT_GT(wRun.kwkwk, 100);
  ASSERT_EQ(wGrowth.maxWidth, 12);
  ASSERT_EQ(wGrowth.clears, 1);
  ASSERT_EQ(wFull.maxNext, kTable - 1);  // giflib clears one entry short of 4096
  ASSERT_GE(wFull.clears, 2);
  const Bytes twice = doubledClears(wFull);
  ASSERT_EQ(walk(twice).doubleClears, wFull.clears);

  struct Case {
    const char* what;
    Bytes in;
    const Bytes& want;
  };
  const Case cases[] = {
      {"a run of one value", giflibLzw(run), run},
      {"width growth at 512, 1024, 2048", giflibLzw(growth), growth},
      {"full table and the encoder's clear", giflibLzw(full), full},
      {"two clear codes in a row", twice, full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(decode(c.in, c.want.size()) == std::string(c.want.begin(), c.want.end()));
  }
}

TEST(VLzwEdge, FullTableWithoutClearKeepsDecoding) {
  // The encoder's stream up to its first clear fills the table to 4095; a
  // later encoder may defer the clear: the next code still defines entry
  // 4095, after that nothing is added and codes stay 12 bits wide.
  const Bytes data = noise(9000, 2);
  const Walk w = walk(giflibLzw(data));
  const size_t clear = midClear(w);
  ASSERT_GT(clear, 0u);
  const size_t p = w.outAt[clear], lastStart = w.outAt[clear - 1];
  Codes c(w.codes.begin(), w.codes.begin() + static_cast<long>(clear));
  for (unsigned code : {unsigned{'x'}, unsigned{'y'}, kTable - 1, unsigned{'z'}, kEnd}) c.push_back({code, 12});
  const std::string want = str(data, 0, p) + "xy" + str(data, lastStart, p) + "x" + "z";
  EXPECT_EQ(decode(gifout::packCodes(c), p + 64), want);
}

TEST(VLzwEdge, DamagedStreamsEndWithWhatWasWritten) {
  const Bytes data = noise(9000, 2);
  const Walk w = walk(giflibLzw(data));
  const size_t clear = midClear(w);
  ASSERT_GT(clear, 0u);
  size_t at10 = 0, at12 = 0;  // a code well after the growth to 10 and to 12 bits
  for (size_t i = 0; i < clear; ++i) {
    if (!at10 && w.codes[i].second == 10) at10 = i + 7;
    if (!at12 && w.codes[i].second == 12) at12 = i + 7;
  }
  ASSERT_TRUE(at10 && at12);
  auto replaced = [&](size_t i, unsigned code) {
    Codes c = w.codes;
    c[i].first = code;
    return gifout::packCodes(c);
  };
  auto upTo = [&](size_t i, Codes tail) {
    Codes c(w.codes.begin(), w.codes.begin() + static_cast<long>(i));
    c.insert(c.end(), tail.begin(), tail.end());
    return gifout::packCodes(c);
  };
  const unsigned lit = w.codes[clear + 1].first;
  struct Case {
    const char* what;
    Bytes in;
    std::string want;
  };
  const Case cases[] = {
      {"next free code + 1 at 10 bits", replaced(at10, w.nextAt[at10] + 1), str(data, 0, w.outAt[at10])},
      {"code 4095 at 12 bits before the table holds it", replaced(at12, kTable - 1), str(data, 0, w.outAt[at12])},
      {"the end code mid-table", replaced(at10, kEnd), str(data, 0, w.outAt[at10])},
      {"a code of the table before the clear", upTo(clear + 2, {{400, 9}}), str(data, 0, w.outAt[clear]) + char(lit)},
      {"a table code right after the clear", upTo(clear + 1, {{kFirst, 9}, {'a', 9}}), str(data, 0, w.outAt[clear])},
      {"input ending inside a 12-bit code", upTo(at12, {{0xABC, 5}}), str(data, 0, w.outAt[at12])},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(decode(c.in, data.size()) == c.want);
  }
}

// Record headers against what their data can fill: rows of more than a
// u16 stride, or more rows than the pixel data can decode to, give an empty
// picture without the allocation; the largest ones that fit still decode.
TEST(VPictureRecordBounds, HeadersBeyondTheirDataStayEmpty) {
  using testkit::ProjectBuilder;
  auto record = [](uint16_t w, uint16_t h, uint8_t bpp, uint8_t comp, const Bytes& px) {
    ProjectBuilder::Picture p;
    p.width = w;
    p.height = h;
    p.bpp = bpp;
    p.compression = comp;
    p.pixels = px;
    return ProjectBuilder::pictureRecord(p, 16);
  };
  // A record whose header claims w x h over the data of a smaller one.
  auto claim = [](Bytes r, uint16_t w, uint16_t h) {
    vbytes::storeU16Le(r.data(), w);
    vbytes::storeU16Le(r.data() + 2, h);
    return r;
  };
  Bytes rawShort = record(8, 8, 8, 0, Bytes(64, 9));
  vbytes::storeU32Le(rawShort.data() + 8, 32);
  rawShort.resize(12 + 32);
  struct Case {
    const char* what;
    Bytes rec;
    int stride;  // 0: empty
  };
  const Case cases[] = {
      {"16 bits, 32766 wide", record(32766, 1, 16, 0, Bytes(65532, 3)), 65532},
      {"16 bits, 32767 wide", claim(record(32766, 1, 16, 0, Bytes(65536, 3)), 32767, 1), 0},
      {"LZW run filling 256 rows", record(256, 256, 8, 1, Bytes(65536, 5)), 256},
      {"LZW of 2 bytes as 4096 rows", claim(record(2, 1, 8, 1, Bytes(4, 5)), 4096, 4096), 0},
      {"one run as 4096 rows", claim(record(2, 1, 8, 2, Bytes(4, 5)), 4096, 4096), 0},
      {"raw data of half the rows", rawShort, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VTmpBgBuf pic;
    pic.setMemSource(c.rec.data(), c.rec.size());
    pic.setDepths(16, 16);
    EXPECT_EQ(pic.readBgData(0), c.stride ? 1 : 0);
    EXPECT_EQ(pic.stride(), c.stride);
    EXPECT_EQ(pic.empty(), c.stride == 0);
  }
}

// A GIF of a w x 1 screen with one 1 x 1 image.
Bytes wideGif(int w) {
  std::vector<GifByteType> out;
  int err = 0;
  GifFileType* g = gifout::openInto(out, &err);
  GifColorType cols[2] = {{0, 0, 0}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(2, cols);
  EGifPutScreenDesc(g, w, 1, 1, 0, map);
  EGifPutImageDesc(g, 0, 0, 1, 1, false, nullptr);
  GifPixelType px = 1;
  EGifPutLine(g, &px, 1);
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return Bytes(out.begin(), out.end());
}

// A 24-bit BMP of w x 1 grey pixels.
Bytes wideBmp(uint32_t w) {
  const uint32_t row = ((w * 24 + 31) >> 5) << 2;
  Bytes b(54 + row, 0x40);
  std::fill(b.begin(), b.begin() + 54, 0);
  b[0] = 'B';
  b[1] = 'M';
  vbytes::storeU32Le(b.data() + 2, static_cast<uint32_t>(b.size()));
  vbytes::storeU32Le(b.data() + 10, 54);
  vbytes::storeU32Le(b.data() + 14, 40);
  vbytes::storeU32Le(b.data() + 18, w);
  vbytes::storeU32Le(b.data() + 22, 1);
  vbytes::storeU16Le(b.data() + 26, 1);
  vbytes::storeU16Le(b.data() + 28, 24);
  return b;
}

TEST(VPictureRecordBounds, FilesWiderThanAStrideStayEmpty) {
  struct Case {
    const char* what;
    Bytes file;
    bool gif;
    int stride;  // at 16 bits; 0: empty
  };
  const Case cases[] = {
      {"GIF 32767 wide", wideGif(32767), true, 65534},
      {"GIF 32768 wide", wideGif(32768), true, 0},
      {"BMP 32766 wide", wideBmp(32766), false, 65532},
      {"BMP 32767 wide", wideBmp(32767), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(c.file.data(), 1, c.file.size(), f), c.file.size());
    VTmpBgBuf pic;
    pic.setDepths(16, 16);
    EXPECT_EQ(c.gif ? pic.loadGif(f, 0, 0) : pic.loadBmp(f), c.stride ? 1 : 0);
    EXPECT_EQ(pic.stride(), c.stride);
    std::fclose(f);
  }
}

}  // namespace
