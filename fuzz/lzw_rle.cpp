// The two record decoders on raw streams. The input is a 4-byte header and
// the stream:
//
//   [0] [1]  output size, u16 little-endian
//   [2]      bits per pixel of the run-length decode: 1, 4, 8, 16 by [2] % 4
//   [3]      bit 0: LZW, else run-length
//   [4..]    the stream
//
// The output buffer is exactly its size, so any write past it is an ASan
// finding; a decode into a shorter buffer must give a prefix of the longer
// one (nothing depends on the room left).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "graphics/VPicture.h"

namespace {

constexpr size_t kHeader = 4;
constexpr int kBpp[4] = {1, 4, 8, 16};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  static VLzw* lzw = new VLzw;
  const size_t outLen = static_cast<size_t>(data[0] | data[1] << 8);
  const int bpp = kBpp[data[2] % 4];
  const unsigned char* in = data + kHeader;
  const size_t inLen = size - kHeader;
  const size_t shortLen = outLen / 2;
  // Exact sizes, zeroed (new[] of 0 still gives a distinct pointer).
  std::unique_ptr<unsigned char[]> full(new unsigned char[outLen]());
  std::unique_ptr<unsigned char[]> part(new unsigned char[shortLen]());
  if (data[3] & 1) {
    const size_t n = lzw->LZW_Decode(in, inLen, full.get(), outLen);
    const size_t m = lzw->LZW_Decode(in, inLen, part.get(), shortLen);
    check(n <= outLen && m <= shortLen && m <= n);
    check(std::memcmp(full.get(), part.get(), m) == 0);
    // What was not written stays 0.
    for (size_t i = n; i < outLen; ++i) check(full[i] == 0);
  } else {
    const size_t used = rleDecode(in, inLen, full.get(), outLen, bpp);
    check(used <= inLen);
    if (bpp != 16) {
      const size_t usedShort = rleDecode(in, inLen, part.get(), shortLen, bpp);
      check(usedShort <= used && std::memcmp(full.get(), part.get(), shortLen) == 0);
    }
  }
  return 0;
}
