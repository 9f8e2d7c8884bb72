/*
 * Routes register requests to the object that serves their address and waits for those that do not
 * finish at once. TheComObj makes the choice; the DividePacks pair splits a long request, starts
 * all packets and then polls them together, while the finish pair does the same for one undivided
 * request. VInComObj adds block reads, read-modify-write and the macro entries for the panel's own
 * areas. The link choice depends on VLwObj::mode and the serial device's state at the moment of
 * the call, and a test object overrides it.
 */
#include "core/regs/VComObj.h"

#include <atomic>
#include <cstring>

#include "core/base/VPanelSleep.h"
#include "core/heap/VMemCtrl.h"
#include "core/link/VOffLineObj.h"
#include "core/link/VSerialObj.h"
#include "core/link/VSocketObj.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VErwObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VRwObj.h"
#include "core/services/VModeSetReg.h"

namespace {
std::atomic<VComObj*> testLinkObj{nullptr};

VComObj* linkObj(const VRegAddr& a) {
  // The acquire load pairs with the exchange in setTestLinkObj, so a thread that sees the pointer
  // also sees the object behind it fully built.
  if (VComObj* fake = testLinkObj.load(std::memory_order_acquire)) return fake;
  switch (VLwObj::mode) {
    case 16: return VOffLineObj::Instance();
    case 51: return VUsbObj::Instance();
    case 50: return VSerialObj::Instance();
    default:
      // In the remaining modes an open serial device takes the address unless it is a native
      // commserver one; those, and everything while the device is closed, go to the socket.
      if (VSerialObj::Instance()->isDeviceOpen() && !a.isNativeCommserver()) return VSerialObj::Instance();
      return VSocketObj::Instance();
  }
}

// One packet of a divided request.
struct Packet {
  VRegAddr addr;
  int offset;  // into the caller's buffer
  int status;
};

// Splits addr into packets of at most the link's limit. Bit packets must
// stay whole bytes of the caller's buffer, so their limit is a multiple of 8.
// Returns the packet count (0 when the address carries no data or the heap is
// exhausted); *out is a runtime-heap block of that many packets.
int splitPackets(const VRegAddr& addr, Packet** out, int* perOut) {
  *out = nullptr;
  const int count = addr.reg_data_width;
  if (count <= 0 || addr.getBytes() <= 0) return 0;
  int per = addr.writePackMaxRegs(0);
  if (addr.isBit() && per % 8 != 0) per = (per + 7) / 8 * 8;
  if (per < 1) per = 1;
  // Rounds up: 100 registers with per 48 give 3 packets, of 48, 48 and 4. When the division is
  // exact, the last packet is a full one too.
  const int n = count / per + (count % per != 0 ? 1 : 0);
  auto* p = static_cast<Packet*>(VMallocSysHeap(sizeof(Packet) * static_cast<size_t>(n)));
  if (!p) return 0;
  VRegAddr cur = addr;
  int offset = 0;
  for (int i = 0; i < n; ++i) {
    cur.reg_data_width = static_cast<int16_t>(i + 1 < n || count % per == 0 ? per : count % per);
    p[i].addr = cur;
    p[i].offset = offset;
    p[i].status = VComObj::kDone;
    // Taken from cur while it still has this packet's width and address, so the next packet's data
    // follows directly in the caller's buffer.
    offset += cur.getBytes();
    ++cur;
  }
  *out = p;
  *perOut = per;
  return n;
}

// The heap is told the block's size on release, so n must be the count that splitPackets returned.
void freePackets(Packet* p, int n) { VFreeSysHeap(p, sizeof(Packet) * static_cast<size_t>(n)); }

// Polls the packets whose status is `pending` with `pollCmd` for at most
// `rounds` rounds, 1 ms apart. A round that asks nothing is success; a
// status other than done or pending is failure.
template <class Ask>
int pollPackets(Packet* p, int n, int pending, int rounds, Ask ask) {
  bool allDone = true;
  // Looked at before the first sleep, so requests that were all answered at once cost no delay.
  for (int i = 0; i < n; ++i) allDone = allDone && p[i].status == VComObj::kDone;
  if (allDone) return 1;
  for (int r = 0; r < rounds; ++r) {
    panelSleepMs(1);
    bool asked = false;
    for (int i = 0; i < n; ++i) {
      if (p[i].status == pending) {
        p[i].status = ask(p[i]);
        asked = true;
      }
      // One failed packet ends the wait at once, even if others are still pending; what earlier
      // packets moved is not undone.
      if (p[i].status != VComObj::kDone && p[i].status != pending) return 0;
    }
    if (!asked) return 1;
  }
  return 0;
}
}  // namespace

