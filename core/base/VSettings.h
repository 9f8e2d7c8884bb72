// Built-in keys and tables of the system, kept in one place so a deployment can
// change them together. Whatever is chosen here binds the writers of the data
// (the project writer) and every reader alike.
#pragma once
#include <cstdint>

namespace settings {

// Scrambled upload-password field (64 bytes of the project settings): digest
// byte i = field[kHashDigestIdx[i]] - i * field[kHashKeyIdx[i]] (mod 256).
// The digest indexes are distinct and disjoint from the key indexes, so a
// writer can build the field for any digest over any filler bytes.
inline constexpr int kHashFieldBytes = 64;
inline constexpr uint8_t kHashDigestIdx[16] = {37, 5, 58, 21, 12, 46, 29, 62, 3, 41, 18, 54, 9, 33, 50, 26};
inline constexpr uint8_t kHashKeyIdx[16] = {14, 60, 1, 43, 27, 8, 52, 35, 19, 63, 6, 31, 47, 23, 39, 56};

namespace detail {
constexpr bool hashTablesSound() {
  for (int i = 0; i < 16; ++i) {
    if (kHashDigestIdx[i] >= kHashFieldBytes || kHashKeyIdx[i] >= kHashFieldBytes) return false;
    for (int j = 0; j < 16; ++j) {
      if (j != i && kHashDigestIdx[i] == kHashDigestIdx[j]) return false;
      if (kHashDigestIdx[i] == kHashKeyIdx[j]) return false;
    }
  }
  return true;
}
}  // namespace detail
static_assert(detail::hashTablesSound());

// The upload password a project has when none was set: the project writer
// stores the scrambled digest of these 10 characters, and the runtime takes
// that digest as "no upload password". Copied out at run time, never printed.
inline constexpr int kDefaultUpLdPasWdLen = 10;
inline constexpr char kDefaultUpLdPasWd[kDefaultUpLdPasWdLen + 1] = "#NoUpLdPw#";
static_assert(sizeof kDefaultUpLdPasWd == kDefaultUpLdPasWdLen + 1);

// The PC link's tag: five bytes the editor puts into its mode, reboot and
// delete requests, compared byte for byte by servo. Never printed.
inline constexpr int kLinkTagLen = 5;
inline constexpr char kLinkTag[kLinkTagLen + 1] = "Pn7Lk";
static_assert(sizeof kLinkTag == kLinkTagLen + 1);

// CSV sample scrambling (encryptNums): each character becomes its 4-bit code
// (kCsvNumCodes[code] is the character; the code kCsvNumOther stands for
// every character not listed), then is XORed with kCsvNumTable[i % 16] and
// kCsvNumTable[16 + (len - i) % 16]. The first half lies in 0x40..0x4F and
// the second in 0x00..0x0F, so a scrambled character is one of '@'..'O' and
// a scrambled sample stays one text line.
inline constexpr int kCsvNumOther = 8;
inline constexpr char kCsvNumCodes[16] = {'7', ':', '2', ' ', '9', '-', '0', '4', 0, '1', '.', '6', ',', '3', '8', '5'};
inline constexpr uint8_t kCsvNumTable[32] = {0x4B, 0x42, 0x4E, 0x47, 0x41, 0x4D, 0x48, 0x45, 0x4F, 0x43, 0x4A,
                                             0x40, 0x46, 0x4C, 0x44, 0x49, 0x06, 0x0D, 0x03, 0x0A, 0x0F, 0x01,
                                             0x08, 0x0C, 0x05, 0x0E, 0x02, 0x09, 0x00, 0x0B, 0x07, 0x04};

namespace detail {
constexpr bool csvNumTablesSound() {
  for (int i = 0; i < 16; ++i) {
    if ((kCsvNumTable[i] & 0xF0) != 0x40 || (kCsvNumTable[16 + i] & 0xF0) != 0) return false;
    if ((kCsvNumCodes[i] == 0) != (i == kCsvNumOther)) return false;
    for (int j = 0; j < i; ++j)
      if (kCsvNumCodes[i] == kCsvNumCodes[j]) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::csvNumTablesSound());

}  // namespace settings
