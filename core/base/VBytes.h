// Fixed-width little- and big-endian accessors over byte pointers, and a bounded
// reader over a byte span. Every record of a file, frame or memory map is read
// and written through these, so no code depends on host alignment or byte order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vbytes {

inline const unsigned char* ub(const void* p) { return static_cast<const unsigned char*>(p); }
inline unsigned char* ub(void* p) { return static_cast<unsigned char*>(p); }

inline uint8_t loadU8(const void* p) { return ub(p)[0]; }
inline uint16_t loadU16Le(const void* p) { return static_cast<uint16_t>(ub(p)[0] | ub(p)[1] << 8); }
inline uint32_t loadU32Le(const void* p) {
  const unsigned char* b = ub(p);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
inline uint64_t loadU64Le(const void* p) { return uint64_t{loadU32Le(p)} | uint64_t{loadU32Le(ub(p) + 4)} << 32; }
inline uint16_t loadU16Be(const void* p) { return static_cast<uint16_t>(ub(p)[0] << 8 | ub(p)[1]); }
inline uint32_t loadU32Be(const void* p) {
  const unsigned char* b = ub(p);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}
inline uint64_t loadU64Be(const void* p) { return uint64_t{loadU32Be(p)} << 32 | uint64_t{loadU32Be(ub(p) + 4)}; }
inline int16_t loadI16Le(const void* p) { return static_cast<int16_t>(loadU16Le(p)); }
inline int32_t loadI32Le(const void* p) { return static_cast<int32_t>(loadU32Le(p)); }
inline int16_t loadI16Be(const void* p) { return static_cast<int16_t>(loadU16Be(p)); }
inline int32_t loadI32Be(const void* p) { return static_cast<int32_t>(loadU32Be(p)); }

inline void storeU8(void* p, uint8_t v) { ub(p)[0] = v; }
inline void storeU16Le(void* p, uint16_t v) {
  ub(p)[0] = static_cast<unsigned char>(v);
  ub(p)[1] = static_cast<unsigned char>(v >> 8);
}
inline void storeU32Le(void* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) ub(p)[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void storeU64Le(void* p, uint64_t v) {
  storeU32Le(p, static_cast<uint32_t>(v));
  storeU32Le(ub(p) + 4, static_cast<uint32_t>(v >> 32));
}
inline void storeU16Be(void* p, uint16_t v) {
  ub(p)[0] = static_cast<unsigned char>(v >> 8);
  ub(p)[1] = static_cast<unsigned char>(v);
}
inline void storeU32Be(void* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) ub(p)[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
inline void storeU64Be(void* p, uint64_t v) {
  storeU32Be(p, static_cast<uint32_t>(v >> 32));
  storeU32Be(ub(p) + 4, static_cast<uint32_t>(v));
}
inline void storeI16Le(void* p, int16_t v) { storeU16Le(p, static_cast<uint16_t>(v)); }
inline void storeI32Le(void* p, int32_t v) { storeU32Le(p, static_cast<uint32_t>(v)); }
inline void storeI16Be(void* p, int16_t v) { storeU16Be(p, static_cast<uint16_t>(v)); }
inline void storeI32Be(void* p, int32_t v) { storeU32Be(p, static_cast<uint32_t>(v)); }

}  // namespace vbytes

// Reads fields in order from a span it never leaves. A read that does not fit
// returns 0 (or false / null), leaves the position where it was and marks the
// reader failed; once failed every later read fails too, so a parser may read a
// whole record and test ok() once.
class VByteReader {
 public:
  VByteReader(const void* data, size_t size) : data_(static_cast<const unsigned char*>(data)), size_(data ? size : 0) {}

  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }
  bool ok() const { return ok_; }
  bool has(size_t n) const { return ok_ && n <= remaining(); }

  bool seek(size_t pos) {
    if (!ok_ || pos > size_) return fail();
    pos_ = pos;
    return true;
  }
  bool skip(size_t n) {
    if (!has(n)) return fail();
    pos_ += n;
    return true;
  }
  // Pointer to the next n bytes (advancing past them), or null.
  const unsigned char* take(size_t n) {
    if (!has(n)) {
      fail();
      return nullptr;
    }
    const unsigned char* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  bool bytes(void* dst, size_t n) {
    const unsigned char* p = take(n);
    if (!p) return false;
    if (n) std::memcpy(dst, p, n);
    return true;
  }

  uint8_t u8() { return read<uint8_t, 1>(vbytes::loadU8); }
  uint16_t u16le() { return read<uint16_t, 2>(vbytes::loadU16Le); }
  uint32_t u32le() { return read<uint32_t, 4>(vbytes::loadU32Le); }
  uint64_t u64le() { return read<uint64_t, 8>(vbytes::loadU64Le); }
  int16_t i16le() { return read<int16_t, 2>(vbytes::loadI16Le); }
  int32_t i32le() { return read<int32_t, 4>(vbytes::loadI32Le); }
  uint16_t u16be() { return read<uint16_t, 2>(vbytes::loadU16Be); }
  uint32_t u32be() { return read<uint32_t, 4>(vbytes::loadU32Be); }
  uint64_t u64be() { return read<uint64_t, 8>(vbytes::loadU64Be); }
  int16_t i16be() { return read<int16_t, 2>(vbytes::loadI16Be); }
  int32_t i32be() { return read<int32_t, 4>(vbytes::loadI32Be); }

 private:
  bool fail() {
    ok_ = false;
    return false;
  }
  template <class T, size_t N>
  T read(T (*load)(const void*)) {
    const unsigned char* p = take(N);
    return p ? load(p) : T{0};
  }

  const unsigned char* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};
