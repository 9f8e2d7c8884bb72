// The runtime state a link test starts from: a segment in memory mapped as the
// local registers, the hash frames, this panel's station number, clear status
// codes and masks, the given start mode and a tick of 1000.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/VBuildConst.h"
#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VTimer.h"
#include "core/heap/VHashFrm.h"
#include "core/link/VComBase.h"
#include "core/link/VExComObj.h"
#include "core/link/VIpMapTable.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VShareMem.h"
#include "testkit/FakeGate.h"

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

inline void noSleep(uint32_t) {}

// count words of PLC area 3 at start, station's PLC 4 on link.
inline VRegAddr plcWord(uint8_t station, uint32_t start, int count = 1, uint8_t link = 1) {
  VRegAddr a{};
  a.station = station;
  a.deviceport_id = link;
  a.plc_id = 4;
  a.addr_unit = 2;
  a.reg_type = 2;
  a.reg_id = 3;
  a.reg_addr_start = start;
  a.reg_data_width = static_cast<int16_t>(count);
  return a;
}

// The station table entry of station id at 127.0.0.1:port.
inline VIpMapRecord loopbackStation(uint8_t id, uint16_t port) {
  VIpMapRecord r{};
  r.raw[0] = id;
  vbytes::storeU16Le(r.raw + 2, port);
  vbytes::storeU32Le(r.raw + 4, 0x7F000001);
  return r;
}

// resetLinkWorld in start mode 0, then sleeps skipped (prevSleep gets the hook
// before) and gate listening on a free loopback port.
inline ::testing::AssertionResult startGateLinks(std::vector<uint8_t>& seg, int ownStation, testkit::FakeGate& gate,
                                                 PanelSleepFn* prevSleep) {
  if (!resetLinkWorld(seg, ownStation, 0)) return ::testing::AssertionFailure() << "the segment is not mapped";
  *prevSleep = setPanelSleepHook(noSleep);
  std::string err;
  if (!gate.start(0, &err)) return ::testing::AssertionFailure() << err;
  return ::testing::AssertionSuccess();
}

// Undoes a test against a scripted gate: the link items and the station table
// go, the gate stops and the sleep hook before the test is back.
inline void releaseGateLinks(testkit::FakeGate& gate, PanelSleepFn prevSleep) {
  VComBase::releaseAllItems();
  VIpMapTable::releaseIpMapTab();
  gate.stop();
  setPanelSleepHook(prevSleep);
  pIpMapRecords = nullptr;
  map_tab_len = 0;
}

}  // namespace linktest
