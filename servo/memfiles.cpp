/*
 * Gives the loader one set of seek, read and close calls for real files and for data held in
 * memory. The sign of the descriptor decides: above 0 the system call is used, otherwise slotOf
 * finds the slot that mem_file_put filled. The slots are shared by the whole process and are not
 * locked.
 */
#include "servo/memfiles.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace servo {

namespace {

struct MemFile {
  std::vector<unsigned char> data;
  size_t position = 0;
};

MemFile MemFiles[kMemFileSlots];

// Descriptors 0 to -15 map to slots 0 to 15; -16 and below give nullptr.
MemFile* slotOf(int fd) { return fd <= 0 && fd > -kMemFileSlots ? &MemFiles[-fd] : nullptr; }

}  // namespace

bool mem_file_put(int slot, std::vector<unsigned char> data) {
  if (slot < 0 || slot >= kMemFileSlots) return false;
  MemFiles[slot].data = std::move(data);
  MemFiles[slot].position = 0;
  return true;
}

size_t mem_file_size(int slot) { return slot >= 0 && slot < kMemFileSlots ? MemFiles[slot].data.size() : 0; }

off_t VLseek(int fd, off_t offset, int whence) {
  if (fd > 0) return ::lseek(fd, offset, whence);
  MemFile* m = slotOf(fd);
  if (m == nullptr) return -1;
  const auto size = static_cast<off_t>(m->data.size());
  off_t at = 0;
  switch (whence) {
    case SEEK_SET: at = offset; break;
    case SEEK_CUR: at = static_cast<off_t>(m->position) + offset; break;
    case SEEK_END: at = size - offset; break;
    default: return -1;
  }
  m->position = static_cast<size_t>(std::clamp<off_t>(at, 0, size));
  return static_cast<off_t>(m->position);
}

ssize_t VRead(int fd, void* buf, size_t n) {
  if (fd > 0) return ::read(fd, buf, n);
  MemFile* m = slotOf(fd);
  if (m == nullptr) return -1;
  // The position never passes the size, because VLseek clamps it and a put or close sets it to 0,
  // so this unsigned subtraction cannot wrap.
  const size_t k = std::min(n, m->data.size() - m->position);
  if (k > 0) std::memcpy(buf, m->data.data() + m->position, k);
  m->position += k;
  return static_cast<ssize_t>(k);
}

int VClose(int fd) {
  if (fd > 0) return ::close(fd);
  MemFile* m = slotOf(fd);
  if (m == nullptr) return -1;
  // The swap gives the memory back, where clear() would keep the capacity.
  std::vector<unsigned char>().swap(m->data);
  m->position = 0;
  return 0;
}

void reset_mem_files() {
  for (MemFile& m : MemFiles) {
    std::vector<unsigned char>().swap(m.data);
    m.position = 0;
  }
}

}  // namespace servo
