// The key of one PLC: station | link id << 8 | PLC station << 16 of a
// register address (top byte 0). It names the PLC in the status tables.
#pragma once
#include <cstdint>

#include "core/regs/VRegAddr.h"

class VPLCInfo {
 public:
  explicit VPLCInfo(uint32_t key) : plc_key_val(key & 0xFFFFFF) {}
  explicit VPLCInfo(const VRegAddr& a) : plc_key_val(a.getPLCInfo()) {}

  uint32_t getPLCKeyVal() const { return plc_key_val; }

 private:
  uint32_t plc_key_val;
};