uint8_t ownStationByte() { return static_cast<uint8_t>(local_ip_info.station); }

VComObj* VComObj::setTestLinkObj(VComObj* obj) { return testLinkObj.exchange(obj, std::memory_order_acq_rel); }

VComObj* VComObj::TheComObj(const VRegAddr& a) {
  // The ERW and FR areas are tested before useSocked(), so these ids never reach a link. The two
  // range tests rely on the ids from kERW2 to kERW0, and from kERWI2 to kERWI0, being consecutive.
  // An id that matches nothing ends at VRwiObj, which keeps the result non-null.
  const uint8_t id = a.reg_id;
  if (id >= VRegAddr::kERW2 && id <= VRegAddr::kERW0) return VErwObj::Instance();
  if (id >= VRegAddr::kERWI2 && id <= VRegAddr::kERWI0) return VErwiObj::Instance();
  if (id == VRegAddr::kFRB || id == VRegAddr::kFRW) return VFrwObj::Instance();
  if (id == VRegAddr::kFRBI || id == VRegAddr::kFRWI) return VFrwiObj::Instance();
  if (a.useSocked()) return linkObj(a);
  if (id == VRegAddr::kLWB || id == VRegAddr::kLB || id == VRegAddr::kLW) return VLwObj::Instance();
  if (id == VRegAddr::kRB || id == VRegAddr::kRW) return VRwObj::Instance();
  return VRwiObj::Instance();
}

int VComObj::recvDataDividePacks(const VRegAddr& addr, void* buf, int slot) {
  Packet* p;
  int per;
  const int n = splitPackets(addr, &p, &per);
  if (n == 0) return 0;
  auto* b = static_cast<unsigned char*>(buf);
  for (int i = 0; i < n; ++i)
    p[i].status = TheComObj(p[i].addr)->recvCommDat(p[i].addr, b + p[i].offset, kCmdRead, slot);
  // The time allowed grows by 40 rounds for each 16 packets: width 100 with per 48 gives (2 + 16)
  // / 16 * 40 = 40 rounds, and 20 full packets give 80.
  const int rounds = (addr.reg_data_width / per + 16) / 16 * 40;
  const int ok = pollPackets(p, n, kReadPending, rounds, [&](const Packet& k) {
    return TheComObj(k.addr)->recvCommDat(k.addr, b + k.offset, kCmdPollRead, slot);
  });
  freePackets(p, n);
  return ok;
}

int VComObj::sendDataDividePacks(const VRegAddr& addr, const void* data, int slot) {
  Packet* p;
  int per;
  const int n = splitPackets(addr, &p, &per);
  if (n == 0) return 0;
  const auto* d = static_cast<const unsigned char*>(data);
  for (int i = 0; i < n; ++i)
    p[i].status = TheComObj(p[i].addr)->sendCommDat(p[i].addr, d + p[i].offset, kCmdWrite, slot);
  const int ok = pollPackets(p, n, kWritePending, 20, [&](const Packet& k) {
    return TheComObj(k.addr)->sendCommDat(k.addr, d + k.offset, kCmdPollWrite, slot);
  });
  freePackets(p, n);
  return ok;
}

int VComObj::finishRecvPackData(const VRegAddr& addr, void* buf, int slot) {
  VComObj* obj = TheComObj(addr);
  int r = obj->recvCommDat(addr, buf, kCmdRead, slot);
  // A transport failure is polled on like a pending read, for at most 40 polls. In
  // recvDataDividePacks the same status ends the request.
  for (int i = 0; i < 40 && (r == kReadPending || r == kTransportFailure); ++i) {
    panelSleepMs(1);
    r = obj->recvCommDat(addr, buf, kCmdPollRead, slot);
  }
  return r == kDone ? 1 : 0;
}

