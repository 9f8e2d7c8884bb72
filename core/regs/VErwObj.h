// Recipe areas kept in files: FRW words (242) and FRB bits (241) in
// "frw0.frp" of the application directory, ERW0..ERW2 (248..246) in
// "<medium>/exmem/ERW<n>.erp", and their indexed forms (FRWI 240, FRBI 239,
// ERWI0..ERWI2 245..243) offset by LW9000..9001.
//
// The register address is a byte position in the file: words start at
// 2 x address, bits at address / 8. Positions below the direct size D are
// the file offset itself; above it the file holds a sparse map, so that
// positions up to 4 GiB use room only for the pages touched:
//   D .. D + 4095   directory, 1024 u32 LE: entry p >> 22 -> table offset
//   appended blocks tables (1024 u32 LE: entry (p >> 12) & 0x3FF -> page
//                   offset) and pages (4096 data bytes), zero-filled when
//                   appended; 0 means not yet allocated.
// Only writes allocate: a read of an unallocated position gives zeros and
// leaves the file as it is (no writes to a medium for a read).
#pragma once
#include <cstdint>

#include "core/regs/VComObj.h"

class VErwObj : public VInComObj {
 public:
  static VErwObj* Instance();
  explicit VErwObj(uint32_t mapOffset = kErwDirect) : mapOffset_(mapOffset) {}

  // 1 done. 0 refused: no data, a byte range beyond 2^32 - 1, an ERW entry
  // missing from the project's map or naming no medium, a damaged map; for
  // writes also a file that cannot be opened or created and, for ERW, a
  // medium that is not present. A missing file or medium reads as zeros.
  int recvCommDat(const VRegAddr& addr, void* buf, int cmd, int slot) override;
  int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) override;

  // D: the size of the file's direct area.
  uint32_t mapOffset() const { return mapOffset_; }

  // Reads the address's bytes of path into buf (bit addresses: the first
  // requested bit becomes bit 0 of byte 0, bits past the count are 0).
  // 1 done; 0 the file cannot be opened (buf unchanged); -1 damaged map or
  // read error. The address must have passed the range check.
  int readMapFile(const char* path, const VRegAddr& addr, void* buf) const;
  // Writes the address's data to path, creating the file (mode 0600); the
  // caller's data is converted in a copy. sync: a system-wide sync before
  // the close (removable media). 1 done, 0 failed.
  int writeMapFile(const char* path, const VRegAddr& addr, const void* data, bool sync) const;

  // File offset of position pos (>= D). create: allocates the directory,
  // table and page as needed. Otherwise 0 when the page is not allocated.
  // -1 on a read or write error, a map entry that points outside the file's
  // blocks, or a file that would outgrow the 32-bit entries.
  int64_t findMapOffset(int fd, uint32_t pos, bool create = true) const;
  // Page-by-page transfer of len bytes at pos (>= D, pos + len <= 2^32).
  // Reads leave unallocated pages' bytes as they are in buf. 1 done, 0 failed.
  int readMapDat(int fd, void* buf, uint32_t pos, uint32_t len) const;
  int writeMapDat(int fd, const void* buf, uint32_t pos, uint32_t len) const;

  // Appends zeros in 16 KiB pieces until the file is length bytes long;
  // 1 done (or already that long), 0 on a write error.
  static int padZeros(int fd, uint64_t length);
  // padZeros with up to 8 attempts, 10 ms apart (a medium may be busy).
  static int fillDefDat(int fd, uint64_t length);

  static constexpr uint32_t kErwDirect = 0x100000;
  static constexpr uint32_t kFrwDirect = 0x10000;
  static constexpr uint32_t kBlock = 4096;

 protected:
  // The ERW areas 248..246 (n = 0..2) of a plain address.
  int recvErw(const VRegAddr& addr, void* buf) const;
  int sendErw(const VRegAddr& addr, const void* data) const;
  // "frw0.frp" under VComBase::FMutex.
  int recvFrw(const VRegAddr& addr, void* buf) const;
  int sendFrw(const VRegAddr& addr, const void* data) const;

 private:
  uint32_t mapOffset_;
};

class VErwiObj : public VErwObj {
 public:
  static VErwiObj* Instance();
  int recvCommDat(const VRegAddr& addr, void* buf, int cmd, int slot) override;
  int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) override;

  // ERWI 245..243 as ERW 248..246, start + the signed index of LW9000..9001.
  // False when the indexed start leaves 0 .. 2^32 - 1.
  static bool calRealAddr(const VRegAddr& addr, VRegAddr* real);
};

class VFrwObj : public VErwObj {
 public:
  static VFrwObj* Instance();
  VFrwObj() : VErwObj(kFrwDirect) {}
  int recvCommDat(const VRegAddr& addr, void* buf, int cmd, int slot) override;
  int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) override;

  // The file of FRW and FRB, in the application directory.
  static constexpr const char* kFileName = "frw0.frp";
};

class VFrwiObj : public VFrwObj {
 public:
  static VFrwiObj* Instance();
  int recvCommDat(const VRegAddr& addr, void* buf, int cmd, int slot) override;
  int sendCommDat(const VRegAddr& addr, const void* data, int cmd, int slot) override;

  // FRWI 240 / FRBI 239 as FRW 242 / FRB 241, start + the signed index of
  // LW9000..9001 (16 x index for bits). False when the indexed start leaves
  // 0 .. 2^32 - 1.
  static bool calRealAddr(const VRegAddr& addr, VRegAddr* real);
};
