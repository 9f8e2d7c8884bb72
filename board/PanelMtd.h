// Raw flash partitions ("/dev/mtd1".."/dev/mtd3"): open, the information and
// erase requests, plain reads and writes. Host: the partition is the file
// "<root>/dev/mtdN"; its description "<root>/dev/mtdN.info" (lines "size N",
// "erasesize N", "writesize N") answers the information request, and without
// it the file is no MTD device. An erase fills its range with 0xFF. Erases
// and writes are lines "erase <offset> <length>" / "write <offset> <length>"
// of "<root>/dev/mtdN.log". Faults, lines of "<root>/dev/mtdN.faults":
// "erase K" fails the erase of block K (from 0) with EIO; "readback OFFSET"
// hands out the byte at OFFSET inverted on every read.
#pragma once
#include <sys/types.h>

#include <cstdint>

namespace board {

struct MtdInfo {
  uint32_t size = 0;
  uint32_t erasesize = 0;
  uint32_t writesize = 0;
};

// Opens path read-write with synchronous writes. The descriptor, or -1 with errno.
int mtdOpen(const char* path);
void mtdClose(int fd);
// The information request. 0 done; -1 (errno) when fd is no MTD device.
int mtdGetInfo(int fd, MtdInfo& info);
// Erases length bytes at start. 0 done, -1 failed (errno).
int mtdErase(int fd, uint32_t start, uint32_t length);
// At the current position, like read(2) and write(2).
ssize_t mtdRead(int fd, void* buf, size_t n);
ssize_t mtdWrite(int fd, const void* data, size_t n);

// Free bytes of the file system on a flash partition ("/dev/mtd3",
// "/dev/mtdblock3"); -1 when it is not known. Target: statfs(2) of the mount
// point /proc/mounts gives the device. Host: the decimal number in
// "<root>/dev/<name>.free", 64 MiB when that file is missing.
int64_t mtdFreeSpace(const char* device);

}  // namespace board
