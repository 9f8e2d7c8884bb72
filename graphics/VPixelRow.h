// Row loops over 8- and 16-bit pixels. The fill hands long runs to wmemset
// (32-bit units of two pixels) on x86-64 and stores the rest in 64-bit
// words: single pixels up to a 16-byte boundary, blocks of 64 bytes that the
// compiler turns into aligned vector stores, then words and single pixels. The colour key
// takes the same head and blocks in vector words where the target has them,
// else in 64-bit words. Rows may start at any byte; every access goes through
// memcpy.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace pixrow {

using uchar = unsigned char;

inline void storeWord(uchar* p, uint64_t w) { std::memcpy(p, &w, 8); }
// Fills from this many bytes on go to wmemset where the C library's is
// vectorised for the CPU it runs on (x86-64); elsewhere the word loop stays.
#if defined(__x86_64__)
inline constexpr bool kWideFill = sizeof(wchar_t) == 4;
#else
inline constexpr bool kWideFill = false;
#endif
inline constexpr size_t kWideFillBytes = 128;
inline bool misaligned(const uchar* p, uintptr_t bytes) { return (reinterpret_cast<uintptr_t>(p) & (bytes - 1)) != 0; }

// n 16-bit pixels of colour from p, stored as a 16-bit store of colour would.
inline void fill16(uchar* p, uint16_t colour, size_t n) {
  uchar b[2];
  std::memcpy(b, &colour, 2);
  size_t len = 2 * n;
  if (b[0] == b[1]) {
    std::memset(p, b[0], len);
    return;
  }
  if (len == 0) return;
  // From here every even offset from p takes pat[0], every odd one pat[1].
  uchar pat[8];
  if (misaligned(p, 2)) {
    *p++ = b[0];
    --len;
    pat[0] = b[1];
    pat[1] = b[0];
  } else {
    pat[0] = b[0];
    pat[1] = b[1];
  }
  for (int i = 2; i < 8; ++i) pat[i] = pat[i - 2];
  if constexpr (kWideFill) {
    // Long runs: the C library's wide fill, which stores as wide as the CPU
    // can; p stays at an even offset, so the pattern keeps its phase.
    if (len >= kWideFillBytes) {
      if (misaligned(p, 4)) {
        std::memcpy(p, pat, 2);
        p += 2;
        len -= 2;
      }
      wchar_t unit;
      std::memcpy(&unit, pat, 4);
      const size_t units = len / 4;
      std::wmemset(reinterpret_cast<wchar_t*>(p), unit, units);
      p += 4 * units;
      len -= 4 * units;
    }
  }
  for (; len >= 2 && misaligned(p, 16); p += 2, len -= 2) std::memcpy(p, pat, 2);
  uint64_t word;
  std::memcpy(&word, pat, 8);
  if (len >= 64) {
    uchar* a = static_cast<uchar*>(__builtin_assume_aligned(p, 16));
    const size_t blocks = len / 64;
    for (size_t k = 0; k < blocks; ++k)
      for (size_t j = 0; j < 64; j += 8) storeWord(a + 64 * k + j, word);
    p += 64 * blocks;
    len -= 64 * blocks;
  }
  for (; len >= 8; p += 8, len -= 8) storeWord(p, word);
  for (; len >= 2; p += 2, len -= 2) std::memcpy(p, pat, 2);
  if (len == 1) *p = pat[0];
}

#if defined(__SSE2__) || defined(__ARM_NEON)
inline constexpr bool kVectorWords = true;
#else
inline constexpr bool kVectorWords = false;
#endif
// 16-byte vectors of 8- and 16-bit pixels.
using VBytes = uint8_t __attribute__((vector_size(16)));
using VHalves = uint16_t __attribute__((vector_size(16)));

// Lanes of 8 or 16 bits in a 64-bit word: all ones where the pixel of w is
// not 0.
template <class T>
inline uint64_t keptLanes(uint64_t w) {
  constexpr uint64_t high = sizeof(T) == 1 ? 0x8080808080808080u : 0x8000800080008000u;
  constexpr uint64_t low = ~high;
  constexpr int top = 8 * sizeof(T) - 1;
  const uint64_t m = (((w & low) + low) | w) & high;
  return m | (m - (m >> top));
}

// 64 bytes: source pixels that are not 0 replace the destination's.
template <class T>
inline void key64(const uchar* s, uchar* d) {
  if constexpr (kVectorWords) {
    using V = std::conditional_t<sizeof(T) == 1, VBytes, VHalves>;
    V sv[4], dv[4];
    for (int i = 0; i < 4; ++i) {
      std::memcpy(&sv[i], s + 16 * i, 16);
      std::memcpy(&dv[i], d + 16 * i, 16);
    }
    for (int i = 0; i < 4; ++i) {
      const V key = sv[i] == 0;
      const V out = sv[i] ^ ((sv[i] ^ dv[i]) & key);
      std::memcpy(d + 16 * i, &out, 16);
    }
  } else {
    for (int i = 0; i < 64; i += 8) {
      uint64_t sw, dw;
      std::memcpy(&sw, s + i, 8);
      std::memcpy(&dw, d + i, 8);
      const uint64_t m = keptLanes<T>(sw);
      storeWord(d + i, (sw & m) | (dw & ~m));
    }
  }
}

// Colour key of n pixels of T: each source pixel that is not 0 replaces the
// destination pixel. Single pixels up to a 16-byte boundary of the
// destination, blocks of 64 bytes, single pixels after; rows that overlap go
// pixel by pixel, so they see what the pixels before them wrote.
template <class T>
inline void keyRow(const uchar* s, uchar* d, size_t n) {
  constexpr size_t pb = sizeof(T);
  size_t len = n * pb;
  const uintptr_t su = reinterpret_cast<uintptr_t>(s), du = reinterpret_cast<uintptr_t>(d);
  const bool apart = su + len <= du || du + len <= su;
  auto one = [&s, &d, &len] {
    T sv;
    std::memcpy(&sv, s, pb);
    if (sv != 0) std::memcpy(d, &sv, pb);
    s += pb;
    d += pb;
    len -= pb;
  };
  if (apart) {
    while (len >= pb && misaligned(d, 16)) one();
    if (len >= 64) {
      uchar* a = static_cast<uchar*>(__builtin_assume_aligned(d, 16));
      const size_t blocks = len / 64;
      for (size_t k = 0; k < blocks; ++k) key64<T>(s + 64 * k, a + 64 * k);
      s += 64 * blocks;
      d += 64 * blocks;
      len -= 64 * blocks;
    }
  }
  while (len >= pb) one();
}

inline void key16(const uchar* s, uchar* d, size_t n) { keyRow<uint16_t>(s, d, n); }
inline void key8(const uchar* s, uchar* d, size_t n) { keyRow<uint8_t>(s, d, n); }

}  // namespace pixrow
