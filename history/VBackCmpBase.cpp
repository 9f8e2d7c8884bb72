/*
 * Pools the registers of the background object tables into one array of groups, so that objects
 * with the same id share a group. Owners announce their tables through setTable; initBkCmpComBuf
 * then counts the distinct ids, creates groups and locks, binds the references and allocates the
 * data. bkCmpBlockEnrol and bkCmpBlockComm work on that set, and readRegData and regStatus copy
 * from it under the group's lock. A table announced later is not bound until the next build.
 */
#include "history/VBackCmpBase.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "core/heap/VMemCtrl.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VRegAddr.h"

VWinCommBuf* VBackCmpBase::pBkCmpComBuf = nullptr;
unsigned int VBackCmpBase::bkCmpPlcgates = 0;

namespace {

VBackCmpBase::TableView tables[VBackCmpBase::kTables];

// One lock per group of the shared set: the main loop's refresh of a group
// and a read of one of its references exclude each other.
std::mutex* groupLocks = nullptr;

uint32_t valueBytes(const VRegAddr& a) {
  const int b = a.getBytes();
  return b > 0 ? static_cast<uint32_t>(b) : 0u;
}

bool isLocalWordArea(uint8_t area) { return area == VRegAddr::kRWI || area == VRegAddr::kRW || area == VRegAddr::kLW; }

// Table elements may be larger derived objects, so indexing the base pointer would step by the
// wrong size; the byte stride leads from one element's base part to the next.
VBackCmpBase* at(VBackCmpBase* table, int stride, int i) {
  return reinterpret_cast<VBackCmpBase*>(reinterpret_cast<char*>(table) + static_cast<ptrdiff_t>(i) * stride);
}

// Copies status and value of a bound reference; the caller holds the lock.
int copyOut(const VCommParts* ref, void* dst, size_t size) {
  if (!ref->isBound()) return 0;
  // A reference's slot holds one status byte and then its value, hence p[0] and p + 1. With size 4
  // and a 2-byte value, n is 2 and the last two bytes of dst keep what they had.
  const unsigned char* p = ref->group->data + ref->dataOffset;
  const size_t n = std::min<size_t>(size, valueBytes(ref->addr));
  if (dst != nullptr && n > 0) std::memcpy(dst, p + 1, n);
  return p[0];
}

}  // namespace

VBackCmpBase::~VBackCmpBase() {
  delete mainReg;
  delete secondReg;
  mainReg = nullptr;
  secondReg = nullptr;
}

VCommParts* VBackCmpBase::makeRef(int offset) {
  unsigned char rec[sizeof(VRegAddr)];
  if (pfile == nullptr || offset < 0 || !pfile->readAt(static_cast<uint64_t>(offset), rec, sizeof rec)) return nullptr;
  VRegAddr a = VRegAddr::load(rec);
  if (isLocalWordArea(a.reg_id)) a.addr_unit = 2;
  return new (std::nothrow) VCommParts(a, VCommParts::kUseComBuf);
}

int VBackCmpBase::initBackCmpBase(int offset) {
  delete mainReg;
  mainReg = makeRef(offset);
  return mainReg != nullptr ? 1 : 0;
}

int VBackCmpBase::getCommServerID(unsigned int* ids) {
  int n = 0;
  // n moves on only when markForBinding returns 1, so the ids stay packed: if the main register is
  // refused, the second one's id lands in ids[0].
  for (VCommParts* r : {mainReg, secondReg})
    if (r != nullptr && r->markForBinding(&ids[n]) == 1) ++n;
  return n;
}

void VBackCmpBase::setWinComBufIndex(VWinCommBuf* groups, int n) {
  if (mainReg != nullptr) mainReg->setWinComBufIndex(groups, n);
  if (secondReg != nullptr) secondReg->setWinComBufIndex(groups, n);
}

int VBackCmpBase::groupIndexOf(const VCommParts* ref) {
  if (ref == nullptr || ref->group == nullptr || pBkCmpComBuf == nullptr) return -1;
  const ptrdiff_t i = ref->group - pBkCmpComBuf;
  return i >= 0 && static_cast<unsigned>(i) < bkCmpPlcgates ? static_cast<int>(i) : -1;
}

int VBackCmpBase::readRegData(const VCommParts* ref, void* dst, size_t size) {
  const int g = groupIndexOf(ref);
  if (g < 0 || groupLocks == nullptr) return 0;
  std::lock_guard<std::mutex> lock(groupLocks[g]);
  // The value of a bound reference reaches dst whatever its status byte says; the result alone
  // tells whether it may be used.
  return copyOut(ref, dst, size) == 1 ? 1 : 0;
}

