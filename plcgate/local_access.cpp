/*
 * Carries out block reads, writes and read-modify-writes on the LW words and LB bits of the shared
 * segment and on the recipe words of the SRAM file. The public calls check that a segment is
 * attached, that the area fits the call and that the buffer is large enough, then pass the record
 * to segAccess or sramAccess. Both have planBlock turn the record into a checked Block, locate it
 * in its area and move the data inside one P ... V. local_mem_attach must succeed first, because
 * it sets the area pointers, sizes and semaphore id that these steps share.
 */
#include "plcgate/local_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "board/PanelPath.h"
#include "board/PanelSram.h"
#include "core/base/VBytes.h"
#include "core/regs/VShareMem.h"
#include "core/regs/VSignal.h"
#include "core/regs/VSysRegs.h"
#include "plcgate/console_limit.h"
#include "plcgate/rw_operation.h"

uint8_t* local_short = nullptr;
uint8_t* local_bit = nullptr;
uint32_t local_short_size = 0;
uint32_t local_bit_size = 0;

namespace {

int semid_ = -1;

constexpr uint64_t kSramRecipeBase = 1024;
constexpr off_t kSramUartSwapWord = sysreg::sramByteOf(sysreg::kLwPortSwap);
// A bit run of at most 32767 bits spans at most this many bytes of whole words.
constexpr size_t kMaxBitSpanBytes = 2 * (32767 / 16 + 2);

// P on construction, V on destruction when P succeeded.
class SemHold {
 public:
  // A negative id skips the wait, so an unattached module gets held() == false instead of a
  // semaphore call on a bad id.
  explicit SemHold(int id) : sig_(id), held_(id >= 0 && sig_.wait() == 0) {}
  ~SemHold() {
    if (held_) sig_.release();
  }
  SemHold(const SemHold&) = delete;
  SemHold& operator=(const SemHold&) = delete;
  bool held() const { return held_; }

 private:
  // Must stay declared before held_: members are initialised in declaration order, and the
  // initialiser of held_ waits on sig_.
  VSignal sig_;
  bool held_;
};

// A request as the checks see it, before its area is known.
struct Block {
  // The value size and the data size differ for bit runs of width 1 or 4: reg_type 1 with count 10
  // answers 10 bytes, but its bits occupy (10 + 7) / 8 = 2 of them.
  bool words;        // reg_type 2: whole 16-bit words, else a run of bits
  int64_t start;     // >= 0
  int64_t count;     // >= 1
  int valueBytes;    // bytes of the value as answered
  size_t dataBytes;  // bytes the words or bits take in a buffer
};

bool planBlock(const VRegAddr& r, Block* b) {
  b->words = r.reg_type == 2;
  // Taken as signed, so a start of 0xFFFFFFFF becomes -1 and is refused below. The 64-bit field
  // then lets later sums such as 2 * start be formed without overflow.
  b->start = static_cast<int32_t>(r.reg_addr_start);
  b->count = r.reg_data_width;
  b->valueBytes = local_value_bytes(r);
  // local_value_bytes gives 0 for an unsupported reg_type, so the lower limit refuses bad widths
  // as well as bad counts.
  if (b->start < 0 || b->count < 1 || b->valueBytes < 1 || b->valueBytes > kLocalMaxValueBytes) return false;
  b->dataBytes = static_cast<size_t>(b->words ? 2 * b->count : (b->count + 7) / 8);
  return true;
}

// Bit first + i of src goes to bit i of dst, and back.
void bitsOut(const uint8_t* src, uint64_t first, uint64_t count, uint8_t* dst) {
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t b = first + i;
    // Sets ones and leaves zeros alone, so dst must be zeroed beforehand; segAccess and sramAccess
    // do that with memset. With first = 13 and i = 5 the source is bit 18, which is bit 2 of byte
    // 2.
    if (src[b >> 3] >> (b & 7) & 1) dst[i >> 3] = static_cast<uint8_t>(dst[i >> 3] | 1u << (i & 7));
  }
}
void bitsIn(uint8_t* dst, uint64_t first, uint64_t count, const uint8_t* src) {
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t b = first + i;
    const auto mask = static_cast<uint8_t>(1u << (b & 7));
    // Ones are set and zeros cleared one bit at a time, so the neighbours that share the first and
    // last byte keep their values.
    if (src[i >> 3] >> (i & 7) & 1)
      dst[b >> 3] = static_cast<uint8_t>(dst[b >> 3] | mask);
    else
      dst[b >> 3] = static_cast<uint8_t>(dst[b >> 3] & ~mask);
  }
}

