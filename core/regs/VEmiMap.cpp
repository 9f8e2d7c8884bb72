/*
 * Fills extended-memory entries from their project-file records and owns the global entry array,
 * replacing its pointer and length as a pair.
 */
#include "core/regs/VEmiMap.h"

#include <cstring>
#include <new>

#include "core/base/VBytes.h"
#include "core/project/VHmiFile.h"

VEmiMap* pEmiMap = nullptr;
int EmiMapLen = 0;

int VEmiMap::init(int offset) {
  std::memset(rec_, 0, sizeof rec_);
  if (!pfile || offset < 0) return 0;
  const uint64_t off = static_cast<uint64_t>(offset);
  // The loader bounds the whole table; a lone entry still reads only what
  // lies in the file.
  if (pfile->fits(off, kFileRecordSize)) return pfile->readAt(off, rec_, kFileRecordSize) ? 1 : 0;
  // A record cut short by the end of the file can still give its device word; after a failed read
  // the entry is wiped so that stray bytes name no medium.
  if (!pfile->readAt(off, rec_, 4)) {
    std::memset(rec_, 0, sizeof rec_);
    return 0;
  }
  return 1;
}

uint32_t VEmiMap::device() const { return vbytes::loadU32Le(rec_); }

int VEmiMap::createTable(int n) {
  clearTable();
  if (n < 0) return 0;
  if (n == 0) return 1;
  VEmiMap* t = new (std::nothrow) VEmiMap[static_cast<size_t>(n)];
  if (!t) return 0;
  pEmiMap = t;
  EmiMapLen = n;
  return 1;
}

void VEmiMap::clearTable() {
  delete[] pEmiMap;
  pEmiMap = nullptr;
  EmiMapLen = 0;
}
