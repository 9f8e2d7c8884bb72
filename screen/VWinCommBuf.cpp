#include "screen/VWinCommBuf.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "core/base/VPLCErrInfo.h"
#include "core/heap/VHashFrm.h"
#include "core/heap/VMemCtrl.h"
#include "core/link/VComBase.h"
#include "core/link/VExComObj.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "screen/VUxWidget.h"

namespace {

// Value bytes of an address in a data block; a bad count takes none.
uint32_t valueBytes(const VRegAddr& a) {
  const int b = a.getBytes();
  return b > 0 ? static_cast<uint32_t>(b) : 0u;
}

bool isPlcArea(const VRegAddr& a) { return a.reg_id <= VRegAddr::kLastPlcArea; }

// Element widths of an address record: bit, 1, 2 or 4 bytes. Another width
// is a damaged record, which could ask the block for megabytes (255-byte
// elements x 32767).
bool knownWidth(const VRegAddr& a) { return a.reg_type == 0 || a.reg_type == 1 || a.reg_type == 2 || a.reg_type == 4; }

}  // namespace

// ------------------------------------------------------------------ groups

VWinCommBuf* VWinCommBuf::CreatComBuf(const unsigned int* counters, unsigned int n) {
  if (!counters || n == 0) return nullptr;
  if (n > static_cast<unsigned>(kCounters)) n = kCounters;
  void* block = VMallocSysHeap(sizeof(VWinCommBuf) * n);
  if (!block) return nullptr;
  auto* groups = static_cast<VWinCommBuf*>(block);
  for (unsigned i = 0; i < n; ++i) ::new (static_cast<void*>(groups + i)) VWinCommBuf();
  unsigned g = 0;
  for (int id = 0; id < kCounters && g < n; ++id) {
    if (counters[id] == 0) continue;
    VWinCommBuf& grp = groups[g++];
    grp.commServerId = id;
    grp.addrs = new VRegAddr[counters[id]];
    // Without an address array no slot can be filled, so nothing binds.
    grp.itemCount = grp.addrs ? counters[id] : 0;
  }
  return groups;
}

void VWinCommBuf::FreeComBuf(VWinCommBuf* groups, unsigned int n) {
  if (!groups) return;
  for (unsigned i = n; i-- > 0;) {
    VWinCommBuf& g = groups[i];
    delete[] g.addrs;
    VFreeSysHeap(g.data, g.dataSize);
    g.~VWinCommBuf();
  }
  VFreeSysHeap(groups, sizeof(VWinCommBuf) * n);
}

bool VWinCommBuf::allocData() {
  if (dataSize == 0) return true;
  data = static_cast<unsigned char*>(VMallocSysHeap(dataSize));
  if (!data) return false;  // the heap has raised its out-of-memory status
  std::memset(data, 0, dataSize);
  // Until the first answer every value is pending, not failed: a press in
  // the owner's first passes waits for the value instead of being refused.
  uint32_t pos = 0;
  for (uint32_t i = 0; i < nextItem && pos < dataSize; ++i) {
    data[pos] = static_cast<unsigned char>(VComObj::kReadPending);
    pos += 1 + valueBytes(addrs[i]);
  }
  return true;
}

VWinCommBuf* VWinCommBuf::BuildComBufs(VListHead* cmpList, unsigned int* count) {
  *count = 0;
  if (!cmpList) return nullptr;
  unsigned int counters[kCounters] = {};
  unsigned int groupCount = 0;
  // Scratch for one component's ids; static keeps 4 KB off the main loop's stack.
  static unsigned int ids[kMaxIdsPerCmp];
  for (VListHead* l = cmpList->next; l != cmpList; l = l->next) {
    int k = VUxWidget::ofCmpNode(l)->getCommServerID(ids);
    if (k > kMaxIdsPerCmp) k = kMaxIdsPerCmp;
    for (int i = 0; i < k; ++i) {
      const unsigned id = ids[i];
      if (id >= static_cast<unsigned>(kCounters)) continue;
      if (counters[id]++ == 0) ++groupCount;
    }
  }
  if (groupCount == 0) return nullptr;
  VWinCommBuf* groups = CreatComBuf(counters, groupCount);
  if (!groups) return nullptr;
  for (VListHead* l = cmpList->next; l != cmpList; l = l->next)
    VUxWidget::ofCmpNode(l)->setWinComBufIndex(groups, static_cast<int>(groupCount));
  for (unsigned i = 0; i < groupCount; ++i) groups[i].allocData();
  *count = groupCount;
  return groups;
}

void VWinCommBuf::addOnPlcRegItems() const {
  for (uint32_t i = 0; i < nextItem; ++i)
    if (isPlcArea(addrs[i])) VPLCErrInfo::appendAddrItems(&addrs[i], 1);
}

void VWinCommBuf::wipeOffPlcRegItems() const {
  for (uint32_t i = 0; i < nextItem; ++i)
    if (isPlcArea(addrs[i])) VPLCErrInfo::reduceAddrItems(&addrs[i], 1);
}

void VWinCommBuf::login() const {
  if (isLocal()) return;
  addOnPlcRegItems();
}