// Where a segment block lies: byte offset (words) or first bit (bits) inside
// one area. False when any element is outside the area.
struct SegTarget {
  uint8_t* area;
  uint64_t at;  // words: byte offset; bits: bit number
};
bool locateSeg(const VRegAddr& r, const Block& b, SegTarget* t) {
  const uint64_t start = static_cast<uint64_t>(b.start), count = static_cast<uint64_t>(b.count);
  if (b.words) {
    t->area = local_short;
    t->at = 2 * start;
    // The end may touch the area's size but not pass it: start 10 and count 3 cover bytes 20 to 25
    // and need a size of at least 26.
    return t->at + 2 * count <= local_short_size;
  }
  t->at = start;
  // The bounds are checked on the last bit of the run; planBlock has ensured count >= 1, so the
  // subtraction cannot wrap.
  const uint64_t last = start + count - 1;
  if (r.reg_id == VRegAddr::kLWB) {
    t->area = local_short;
    // The whole word holding the last bit must be inside: start 30 and count 4 end at bit 33, in
    // word 2, so 6 bytes are needed.
    return 2 * (last / 16 + 1) <= local_short_size;
  }
  t->area = local_bit;
  return last / 8 < local_bit_size;
}

enum class Mode { kRead, kWrite, kModify };

// The value of buf is the block's; for kModify the block is read into buf,
// changed by op and written back.
int segAccess(const VRegAddr& r, Mode mode, uint8_t* buf, const uint8_t* data, rw_operation* op) {
  Block b;
  if (!planBlock(r, &b)) return kLocalRefused;
  SegTarget t;
  if (!locateSeg(r, b, &t)) return kLocalRefused;
  // Clears the whole value, not just dataBytes, so bitsOut starts from zeros and the tail of a
  // width 1 or 4 value is defined.
  if (mode != Mode::kWrite) std::memset(buf, 0, static_cast<size_t>(b.valueBytes));
  // The operation is run on a copy, so a failed P leaves the caller's state as it was.
  rw_operation changed = op ? *op : rw_operation{};

  // Taken after the checks, so a refused request does not wait for the semaphore. It is held to
  // the end of the function, which makes the read, change and write of kModify one step for other
  // holders.
  SemHold p(semid_);
  if (!p.held()) return kLocalSemError;
  const uint64_t count = static_cast<uint64_t>(b.count);
  if (mode != Mode::kWrite) {
    if (b.words)
      std::memcpy(buf, t.area + t.at, b.dataBytes);
    else
      bitsOut(t.area, t.at, count, buf);
  }
  if (mode == Mode::kModify) {
    process_rw_operation(r, buf, static_cast<size_t>(b.valueBytes), &changed);
    // From here a modify is written like a plain write, with the changed value as its source.
    data = buf;
  }
  if (mode != Mode::kRead) {
    if (b.words)
      std::memcpy(t.area + t.at, data, b.dataBytes);
    else
      bitsIn(t.area, t.at, count, data);
  }
  if (op) *op = changed;
  return mode == Mode::kRead ? b.valueBytes : kLocalOk;
}

// The whole words of the SRAM file that hold a block, and the block's first
// bit inside them. Runs under P: the index is read from LW9000..LW9001 there.
struct SramTarget {
  uint64_t off;
  size_t span;
  uint64_t firstBit;
};
bool locateSram(const VRegAddr& r, const Block& b, uint64_t fileSize, SramTarget* t) {
  int64_t index = 0;
  // The index counts words, so it is added directly to a word start and 16-fold to a bit start. It
  // is signed and may move the block backwards, hence the checks below for a negative result.
  if (r.reg_id == VRegAddr::kRBI || r.reg_id == VRegAddr::kRWI)
    index = static_cast<int32_t>(vbytes::loadU32Le(local_short + 2 * sysreg::kLwRecipeIndex));
  if (b.words) {
    const int64_t word = b.start + index;
    if (word < 0) return false;
    // Start 10 with index -3 gives word 7, at byte 1024 + 14 = 1038.
    t->off = kSramRecipeBase + 2 * static_cast<uint64_t>(word);
    t->span = b.dataBytes;
    t->firstBit = 0;
  } else {
    const int64_t first = b.start + 16 * index;
    if (first < 0) return false;
    const uint64_t f = static_cast<uint64_t>(first);
    // Rounds the run out to whole words. Start 5 with index 2 gives first bit 37, so the offset is
    // 1024 + 4 = 1028 and firstBit is 5; 20 bits then need (5 + 20 + 15) / 16 = 2 words, a span of
    // 4 bytes.
    const uint64_t words = (f % 16 + static_cast<uint64_t>(b.count) + 15) / 16;
    t->off = kSramRecipeBase + 2 * (f / 16);
    t->span = static_cast<size_t>(2 * words);
    t->firstBit = f % 16;
  }
  return t->off + t->span <= fileSize;
}

