/*
 * Serves bounds-checked reads of one file, either through an open descriptor or from a heap copy
 * of its bytes. The size taken at creation limits the ranges that readAt serves, and the other
 * reads end in readAt. A Cursor adds a position and a failure flag that stays set, so a caller can
 * make a run of reads and test ok() once at the end.
 */
#include "core/project/VHmiFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/base/VBytes.h"

VHmiFile* pfile = nullptr;

// The 64-bit calls, so that offsets above 2 GiB stay right on the 32-bit target.
VHmiFile* VHmiFile::open(const char* path) {
  if (path == nullptr) return nullptr;
  const int fd = ::open64(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat64 st;
  if (fstat64(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return nullptr;
  }
  // From here the object owns fd and closes it in its destructor; the failure paths before and
  // after this line have to close it themselves.
  VHmiFile* f = new (std::nothrow) VHmiFile(fd, nullptr, static_cast<uint64_t>(st.st_size));
  if (f == nullptr) {
    ::close(fd);
    return nullptr;
  }
  // Cut to 255 characters and the terminator; a longer path is still open, but path() returns only
  // its start.
  std::snprintf(f->path_, sizeof f->path_, "%s", path);
  return f;
}

VHmiFile* VHmiFile::fromMemory(const void* data, size_t n) {
  // At least one byte is asked for, because malloc(0) may return null, which would look like lack
  // of memory and make readAt turn to the descriptor.
  auto* mem = static_cast<unsigned char*>(std::malloc(n ? n : 1));
  if (mem == nullptr) return nullptr;
  if (n) std::memcpy(mem, data, n);
  VHmiFile* f = new (std::nothrow) VHmiFile(-1, mem, n);
  if (f == nullptr) std::free(mem);
  return f;
}

VHmiFile::~VHmiFile() {
  if (fd_ >= 0) ::close(fd_);
  std::free(mem_);
}

bool VHmiFile::fitsRecords(uint64_t offset, uint64_t count, uint64_t recSize) const {
  if (offset > size_) return false;
  // Must come before the division, which a recSize of zero would break. With size 100, offset 40
  // and recSize 16, 60 / 16 gives 3, so three records fit and four do not.
  if (count == 0 || recSize == 0) return true;
  // Divided rather than multiplied, so no product can wrap.
  return count <= (size_ - offset) / recSize;
}

bool VHmiFile::readAt(uint64_t offset, void* buf, size_t n) const {
  if (!fits(offset, n)) return false;
  if (n == 0) return true;
  if (mem_ != nullptr) {
    std::memcpy(buf, mem_ + offset, n);
    return true;
  }
  // The bounds were checked against the size taken at open; a short read
  // here means the file changed under us, and counts as a failure.
  auto* out = static_cast<unsigned char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = pread64(fd_, out + done, n - done, static_cast<off64_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

bool VHmiFile::readU32At(uint64_t offset, uint32_t* out) const {
  unsigned char b[4];
  if (!readAt(offset, b, sizeof b)) return false;
  *out = vbytes::loadU32Le(b);
  return true;
}

bool VHmiFile::Cursor::seek(uint64_t pos) {
  // A position equal to size() is accepted; only a later read of one or more bytes fails there.
  if (!ok_ || pos > file_->size()) return ok_ = false;
  pos_ = pos;
  return true;
}

bool VHmiFile::Cursor::skip(uint64_t n) {
  if (!ok_ || !file_->fits(pos_, n)) return ok_ = false;
  pos_ += n;
  return true;
}

bool VHmiFile::Cursor::read(void* buf, size_t n) {
  if (!ok_ || !file_->readAt(pos_, buf, n)) return ok_ = false;
  pos_ += n;
  return true;
}

uint8_t VHmiFile::Cursor::u8() {
  unsigned char b[1] = {};
  // A failed read gives 0, the same as a stored zero, so only ok() tells them apart.
  return read(b, 1) ? b[0] : 0;
}

uint16_t VHmiFile::Cursor::u16() {
  unsigned char b[2] = {};
  return read(b, 2) ? vbytes::loadU16Le(b) : 0;
}

uint32_t VHmiFile::Cursor::u32() {
  unsigned char b[4] = {};
  return read(b, 4) ? vbytes::loadU32Le(b) : 0;
}

int16_t VHmiFile::Cursor::i16() { return static_cast<int16_t>(u16()); }
int32_t VHmiFile::Cursor::i32() { return static_cast<int32_t>(u32()); }
