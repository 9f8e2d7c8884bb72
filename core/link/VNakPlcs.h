// The list of PLCs that stopped answering. A fixed table of 32 keys: when it is
// full a newly dead PLC stays unlisted (it still counts as dead in its record).
#pragma once
#include <cstdint>

class VNakPlcs {
 public:
  static constexpr int kSlots = 32;

  VNakPlcs() { clear(); }

  // Slot of key (low 24 bits compared), or -1.
  int lookup(uint32_t key) const;
  // Puts key into the first free slot after the cursor; nothing when it is
  // listed already or the table is full. Returns the slot or -1.
  int add(uint32_t key);
  // Frees key's slot. Returns the slot it held or -1.
  int del(uint32_t key);
  // Moves the cursor to the next used slot after it (itself when it is the only one).
  void go2Next();
  // Key at the cursor; 0 when the list is empty.
  uint32_t curItem() const;
  int cursor() const { return cursor_; }
  bool empty() const { return used_ == 0; }
  uint32_t usedBits() const { return used_; }
  uint32_t keyAt(int slot) const { return slot >= 0 && slot < kSlots ? keys_[slot] : 0; }
  void clear();

 private:
  static bool sameKey(uint32_t a, uint32_t b) { return ((a ^ b) & 0xFFFFFFu) == 0; }
  bool isUsed(int slot) const { return (used_ >> slot) & 1u; }

  uint32_t used_;
  uint32_t keys_[kSlots];
  int cursor_;
};
