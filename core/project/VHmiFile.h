// The open project file. It is opened once at start and stays open while the
// runtime runs; every reader asks for an absolute range, which is served only
// when it lies wholly inside the file. There is no shared file position:
// code that reads on from a place keeps its own Cursor.
#pragma once
#include <cstddef>
#include <cstdint>

// File names of the working directory: the downloaded project (also looked
// for on the medium of LW10255), the default setup project, and the list of
// setup projects by board model.
inline constexpr const char* kRunProjectFile = "HMI0.hmi";
inline constexpr const char* kSetupProjectFile = "setup.hmi";
inline constexpr const char* kSetupIdmapFile = "idmap";

class VHmiFile {
 public:
  // Opens path read-only and takes its size; null when it cannot be opened
  // or is not a regular file.
  static VHmiFile* open(const char* path);
  // A file whose bytes are a copy of data (unit tests, fuzzing); null when
  // out of memory.
  static VHmiFile* fromMemory(const void* data, size_t n);
  ~VHmiFile();
  VHmiFile(const VHmiFile&) = delete;
  VHmiFile& operator=(const VHmiFile&) = delete;

  uint64_t size() const { return size_; }
  // The path it was opened with ("" for a file from memory).
  const char* path() const { return path_; }

  // True when [offset, offset + n) lies in the file.
  bool fits(uint64_t offset, uint64_t n) const { return offset <= size_ && n <= size_ - offset; }
  // True when count records of recSize bytes from offset lie in the file.
  bool fitsRecords(uint64_t offset, uint64_t count, uint64_t recSize) const;

  // Reads n bytes at offset into buf. False when the range does not lie
  // wholly in the file (buf unchanged) or the read comes up short (the file
  // changed under us; buf may hold part of the range).
  bool readAt(uint64_t offset, void* buf, size_t n) const;
  // One little-endian word at offset; false (out unchanged) as readAt.
  bool readU32At(uint64_t offset, uint32_t* out) const;

  // Reads on from a position of its own. Like VByteReader: a read that does
  // not fit fails, leaves the position and the target as they were, and
  // marks the cursor failed; every later read then fails too.
  class Cursor {
   public:
    Cursor(const VHmiFile* file, uint64_t pos) : file_(file), pos_(pos), ok_(file != nullptr) {}

    uint64_t pos() const { return pos_; }
    bool ok() const { return ok_; }
    bool seek(uint64_t pos);
    bool skip(uint64_t n);
    bool read(void* buf, size_t n);
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    int16_t i16();
    int32_t i32();

   private:
    const VHmiFile* file_;
    uint64_t pos_;
    bool ok_;
  };

  Cursor cursor(uint64_t pos) const { return Cursor(this, pos); }

 private:
  VHmiFile(int fd, unsigned char* mem, uint64_t size) : fd_(fd), mem_(mem), size_(size) {}

  static constexpr size_t kPathSize = 256;

  int fd_;
  unsigned char* mem_;
  uint64_t size_;
  char path_[kPathSize] = {};
};

// The project file of this run; null until the file choice opened one. It is
// never closed while the runtime runs.
extern VHmiFile* pfile;

// A refusal of the project file, or of a part or value of it: one console
// line "gui: FILE: DETAIL", status 0 (System Error) raised, and the first
// refusal of the run kept for the screen: the file's last path part and the
// short reason shown (a few words). file null names pfile's path.
void refuseHmiFile(const char* file, const char* shown, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// The kept refusal's file name and reason; both "" when there was none.
const char* hmiRefusalFile();
const char* hmiRefusalReason();
// Forgets it (tests, a new load).
void clearHmiRefusal();
