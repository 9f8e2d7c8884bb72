// The operation of a read-modify-write request: the part of a mode-set change
// that travels to a communication server behind the target address and that
// the server keeps in its one-shot request. gui's VModeSetReg and plcgate read
// and write these 20 bytes through this one definition.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/base/VBytes.h"

struct rw_operation {
  // Wire form: five little-endian s32 in this order.
  static constexpr size_t kBytes = 20;

  int32_t function = 0;  // the mode-set kind
  int32_t step = 0;
  int32_t limit = 0;      // upper bound; function 3: the lower bound
  int32_t low_limit = 0;  // lower bound of functions 4, 5, 6
  int32_t state = 0;      // function 4: 1 counting up; the server returns its low byte

  static rw_operation load(const void* bytes) {
    const unsigned char* b = vbytes::ub(bytes);
    rw_operation op;
    op.function = vbytes::loadI32Le(b);
    op.step = vbytes::loadI32Le(b + 4);
    op.limit = vbytes::loadI32Le(b + 8);
    op.low_limit = vbytes::loadI32Le(b + 12);
    op.state = vbytes::loadI32Le(b + 16);
    return op;
  }
  void store(void* bytes) const {
    unsigned char* b = vbytes::ub(bytes);
    vbytes::storeI32Le(b, function);
    vbytes::storeI32Le(b + 4, step);
    vbytes::storeI32Le(b + 8, limit);
    vbytes::storeI32Le(b + 12, low_limit);
    vbytes::storeI32Le(b + 16, state);
  }

  bool operator==(const rw_operation&) const = default;
};
static_assert(sizeof(rw_operation) == rw_operation::kBytes);
static_assert(offsetof(rw_operation, function) == 0);
static_assert(offsetof(rw_operation, step) == 4);
static_assert(offsetof(rw_operation, limit) == 8);
static_assert(offsetof(rw_operation, low_limit) == 12);
static_assert(offsetof(rw_operation, state) == 16);
