// The value bytes of a register reference: a small buffer, or the heap for
// a long run, zero-filled and as long as the address's byte size.
#pragma once
#include <cstddef>
#include <vector>

#include "core/regs/VRegAddr.h"

namespace vcmp {

class RefValue {
 public:
  explicit RefValue(const VRegAddr& a) {
    const int n = a.getBytes();
    const size_t need = n > 0 ? static_cast<size_t>(n) : 0;
    if (need > sizeof small_) big_.assign(need, 0);
  }
  unsigned char* data() { return big_.empty() ? small_ : big_.data(); }

 private:
  unsigned char small_[64] = {};
  std::vector<unsigned char> big_;
};

}  // namespace vcmp
