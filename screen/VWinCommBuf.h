// Communication groups: an owner of components (an open window, the
// background set) gathers the buffered register references of its
// components into one group per comm server, reads each group in one block
// per main-loop pass, and every reference picks its status byte and value out
// of the group's data block at a fixed offset.
#pragma once
#include <cstdint>

#include "core/regs/VRegAddr.h"

struct VListHead;

// One group: the addresses one owner reads from one comm server and the data
// block that receives, per address in slot order, a status byte (1 valid,
// 2 pending, 0 error) and the value bytes.
class VWinCommBuf {
 public:
  static constexpr int kLocalId = 256;   // the panel's own registers
  static constexpr int kCounters = 257;  // comm-server ids 0..256
  // Room a component has for its ids in one getCommServerID call; ids it
  // reports beyond it are not counted.
  static constexpr int kMaxIdsPerCmp = 1024;

  // A new array of n groups (runtime heap), one per nonzero counter in
  // ascending id order, each with an address array of its counter's size and
  // no data block yet; null for n == 0 or when the heap refuses. At most n
  // groups are filled; the rest keep id -1. A group whose address array
  // cannot be allocated gets item count 0.
  static VWinCommBuf* CreatComBuf(const unsigned int* counters, unsigned int n);
  // Frees groups[n-1] .. groups[0] (address arrays, data blocks), then the
  // array. No withdrawal: the owner logs out first.
  static void FreeComBuf(VWinCommBuf* groups, unsigned int n);

  // The owner's build over its component list (VUxWidget::cmpNode links) in
  // list order: count, create, bind, allocate the data blocks. The group
  // array, or null with *count 0 when no component names a buffered
  // register (or the heap refuses the array). Not enrolled: call login.
  static VWinCommBuf* BuildComBufs(VListHead* cmpList, unsigned int* count);

  // Statistics in (and out) for every address of a PLC area; the local group
  // counts nothing. logout also cancels this owner's block reads when the
  // group's station is the panel's own server.
  void login() const;
  void logout(int ownerTag) const;
  void addOnPlcRegItems() const;
  void wipeOffPlcRegItems() const;

  // Refreshes the data block from the registers; a group without a data
  // block is not read (0). Otherwise the access object's result.
  int syncComBuf(int ownerTag);

  // The byte at offset in the data block; null outside the data size or
  // without a data block.
  unsigned char* getObjBuf(int offset) const;

  bool isLocal() const { return commServerId == kLocalId; }

  // Fields, in the order the system keeps them.
  int32_t commServerId = -1;
  uint32_t itemCount = 0;
  uint32_t dataSize = 0;
  uint32_t nextItem = 0;
  VRegAddr* addrs = nullptr;      // itemCount entries (VRegAddr's array heap)
  unsigned char* data = nullptr;  // dataSize bytes (runtime heap)

 private:
  // Allocates the data block: zeros, each status byte pending (2) until the
  // first sync; false when the heap refuses (the group then stays without one).
  bool allocData();
};

// One register reference of a component and its binding into a group.
class VCommParts {
 public:
  static constexpr int32_t kUnbound = -1;
  static constexpr int32_t kMarked = -2;
  static constexpr uint32_t kUseComBuf = 0x1;

  // An all-zero address, not bound, not buffered.
  VCommParts();
  VCommParts(const VRegAddr& a, int comBufFlag);
  // The 16-byte address record at an absolute offset of the project file;
  // a record outside the file gives the all-zero, unbuffered reference.
  VCommParts(int fileOffset, int comBufFlag);

  bool useComBuf() const { return (comBufFlag & kUseComBuf) != 0; }
  // Bound to a group that has its data block.
  bool isBound() const;

  // The component's getCommServerID for this reference: a buffered one of
  // an element width the record has (bit, 1, 2, 4 bytes) is marked for
  // binding, its id stored at *id, and 1 returned; else 0 (never bound).
  int markForBinding(unsigned int* id);
  // Binds a marked reference into the first group of its id that still has
  // a free slot; others are left alone. A group without an address array
  // (the heap refused it) leaves the reference unbound.
  void setWinComBufIndex(VWinCommBuf* groups, int n);

  // Not bound: 0, dst untouched. Else copies the value bytes to dst and
  // returns the status byte.
  int readFromComBuf(void* dst) const;
  // Syncs the whole group with ownerTag first, then reads as readFromComBuf.
  int syncReadComBuf(void* dst, int ownerTag) const;

  // Start address := loaded start + n (never cumulative). Returns 1.
  int offsetPlcAddr(int n);
  // Indirect PLC id: 1 when the PLC-id map moved the reference (the owner
  // must rebind), else 0.
  int checkPlcId();

  // Fields, in the order the system keeps them.
  VRegAddr addr{};
  int32_t dataOffset = kUnbound;
  VWinCommBuf* group = nullptr;
  uint32_t loadedStart = 0;
  int32_t loadedPlcStation = 0;
  uint32_t comBufFlag = 0;

 private:
  void saveLoaded();
};
