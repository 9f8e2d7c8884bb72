// Raw flash partitions: the boot logo and the kernel image (erase, write,
// read back and compare; read for upload).
#pragma once
#include <cstddef>
#include <cstdint>

#include "board/PanelMtd.h"

namespace servo {

// which 1: the logo partition; anything else: the kernel's (by board model).
const char* flash_device(int which);

// Reads size bytes from the partition's start. 0 done; 1 when it is no MTD
// device or the bytes cannot all be read.
int flash_read(void* buffer, size_t size, int which);

// Erases the blocks the image needs, writes it and compares it with what the
// partition reads back. 0 done, 1 failed.
int flash_copy(const void* data, size_t length, int which);

// The write step at the current position. 0 done, -1 failed.
int WriteMtd(int fd, const board::MtdInfo& info, const void* data, size_t length);

}  // namespace servo
