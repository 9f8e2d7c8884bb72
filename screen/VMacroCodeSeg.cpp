// The macro table and the packing of a run's registers into its buffers.
#include "screen/VMacroCodeSeg.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/heap/VMemCtrl.h"
#include "core/link/VExComObj.h"
#include "core/link/VIpMapTable.h"
#include "core/regs/VComObj.h"
#include "screen/VUxHmiScr.h"

VMacroCodeSeg* pMacroCode = nullptr;
unsigned char* VMacroCodeSeg::macro_interface[kBuffers] = {};
// 1024 elements of each kind take 1024 + 1024 + 2048 + 4096 = 8192 bytes, so one block holds a
// group's four areas.
alignas(16) unsigned char VMacroCodeSeg::macro_buf[kGroups][kStaticBlockBytes];

namespace {

// Heap blocks of the current run (null: the group uses its static block).
unsigned char* g_heapBlock[VMacroCodeSeg::kGroups] = {};

constexpr int kElemBytes[VMacroCodeSeg::kKinds] = {1, 1, 2, 4};

// The bytes an address takes in its kind's area: one per bit in the bit area.
int64_t addrAreaBytes(int kind, const VRegAddr& a) {
  const int n = kind == VMacroCodeSeg::kBits ? a.getBits() : a.getBytes();
  // Negative sizes count as 0, so walking an area never steps backwards.
  return n > 0 ? n : 0;
}

bool skipsRead(const VRegAddr& a) { return (a.data_format & VRegAddr::kFmtMacroSkip) != 0; }

// A failed read that does not count: the PLC is left out as dead or masked.
bool failureIgnored(const VRegAddr& a) {
  return VPLCErrInfo::detectDisableReg(&a) != 0 || VExComObj::PlcMask.isMasked(a);
}

constexpr int kSlot = VIpMapTable::kSlotMacro;

}  // namespace

// ---- VMacroCodeEntry ----------------------------------------------------------------------

int VMacroCodeSeg::VMacroCodeEntry::initEntryItem(const VHmiFile& f, VHmiFile::Cursor& c) {
  release();
  const uint16_t elems = c.u16();
  const uint16_t n = c.u16();
  if (!c.ok()) return 0;
  // A failure after this point leaves elemCount set; initMacroCodeSeg clears it by releasing the
  // whole entry.
  elemCount = elems;
  if (n == 0) return 1;
  // The count is checked against the file before it sizes the allocation.
  if (!f.fitsRecords(c.pos(), n, sizeof(VRegAddr))) return 0;
  VRegAddr* a = new VRegAddr[n];
  if (a == nullptr) return 0;
  for (uint16_t i = 0; i < n; ++i) {
    unsigned char raw[sizeof(VRegAddr)];
    if (!c.read(raw, sizeof raw)) {
      delete[] a;
      return 0;
    }
    a[i] = VRegAddr::load(raw);
    a[i].setDataTypeBytes(a[i].getBytes());
  }
  // Stored only once all records are read; a short read frees the local array instead.
  addrs = a;
  addrCount = n;
  return 1;
}

void VMacroCodeSeg::VMacroCodeEntry::release() {
  delete[] addrs;
  addrs = nullptr;
  addrCount = 0;
  elemCount = 0;
}

int64_t VMacroCodeSeg::VMacroCodeEntry::neededBytes(int kind) const {
  int64_t sum = 0;
  for (int i = 0; i < addrCount; ++i) sum += addrAreaBytes(kind, addrs[i]);
  return sum;
}

int VMacroCodeSeg::VMacroCodeEntry::recvMacroBitDat(unsigned char* area, int slot) const {
  for (int i = 0; i < addrCount; ++i) {
    const VRegAddr& a = addrs[i];
    const int bits = static_cast<int>(addrAreaBytes(kBits, a));
    if (bits > 0 && !skipsRead(a)) {
      if (VComObj::finishRecvPackData(a, area, slot) != 1) {
        // An ignored failure counts as read, and the loop goes on to the next address.
        if (!failureIgnored(a)) return 0;
      } else {
        // Packed 8 to a byte, first bit lowest; expanded from the end so no
        // bit is overwritten before it is taken.
        for (int j = bits - 1; j >= 0; --j) area[j] = (area[j / 8] >> (j % 8)) & 1;
      }
    }
    // Skipped and failed addresses still take up their bytes, so those after them keep their
    // places.
    area += bits;
  }
  return 1;
}

int VMacroCodeSeg::VMacroCodeEntry::recvMacroDat(unsigned char* area, int slot) const {
  unsigned char* p = area;
  for (int i = 0; i < addrCount; ++i) {
    const VRegAddr& a = addrs[i];
    const int n = static_cast<int>(addrAreaBytes(kBytes, a));
    // failureIgnored is asked only after a read was tried and failed; a failure that counts ends
    // the whole read before the halves are exchanged.
    if (n > 0 && !skipsRead(a) && VComObj::recvDataDividePacks(a, p, slot) != 1 && !failureIgnored(a)) return 0;
    p += n;
  }
  swapDouble2Dwords(area);
  return 1;
}

