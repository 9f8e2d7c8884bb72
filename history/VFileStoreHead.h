// The 16-byte head that names a history store and its hold file on a medium.
#pragma once
#include <cstdint>
#include <cstring>

struct VFileStoreHead {
  char tag[4];          // ".trd" trend store, ".evt" event store
  uint32_t ident;       // the store's identity within the project
  uint32_t projectId;   // check-sum word of the project file's start area
  uint32_t medium;      // 1 SD card, 2 first USB disk, 3 second USB disk, 0 none

  // The 16 bytes as they lie in a file (little-endian words).
  void toBytes(unsigned char out[16]) const;
  static VFileStoreHead fromBytes(const unsigned char in[16]);
  bool operator==(const VFileStoreHead& o) const {
    return std::memcmp(tag, o.tag, 4) == 0 && ident == o.ident && projectId == o.projectId && medium == o.medium;
  }
};
static_assert(sizeof(VFileStoreHead) == 16);

inline void VFileStoreHead::toBytes(unsigned char out[16]) const {
  std::memcpy(out, tag, 4);
  const uint32_t w[3] = {ident, projectId, medium};
  for (int i = 0; i < 3; ++i)
    for (int b = 0; b < 4; ++b) out[4 + 4 * i + b] = static_cast<unsigned char>(w[i] >> (8 * b));
}

inline VFileStoreHead VFileStoreHead::fromBytes(const unsigned char in[16]) {
  VFileStoreHead h{};
  std::memcpy(h.tag, in, 4);
  uint32_t w[3] = {};
  for (int i = 0; i < 3; ++i)
    for (int b = 0; b < 4; ++b) w[i] |= static_cast<uint32_t>(in[4 + 4 * i + b]) << (8 * b);
  h.ident = w[0];
  h.projectId = w[1];
  h.medium = w[2];
  return h;
}
