// The project package loader of state 6: unpacks one project of a package
// (a downloaded package in memory slot 0, or a package file named by gui)
// into the working directory and updates the version words.
//
// Layout (u32 little-endian, absolute offsets): project count n, n directory
// entries {description length, description offset, record offset}, then
// optionally "PKGEXT", its version, an item count (at most 8) and items
// {type, version, size, offset}. A record's first word is the offset of the
// project's 148-byte parameter segment, which locates HMI0.hmi, the driver
// rows (24 bytes: port, -, size, offset, simulator size, simulator offset),
// the macro rows (20: number, size, offset, -), lpt_drv.so, "uncompile", the
// font rows (12: number, size, offset) and libfreetype.so.
//
// The whole package is checked before the first file is written.
#pragma once
#include <cstdint>

namespace servo {

struct ServoHooks;

// LoadPrj's results.
inline constexpr int kPkgOk = 0;
inline constexpr int kPkgNoSpace = -1;    // no room for HMI0.hmi, or a file not created
inline constexpr int kPkgShortWrite = -2;
inline constexpr int kPkgBad = -3;        // bad project number or package
inline constexpr int kPkgShort = -4;      // a member beyond the package's end
inline constexpr int kPkgServoZone = -5;  // servo.bak too far from the running servo

// The parameter segment's size and the fields the loader reads.
inline constexpr int kParamSegSize = 148;

// Loads project no of the package on fd (a VRead descriptor): 0 or one of the
// negative results above.
int LoadPrj(int fd, int no);
// 0, or kPkgBad unless the driver-row and macro-row offsets lie below the
// package size and lpt_drv.so and "uncompile" end within it.
int CheckPkg(const unsigned char* seg, int fd);
// True when size is below the free space of "/dev/mtdblock3" plus the named
// file's current size ("not enough space" otherwise). An unknown free space
// passes.
bool CheckFileSize(const char* name, int64_t size);
// n bytes from fd's position into path (replaced only when complete, mode by
// name): 0, -4 short read, -1 no file, -2 short write.
int FileCpy(int fd, const char* path, uint32_t n);
// Seek to offset, then FileCpy.
int LoadOneFile(const char* name, uint32_t offset, uint32_t size, int fd);
// One row of a numbered member table.
struct PkgFileRow {
  uint32_t number, size, offset;
};
// Each row into "<prefix><number>.<suffix>"; stops at the first error.
int LoadFewFiles(const char* prefix, const PkgFileRow* rows, int count, int fd, const char* suffix);
// The result screen: "LOAD PKG OK!" (result >= 0) or "LOAD PKG ERROR!".
void CheckLoadResult(int result);

// Installs LoadPrj and CheckLoadResult.
void fill_package_hooks(ServoHooks& hooks);

}  // namespace servo