void VWinCommBuf::logout(int ownerTag) const {
  if (isLocal()) return;
  wipeOffPlcRegItems();
  if (nextItem > 0 && addrs[0].isNativeCommserver()) VComBase::CancelItem(ownerTag, commServerId);
}

int VWinCommBuf::syncComBuf(int ownerTag) {
  // Only filled slots are read: their value bytes are exactly the data size.
  if (!data || nextItem == 0) return 0;
  if (!isLocal())
    return VComObj::TheComObj(addrs[0])->recvBlockCommDat(addrs, static_cast<int>(nextItem), data, ownerTag);
  // The local group mixes areas of different access objects (LW, RW,
  // recipe files), so each address goes to its own. The addresses in the
  // segment are read in one section; the others after it, each as its
  // access object takes it.
  VLwObj* lw = VLwObj::Instance();
  auto read = [&](bool segment) {
    std::optional<VLwObj::Section> hold;
    uint32_t pos = 0;
    for (uint32_t i = 0; i < nextItem; ++i) {
      const VRegAddr& a = addrs[i];
      VComObj* obj = VComObj::TheComObj(a);
      if ((obj == lw && lw->inSegment(a)) == segment) {
        if (segment && !hold) hold.emplace(lw);
        data[pos] = static_cast<unsigned char>(obj->recvCommDat(a, data + pos + 1, VComObj::kCmdBlockRead, ownerTag));
      }
      pos += 1 + valueBytes(a);
    }
  };
  read(true);
  read(false);
  return 1;
}

unsigned char* VWinCommBuf::getObjBuf(int offset) const {
  if (!data || offset < 0 || static_cast<uint32_t>(offset) >= dataSize) return nullptr;
  return data + offset;
}

// ------------------------------------------------------------------ references

VCommParts::VCommParts() { saveLoaded(); }

VCommParts::VCommParts(const VRegAddr& a, int flag) : addr(a), comBufFlag(static_cast<uint32_t>(flag)) {
  saveLoaded();
  checkPlcId();
}

VCommParts::VCommParts(int fileOffset, int flag) {
  unsigned char rec[sizeof(VRegAddr)];
  if (pfile && fileOffset >= 0 && pfile->readAt(static_cast<uint64_t>(fileOffset), rec, sizeof rec)) {
    addr = VRegAddr::load(rec);
    comBufFlag = static_cast<uint32_t>(flag);
  }
  saveLoaded();
  checkPlcId();
}

void VCommParts::saveLoaded() {
  loadedStart = addr.reg_addr_start;
  loadedPlcStation = addr.plc_id;
}

bool VCommParts::isBound() const {
  return group && dataOffset >= 0 && group->data &&
         static_cast<uint64_t>(dataOffset) + 1 + valueBytes(addr) <= group->dataSize;
}

int VCommParts::markForBinding(unsigned int* id) {
  if (!useComBuf()) return 0;
  if (!knownWidth(addr)) {
    dataOffset = kUnbound;
    group = nullptr;
    return 0;
  }
  dataOffset = kMarked;
  group = nullptr;
  *id = static_cast<unsigned>(addr.getCommServerIDTag());
  return 1;
}

void VCommParts::setWinComBufIndex(VWinCommBuf* groups, int n) {
  if (dataOffset != kMarked || !groups) return;
  const int id = addr.getCommServerIDTag();
  for (int i = 0; i < n; ++i) {
    VWinCommBuf& g = groups[i];
    if (g.commServerId != id) continue;
    // The heap refused the group's address array: it has no slots.
    if (g.addrs == nullptr) return;
    if (g.nextItem >= g.itemCount) {
      // More references than were counted: without a slot its value would
      // sit where the block read puts another address's, so it stays unbound.
      assert(!"reference bound beyond its group's item count");
      return;
    }
    // Offsets are signed 32-bit; a block that would outgrow them (only a
    // damaged project names that much) takes no more references.
    const uint64_t end = uint64_t{g.dataSize} + 1 + valueBytes(addr);
    if (end > static_cast<uint64_t>(INT32_MAX)) return;
    g.addrs[g.nextItem++] = addr;
    dataOffset = static_cast<int32_t>(g.dataSize);
    group = &g;
    g.dataSize = static_cast<uint32_t>(end);
    return;
  }
}

int VCommParts::readFromComBuf(void* dst) const {
  if (!isBound()) return 0;
  const unsigned char* p = group->data + dataOffset;
  std::memcpy(dst, p + 1, valueBytes(addr));
  return p[0];
}

int VCommParts::syncReadComBuf(void* dst, int ownerTag) const {
  if (!isBound()) return 0;
  group->syncComBuf(ownerTag);
  return readFromComBuf(dst);
}

int VCommParts::offsetPlcAddr(int n) {
  addr.reg_addr_start = loadedStart;
  addr.chgPlcAddr(n);
  return 1;
}

int VCommParts::checkPlcId() {
  if ((addr.flags & VRegAddr::kFlagIndirectPlc) == 0) return 0;
  const uint8_t id = VExComObj::PlcMask.plcId(loadedPlcStation);
  if (id == addr.plc_id) return 0;
  addr.plc_id = id;
  return 1;
}
