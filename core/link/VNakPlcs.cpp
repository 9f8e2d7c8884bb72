/*
 * Tracks keys in a 32-slot ring whose occupancy is held in used_, while the cursor moves on after
 * each successful add or delete.
 */
#include "core/link/VNakPlcs.h"

void VNakPlcs::clear() {
  used_ = 0;
  for (uint32_t& k : keys_) k = 0;
  cursor_ = 0;
}

int VNakPlcs::lookup(uint32_t key) const {
  for (int i = 0; i < kSlots; ++i)
    if (isUsed(i) && sameKey(keys_[i], key)) return i;
  return -1;
}

int VNakPlcs::add(uint32_t key) {
  if (lookup(key) >= 0) return -1;
  // After clear() the first key lands in slot 1; slot 0 comes last, at step 32.
  for (int step = 1; step <= kSlots; ++step) {
    const int slot = (cursor_ + step) % kSlots;
    if (isUsed(slot)) continue;
    keys_[slot] = key;
    used_ |= uint32_t{1} << slot;
    go2Next();
    return slot;
  }
  return -1;
}

int VNakPlcs::del(uint32_t key) {
  const int slot = lookup(key);
  if (slot < 0) return -1;
  used_ &= ~(uint32_t{1} << slot);
  keys_[slot] = 0;
  // The bit is already clear, so the cursor can leave this slot.
  go2Next();
  return slot;
}

void VNakPlcs::go2Next() {
  for (int step = 1; step <= kSlots; ++step) {
    const int slot = (cursor_ + step) % kSlots;
    if (isUsed(slot)) {
      cursor_ = slot;
      return;
    }
  }
}

uint32_t VNakPlcs::curItem() const { return isUsed(cursor_) ? keys_[cursor_] : 0; }