int VComObj::finishSendPackData(const VRegAddr& addr, const void* data, int slot) {
  VComObj* obj = TheComObj(addr);
  int r = obj->sendCommDat(addr, data, kCmdWrite, slot);
  // Only a pending write is polled; a transport failure leaves the loop and gives 0.
  for (int i = 0; i < 20 && r == kWritePending; ++i) {
    panelSleepMs(1);
    r = obj->sendCommDat(addr, data, kCmdPollWrite, slot);
  }
  return r == kDone ? 1 : 0;
}

int VInComObj::recvBlockCommDat(const VRegAddr* addrs, int n, void* out, int slot) {
  if (!addrs || !out) return 1;
  auto* o = static_cast<unsigned char*>(out);
  size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    const int bytes = addrs[i].getBytes();
    // The status byte stands before its data: addresses of 2 and 4 bytes put statuses at 0 and 3,
    // data at 1..2 and 4..7. A refused read shows only in its status byte and its space is still
    // skipped, so later entries keep their places.
    o[pos] = static_cast<unsigned char>(recvCommDat(addrs[i], o + pos + 1, kCmdBlockRead, slot));
    pos += 1 + static_cast<size_t>(bytes > 0 ? bytes : 0);
  }
  return 1;
}

int VInComObj::readChangeWriteCommDat(const VModeSetReg& reg, int /*cmd*/, int slot) {
  VRegAddr a = reg.target;
  const int bytes = a.getBytes();
  // The value is worked on in the four-byte word below, so wider addresses are refused before
  // anything is read or begun.
  if (bytes <= 0 || bytes > 4) return 0;
  if (!reg.beginLocal()) return kDone;  // a pulse is pending: unchanged
  unsigned char word[4] = {};
  // A copy, because reg is const: nextValue may change the direction, and endLocal receives the
  // outcome.
  int dir = reg.direction;
  bool ok = recvCommDat(a, word, kCmdRead, slot) == kDone;
  if (ok) {
    VRegBuf view(&a, word);
    view.set(reg.nextValue(view[0], &dir), 0);
    ok = sendCommDat(a, word, kCmdWrite, slot) == kDone;
  }
  // Reached on failure as well, so that each successful beginLocal is matched by one endLocal,
  // with ok telling it whether the new value was written.
  reg.endLocal(this, ok, dir, slot);
  return ok ? 1 : 0;
}

namespace {
// An address of this panel for the macro entries, or false when it cannot be
// one or would need a link (slot 9 is no connection slot).
bool localAddr(int area, int width, uint32_t start, int count, int flags, VRegAddr* a) {
  // Checked before the narrowing casts below; area 256 would otherwise become 0 and name a
  // different register area.
  if (area < 0 || area > 255 || width < 0 || width > 255 || count < INT16_MIN || count > INT16_MAX) return false;
  *a = VRegAddr{};
  a->station = ownStationByte();
  a->addr_unit = static_cast<uint8_t>(width);
  a->reg_type = static_cast<uint8_t>(width);
  a->reg_id = static_cast<uint8_t>(area);
  a->reg_addr_start = start;
  a->reg_data_width = static_cast<int16_t>(count);
  a->data_format = (flags & 1) ? VRegAddr::kFmtBcd : VRegAddr::kFmtBinary;
  return !a->useSocked();
}
constexpr int kMacroSlot = 9;
}  // namespace

int VInComObj::LocalRead(int area, int width, uint32_t addr, int count, void* buf, int flags) {
  VRegAddr a;
  // This 0 equals kError, so a macro cannot tell an address outside the panel from an access that
  // the object refused.
  if (!localAddr(area, width, addr, count, flags, &a)) return 0;
  return TheComObj(a)->recvCommDat(a, buf, kCmdLocal, kMacroSlot);
}

int VInComObj::LocalWrite(int area, int width, uint32_t addr, int count, const void* data, int flags) {
  VRegAddr a;
  if (!localAddr(area, width, addr, count, flags, &a)) return 0;
  return TheComObj(a)->sendCommDat(a, data, kCmdLocal, kMacroSlot);
}

void initComObjs() {
  VLwObj::Instance();
  VRwObj::Instance();
  VRwiObj::Instance();
  VErwObj::Instance();
  VErwiObj::Instance();
  VFrwObj::Instance();
  VFrwiObj::Instance();
  VOffLineObj::Instance();
  VSocketObj::Instance();
  VSerialObj::Instance();
  VUsbObj::Instance();
}
