/*
 * Applies one read-modify-write step to a register value held in a byte buffer.
 * process_rw_operation loads the value in the width and coding the record gives, apply computes
 * the new value and moves operation->state, and the result is stored back in the same coding. The
 * state stays in the caller's record between calls, which is how function 4 remembers its
 * direction.
 */
#include "plcgate/rw_operation.h"

#include "core/base/VBytes.h"

const uint32_t power10_X[10] = {1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u};

namespace {
// Two digits a byte and at most 8 in all, which keeps the index into power10_X in range.
int digitsOf(int bytes) { return 2 * (bytes < 0 ? 0 : bytes > 4 ? 4 : bytes); }

// Results are computed in 64 bits, so the signed comparisons see the true sum,
// and kept to 32 bits as stored.
int32_t to32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

int32_t apply(int32_t v, rw_operation* op) {
  const int64_t up = int64_t{v} + op->step;
  const int64_t down = int64_t{v} - op->step;
  switch (op->function) {
    case 1: op->state = 2; return v ^ 1;
    case 2: op->state = 2; return up > op->limit ? 0 : to32(up);
    case 3: op->state = 2; return down < op->limit ? op->limit : to32(down);
    // Function 4 swings between the limits: state 1 climbs, other states descend. With limit 10,
    // low_limit 0, step 3 and state 1, a value of 9 gives 12, so 10 is returned and state becomes
    // 0; the next call gives 7.
    case 4:
      if (op->state == 1) {
        if (up > op->limit) {
          op->state = 0;
          return op->limit;
        }
        return to32(up);
      }
      if (down < op->low_limit) {
        op->state = 1;
        return op->low_limit;
      }
      return to32(down);
    // Passing the limit restarts at low_limit; the excess is not carried over.
    case 5: op->state = 2; return up > op->limit ? op->low_limit : to32(up);
    case 6: op->state = 2; return down < op->low_limit ? op->limit : to32(down);
    case 8: return up > op->limit ? op->limit : to32(up);
    default:  // the pulse (256) and unknown functions leave the value as read
      return v;
  }
}
}  // namespace

uint32_t cvtBcdToBin(uint32_t value, int bytes) {
  uint32_t bin = 0;
  for (int i = 0; i < digitsOf(bytes); ++i) bin += ((value >> (4 * i)) & 0xFu) * power10_X[i];
  return bin;
}

uint32_t cvtBinToBcd(uint32_t value, int bytes) {
  uint32_t bcd = 0;
  for (int i = 0; i < digitsOf(bytes); ++i) {
    bcd |= (value % 10u) << (4 * i);
    value /= 10u;
  }
  return bcd;
}

int rw_value_bytes(const VRegAddr& record) {
  const int product = int{record.reg_type} * int{record.reg_data_width};
  if (product == 0 || product == 1) return 1;
  if (product == 2 || product == 4) return product;
  return 0;
}

bool rw_value_is_bcd(const VRegAddr& record) { return record.fmtCode() == VRegAddr::kFmtBcd && record.reg_type != 0; }

int process_rw_operation(const VRegAddr& record, uint8_t* data, size_t data_len, rw_operation* operation) {
  if (operation == nullptr) return 0;
  const int bytes = rw_value_bytes(record);
  // A record of width 0 needs no buffer: apply then runs on 0 and may still update the state.
  if (bytes > 0 && (data == nullptr || data_len < static_cast<size_t>(bytes))) return 0;
  const bool bcd = rw_value_is_bcd(record);

  uint32_t raw = 0;
  if (bytes == 1) raw = data[0];
  if (bytes == 2) raw = vbytes::loadU16Le(data);
  if (bytes == 4) raw = vbytes::loadU32Le(data);
  int32_t v;
  // Two binary bytes are sign-extended, so 0xFFFF is -1, while the single byte 0xFF is 255.
  if (bcd)
    v = static_cast<int32_t>(cvtBcdToBin(raw, bytes));
  else if (bytes == 2)
    v = static_cast<int16_t>(raw);
  else
    v = static_cast<int32_t>(raw);

  const int32_t r = apply(v, operation);
  const uint32_t out = bcd ? cvtBinToBcd(static_cast<uint32_t>(r), bytes) : static_cast<uint32_t>(r);
  if (bytes == 1) data[0] = static_cast<uint8_t>(out);
  if (bytes == 2) vbytes::storeU16Le(data, static_cast<uint16_t>(out));
  if (bytes == 4) vbytes::storeU32Le(data, out);
  return 1;
}
