// The user file: the run-time accounts (table slots 32..63) kept as 16-bit
// words in the FRW recipe area ("frw0.frp"), from word 0x20000000 on: a
// 16-word head, then the items, item i at word 0x20000010 + i x size / 2.
#pragma once
#include <cstdint>

#include "core/services/VAuthUserInf.h"

struct VUserHead {
  static constexpr int kWords = 16;
  int32_t number = 0;     // items
  uint32_t itemSize = 0;  // bytes per item
  // The 32 head bytes: number, size, 24 bytes 0.
  void store(unsigned char* bytes) const;
  static VUserHead load(const unsigned char* bytes);
};

class VUserFile {
 public:
  static constexpr uint32_t kHeadWord = 0x20000000;
  static constexpr uint32_t kItemsWord = kHeadWord + VUserHead::kWords;
  static constexpr int kMaxItems = 32;

  static VUserFile* Instance();

  // The stored head; zeros when the file or its words are missing.
  VUserHead getHead() const;
  // Writes head, then head.number items of head.itemSize bytes (at most 32
  // items; the item bytes past 48 are 0). 1 done, 0 failed.
  int storeInf(const VUserHead& head, const VUserItem* items) const;
  // Reads up to 32 items into items[0..31] (the rest zeroed); the number of
  // them in use. A head whose item size is not 48 is rewritten in the
  // 48-byte form together with its items.
  int loadInf(VUserItem* items) const;
  // A head with items gets a zeroed head: 1; else 0.
  int clearInf() const;
};