// A short transfer counts as failure, so callers do not go on with a partly filled block.
bool fullPread(int fd, void* buf, size_t n, uint64_t off) {
  return pread(fd, buf, n, static_cast<off_t>(off)) == static_cast<ssize_t>(n);
}
bool fullPwrite(int fd, const void* buf, size_t n, uint64_t off) {
  return pwrite(fd, buf, n, static_cast<off_t>(off)) == static_cast<ssize_t>(n);
}

int sramAccess(const VRegAddr& r, Mode mode, uint8_t* buf, const uint8_t* data, rw_operation* op) {
  Block b;
  if (!planBlock(r, &b)) return kLocalRefused;
  if (mode != Mode::kWrite) std::memset(buf, 0, static_cast<size_t>(b.valueBytes));
  rw_operation changed = op ? *op : rw_operation{};
  // Built before P because the string may allocate, which must not happen while the semaphore is
  // held.
  const std::string path = board::sysPath(board::kSramDevice);
  // Scratch for the words around a bit run. The 4081-byte value limit caps a run at 32648 bits;
  // starting at bit 15 of a word it spans 2042 words, 4084 bytes, which fits.
  uint8_t words[kMaxBitSpanBytes];
  const char* failure = nullptr;
  int result = kLocalRefused;
  {
    SemHold p(semid_);
    if (!p.held()) return kLocalSemError;
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      failure = "SRAM open error\r";
      result = kLocalSramError;
    } else {
      struct stat st {};
      SramTarget t{};
      if (fstat(fd, &st) != 0 || st.st_size < 0 || !locateSram(r, b, static_cast<uint64_t>(st.st_size), &t)) {
        result = kLocalRefused;
      } else {
        const uint64_t count = static_cast<uint64_t>(b.count);
        bool ok = true;
        // Bits and changed values need the words as they are; plain word
        // writes overwrite them whole.
        if (!(b.words && mode == Mode::kWrite)) {
          // Whole words go straight to the caller's buffer, where span equals dataBytes. Bits need
          // the scratch words, since the file is read and written in whole words.
          uint8_t* into = b.words ? buf : words;
          ok = fullPread(fd, into, t.span, t.off);
          // A plain bit write skips this step: it needs the old words as the base for bitsIn, and
          // its buf is null.
          if (ok && !b.words && mode != Mode::kWrite) bitsOut(words, t.firstBit, count, buf);
          if (!ok) failure = "SRAM read error\r";
        }
        if (ok && mode == Mode::kModify) {
          process_rw_operation(r, buf, static_cast<size_t>(b.valueBytes), &changed);
          data = buf;
        }
        if (ok && mode != Mode::kRead) {
          if (b.words) {
            ok = fullPwrite(fd, data, t.span, t.off);
          } else {
            // Merges the run into the words read above, so the bits before and after it go back to
            // the file unchanged.
            bitsIn(words, t.firstBit, count, data);
            ok = fullPwrite(fd, words, t.span, t.off);
          }
          if (!ok) failure = "SRAM write error\r";
        }
        result = !ok ? kLocalSramError : mode == Mode::kRead ? b.valueBytes : kLocalOk;
      }
      close(fd);
    }
  }
  // The console line waits until the semaphore is given back.
  if (failure) console_line("SRAM error", "%s", failure);
  // A positive result means success here, as kLocalOk is 1 and the errors are negative, so the
  // operation's new state reaches the caller after a completed write.
  if (result > 0 && op) *op = changed;
  return result;
}

bool attached() { return local_short != nullptr && local_bit != nullptr; }

}  // namespace

bool local_mem_attach(void* segment, uint32_t segment_size, int semid) {
  // Detaching first means a failed attach leaves no areas from an earlier segment, and later block
  // calls answer kLocalNotAttached.
  local_mem_detach();
  shm::View v;
  if (semid < 0 || !v.open(segment, segment_size)) return false;
  local_short = v.lw;
  local_bit = v.lb;
  local_short_size = v.headerWord(shm::kLwSize);
  local_bit_size = v.headerWord(shm::kLbSize);
  semid_ = semid;
  return true;
}

void local_mem_detach() {
  local_short = nullptr;
  local_bit = nullptr;
  local_short_size = 0;
  local_bit_size = 0;
  semid_ = -1;
}

// No upper bound is needed, because a uint8_t ends at 255, the last local area.
bool is_local_area(uint8_t reg_id) { return reg_id >= VRegAddr::kLWB; }
bool is_sram_area(uint8_t reg_id) { return reg_id >= VRegAddr::kRBI && reg_id <= VRegAddr::kRW; }

