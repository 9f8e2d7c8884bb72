// Read-modify-write: one operation applied to the value at the front of a
// register block, for the panel's own areas at once and for PLC areas in the
// port thread. The record (core/regs/VRwOperation.h) is shared with gui.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/regs/VRegAddr.h"
#include "core/regs/VRwOperation.h"

// 1, 10, 100, ... 1 000 000 000.
extern const uint32_t power10_X[10];

// Packed BCD of 2 x bytes digits, lowest nibble the units; bytes is clamped to
// 0..4. Digits above 9 count with their nibble value; digits that do not fit
// are dropped (the value is taken unsigned).
uint32_t cvtBcdToBin(uint32_t value, int bytes);
uint32_t cvtBinToBcd(uint32_t value, int bytes);

// Bytes of the value an operation works on: 1 when reg_type x count is 0 or 1,
// 2 or 4 when it is that, 0 for every other product (the value is then 0 and
// nothing is stored).
int rw_value_bytes(const VRegAddr& record);
// BCD only for the BCD code of the format byte (bits 0..2 = 1) on a non-bit
// item; every other code, the one-hot code and the macro flag included, is
// binary.
bool rw_value_is_bcd(const VRegAddr& record);

// Applies operation to the value in data and updates operation->state;
// 1 byte values are 0..255, 2 byte values signed 16-bit, 4 byte values signed
// 32-bit, compared as signed 32-bit numbers without overflow. Returns 1, or 0
// (nothing changed) when data_len is shorter than the value or an argument is
// null.
int process_rw_operation(const VRegAddr& record, uint8_t* data, size_t data_len, rw_operation* operation);
