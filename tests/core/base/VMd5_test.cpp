/*
 * Checks the MD5 routines three ways: whole messages against known digests, the same data fed in
 * pieces against the one-call result, and a digest hidden in a 64-byte field and taken out again.
 * Digests are compared as hex text or with memcmp. The hidden-field tests take their byte
 * positions from the two index tables in settings, so they follow any change made there.
 */
#include "core/base/VMd5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/base/VSettings.h"

namespace {

std::string hex(const unsigned char* d) {
  // Sixteen bytes give 32 digits plus the terminator. Each snprintf writes two digits and a zero,
  // which the next call overwrites; the last zero lands in out[32].
  char out[33];
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
  return out;
}

std::string md5Of(const std::string& s) {
  unsigned char d[16];
  get_md5_hash(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()), d);
  return hex(d);
}

TEST(VMd5, Rfc1321Suite) {
  const std::pair<const char*, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : suite) EXPECT_EQ(md5Of(text), digest) << '"' << text << '"';
}

TEST(VMd5, PiecesAndPaddingBoundaries) {
  std::mt19937 gen(7);
  // MD5 padding adds one byte and an 8-byte length, so 55 bytes still fit one 64-byte block (55 +
  // 9 = 64) while 56 need a second; 119 and 120 are the same edge one block later.
  for (int len : {55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
    std::vector<unsigned char> data(static_cast<size_t>(len));
    for (auto& b : data) b = static_cast<unsigned char>(gen());
    unsigned char whole[16];
    get_md5_hash(data.data(), len, whole);
    md5_state_t st;
    md5_init(&st);
    // Piece sizes run 1, 4, 7 and so on up to 70, then 3, 6 and on, so pieces start and end at
    // many offsets within a block. The min cuts the last piece to what is left.
    for (int at = 0, step = 1; at < len; at += step, step = step % 70 + 3)
      md5_append(&st, data.data() + at, std::min(step, len - at));
    // A zero or negative length must leave the running state alone, or the digest below would
    // differ from the one-call result.
    md5_append(&st, data.data(), 0);
    md5_append(&st, data.data(), -5);
    unsigned char pieces[16];
    md5_finish(&st, pieces);
    EXPECT_EQ(hex(pieces), hex(whole)) << len;
  }
  unsigned char d[16];
  get_md5_hash(nullptr, -1, d);
  EXPECT_EQ(hex(d), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(VMd5, ScrambledFieldFormula) {
  // digest byte i = field[s(i)] - i * field[k(i)] (mod 256), whatever the filler.
  std::vector<unsigned char> field(64, 0xEE);  // exactly 64 bytes: a read past them is reported
  for (int i = 0; i < 16; ++i) {
    // With i + 1 stored and a key byte of 2 the formula gives i + 1 - 2i = 1 - i, so i = 3 yields
    // 254 as a byte. This relies on the two tables sharing no position.
    field[settings::kHashDigestIdx[i]] = static_cast<unsigned char>(i + 1);
    field[settings::kHashKeyIdx[i]] = 2;
  }
  unsigned char digest[16];
  decrypt_hash(digest, field.data());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(digest[i], static_cast<unsigned char>(1 - i)) << i;
}

TEST(VMd5, ScrambledFieldRoundTrip) {
  std::mt19937 gen(99);
  for (int round = 0; round < 50; ++round) {
    unsigned char digest[16];
    for (auto& b : digest) b = static_cast<unsigned char>(gen());
    std::vector<unsigned char> field(64);
    for (auto& b : field) b = static_cast<unsigned char>(gen());
    // Copied before encrypt_hash writes into the field, so that the loop below can tell which
    // bytes it changed.
    const std::vector<unsigned char> filler = field;
    encrypt_hash(field.data(), digest);
    unsigned char back[16];
    decrypt_hash(back, field.data());
    ASSERT_EQ(std::memcmp(back, digest, 16), 0) << round;
    // Only the digest positions change.
    for (int j = 0; j < 64; ++j) {
      bool isDigest = false;
      for (int i = 0; i < 16; ++i) isDigest |= settings::kHashDigestIdx[i] == j;
      if (!isDigest) {
        ASSERT_EQ(field[j], filler[j]) << j;
      }
    }
  }
  // The upload password check: the stored field of "secret" matches only "secret".
  unsigned char want[16], field[64] = {}, got[16], other[16];
  get_md5_hash(reinterpret_cast<const unsigned char*>("secret"), 6, want);
  encrypt_hash(field, want);
  decrypt_hash(got, field);
  get_md5_hash(reinterpret_cast<const unsigned char*>("secreT"), 6, other);
  EXPECT_EQ(std::memcmp(got, want, 16), 0);
  EXPECT_NE(std::memcmp(got, other, 16), 0);
}

}  // namespace
