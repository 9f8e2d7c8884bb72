// The loader's virtual files: a descriptor above 0 is an ordinary file, a
// descriptor d of 0 or below names the in-memory file in slot -d (the
// downloaded package is slot 0).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <vector>

namespace servo {

constexpr int kMemFileSlots = 16;

// Puts data into the slot (0..kMemFileSlots - 1) at position 0, freeing what
// it held; false for a bad slot.
bool mem_file_put(int slot, std::vector<unsigned char> data);
// The size of the slot's data (0 when empty or a bad slot).
size_t mem_file_size(int slot);

// Whence as lseek(2) (SEEK_SET, SEEK_CUR, SEEK_END); in memory the position is
// clamped to 0..size. The new position, or -1 for a bad descriptor.
off_t VLseek(int fd, off_t offset, int whence);
// At most n bytes from the position; in memory at most size - position.
ssize_t VRead(int fd, void* buf, size_t n);
// Closes the file; an in-memory file's data is freed.
int VClose(int fd);

// Every slot emptied (tests).
void reset_mem_files();

}  // namespace servo
