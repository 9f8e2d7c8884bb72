// GIFs written into memory through giflib's encoder, and LZW streams of the
// raster data.
#pragma once
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace gifout {

// Appends what the encoder writes to the container in its UserData.
template <typename Out>
int append(GifFileType* g, const GifByteType* b, int n) {
  auto* out = static_cast<Out*>(g->UserData);
  out->insert(out->end(), b, b + n);
  return n;
}

// An encoder writing into out, which must outlive it; err as for EGifOpen.
template <typename Out>
GifFileType* openInto(Out& out, int* err) {
  return EGifOpen(&out, append<Out>, err);
}

// The raster LZW bytes of a w x h 8-bit GIF of the pixels (rows of w), as
// giflib's encoder writes them: the sub-blocks after the code size, joined.
inline std::vector<unsigned char> giflibLzw(const std::vector<unsigned char>& px, int w, int h) {
  std::vector<GifByteType> out;
  int err = 0;
  GifFileType* g = openInto(out, &err);
  std::vector<GifColorType> cols(256);
  ColorMapObject* map = GifMakeMapObject(256, cols.data());
  EXPECT_EQ(EGifPutScreenDesc(g, w, h, 8, 0, map), GIF_OK);
  EXPECT_EQ(EGifPutImageDesc(g, 0, 0, w, h, false, nullptr), GIF_OK);
  for (int y = 0; y < h; ++y)
    EXPECT_EQ(EGifPutLine(g, const_cast<GifPixelType*>(px.data() + static_cast<size_t>(y) * w), w), GIF_OK);
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  size_t at = 13 + 768 + 10;  // header, screen, 768-byte map, image descriptor
  EXPECT_EQ(out.at(at), 8);
  std::vector<unsigned char> lzw;
  for (++at; at < out.size() && out[at] != 0; at += out[at] + 1u)
    lzw.insert(lzw.end(), out.begin() + static_cast<long>(at) + 1, out.begin() + static_cast<long>(at) + 1 + out[at]);
  return lzw;
}

// Codes (code, width in bits) packed low bit first, as GIF stores them.
inline std::vector<unsigned char> packCodes(const std::vector<std::pair<unsigned, int>>& list) {
  std::vector<unsigned char> out;
  uint64_t acc = 0;
  int n = 0;
  for (auto [code, width] : list) {
    acc |= static_cast<uint64_t>(code) << n;
    n += width;
    for (; n >= 8; n -= 8, acc >>= 8) out.push_back(static_cast<unsigned char>(acc));
  }
  if (n) out.push_back(static_cast<unsigned char>(acc));
  return out;
}

}  // namespace gifout
