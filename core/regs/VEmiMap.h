// The project's extended-memory map: one entry per extended-memory recipe file
// ("ERW<n>.erp"), saying which medium holds it, with the lock that serialises
// the threads reading and writing that file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/base/VMutex.h"

// The per-file lock. Kept apart from the file record so that code holding an
// entry's file only needs this part.
class VEmiMapExd {
 public:
  // Each returns the thread library's result.
  int lock() { return mutex_.lock(); }
  int unlock() { return mutex_.unlock(); }

 private:
  VMutex mutex_;
};

// Holds an entry's lock for the life of a scope.
class VEmiMapLock {
 public:
  explicit VEmiMapLock(VEmiMapExd& e) : e_(e) { e_.lock(); }
  ~VEmiMapLock() { e_.unlock(); }
  VEmiMapLock(const VEmiMapLock&) = delete;
  VEmiMapLock& operator=(const VEmiMapLock&) = delete;

 private:
  VEmiMapExd& e_;
};

// One entry: the 20 bytes of its project-file record and its lock. Only the
// first word of the record is used.
class VEmiMap : public VEmiMapExd {
 public:
  static constexpr size_t kFileRecordSize = 20;
  // Values of device(); anything else names no medium.
  static constexpr uint32_t kSdCard = 1, kUsbDisk1 = 2, kUsbDisk2 = 3;

  // Reads the entry's record from the project file (pfile) at offset. 1 done;
  // 0 when there is no project file or the first word does not lie in it (the
  // entry then names no medium).
  int init(int offset);

  // The medium that holds the file: 1 SD card, 2 USB disk 1, 3 USB disk 2.
  uint32_t device() const;
  const unsigned char* record() const { return rec_; }

  // The loader's table: frees the old one and makes n fresh entries (each
  // naming no medium), setting pEmiMap and EmiMapLen. 1 done, 0 when n is
  // negative or memory runs out (the table is then empty). Main thread, while
  // the project loads: no recipe file is in use then, so no old entry is
  // locked. The caller bounds n by the file first.
  static int createTable(int n);
  // Frees the table and empties it. No entry may be locked.
  static void clearTable();

 private:
  unsigned char rec_[kFileRecordSize] = {};
};

// Empty (null, 0) until the project loader creates the table.
extern VEmiMap* pEmiMap;
extern int EmiMapLen;
