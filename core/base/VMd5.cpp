/*
 * Computes MD5 over data that may arrive in pieces, and converts digests to and from their
 * scrambled form in the settings field. A state goes through md5_init, then md5_append as often as
 * needed, then md5_finish; md5_append collects partial blocks in buf and gives full ones to
 * md5_process. The bit count in the state also tells how full buf is, so the two must change
 * together.
 */
#include "core/base/VMd5.h"

#include <bit>
#include <cstring>

#include "core/base/VBytes.h"
#include "core/base/VSettings.h"

namespace {
// Per-step additive constants: floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kT[64] = {0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
                             0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
                             0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
                             0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
                             0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
                             0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
                             0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
                             0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
                             0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
                             0xeb86d391};
// Left-rotation amounts, one row a round; the column is the step number modulo 4.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
}  // namespace

void md5_init(md5_state_t* pms) {
  pms->count[0] = pms->count[1] = 0;
  pms->abcd[0] = 0x67452301;
  pms->abcd[1] = 0xefcdab89;
  pms->abcd[2] = 0x98badcfe;
  pms->abcd[3] = 0x10325476;
  std::memset(pms->buf, 0, sizeof pms->buf);
}

void md5_process(md5_state_t* pms, const unsigned char* block) {
  uint32_t x[16];
  // Words are little-endian by definition of MD5, whatever the byte order of the machine.
  for (int i = 0; i < 16; ++i) x[i] = vbytes::loadU32Le(block + 4 * i);
  uint32_t a = pms->abcd[0], b = pms->abcd[1], c = pms->abcd[2], d = pms->abcd[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int k;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        k = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        // Rounds after the first visit the 16 words in another order: i = 16 gives 81 % 16 = 1, i
        // = 17 gives 6.
        k = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        k = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        k = (7 * i) % 16;
        break;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + std::rotl(a + f + kT[i] + x[k], kShift[round][i % 4]);
    a = t;
  }
  // The block's result is added to the old chaining words, not stored over them, so each digest
  // depends on all earlier blocks.
  pms->abcd[0] += a;
  pms->abcd[1] += b;
  pms->abcd[2] += c;
  pms->abcd[3] += d;
}

void md5_append(md5_state_t* pms, const unsigned char* data, int len) {
  if (!data || len <= 0) return;
  size_t left = static_cast<size_t>(len);
  // Bytes already waiting in buf: the count is in bits, so >> 3 gives bytes and & 63 the place
  // within the block.
  size_t offset = (pms->count[0] >> 3) & 63;
  const uint32_t bits = static_cast<uint32_t>(left) << 3;
  // The 64-bit count is kept in two words. The three bits that << 3 pushes out of the low word go
  // here, and a low sum smaller than its addend means a carry.
  pms->count[1] += static_cast<uint32_t>(left >> 29);
  pms->count[0] += bits;
  if (pms->count[0] < bits) ++pms->count[1];

  if (offset) {
    const size_t copy = offset + left > 64 ? 64 - offset : left;
    std::memcpy(pms->buf + offset, data, copy);
    // The block is still not full, so the data just stays in buf for the next call.
    if (offset + copy < 64) return;
    data += copy;
    left -= copy;
    md5_process(pms, pms->buf);
  }
  for (; left >= 64; data += 64, left -= 64) md5_process(pms, data);
  // The tail goes to the start of buf; the count updated above already gives its length as the
  // next offset.
  if (left) std::memcpy(pms->buf, data, left);
}

void md5_finish(md5_state_t* pms, unsigned char digest[16]) {
  static const unsigned char kPad[64] = {0x80};
  unsigned char length[8];
  // The length must be saved before padding, because md5_append adds the padding to count as well.
  vbytes::storeU32Le(length, pms->count[0]);
  vbytes::storeU32Le(length + 4, pms->count[1]);
  const uint32_t used = (pms->count[0] >> 3) & 63;
  // Pads to 56 bytes modulo 64, with at least one byte, so that the 8 length bytes complete a
  // block. With 55 bytes used this is 1; with 56 the unsigned subtraction wraps and gives 64.
  md5_append(pms, kPad, static_cast<int>((55 - used) % 64 + 1));
  md5_append(pms, length, 8);
  for (int i = 0; i < 4; ++i) vbytes::storeU32Le(digest + 4 * i, pms->abcd[i]);
}

void get_md5_hash(const unsigned char* data, int len, unsigned char* digest) {
  md5_state_t st;
  md5_init(&st);
  md5_append(&st, data, len);
  md5_finish(&st, digest);
}

void decrypt_hash(unsigned char* digest, const unsigned char* stored) {
  for (int i = 0; i < 16; ++i) {
    const unsigned key = stored[settings::kHashKeyIdx[i]];
    // Undoes encrypt_hash modulo 256. For i = 3, key 100 and a stored 54: 54 - 300 = -246, which
    // as a byte is 10.
    digest[i] = static_cast<unsigned char>(stored[settings::kHashDigestIdx[i]] - static_cast<unsigned>(i) * key);
  }
}

void encrypt_hash(unsigned char* field, const unsigned char* digest) {
  for (int i = 0; i < 16; ++i) {
    // The key bytes come from field itself, so its filler must be in place before the call. Digest
    // byte 10 with i = 3 and key 100 is stored as 310 modulo 256 = 54.
    const unsigned key = field[settings::kHashKeyIdx[i]];
    field[settings::kHashDigestIdx[i]] = static_cast<unsigned char>(digest[i] + static_cast<unsigned>(i) * key);
  }
}
