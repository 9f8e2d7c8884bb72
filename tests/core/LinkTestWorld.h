// The runtime state a link test starts from: a segment in memory mapped as the
// local registers, the hash frames, this panel's station number, clear status
// codes and masks, the given start mode and a tick of 1000.
#pragma once
#include <cstdint>
#include <vector>

#include "core/VBuildConst.h"
#include "core/VExComObj.h"
#include "core/VGlobInfo.h"
#include "core/VHashFrm.h"
#include "core/VLwObj.h"
#include "core/VPLCErrInfo.h"
#include "core/VShareMem.h"
#include "core/VTimer.h"

namespace linktest {

// False when the segment cannot be mapped.
inline bool resetLinkWorld(std::vector<uint8_t>& seg, int ownStation, int mode) {
  seg.assign(build_const::kShmSize, 0);
  shm::writeHeader(seg.data(), build_const::kShmInfoSize);
  if (VLwObj::Instance()->mapShareMem(seg.data(), static_cast<uint32_t>(seg.size())) != 1) return false;
  VHashFrm::initHashArray();
  local_ip_info = VLocalIPInfo{};
  local_ip_info.station = static_cast<int16_t>(ownStation);
  VPLCErrInfo::resetAll();
  VPLCErrInfo::setHooks(VErrInfoHooks{});
  VExComObj::PlcMask.clear();
  VLwObj::mode = mode;
  timer_info.store(1000);
  return true;
}

}  // namespace linktest
