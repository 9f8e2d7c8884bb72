// servo's SRAM access ("/dev/sram-mmap", opened for each call). No semaphore:
// servo is the only writer of the bytes it touches.
#pragma once

namespace servo {

// 1 when n bytes were read (written) at offset; 0 when the device cannot be
// opened ("Cann't open file sram-mmap ") or the bytes did not all move.
int read_sram(void* buffer, int offset, int n);
int write_sram(const void* data, int offset, int n);

}  // namespace servo