int VBackCmpBase::regStatus(const VCommParts* ref) {
  const int g = groupIndexOf(ref);
  if (g < 0 || groupLocks == nullptr) return 0;
  std::lock_guard<std::mutex> lock(groupLocks[g]);
  return copyOut(ref, nullptr, 0);
}

int VBackCmpBase::readAddressData(void* dst, size_t size) const { return readRegData(mainReg, dst, size); }

void VBackCmpBase::setTable(int kind, VBackCmpBase* items, int count, int stride) {
  if (kind < 0 || kind >= kTables) return;
  tables[kind] = items != nullptr && count > 0 ? TableView{items, count, stride} : TableView{};
}

VBackCmpBase::TableView VBackCmpBase::table(int kind) {
  return kind >= 0 && kind < kTables ? tables[kind] : TableView{};
}

void VBackCmpBase::enrolComInfo(unsigned int* counters, int n, VBackCmpBase* table, int stride) {
  if (table == nullptr) return;
  for (int i = 0; i < n; ++i) {
    unsigned int ids[kMaxIds];
    int k = at(table, stride, i)->getCommServerID(ids);
    k = std::clamp(k, 0, kMaxIds);
    for (int j = k; j-- > 0;) {
      if (ids[j] >= static_cast<unsigned>(VWinCommBuf::kCounters)) continue;
      // The first use of an id adds a group, later uses just raise its counter: ids 3, 5, 3 give
      // counters of 2 and 1 and two groups. bkCmpPlcgates must be 0 before the first table.
      if (counters[ids[j]]++ == 0) ++bkCmpPlcgates;
    }
  }
}

void VBackCmpBase::setComIdx(VWinCommBuf* groups, unsigned groupCount, int n, VBackCmpBase* table, int stride) {
  if (table == nullptr) return;
  for (int i = 0; i < n; ++i) at(table, stride, i)->setWinComBufIndex(groups, static_cast<int>(groupCount));
}

// FreeComBuf needs the old count, so it is reset last. References keep their group pointers, but
// with pBkCmpComBuf null groupIndexOf gives -1 and reads return 0 without following them.
void VBackCmpBase::freeBkCmpComBuf() {
  VWinCommBuf::FreeComBuf(pBkCmpComBuf, bkCmpPlcgates);
  delete[] groupLocks;
  groupLocks = nullptr;
  pBkCmpComBuf = nullptr;
  bkCmpPlcgates = 0;
}

void VBackCmpBase::initBkCmpComBuf() {
  freeBkCmpComBuf();
  unsigned int counters[VWinCommBuf::kCounters] = {};
  for (const TableView& t : tables) enrolComInfo(counters, t.count, t.items, t.stride);
  if (bkCmpPlcgates == 0) return;
  pBkCmpComBuf = VWinCommBuf::CreatComBuf(counters, bkCmpPlcgates);
  groupLocks = pBkCmpComBuf != nullptr ? new (std::nothrow) std::mutex[bkCmpPlcgates] : nullptr;
  if (groupLocks == nullptr) {
    // Without the groups (or their locks) every reference stays unbound.
    VWinCommBuf::FreeComBuf(pBkCmpComBuf, bkCmpPlcgates);
    pBkCmpComBuf = nullptr;
    bkCmpPlcgates = 0;
    return;
  }
  for (const TableView& t : tables) setComIdx(pBkCmpComBuf, bkCmpPlcgates, t.count, t.items, t.stride);
  for (unsigned i = 0; i < bkCmpPlcgates; ++i) {
    // Memory is taken after the tables are bound, from the dataSize a group has by then. The zero
    // fill sets the status bytes to 0, so reads return 0 until a refresh brings a status of 1.
    VWinCommBuf& g = pBkCmpComBuf[i];
    if (g.dataSize == 0) continue;
    g.data = static_cast<unsigned char*>(VMallocSysHeap(g.dataSize));
    if (g.data != nullptr) std::memset(g.data, 0, g.dataSize);
  }
}

void VBackCmpBase::bkCmpBlockEnrol() {
  for (unsigned i = 0; i < bkCmpPlcgates; ++i) pBkCmpComBuf[i].login();
}

void VBackCmpBase::bkCmpBlockComm() {
  for (unsigned i = 0; i < bkCmpPlcgates; ++i) {
    // Held through the whole refresh of group i, so a reader cannot see a half-updated value;
    // readers of other groups do not wait.
    std::lock_guard<std::mutex> lock(groupLocks[i]);
    pBkCmpComBuf[i].syncComBuf(-1);
  }
}

void VBackCmpBase::bkCmpBlockWithdraw() {
  for (unsigned i = 0; i < bkCmpPlcgates; ++i) pBkCmpComBuf[i].logout(-1);
}