int local_value_bytes(const VRegAddr& record) {
  const int32_t count = record.reg_data_width;
  if (count < 1) return 0;
  switch (record.reg_type) {
    case 0: return (count + 7) / 8;
    case 1:
    case 2:
    // These widths equal their byte size, so reg_type 4 with count 3 gives 12 bytes.
    case 4: return record.reg_type * count;
    default: return 0;
  }
}

int read_local_mem_rw(const VRegAddr& record, uint8_t* buffer, size_t cap) {
  if (!attached()) return kLocalNotAttached;
  // A record with a bad width or count has value size 0 and passes the cap test; planBlock refuses
  // it in segAccess.
  if (!is_local_area(record.reg_id) || is_sram_area(record.reg_id) || buffer == nullptr ||
      cap < static_cast<size_t>(local_value_bytes(record)))
    return kLocalRefused;
  return segAccess(record, Mode::kRead, buffer, nullptr, nullptr);
}

int read_sram_rw(const VRegAddr& record, uint8_t* buffer, size_t cap) {
  if (!attached()) return kLocalNotAttached;
  if (!is_sram_area(record.reg_id) || buffer == nullptr || cap < static_cast<size_t>(local_value_bytes(record)))
    return kLocalRefused;
  return sramAccess(record, Mode::kRead, buffer, nullptr, nullptr);
}

int local_read(const VRegAddr& record, uint8_t* buffer, size_t cap) {
  return is_sram_area(record.reg_id) ? read_sram_rw(record, buffer, cap) : read_local_mem_rw(record, buffer, cap);
}

namespace {
bool writeDataFits(const VRegAddr& record, const uint8_t* data, size_t len) {
  Block b;
  // Compares len with dataBytes, not valueBytes: a writer sends packed bits, so reg_type 1 with
  // count 10 needs 2 bytes, not 10.
  return data != nullptr && planBlock(record, &b) && len >= b.dataBytes;
}
}  // namespace

int write_local_mem_rw(const VRegAddr& record, const uint8_t* data, size_t len) {
  if (!attached()) return kLocalNotAttached;
  if (!is_local_area(record.reg_id) || is_sram_area(record.reg_id) || !writeDataFits(record, data, len))
    return kLocalRefused;
  return segAccess(record, Mode::kWrite, nullptr, data, nullptr);
}

int write_sram_rw(const VRegAddr& record, const uint8_t* data, size_t len) {
  if (!attached()) return kLocalNotAttached;
  if (!is_sram_area(record.reg_id) || !writeDataFits(record, data, len)) return kLocalRefused;
  return sramAccess(record, Mode::kWrite, nullptr, data, nullptr);
}

int local_write(const VRegAddr& record, const uint8_t* data, size_t len) {
  return is_sram_area(record.reg_id) ? write_sram_rw(record, data, len) : write_local_mem_rw(record, data, len);
}

int local_read_modify_write(const VRegAddr& record, rw_operation* operation) {
  if (!attached()) return kLocalNotAttached;
  if (!is_local_area(record.reg_id) || operation == nullptr) return kLocalRefused;
  // Large enough for the longest value planBlock accepts, so this path needs no cap check.
  uint8_t value[kLocalMaxValueBytes];
  return is_sram_area(record.reg_id) ? sramAccess(record, Mode::kModify, value, nullptr, operation)
                                     : segAccess(record, Mode::kModify, value, nullptr, operation);
}

bool set_bit(uint32_t n) {
  if (local_bit == nullptr || n / 8 >= local_bit_size) return false;
  // Rewrites the whole byte, so a concurrent change to a neighbouring bit would be lost if the
  // caller did not hold the semaphore.
  local_bit[n / 8] = static_cast<uint8_t>(local_bit[n / 8] | 1u << (n % 8));
  return true;
}

bool clear_bit(uint32_t n) {
  if (local_bit == nullptr || n / 8 >= local_bit_size) return false;
  local_bit[n / 8] = static_cast<uint8_t>(local_bit[n / 8] & ~(1u << (n % 8)));
  return true;
}

bool read_sram_change_uart() {
  if (!attached()) return false;
  const std::string path = board::sysPath(board::kSramDevice);
  bool swapped = false;
  bool missing = false;
  {
    SemHold p(semid_);
    if (!p.held()) return false;
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      missing = true;
    } else {
      uint8_t w[2];
      // A short or failed read counts as not swapped, the same answer as for a missing file.
      swapped = pread(fd, w, 2, kSramUartSwapWord) == 2 && vbytes::loadU16Le(w) == 1;
      close(fd);
    }
  }
  // Printed after the block has ended, so slow console output does not keep the semaphore.
  if (missing) std::printf("SRAM open error\r");
  return swapped;
}