// Packs the bits in place, so afterwards the area no longer holds one bit per byte. Send results
// are not checked, and one failed address does not stop the rest.
void VMacroCodeSeg::VMacroCodeEntry::sendMacroBitDat(unsigned char* area, int slot) const {
  for (int i = 0; i < addrCount; ++i) {
    const VRegAddr& a = addrs[i];
    const int bits = static_cast<int>(addrAreaBytes(kBits, a));
    if (bits > 0) {
      // Byte b is written only after bytes 8b..8b+7 were taken.
      for (int b = 0; b * 8 < bits; ++b) {
        unsigned v = 0;
        for (int j = 0; j < 8 && b * 8 + j < bits; ++j) v |= (area[b * 8 + j] & 1u) << j;
        // With 10 bits, bytes 0 to 7 go into area[0] and bytes 8 and 9 into the low two bits of
        // area[1]; its other bits are 0.
        area[b] = static_cast<unsigned char>(v);
      }
      VComObj::finishSendPackData(a, area, slot);
    }
    area += bits;
  }
}

void VMacroCodeSeg::VMacroCodeEntry::sendMacroDat(unsigned char* area, int slot) const {
  // Undoes the exchange made by recvMacroDat, in place. A second call on the same buffers would
  // send the halves the wrong way round.
  swapDouble2Dwords(area);
  for (int i = 0; i < addrCount; ++i) {
    const VRegAddr& a = addrs[i];
    const int n = static_cast<int>(addrAreaBytes(kBytes, a));
    if (n > 0) VComObj::sendDataDividePacks(a, area, slot);
    area += n;
  }
}

void VMacroCodeSeg::VMacroCodeEntry::swapDouble2Dwords(unsigned char* area) const {
  for (int i = 0; i < addrCount; ++i) {
    const int n = static_cast<int>(addrAreaBytes(kBytes, addrs[i]));
    // Only addresses of exactly 8 bytes are exchanged; longer ones keep their order.
    if (n == 8) {
      unsigned char t[4];
      std::memcpy(t, area, 4);
      std::memcpy(area, area + 4, 4);
      std::memcpy(area + 4, t, 4);
    }
    area += n;
  }
}

// ---- VMacroCodeSeg ------------------------------------------------------------------------

size_t VMacroCodeSeg::areaBytes(int kind, int count) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  switch (kind) {
    case kBits:
    case kBytes: return (n + 3) / 4 * 4;
    case kWords: return (n + 1) / 2 * 2 * 2;
    default: return n * 4;
  }
}

void VMacroCodeSeg::release() {
  for (auto& g : entry)
    for (VMacroCodeEntry& e : g) e.release();
  fileNo = kEmptyFile;
}

int VMacroCodeSeg::initMacroCodeSeg(int offset) {
  release();
  static const char* const kGroupName[kGroups] = {"inputs", "outputs"};
  static const char* const kKindName[kKinds] = {"bits", "bytes", "words", "double words"};
  const char* why = nullptr;
  char detail[96] = "";
  uint32_t file = 0;
  if (pfile == nullptr || offset < 0) {
    why = "no project file";
  } else {
    VHmiFile::Cursor c = pfile->cursor(static_cast<uint64_t>(offset));
    file = c.u32();
    // fileNo is signed and uses -1 for an empty entry, so larger file numbers are refused.
    if (!c.ok() || file > INT32_MAX) why = "the entry does not fit in the file";
    // The eight blocks follow each other in the file, inputs before outputs and kinds in enum
    // order, all read through the one cursor.
    for (int g = 0; g < kGroups && why == nullptr; ++g) {
      for (int k = 0; k < kKinds && why == nullptr; ++k) {
        VMacroCodeEntry& e = entry[g][k];
        if (!e.initEntryItem(*pfile, c)) {
          why = "a block does not fit in the file";
          break;
        }
        const int64_t need = e.neededBytes(k);
        // Uses the unrounded count: 3 words give 6 bytes, so a single 8-byte address is refused
        // although areaBytes would reserve 8.
        const int64_t have = int64_t{e.elemCount} * kElemBytes[k];
        if (need > have) {
          std::snprintf(detail, sizeof detail, "its %s %s need %" PRId64 " bytes, the area has %" PRId64, kGroupName[g],
                        kKindName[k], need, have);
          why = detail;
        }
      }
    }
  }
  if (why != nullptr) {
    // Also drops the blocks that were loaded before the one that failed.
    release();
    std::fprintf(stderr, "gui: macro entry at offset %d (macro_%" PRIu32 ".so) refused: %s\n", offset, file, why);
    return 0;
  }
  // Set last, so a file number other than -1 means that all blocks were loaded and checked.
  fileNo = static_cast<int32_t>(file);
  return 1;
}

