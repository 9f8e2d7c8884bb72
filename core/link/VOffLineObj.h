// Offline mode: every address that would go over a link is served from an
// in-memory image of the PLCs, zeros at start, keeping what the screens
// write, so that a project can be tried on the panel alone.
//
// One image per simulation key (area code & 0x7F, link, PLC station; area
// codes 128 apart share it), a sparse tree of 4 KB pages: directory of 1024
// tables of 1024 pages, so byte positions run over 32 bits.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/regs/VComObj.h"

struct VPlcMemTabNode {
  static constexpr int kEntries = 1024;
  static constexpr size_t kPageBytes = 4096;

  uint32_t key;
  VPlcMemTabNode* next;
  void** directory[kEntries];  // tables of kEntries page pointers

  // The key's directory, its node created when missing; null when out of
  // memory. Caller holds the image lock.
  static void*** findPlcTab1Ptr(uint32_t key);
  // The key's node, or null (never creates).
  static VPlcMemTabNode* find(uint32_t key);
  // A zeroed table of kEntries pointers.
  static void** allocTable();
};

class VOffLineObj : public VInComObj {
 public:
  static constexpr int kBuckets = 17;
  static VPlcMemTabNode* plcTabHashs[kBuckets];

  static VOffLineObj* Instance();

  // 1 when the address's bytes were read (written); 0 for an address without
  // data, a position beyond 32 bits or memory exhausted.
  int recvCommDat(const VRegAddr& addr, void* buf, int cmd, int slot) override;
  int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) override;

  static int readPlcBuf(const VRegAddr& addr, void* buf);
  static int writePlcBuf(const VRegAddr& addr, const void* data);

  // The byte at pos of the key's image, node, table and page allocated when
  // missing; null when out of memory. Caller holds the image lock.
  static unsigned char* findPlcMemPtr(uint32_t key, uint32_t pos);

 private:
  static int readPlcByteBuf(const VRegAddr& addr, void* buf);
  static int writePlcByteBuf(const VRegAddr& addr, const void* data);
  static int readPlcBitBuf(const VRegAddr& addr, void* buf);
  static int writePlcBitBuf(const VRegAddr& addr, const void* data);
};
