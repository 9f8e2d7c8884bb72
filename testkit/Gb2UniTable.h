// "Gb2Uni.dat", the GB2312-to-Unicode table the runtime reads: 96 x 96
// little-endian u16, the entry of the pair (b1, b2) at (b1 - 160) + (b2 - 160)
// x 96, made with glibc iconv(3) GB2312 -> UTF-16LE; 0 where a pair has no
// mapping (and for the pairs with a byte of 160 or 255).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

inline constexpr int kGb2UniSide = 96;

// The 9216 entries; false (table empty) when iconv has no GB2312.
bool makeGb2Uni(std::vector<uint16_t>& table);
// The table as the file at path; false when iconv has no GB2312 or the file
// cannot be written.
bool writeGb2Uni(const std::string& path);
// A table with only the given entries set ({pair with b1 low, unicode}), for
// tests that must not depend on iconv.
bool writeGb2UniEntries(const std::string& path, const std::vector<std::pair<uint16_t, uint16_t>>& entries);

}  // namespace testkit