int VMacroCodeSeg::attachMacroBuf() {
  // Frees the heap blocks of an earlier run before their pointers are replaced.
  detachMacroBuf();
  for (int g = 0; g < kGroups; ++g) {
    size_t bytes[kKinds];
    bool fitsStatic = true;
    for (int k = 0; k < kKinds; ++k) {
      const int count = entry[g][k].elemCount;
      // The rounded size decides: 1023 words round to 1024 and still fit the static block, while
      // 1025 bytes round to 1028 and move the whole group to the heap.
      bytes[k] = areaBytes(k, count);
      // Rounded counts against the fixed 1024-element areas.
      if (bytes[k] / static_cast<size_t>(kElemBytes[k]) > static_cast<size_t>(kStaticElems)) fitsStatic = false;
    }
    unsigned char* block;
    if (fitsStatic) {
      block = macro_buf[g];
      // Cleared for each run, so no values remain from the last one and addresses whose read is
      // skipped start as 0.
      std::memset(block, 0, kStaticBlockBytes);
      // Fixed sizes put the four areas at offsets 0, 1024, 2048 and 4096, whatever the entry's
      // counts.
      for (int k = 0; k < kKinds; ++k) bytes[k] = static_cast<size_t>(kStaticElems) * kElemBytes[k];
    } else {
      const size_t total = bytes[0] + bytes[1] + bytes[2] + bytes[3];
      block = static_cast<unsigned char*>(VMallocSysHeap2(total));
      if (block == nullptr) {
        // When the second group gets no memory, this also frees the first group's block and clears
        // its pointers.
        detachMacroBuf();
        return 0;
      }
      std::memset(block, 0, total);
      g_heapBlock[g] = block;
    }
    for (int k = 0; k < kKinds; ++k) {
      macro_interface[g * kKinds + k] = block;
      block += bytes[k];
    }
  }
  return 1;
}

void VMacroCodeSeg::detachMacroBuf() {
  for (unsigned char*& b : g_heapBlock) {
    if (b != nullptr) VFreeSysHeap2(b);
    b = nullptr;
  }
  for (unsigned char*& p : macro_interface) p = nullptr;
}

// Needs attachMacroBuf first. The outputs are read as well, so an output that was read and that
// the macro leaves alone is written back with the value it had.
int VMacroCodeSeg::readDataFromInputInterface() const {
  for (int g = 0; g < kGroups; ++g) {
    if (!entry[g][kBits].recvMacroBitDat(macro_interface[g * kKinds + kBits], kSlot)) return 0;
    for (int k = kBytes; k < kKinds; ++k)
      if (!entry[g][k].recvMacroDat(macro_interface[g * kKinds + k], kSlot)) return 0;
  }
  return 1;
}

void VMacroCodeSeg::writeDataToOutputInterface() const {
  constexpr int g = kOutputs;
  entry[g][kBits].sendMacroBitDat(macro_interface[g * kKinds + kBits], kSlot);
  for (int k = kBytes; k < kKinds; ++k) entry[g][k].sendMacroDat(macro_interface[g * kKinds + k], kSlot);
}

// ---- the table ----------------------------------------------------------------------------

void initMacroCode() {
  releaseMacroCode();
  if (macro_tab_len <= 0 || macro_tab_offset == nullptr) return;
  auto* t = new (std::nothrow) VMacroCodeSeg[static_cast<size_t>(macro_tab_len)];
  if (t == nullptr) {
    std::fprintf(stderr, "gui: no memory for %d macro entries\n", macro_tab_len);
    return;
  }
  for (int i = 0; i < macro_tab_len; ++i) {
    const uint32_t off = macro_tab_offset[i];
    // Offset 0 leaves the entry empty. An offset above INT32_MAX is passed as -1, which gets it
    // refused with a console line. Either way the entry keeps its index.
    if (off != 0) t[i].initMacroCodeSeg(off <= INT32_MAX ? static_cast<int>(off) : -1);
  }
  // Published only when all entries are loaded, so pMacroCode never points to a half-filled table.
  pMacroCode = t;
}

void releaseMacroCode() {
  // A run still going reads its entry and the panel's registers: wait for
  // the runtime (bounded). A table still in use is kept, never freed under
  // the run.
  constexpr int kReleaseWaitMs = 2000;
  for (int waited = 0; !macroRuntimeIdle() && waited < kReleaseWaitMs; ++waited) panelSleepMs(1);
  if (!macroRuntimeIdle()) {
    if (pMacroCode != nullptr) std::fprintf(stderr, "gui: a macro still runs; its table is kept\n");
    // Only the pointer is dropped: the run's entry stays valid, and initMacroCode can install a
    // new table.
    pMacroCode = nullptr;
    return;
  }
  delete[] pMacroCode;
  pMacroCode = nullptr;
}
