// MD5 digests (RFC 1321) for the upload and operator password checks and the
// project package backup, and the scrambled digest field of the project settings.
#pragma once
#include <cstdint>

struct md5_state_t {
  uint32_t count[2];  // message length in bits, low word first
  uint32_t abcd[4];
  uint8_t buf[64];  // partial block
};

void md5_init(md5_state_t* pms);
// len <= 0 appends nothing.
void md5_append(md5_state_t* pms, const unsigned char* data, int len);
void md5_finish(md5_state_t* pms, unsigned char digest[16]);
// One 64-byte block into the chaining words.
void md5_process(md5_state_t* pms, const unsigned char* block);

// One-shot digest; len <= 0 gives the digest of the empty message.
void get_md5_hash(const unsigned char* data, int len, unsigned char* digest);

// The 16-byte digest held in the 64-byte scrambled field (tables in VSettings.h).
void decrypt_hash(unsigned char* digest, const unsigned char* stored);
// Writer's side: puts digest into field, keeping the field's other bytes as filler.
void encrypt_hash(unsigned char* field, const unsigned char* digest);
